#pragma once
// Script functions of the song's structure: song parts and per-part track levels, notes on tracks
// and plug-in slots, and the roles of tracks and clips.
#include "script/script_frame.hpp"

namespace daw::tools {

void register_parts_notes_roles(script::Registrar& r);

}  // namespace daw::tools
