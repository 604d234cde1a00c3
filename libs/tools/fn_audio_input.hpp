#pragma once
// The audio input and recording script functions, bound to one session.
#include "script/script_frame.hpp"

namespace daw::tools {

void register_audio_input_functions(script::Registrar& r);

}  // namespace daw::tools
