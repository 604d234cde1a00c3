#pragma once
// The MIDI mapping and learning script functions, bound to one session.
#include "script/script_frame.hpp"

namespace daw::tools {

void register_midi_mapping_functions(script::Registrar& r);

}  // namespace daw::tools
