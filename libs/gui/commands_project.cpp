// Bodies of the project-file, import, report and file-watch commands.
#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "interchange/dawproject_export.hpp"
#include "interchange/interchange_import.hpp"
#include "tools/timing_grid.hpp"
#include "core/atomic_file.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "graph/audio_cache.hpp"
#include "gui/command_bodies.hpp"
#include "gui/handler.hpp"
#include "gui/project_claim.hpp"
#include "gui/publish.hpp"
#include "gui/reports.hpp"
#include "gui/text.hpp"
#include "gui/window_utils.hpp"
#include "gui/worker.hpp"
#include "script/clip_ops.hpp"
#include "script/collect.hpp"
#include "script/file_versions.hpp"
#include "script/midi_clip_ops.hpp"
#include "script/plugin_instances.hpp"
#include "script/session_import.hpp"
#include "script/session_playback.hpp"
#include "script/session_save.hpp"
#include "script/versions.hpp"

namespace daw::gui::detail {

namespace {

// A new session's backend state in place of the old one's: the maps it reuses entries from,
// the values that live on across sessions, everything per project emptied.
void install_session(GuiBackend& backend, script::SharedSession session, SharedWaveformMap waveforms,
                     SharedPreparedMap prepared) {
    // Both callers have finished every step that can fail before they get here, so the old session
    // gives way only to a complete one. The old waveform and prepared maps have served their turn
    // by then, as the source of reusable entries.
    backend.session = std::move(session);
    backend.waveforms = std::move(waveforms);
    backend.prepared_tracks = std::move(prepared);
    backend.last_position = 0.0;
    backend.status_text.reset();
    // These results and the watched inserts belong to the old project; left in place they would be
    // taken for the new project's.
    backend.note_detection.reset();
    backend.note_analysis.reset();
    backend.alignment_result.reset();
    backend.pitch_analysis.reset();
    backend.watched_inserts.clear();
    // Empty maps rather than null pointers, so a reader can follow the pointer right after a
    // switch of project.
    backend.param_lists = std::make_shared<const ParamLists>();
    backend.param_records = std::make_shared<const ParamRecords>();
    // The backend's own window values are handed in once more, because the session behind the
    // backend is now a different one.
    attach_native_window(backend, backend.has_native_window, backend.native_window);
}

// Resets the open-project stages indicator on every way out.
struct IndicatorStages {
    // Opening starts at stage 1. OpenProject then sets 2 before starting plug-ins, 3 before
    // checking audio files and 4 before building waveforms and prepared audio. The destructor sets
    // 0, so an early return with an error needs no cleanup of its own.
    explicit IndicatorStages(TaskIndicator& indicator) : indicator(indicator) { task_indicator_set(indicator, 1); }
    ~IndicatorStages() { task_indicator_set(indicator, 0); }
    void stage(std::uint8_t state) { task_indicator_set(indicator, state); }
    TaskIndicator& indicator;
};

// Every source checked against its file, the opening screen told which file is read and how many
// are checked as it goes.
script::AppResult<std::map<model::AudioSourceId, graph::SharedAudio>> decode_sources_with_progress(
    script::ScriptSession& session, TaskIndicator& indicator) {
    graph::AudioCache& cache = script::session_audio_cache(session);
    // The progress object is in the cache only for the length of this call. Its callback holds the
    // indicator by reference.
    cache.checking = std::make_shared<graph::SourceCheckProgress>();
    cache.checking->report = [&indicator](std::uint64_t checked, std::uint64_t total, const fs::path& reading) {
        report_source_check(indicator, checked, total, reading);
    };
    auto decoded = script::decode_project_sources(session);
    // Taken out before the result is looked at, so that later checks through the same cache do not
    // report to the opening screen, whether decoding worked or failed.
    cache.checking.reset();
    return decoded;
}

// Opens another program's project as a session without a project file of its own: project_path is
// emptied, the claim is dropped and the source path goes into second_path. Errors return before
// install_session, so the session that was open stays.
Reply open_foreign_project(GuiBackend& backend, const fs::path& path) {
    auto imported = interchange::import_foreign_project(path);
    if (!imported) return imported.error().message();
    script::ScriptSession& fresh = imported->session;
    play_missing_files_silent(fresh);
    auto waveforms = build_waveform_map(fresh, backend.waveforms);
    if (!waveforms) return waveforms.error();
    auto prepared = build_processed_audio_map(fresh, backend.prepared_tracks);
    if (!prepared) return prepared.error();
    // Has to come before install_session, whose argument moves the session away.
    backend.snapshot = build_project_snapshot(fresh.project());
    install_session(backend, script::share_session(std::move(fresh)), std::move(*waveforms), std::move(*prepared));
    backend.project_path.reset();
    keep_project_claim(nullptr);
    backend.second_path = path;
    // An empty project stands in as the saved one, so an import with any content differs from it
    // and counts as unsaved work.
    set_saved_project(backend, model::project_new("", 48000, 120.0));
    backend.notice_text = import_loss_notice(is_cpr_path(path), imported->notes);
    return std::nullopt;
}

// Pads to at least three digits and never cuts: 7 becomes 007 and 1234 stays 1234.
std::string version_number(std::uint32_t number) { return fmt::format("{:03}", number); }

Reply import_onto_new_tracks(Ctx& ctx, const fs::path& path, double start) {
    auto text = path_as_text(path);
    if (!text) return text.error();
    if (is_midi_path(path)) return error_status(script::import_midi_tracks_op(ctx.session(), *text, start));
    return error_status(script::add_file_as_track(ctx.session(), *text, start));
}

}  // namespace

Reply body(Ctx& ctx, cmd::NewSession&) {
    // Built before the current session is released, so a failure here leaves the window with what
    // it had.
    auto fresh = new_gui_backend();
    if (!fresh) return fresh.error();
    ctx.release();
    GuiBackend& backend = ctx.backend;
    // The assignment below replaces the whole backend, so whatever must outlive the session is
    // copied into the new one first. The window values are kept in locals for the same reason and
    // attached again afterwards.
    fresh->finished_commands = backend.finished_commands;
    fresh->services = backend.services;
    fresh->clock = backend.clock;
    const bool has_window = backend.has_native_window;
    const std::uint64_t window = backend.native_window;
    backend = std::move(*fresh);
    attach_native_window(backend, has_window, window);
    // The new session has no file yet, so the claim on the previous project's file is given up.
    keep_project_claim(nullptr);
    return std::nullopt;
}

Reply body(Ctx& ctx, cmd::OpenProject& c) {
    ctx.release();
    GuiBackend& backend = ctx.backend;
    std::error_code ec;
    // Made absolute once, so that the claim, the sweep and the stored project_path all name the
    // same file whatever the working directory is later.
    const fs::path path = fs::absolute(c.path, ec);
    if (ec) return ec.message();
    IndicatorStages stages(*backend.task_indicator);
    if (is_dawproject_path(path) || is_cpr_path(path)) return open_foreign_project(backend, path);

    // The new session is built beside the old one. Each return between here and install_session
    // leaves backend.session as it was.
    auto opened = script::open_project_session(path);
    if (!opened) return opened.error().message();
    // What a save of this project that was killed left beside it goes before the user sees it.
    core::sweep_dead_temporaries(path);
    script::ScriptSession& fresh = *opened;
    // Set before the plug-ins start below, so the session already knows its parent window when
    // they do.
    fresh.parent_window = backend.has_native_window ? std::optional<std::uint64_t>(backend.native_window) : std::nullopt;
    stages.stage(2);
    // Started now, with their progress on the opening screen, rather than at the first graph
    // build; a plug-in that fails to start is reported by its insert, not here.
    TaskIndicator& indicator = *backend.task_indicator;
    script::start_plugins_with_progress(fresh, [&](std::size_t index, std::size_t count, const std::string& name) {
        report_plugin_start(indicator, index, count, name);
    });
    stages.stage(3);
    // A missing audio file leaves its clips silent and says so, rather than keeping the whole
    // project shut; renders from the command line still refuse it.
    play_missing_files_silent(fresh);
    auto decoded = decode_sources_with_progress(fresh, indicator);
    if (!decoded) return decoded.error().message();
    std::optional<std::string> missing = missing_files_notice(fresh, *decoded);
    stages.stage(4);
    auto waveforms = build_waveform_map(fresh, backend.waveforms);
    if (!waveforms) return waveforms.error();
    auto prepared = build_processed_audio_map(fresh, backend.prepared_tracks);
    if (!prepared) return prepared.error();

    // Notices are stacked with the gravest on top. With all three present the order is: open in
    // another window, missing files, pitch file warnings, separated by line breaks.
    std::optional<std::string> notice = pitch_file_notice(fresh.analyses->warnings);
    if (missing) notice = notice ? *missing + "\n" + *notice : missing;
    // The project is copied out and the snapshot built from that copy while the session is still
    // here; install_session moves it away.
    set_saved_project(backend, fresh.project());
    backend.snapshot = build_project_snapshot(backend.saved_project);
    install_session(backend, script::share_session(std::move(fresh)), std::move(*waveforms), std::move(*prepared));
    backend.project_path = path;
    backend.second_path.reset();
    // A claim held by another window does not stop the opening. It only adds a notice here, and
    // SaveProject refuses this path for as long as the other window has it.
    ClaimAttempt claim = claim_project_file(path);
    keep_project_claim(std::move(claim.claim));
    if (claim.elsewhere) {
        std::string shown = tr_format("{} is open in another window. This window shows it read-only: save your changes "
                                      "under another name.", core::display_path(path.filename()));
        notice = notice ? shown + "\n" + *notice : shown;
    }
    backend.notice_text = std::move(notice);
    // Comes after project_path is set, because the backend is all the watch is given to work from.
    reset_file_watch(backend);
    return std::nullopt;
}

Reply body(Ctx& ctx, cmd::CreateProject& c) {
    ctx.release();
    // The new file is written first and then opened like any other project, so both commands share
    // one path. If opening fails, the file just created stays on disk.
    if (auto refused = create_project_file(c.path, c.name)) return refused;
    cmd::OpenProject open{c.path};
    // OpenProject gets a Ctx of its own on the same backend, with its optional part empty, as the
    // caller's has just been released.
    Ctx inner{ctx.backend, std::nullopt};
    return body(inner, open);
}

namespace {

// Another program saved the project since the window read it. Nothing is saved over it: a window
// without edits reads the file again, as its watch would; an edited one asks which to keep.
std::string not_saved(std::string_view reason, int error_number) {
    return refusal("The project was not saved: {}", reason, error_number, "Save it elsewhere with Save as (Ctrl+Shift+S).");
}

Reply saved_elsewhere(Ctx& ctx, const fs::path& path) {
    GuiBackend& backend = ctx.backend;
    // Project edits and changed plug-in state both count as work to lose. Only when neither exists
    // does the save turn into a reload, which answers with no text even though nothing was
    // written.
    if (!project_differs_from_saved(backend, ctx.session()) && !backend.plugins_dirty) {
        ctx.release();
        reload_project_file(backend, path);
        return std::nullopt;
    }
    // The stamp ties the question to the file as it is now. Clearing the dismissed stamp lets the
    // question appear even if an earlier outside change was waved away.
    backend.pending_outside_change = read_file_stamp(path);
    backend.dismissed_outside_change.reset();
    return tr("Not saved: another program saved this project after the window read it. Read the file again, or "
              "keep your edits and save again to replace it.");
}

}  // namespace

Reply body(Ctx& ctx, cmd::SaveProject& c) {
    auto text = path_as_text(c.path);
    if (!text) return text.error();
    GuiBackend& backend = ctx.backend;
    // The claim on the target stays in a local until the work below has succeeded, so a failed
    // Save as leaves the window holding its earlier claim and its earlier project_path.
    ClaimAttempt claim = claim_project_file(c.path);
    if (claim.elsewhere) return open_elsewhere_refusal(c.path);
    {
        // Held from the check to the save, so that no writer that locks the file comes between.
        auto lock = core::FileLock::acquire(c.path);
        if (!lock) return not_saved(lock.error().message(), lock.error().error_number);
        if (script::project_file_saved_elsewhere(c.path))
            return saved_elsewhere(ctx, c.path);
        if (auto saved = script::save_project_under_lock(ctx.session(), *text); !saved)
            return not_saved(saved.error().message(), saved.error().error_number);
    }
    if (auto moved = script::move_project_folder(ctx.session(), *text); !moved)
        return not_saved(moved.error().message(), moved.error().error_number);
    keep_project_claim(std::move(claim.claim));
    // From here on the window belongs to the saved path. Clearing second_path matters after an
    // import, which until now had only its source path.
    backend.project_path = c.path;
    backend.second_path.reset();
    // Needs the session, so it comes before ctx.release(). It makes the present project the one
    // that later edits are compared with.
    set_saved_project(backend, ctx.session().project());
    if (c.say_saved)
        set_status_text(backend, "Saved", true);
    else
        backend.status_text.reset();
    ctx.release();
    reset_file_watch(backend);
    return std::nullopt;
}

Reply body(Ctx& ctx, cmd::ExportDawproject& c) {
    auto changes = interchange::export_dawproject_op(ctx.session(), c.path);
    if (!changes)
        return refusal("The DAWproject file was not written: {}", changes.error().message(), changes.error().error_number,
                       "Choose another folder for it.");
    // An export changes neither project_path nor the saved project, so unsaved edits remain
    // unsaved.
    ctx.backend.status_text.reset();
    ctx.backend.notice_text = dawproject_export_report(c.path, *changes);
    return std::nullopt;
}

Reply body(Ctx& ctx, cmd::ImportFile& c) { return import_onto_new_tracks(ctx, c.path, 0.0); }
Reply body(Ctx& ctx, cmd::ImportFileAt& c) { return import_onto_new_tracks(ctx, c.path, c.start); }

Reply body(Ctx& ctx, cmd::ImportFileToTrack& c) {
    auto text = path_as_text(c.path);
    if (!text) return text.error();
    if (is_midi_path(c.path)) return error_status(script::import_midi_op(ctx.session(), c.track, *text, c.start));
    return error_status(script::import_clip(ctx.session(), c.track, *text, c.start, script::ImportReading::Blocks));
}

Reply body(Ctx& ctx, cmd::AddDroppedFiles& c) {
    script::ImportProgress& progress = *ctx.backend.import_progress;
    // The counters are set before the work starts; add_files_as_clips gets the same object, so
    // progress can be followed while this body is still waiting.
    progress.total.store(c.files.size());
    progress.done.store(0);
    std::vector<script::FileToAdd> files;
    // The track field has a meaning only when onto_track is set. The paths are moved out, so
    // c.files must not be read for them afterwards.
    for (cmd::DroppedFile& f : c.files)
        files.push_back({f.onto_track ? std::optional<model::TrackId>(f.track) : std::nullopt, std::move(f.path)});
    auto added = script::add_files_as_clips(ctx.session(), files, c.start, progress);
    // Put back to 0 before the result is looked at, so a refused import does not leave a count
    // standing.
    progress.total.store(0);
    if (!added) return framed_refusal("The files were not added: {}", added.error().message());
    // A partial failure is told through the Reply although the other files went in. With five
    // files dropped and two failing, the text lists two lines and the remaining three are still
    // added.
    if (added->failed.empty()) return std::nullopt;
    std::string joined;
    for (const std::string& line : added->failed) joined += (joined.empty() ? "" : "\n") + tr_message(line);
    return tr_format("Some files were not imported:\n{}", joined);
}

Reply body(Ctx& ctx, cmd::AutoTempo&) {
    // A tempo that cannot be found is told as a notice, not as a refusal, so this body returns an
    // empty Reply either way.
    auto result = tools::auto_tempo_op(ctx.session(), measure::RenderOptions{});
    ctx.backend.notice_text =
        result ? auto_tempo_report(auto_tempo_figures(*result))
               : tr_format("Auto tempo could not find a tempo: {}. Nothing was moved.", result.error().message());
    return std::nullopt;
}

Reply body(Ctx& ctx, cmd::SaveVersion& c) {
    auto saved = script::save_version(ctx.session(), c.label);
    if (!saved) return saved.error().message();
    ctx.backend.notice_text = tr_format("Saved version {} ({})", version_number(saved->number), saved->label);
    return std::nullopt;
}

Reply body(Ctx& ctx, cmd::RestoreVersion& c) {
    if (auto restored = script::restore_version(ctx.session(), c.number, true); !restored)
        return restored.error().message();
    ctx.backend.notice_text =
        tr_format("Restored version {}; the state before is a version too (Ctrl+Z undoes)", version_number(c.number));
    return std::nullopt;
}

Reply body(Ctx& ctx, cmd::CollectFiles&) {
    auto collected = script::collect_files(ctx.session(), "Audio");
    if (!collected) return collected.error().message();
    std::size_t copied = 0;
    // Sources can be redirected without a copy being made, so only those marked as copied are
    // counted. Three redirected with one not copied gives 2.
    for (const auto& source : collected->redirected) copied += source.copied ? 1 : 0;
    // Bytes are divided by 1024 × 1024 and shown with one decimal: 5242880 bytes read as 5.0 MB.
    std::string text = tr_format("Copied {} file(s) into the project's Audio folder ({} MB)", copied,
                                 fmt::format("{:.1f}", static_cast<double>(collected->bytes) / 1048576.0));
    // Files that could not be collected do not fail the command; each adds a line to the notice
    // below the count.
    for (const fs::path& missing : collected->missing)
        text += "\n" + tr_format("Missing, not copied: {}", core::display_path(missing));
    for (const script::UncollectedSource& other : collected->unusable)
        text += "\n" + tr_format("Not copied: {}", tr_message(other.reason));
    ctx.backend.notice_text = std::move(text);
    return std::nullopt;
}

Reply body(Ctx& ctx, cmd::RemoveUnusedSources&) {
    auto removed = script::remove_unused_sources(ctx.session());
    if (!removed) return removed.error().message();
    ctx.backend.notice_text =
        tr_format("Removed {} unused source(s) from the project; their files stay", removed->size());
    return std::nullopt;
}

Reply body(Ctx& ctx, cmd::ListAudioFolder& c) {
    auto listing = list_audio_folder(c.folder);
    if (!listing) return listing.error();
    // Replaced only after a successful read, so a folder that cannot be listed leaves the previous
    // listing in view.
    ctx.backend.folder_listing = std::make_shared<const FolderListing>(std::move(*listing));
    return std::nullopt;
}

Reply body(Ctx& ctx, cmd::ReloadProjectFile&) {
    ctx.release();
    // The path is passed as a copy: the callee also gets the backend, and a reference into it
    // could change while the reload is under way. Without a project file there is nothing to read
    // and the command does nothing.
    if (ctx.backend.project_path) reload_project_file(ctx.backend, fs::path(*ctx.backend.project_path));
    return std::nullopt;
}

Reply body(Ctx& ctx, cmd::KeepMyEdits&) {
    if (ctx.backend.project_path) script::keep_edits_over_file(*ctx.backend.project_path);
    // The stamp is remembered as dismissed before the pending one is cleared. A later write by
    // another program gives a different stamp, so it can be told from the change dismissed here.
    ctx.backend.dismissed_outside_change = ctx.backend.pending_outside_change;
    ctx.backend.pending_outside_change.reset();
    return std::nullopt;
}

Reply body(Ctx& ctx, cmd::DismissMessages&) {
    // Clears texts only. A pending outside change stays, since it needs a choice between reloading
    // and keeping the edits.
    ctx.backend.status_text.reset();
    ctx.backend.notice_text.reset();
    return std::nullopt;
}

}  // namespace daw::gui::detail
