#pragma once
// Script functions of the render layer: spectrograms and the renders that write files.
#include "script/script_frame.hpp"

namespace daw::assist {

void register_render_functions(script::Registrar& r);

}  // namespace daw::assist
