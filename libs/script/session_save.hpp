#pragma once
// The session operations that leave the project model: saving the project file, moving the
// base folder, decoding the sources, preparing the processing graph and rendering the mix to a
// WAV file. Callers hold the session lock.
#include <filesystem>
#include <memory>

#include "analysis/mix_description.hpp"
#include "graph/audio_import.hpp"
#include "graph/export.hpp"
#include "graph/render_graph.hpp"
#include "script/session.hpp"

namespace daw::script {

// Writes the validated project file text to "<destination>.tmp-{pid}-{n}", flushes it and moves
// it over the destination (by the rules of core::write_file_atomic: links followed, the replaced
// file's mode kept, a read-only file refused).
AppResult<void> write_project_atomically(const model::Project& project, const fs::path& destination);

// Saves the project to a ".orvo" file; sources inside the file's folder are written relative to
// it. An existing file is replaced only when it reads as a project file. The file is locked
// (core::FileLock) for the save.
AppResult<void> save_project(ScriptSession& session, const fs::path& path);
// The same for a caller that already holds the file's lock, taken before it read the project.
AppResult<void> save_project_under_lock(ScriptSession& session, const fs::path& path);
// Makes the folder of the project file the session's base folder.
AppResult<void> move_project_folder(ScriptSession& session, const fs::path& project_file);
// Every audio source through the session's cache, those past its decoded-audio target left to be
// played from their files (graph::import_audio_within).
AppResult<std::map<model::AudioSourceId, graph::SharedAudio>> decode_project_sources(ScriptSession& session);

// The render graph of the session's project, its sources prepared through the session caches.
AppResult<graph::RenderGraph> prepare_session_graph(ScriptSession& session);
// The same for playback: its hosted plug-ins are played a queue of blocks behind the graph
// (plugin::played_ahead), but for those of the tracks being played in or recorded.
AppResult<graph::RenderGraph> prepare_live_session_graph(ScriptSession& session);
AppResult<std::shared_ptr<const graph::RenderGraph>> check_session_graph(ScriptSession& session);

// Renders the mix into a new WAV file (relative paths against the base folder).
AppResult<graph::RenderSummary> render_wav_in_session(ScriptSession& session, const fs::path& destination,
                                                      const graph::ExportSettings& settings);

// Decodes an audio file named relative to the project folder at the project rate and describes
// its left and right channels in words.
AppResult<analysis::MixDescription> describe_session_file(const ScriptSession& session, const fs::path& path);

// Opens a project file as a session whose base folder is the file's folder; for the commands
// that check or render a project.
AppResult<ScriptSession> open_project_session_b(const fs::path& path);

}  // namespace daw::script
