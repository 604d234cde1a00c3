#pragma once
// The harmony script function chord_map, bound to one session.
#include "script/script_frame.hpp"

namespace daw::tools {

void register_harmony_functions(script::Registrar& r);

}  // namespace daw::tools
