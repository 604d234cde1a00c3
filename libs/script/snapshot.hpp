#pragma once
// The project snapshot: a read-only JSON description of a session's project for scripts, tools
// and people, tagged "plovatek.snapshot/1". One record tree gives two forms: pretty text with a
// two-space indent (keys in the order written here) and a value whose objects are key-ordered,
// which change lists compare.
#include <filesystem>
#include <string>

#include "core/json_text.hpp"
#include "model/project.hpp"
#include "script/session.hpp"

namespace daw::script {

inline constexpr const char* kSnapshotFormat = "plovatek.snapshot/1";

struct SnapshotOptions {
    bool midi_notes = false;     // MIDI clips list their notes
    bool plugin_params = false;  // running plug-ins are brought in step and list every parameter
    // Each stored plug-in state is named by a digest of its bytes, so that a change list sees a
    // plug-in that changed only its state (its parameter values travel inside the state).
    bool state_digests = false;
};

// The record tree of `project` with the session's base folder and plug-in states. Never fails.
core::Json build_snapshot(const ScriptSession& session, const model::Project& project, SnapshotOptions options);
// The pretty text of the session's own project.
AppResult<std::string> project_snapshot_json(ScriptSession& session, SnapshotOptions options);
// The key-ordered value of any project state for change lists: no notes or parameter lists,
// state digests on.
AppResult<core::Json> snapshot_value(const ScriptSession& session, const model::Project& project);
// Writes the text to the path joined to the base folder, directly under its final name.
AppResult<void> save_snapshot_file(ScriptSession& session, const std::filesystem::path& path, SnapshotOptions options);

}  // namespace daw::script
