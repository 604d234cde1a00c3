#pragma once
// Storing the F0 curves a project relies on beside the project or version file being saved, so
// that it opens with its pitch analysis ready: the curves of clips with analysed notes and of
// clips that others follow. Callers hold the session lock.
#include <filesystem>

#include "script/session.hpp"

namespace daw::script {

// Writes each missing curve file (through a temporary file and a rename), leaves equal ones
// alone and never overwrites another; the stored curves join the session's analysis store.
// A curve that cannot be made or stored never stops the save: it becomes a warning.
void store_f0_curves(ScriptSession& session, const std::filesystem::path& project_file);

}  // namespace daw::script
