#pragma once
// The beat-grid script functions: find_tempo, confirm_grid, grid, auto_tempo,
// set_time_signature, timing_report and align_to_grid, bound to one session.
#include "script/script_frame.hpp"

namespace daw::tools {

void register_beat_grid_functions(script::Registrar& r);

}  // namespace daw::tools
