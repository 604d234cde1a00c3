/*
 * Holds the window's state around a shared script session: opening a project, starting playback,
 * reporting progress and tracking unsaved or outside changes. A backend is built by wrapping the
 * project in a session, then recording that session's project as the saved one and as the first
 * snapshot. Functions that take a session reference work on it directly, while the others lock it
 * themselves. Many failures come back as text to show, with an empty optional meaning success.
 */
#include "gui/backend.hpp"
#include "gui/publish.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "core/utf8.hpp"
#include "gui/text.hpp"
#include "gui/window_utils.hpp"
#include "script/session_playback.hpp"

namespace daw::gui {

// Makes a full copy, so readers keep a fixed state while the session's project goes on changing.
ProjectSnapshot build_project_snapshot(const model::Project& project) {
    return std::make_shared<const model::Project>(project);
}

// Uses the overloads that report through an error code, so a missing or unreadable file gives
// nullopt instead of an exception.
std::optional<FileStamp> read_file_stamp(const fs::path& path) {
    std::error_code ec;
    const auto modified = fs::last_write_time(path, ec);
    if (ec) return std::nullopt;
    const auto size = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    return FileStamp{modified, size};
}

void task_indicator_set(TaskIndicator& indicator, std::uint8_t state) {
    indicator.done.store(0);
    indicator.total.store(0);
    {
        std::lock_guard lock(indicator.mutex);
        if (!indicator.poisoned) indicator.text.clear();
    }
    // Stored last, so a reader that sees the new state does not find counters or text left over
    // from the previous task.
    indicator.state.store(state);
}

std::optional<TaskReading> task_indicator_read(TaskIndicator& indicator) {
    const std::uint8_t state = indicator.state.load();
    // Only states 1 to 4 count as a running or finished reading; any other value means there is
    // nothing to show.
    if (state < 1 || state > 4) return std::nullopt;
    TaskReading reading{indicator.done.load(), indicator.total.load(), state, {}};
    std::lock_guard lock(indicator.mutex);
    // With a poisoned indicator the counters are still returned, just with empty text.
    if (!indicator.poisoned) reading.text = indicator.text;
    return reading;
}

// Updates the counters and the name but not the state, which task_indicator_set must have set for
// the reading to appear.
void report_plugin_start(TaskIndicator& indicator, std::size_t index, std::size_t count, const std::string& name) {
    indicator.done.store(index);
    indicator.total.store(count);
    std::lock_guard lock(indicator.mutex);
    if (!indicator.poisoned) indicator.text = name;
}

void report_source_check(TaskIndicator& indicator, std::uint64_t checked, std::uint64_t total, const fs::path& reading) {
    indicator.done.store(checked);
    indicator.total.store(total);
    // An empty path advances the counters and leaves the last shown name in place.
    if (reading.empty()) return;
    // Built before the lock is taken, to keep the locked part down to a move.
    std::string name = core::display_path(reading.filename());
    std::lock_guard lock(indicator.mutex);
    if (!indicator.poisoned) indicator.text = std::move(name);
}

std::expected<GuiBackend, std::string> gui_backend_for(model::Project project, const fs::path& base_folder) {
    auto session = script::session_from_project(std::move(project), base_folder);
    if (!session) return std::unexpected(session.error().message());
    play_missing_files_silent(*session);
    GuiBackend backend(script::share_session(std::move(*session)));
    auto guard = backend.session.lock();
    if (!guard) return std::unexpected(std::string(kPoisonedLockText));
    // Taken from the session, since the argument was moved away above. Saved state and session
    // then start out equal, and the new project does not count as unsaved.
    set_saved_project(backend, (*guard)->project());
    backend.snapshot = build_project_snapshot((*guard)->project());
    return backend;
}

std::expected<GuiBackend, std::string> new_gui_backend() {
    std::error_code ec;
    const fs::path folder = fs::current_path(ec);
    // Without a current folder there is no base folder to give the session, so no project is
    // opened.
    if (ec) return std::unexpected(ec.message());
    return gui_backend_for(model::project_new(tr("Untitled session"), 48000, 120.0), folder);
}

ClipKey clip_key(const model::Clip& clip) {
    // With warp points the key uses the source time of the last one, otherwise the clip's
    // duration. Moving that last point therefore changes the key even though the clip's id stays
    // the same.
    const double warp_end = clip.warp_map.points.empty() ? clip.duration_sec : clip.warp_map.points.back().source_sec;
    return ClipKey{clip.id, clip.source_id, clip.source_offset_sec, warp_end};
}

void attach_native_window(GuiBackend& backend, bool has_native_window, std::uint64_t native_window) {
    backend.has_native_window = has_native_window;
    backend.native_window = native_window;
    // The backend's own fields are set even when the session cannot be locked; only the session's
    // copy is then left as it was.
    if (auto guard = backend.session.lock())
        (*guard)->parent_window = has_native_window ? std::optional<std::uint64_t>(native_window) : std::nullopt;
}

namespace {

// Opens playback and returns to the last position if there is one. Empty means success, otherwise
// the text says which step failed.
std::optional<std::string> open_with(GuiBackend& backend, script::ScriptSession& session,
                                     std::optional<std::uint64_t> duration) {
    script::PlaybackOpenOptions options;
    options.duration = duration;
    if (auto opened = script::open_playback(session, options); !opened) return opened.error().message();
    if (backend.last_position > 0.0) {
        if (auto sought = script::seek(session, backend.last_position); !sought) return sought.error().message();
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ensure_playback(GuiBackend& backend, script::ScriptSession& session) {
    // Set before the early return, so the chosen device name reaches the session even when
    // playback is already open.
    script::set_playback_device_name(session, backend.output_device_name);
    if (session.playback) return std::nullopt;
    if (content_end_seconds(session.project().tracks, 0.0) > 0.0) return open_with(backend, session, std::nullopt);
    return tr("Import audio before starting playback.");
}

std::optional<std::string> ensure_playback_for_input(GuiBackend& backend, script::ScriptSession& session) {
    script::set_playback_device_name(session, backend.output_device_name);
    if (session.playback) return std::nullopt;
    if (content_end_seconds(session.project().tracks, 0.0) > 0.0) return open_with(backend, session, std::nullopt);
    // An empty project has no length of its own, so input gets 600 seconds of timeline: 28,800,000
    // frames at 48000 Hz.
    return open_with(backend, session, std::uint64_t{session.project().sample_rate} * 600);
}

void set_status_text(GuiBackend& backend, std::string text, bool quiet) {
    backend.status_text = std::move(text);
    backend.status_quiet = quiet;
    // Counts up even when the text is the same, so a repeated message can be told from an old one.
    ++backend.status_serial;
}

void set_saved_project(GuiBackend& backend, model::Project project) {
    backend.saved_project = std::move(project);
    // Part of the key in project_differs_from_saved. Changing saved_project without this step
    // would let a cached answer outlive it.
    ++backend.saved_generation;
}

// Comparing whole projects is costly, so the answer is reused while session, revision and saved
// generation all match. This relies on the revision changing with every edit to the project.
bool project_differs_from_saved(GuiBackend& backend, const script::ScriptSession& session) {
    const std::uint64_t revision = session.controller.revision();
    const auto& cache = backend.unsaved_cache;
    if (cache && cache->session == &session && cache->revision == revision &&
        cache->saved_generation == backend.saved_generation)
        return cache->unsaved;
    const bool unsaved = !(session.project() == backend.saved_project);
    backend.unsaved_cache = GuiBackend::UnsavedCache{&session, revision, backend.saved_generation, unsaved};
    return unsaved;
}

void reset_file_watch(GuiBackend& backend) {
    // The file as it is now becomes the baseline for spotting outside changes, so this belongs
    // after a load or save. No path, or an unreadable file, leaves no stamp.
    backend.file_stamp = backend.project_path ? read_file_stamp(*backend.project_path) : std::nullopt;
    backend.pending_outside_change.reset();
    backend.dismissed_outside_change.reset();
    backend.plugins_dirty = false;
}

}  // namespace daw::gui
