#pragma once
// Nexus presets in the built-in synthesizer: loading one (with its sample library) into the
// insert's stored state, and returning the synthesizer to its own sound.
#include <filesystem>
#include <string>

#include "model/ids.hpp"
#include "script/session.hpp"

namespace daw::tools {

// Paths relative to the session's folder are taken from there. The preset is read and its
// samples loaded before anything changes; then one undoable edit stores the state with both
// paths, which the running synthesizer is given. Returns the preset file's stem.
script::AppResult<std::string> load_nexus_preset_op(script::ScriptSession& session, model::InsertId insert,
                                                    const std::filesystem::path& preset,
                                                    const std::filesystem::path& library);
// Stores the synthesizer's state without its Nexus part (one undoable edit); nothing when it has
// none.
script::AppResult<void> clear_nexus_preset_op(script::ScriptSession& session, model::InsertId insert);

}  // namespace daw::tools
