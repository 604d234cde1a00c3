#pragma once
// Script functions of the sound probes: audition, sound_profile and sound_compare.
#include "script/script_frame.hpp"

namespace daw::tools {

void register_sound_functions(script::Registrar& r);

}  // namespace daw::tools
