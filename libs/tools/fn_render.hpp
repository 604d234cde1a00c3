#pragma once
// Script functions of the render layer: the renders that write WAV files (a range, previews,
// stems), the timing profile, descriptions of tracks and files, and spectrograms.
#include "script/script_frame.hpp"

namespace daw::tools {

void register_render_functions(script::Registrar& r);

}  // namespace daw::tools
