#pragma once
// Script functions of the clip tools and the clip-settings core: warp maps, whole-clip pitch and
// transposition, pitch notes, algorithm, level and pitch links, split, size, fades, mute and mono
// copies.
#include "script/script_frame.hpp"

namespace daw::tools {

void register_clip_tool_functions(script::Registrar& r);

}  // namespace daw::tools
