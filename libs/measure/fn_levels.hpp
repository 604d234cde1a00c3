#pragma once
// The level assistants' script functions: controller data turned into volume automation.
#include "script/script_frame.hpp"

namespace daw::measure {

// cc_to_volume(track[, options]).
void register_level_functions(script::Registrar& r);

}  // namespace daw::measure
