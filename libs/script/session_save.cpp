/*
 * Saves the session's project, moves its base folder, and turns the project into render graphs
 * that are played, checked or exported to WAV. Both save entry points settle the destination first
 * and then share one routine, which reads any file already there, compares versions, and writes a
 * copy of the project with paths shortened. Offline and live graphs also share one builder that
 * syncs the plug-ins before preparing sources, while the WAV export prepares just the frame range
 * it needs. Failures come back as AppError values, and session fields that describe a finished
 * save or folder move change only after it has succeeded.
 */
#include "script/session_save.hpp"

#include <set>

#include "core/atomic_file.hpp"
#include "core/read_file.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "script/file_versions.hpp"
#include "graph/audio_cache.hpp"
#include "graph/audio_range.hpp"
#include "graph/decode.hpp"
#include "model/project_file.hpp"
#include "model/project_load.hpp"
#include "script/errors.hpp"
#include "script/session_export.hpp"
#include "script/session_import.hpp"
#include "script/session_playback.hpp"
#include "script/f0_store.hpp"
#include "script/plugin_instances.hpp"
#include "graph/processor.hpp"
#include "plugin/ahead_insert.hpp"
#include "plugin/hosted_insert.hpp"
#include "model/queries.hpp"
#include "script/session_sources.hpp"

namespace daw::script {

namespace m = model;

namespace {

// Keeps the errno as a generic-category error code beside the text, so a file failure takes the
// same form as the model's own I/O errors.
AppError file_error_to_model(const core::FileError& error) {
    std::error_code ec(error.error_number, std::generic_category());
    return model_error(m::ProjectModelError::io(ec, error.text));
}

// The remainder of `path` below `folder`, when `folder` is a leading part of it component by
// component.
std::optional<fs::path> relative_inside(const fs::path& path, const fs::path& folder) {
    // Compares whole components and never touches the disk: /a/b/c.wav under /a/b gives c.wav,
    // while /a/bc/c.wav does not match /a/b. A path equal to the folder gives an empty remainder
    // rather than nullopt.
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty() && std::next(f) == folder.end()) break;  // a trailing separator
        if (p == path.end() || *p != *f) return std::nullopt;
    }
    fs::path rest;
    for (; p != path.end(); ++p) rest /= *p;
    return rest;
}

// Writes the project file and gives what it then holds.
AppResult<core::FileVersion> write_project_version(const m::Project& project, const fs::path& destination) {
    auto text = m::write_project_file(project);
    if (!text) return std::unexpected(model_error(text.error()));
    if (auto written = core::write_file_atomic(destination, *text); !written)
        return std::unexpected(file_error_to_model(written.error()));
    // Taken from the text just written rather than by reading the file again, so a later write by
    // another program cannot be mistaken for this one.
    return core::file_version_of(*text);
}

}  // namespace

AppResult<void> write_project_atomically(const m::Project& project, const fs::path& destination) {
    auto written = write_project_version(project, destination);
    if (!written) return std::unexpected(written.error());
    return {};
}

namespace {

// Runs before any lock is taken or file read. The extension includes its dot, so a size below 2
// means none or a bare dot; the rest is compared without ASCII case, so Song.ORVO passes.
AppResult<fs::path> project_destination(const ScriptSession& session, const fs::path& path) {
    if (session.in_batch()) return invalid("save the project after the batch ends");
    fs::path destination = resolve_session_path(session, path);
    const std::string extension = destination.extension().string();
    if (extension.size() < 2 || !core::equal_ascii_nocase(std::string_view(extension).substr(1), "orvo"))
        return invalid("save_project requires a .orvo filename");
    return destination;
}

// Expects the destination's file lock to be held, since the version read near the top must still
// be the one on disk when the write replaces it.
AppResult<void> save_project_file(ScriptSession& session, const fs::path& destination) {
    std::error_code ec;
    // Follows links, so a link to a regular file is accepted. When the status cannot be read, the
    // type is neither not_found nor regular, and the save is refused below.
    const fs::file_status status = fs::status(destination, ec);
    // Only a project file is replaced, and a device or FIFO never holds one (nor is read from).
    if (status.type() != fs::file_type::not_found && status.type() != fs::file_type::regular)
        return invalid(fmt::format("{} is not a project file", destination.string()));
    std::optional<core::FileVersion> found;
    if (status.type() != fs::file_type::not_found) {
        // Loading the whole file proves that it is a project and also yields the version of what
        // was read, which is compared with the last one this program knows.
        core::FileVersion version;
        if (auto existing = m::load_project_file(destination, &version); !existing)
            return std::unexpected(model_error(existing.error()));
        found = version;
    }
    const fs::path parent = destination.parent_path();
    if (parent.empty()) return invalid("project directory is missing");
    // The parent must already exist, because canonical fails otherwise. The resolved folder is
    // used both to look up and to note the file's version, so different spellings of the folder
    // lead to the same key.
    const fs::path folder = fs::canonical(parent, ec);
    if (ec) return std::unexpected(io_error(parent, ec));
    const fs::path target = folder / destination.filename();
    // Another program's save since this one read the file is never replaced unseen.
    if (found && saved_since_read(target, *found))
        return invalid(fmt::format("{} was saved by another program after this one read it; not saved, so that its "
                                   "change stays (load_project reads it in, or save under another name)",
                                   core::display_path(target)));

    // Comes after all the refusals above, so a save turned down by them leaves the stored curves
    // and the plug-in states as they were.
    store_f0_curves(session, folder / destination.filename());
    // The running plug-ins' own states are what the file keeps.
    m::Project copy = session.plugin_instances ? sync_plugin_states_before_save(session) : session.project();
    // Changes the copy alone; the session's project keeps its paths. With folder /music/song,
    // /music/song/audio/kick.wav is written as audio/kick.wav, and a source outside the folder
    // stays as it is.
    for (m::AudioSource& source : copy.audio_sources.mut())
        if (auto rest = relative_inside(source.path, folder)) source.path = *rest;
    auto written = write_project_version(copy, target);
    // Leaving here keeps plugin_state_dirty set and the noted version unchanged, so a failed write
    // does not pass for a save.
    if (!written) return std::unexpected(written.error());
    note_project_file(target, *written);
    // An empty project_folder stands for the base folder itself.
    session.project_folder = folder == session.base_folder ? fs::path() : folder;
    session.plugin_state_dirty = false;
    return {};
}

}  // namespace

AppResult<void> save_project(ScriptSession& session, const fs::path& path) {
    auto destination = project_destination(session, path);
    if (!destination) return std::unexpected(destination.error());
    // A command editing the same file (an import, say) finishes its read-modify-write first.
    auto lock = core::FileLock::acquire(*destination);
    // The lock object lives until this function returns, so it covers the read, the version
    // comparison and the write together.
    if (!lock) return std::unexpected(file_error_to_model(lock.error()));
    return save_project_file(session, *destination);
}

// Differs from save_project only in not acquiring the lock, which the caller must keep held until
// this returns.
AppResult<void> save_project_under_lock(ScriptSession& session, const fs::path& path) {
    auto destination = project_destination(session, path);
    if (!destination) return std::unexpected(destination.error());
    return save_project_file(session, *destination);
}

AppResult<void> move_project_folder(ScriptSession& session, const fs::path& project_file) {
    const fs::path parent = project_file.parent_path();
    if (parent.empty()) return invalid("the project file has no folder");
    std::error_code ec;
    const fs::path joined = resolve_session_path(session, parent);
    fs::path folder = fs::canonical(joined, ec);
    if (ec) return std::unexpected(io_error(joined, ec));
    // Assigned only once the folder has resolved, so an error leaves the session where it was. The
    // project folder is then cleared, because it now equals the base.
    session.base_folder = std::move(folder);
    session.project_folder.clear();
    return {};
}

AppResult<std::map<m::AudioSourceId, graph::SharedAudio>> decode_project_sources(ScriptSession& session) {
    const m::Project project = session.project();
    auto audio = graph::import_audio_within(project, session_audio_cache(session), session.base_folder);
    if (!audio) return std::unexpected(AppError::make(AppError::Kind::Audio, audio.error().message()));
    return std::move(*audio);
}

namespace {

static_assert(plugin::kLiveAheadFrames >= graph::kLiveCapacity, "a live block fits the plug-ins' queue");

// The plug-ins of the tracks a player hears as they play: live MIDI's and the armed ones.
std::set<m::InsertId> immediate_inserts(const ScriptSession& session, const m::Project& project) {
    // One track may fill several of these roles; the set keeps each insert once. An unset role, or
    // an id whose track is no longer in the project, adds nothing.
    std::set<m::InsertId> ids;
    const RecordingState& rec = session.recording_state;
    for (const auto& track_id : {rec.live_track, rec.midi_target, rec.audio_target}) {
        const m::Track* track = track_id ? m::project_track_by_id(project, *track_id) : nullptr;
        if (!track) continue;
        for (const m::PluginInsert* insert : m::track_plugins(*track)) ids.insert(insert->id);
    }
    return ids;
}

// The graph of the project as it is, without the live inputs: what offline renders run.
AppResult<graph::RenderGraph> prepare_graph(ScriptSession& session, bool live) {
    const m::Project project = session.project();
    // Inserts whose plug-in cannot run have no node and are left out of the graph.
    auto nodes = sync_session_plugins(session, project);
    if (live) {
        // Latencies are recorded from the synced nodes before played_ahead replaces them, so the
        // order of these two steps matters. Inserts of tracks being played or recorded are passed
        // as exceptions, to be heard without the added queue.
        record_live_latencies(session_plugin_instances(session), nodes);
        nodes = plugin::played_ahead(nodes, plugin::kLiveAheadFrames, immediate_inserts(session, project));
    }
    auto graph = prepare_project_sources_in_session(session, project, nodes);
    if (!graph) return std::unexpected(graph.error());
    // Reached for both values of live, so a graph prepared for a check is also connected to
    // whatever live inputs the session has at that moment.
    attach_live_inputs(session, *graph);
    return graph;
}

}  // namespace

AppResult<graph::RenderGraph> prepare_session_graph(ScriptSession& session) { return prepare_graph(session, false); }

AppResult<graph::RenderGraph> prepare_live_session_graph(ScriptSession& session) { return prepare_graph(session, true); }

AppResult<std::shared_ptr<const graph::RenderGraph>> check_session_graph(ScriptSession& session) {
    auto graph = prepare_session_graph(session);
    if (!graph) return std::unexpected(graph.error());
    return std::make_shared<const graph::RenderGraph>(std::move(*graph));
}

AppResult<graph::RenderSummary> render_wav_in_session(ScriptSession& session, const fs::path& destination,
                                                      const graph::ExportSettings& settings) {
    const RenderPlugins hosted = plugins_for_render(session);
    // With start 48000, pre-roll 4800 and 96000 frames, the range is 43200 to 144000. Preparation
    // widens it by the plug-ins' summed latency, so 512 frames of latency make it 42688 to 144512.
    auto graph = prepare_project_range_in_session(session, hosted.project, hosted.nodes, render_frames(settings));
    if (!graph) return std::unexpected(graph.error());
    // Watches the instances that this render runs: its own set when it has one, otherwise the
    // session's. A failure already present ends the render before the export begins.
    const PluginRenderWatch plugins(hosted.own ? *hosted.own : session_plugin_instances(session), hosted.project);
    if (auto failure = plugins.failure()) return std::unexpected(AppError::make(AppError::Kind::Plugin, *failure));
    // The callback returns false once a plug-in is gone, which stops the export early.
    auto summary = export_wav_to(*graph, settings, resolve_session_path(session, destination),
                                 [&](std::uint64_t, std::uint64_t) { return !plugins.gone(); });
    if (!summary) {
        // Asked first, because an export stopped by a lost plug-in also comes back as an export
        // error, and the plug-in's failure is the cause to report.
        if (auto failure = plugins.failure()) return std::unexpected(AppError::make(AppError::Kind::Plugin, *failure));
        return std::unexpected(AppError::make(AppError::Kind::Export, summary.error().message()));
    }
    // Reached only on success; a failed render adds no warnings to the session.
    for (std::string& warning : plugins.warnings()) session.warnings.push_back(std::move(warning));
    return std::move(*summary);
}

AppResult<analysis::MixDescription> describe_session_file(const ScriptSession& session, const fs::path& path) {
    const fs::path file = resolve_session_path(session, path);
    auto bytes = core::read_file(file, graph::kDefaultMaxFileBytes);
    if (!bytes) return std::unexpected(AppError::io(bytes.error().text, bytes.error().error_number));
    // Decoding to the project's rate lets the description below use that same rate for its times
    // and frequencies.
    auto decoded = graph::decode_audio_file(graph::kDefaultMaxDecodedBytes, std::move(*bytes), file,
                                            session.project().sample_rate);
    if (!decoded) return std::unexpected(AppError::make(AppError::Kind::Audio, decoded.error().message()));
    const auto& channels = decoded->audio->channels;
    if (channels.empty()) return invalid("the audio file has no channels");
    const std::vector<float>& left = channels.front();
    // A mono file serves as both left and right; channels past the second are ignored.
    const std::vector<float>& right = channels.size() > 1 ? channels[1] : channels.front();
    return analysis::describe_mix(left, right, session.project().sample_rate);
}

AppResult<ScriptSession> open_project_session_b(const fs::path& path) { return open_project_session(path); }

}  // namespace daw::script
