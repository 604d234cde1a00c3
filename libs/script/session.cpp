/*
 * Builds a script session from a project, puts it behind a lock that its holder may take again,
 * and supplies the ID, path and history helpers that edits rely on. Opening a file loads the
 * project, passes it through session_from_project, and then attaches the stored analyses. Guards
 * share one depth count and one owner in the state: the outermost guard takes and releases the
 * mutex, and inner ones only count. Counters start one above the largest ID found in the project,
 * so new IDs do not collide with loaded ones.
 */
#include "script/session.hpp"

#include <algorithm>
#include <exception>
#include <system_error>

#include "core/utf8.hpp"
#include "model/project_load.hpp"
#include "model/queries.hpp"
#include "script/analysis_file.hpp"
#include "script/errors.hpp"
#include "script/file_versions.hpp"
#include "script/session_import.hpp"

namespace daw::script {

// ---------------------------------------------------------------- the shared handle

SharedSession::Guard::Guard(State* state) : state_(state), uncaught_(std::uncaught_exceptions()) {}

// The source gives up its state pointer, so its destructor does nothing. Otherwise one lock would
// be counted down twice when the guard is moved into the optional that lock() returns.
SharedSession::Guard::Guard(Guard&& other) noexcept : state_(other.state_), uncaught_(other.uncaught_) {
    other.state_ = nullptr;
}

SharedSession::Guard::~Guard() {
    if (!state_) return;
    // A failure unwinding through the holder may have left the session half changed.
    if (std::uncaught_exceptions() > uncaught_) state_->poisoned = true;
    if (--state_->depth > 0) return;
    // The owner is cleared while the mutex is still held. After the unlock another thread may
    // already have stored its own ID, and clearing then would erase it.
    state_->owner.store(std::thread::id{});
    state_->mutex.unlock();
}

SharedSession::SharedSession(ScriptSession session) : state_(std::make_shared<State>(std::move(session))) {}

std::optional<SharedSession::Guard> SharedSession::lock() const {
    // A second mutex.lock() by the holder would deadlock, so the owner is compared first. Reading
    // it without the mutex is enough: only this thread stores its own ID there, so a match means
    // that it holds the lock. That also lets it change depth, a plain integer.
    if (state_->owner.load() == std::this_thread::get_id()) {
        if (state_->poisoned) return std::nullopt;
        ++state_->depth;
        return Guard(state_.get());
    }
    state_->mutex.lock();
    if (state_->poisoned) {
        // No guard exists yet to release the mutex, so it is released by hand before refusing.
        state_->mutex.unlock();
        return std::nullopt;
    }
    state_->owner.store(std::this_thread::get_id());
    state_->depth = 1;
    return Guard(state_.get());
}

bool SharedSession::poisoned() const {
    std::lock_guard lock(state_->mutex);
    return state_->poisoned;
}

SharedSession share_session(ScriptSession session) { return SharedSession(std::move(session)); }

// ---------------------------------------------------------------- constructors

AppResult<ScriptSession> session_from_project(model::Project project, const fs::path& base_folder) {
    std::error_code ec;
    fs::path folder = fs::canonical(base_folder, ec);
    if (ec) return std::unexpected(io_error(base_folder, ec));
    if (!fs::is_directory(folder, ec)) return invalid("script base path must be a directory");
    resolve_source_paths(project, folder);
    auto ids = check_ids_fit_script(project);
    if (!ids) return std::unexpected(ids.error());
    // Read before the next line moves the project away.
    const std::int64_t next_insert = max_project_id(project);
    auto controller = model::controller_new(std::move(project), kSessionHistoryLimit);
    if (!controller) return std::unexpected(model_error(controller.error()));
    ScriptSession session(std::move(*controller));
    session.base_folder = std::move(folder);
    session.next_track_id = ids->track;
    session.next_source_id = ids->source;
    session.next_clip_id = ids->clip;
    session.next_insert_id = next_insert;
    return session;
}

AppResult<ScriptSession> open_project_session(const fs::path& path) {
    std::error_code ec;
    fs::path file = fs::canonical(path, ec);
    if (ec) return std::unexpected(io_error(path, ec));
    core::FileVersion version;
    auto project = model::load_project_file(file, &version);
    if (!project) return std::unexpected(model_error(project.error()));
    auto session = session_from_project(std::move(*project), file.parent_path());
    if (!session) return session;
    // Assigned directly, with no history entry: the loaded analyses are the starting state, not a
    // change to undo.
    session->analyses = load_stored_analyses(file);
    note_project_file(file, version);
    use_key_record(*session);
    return session;
}

// ---------------------------------------------------------------- shared routines

void resolve_source_paths(model::Project& project, const fs::path& folder) {
    // operator/ drops the left side when the right side is absolute, which is what leaves absolute
    // paths as they are.
    for (model::AudioSource& source : project.audio_sources.mut()) source.path = folder / source.path;
    if (project.video_sources.empty()) return;
    for (model::VideoSource& source : project.video_sources.mut()) {
        source.path = folder / source.path;
        if (source.proxy) source.proxy = folder / *source.proxy;
    }
}

AppResult<NextIds> check_ids_fit_script(const model::Project& project) {
    std::uint64_t track = 0, source = 0, clip = 0;
    for (const model::Track& t : project.tracks) {
        // Audio, MIDI and video clips share one numbering, so the clip maximum runs over all three
        // lists.
        track = std::max(track, t.id.value);
        for (const model::Clip& c : t.clips) clip = std::max(clip, c.id.value);
        for (const model::MidiClip& c : t.midi_clips) clip = std::max(clip, c.id.value);
        for (const model::VideoClip& c : t.video_clips) clip = std::max(clip, c.id.value);
    }
    for (const model::AudioSource& s : project.audio_sources) source = std::max(source, s.id.value);
    constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;
    if (track >= kLimit || source >= kLimit || clip >= kLimit)
        return invalid("project ID exceeds Rhai's signed 64-bit range");
    // The largest allowed ID gives a counter one past the signed range, which refuses the next ID.
    return NextIds{static_cast<std::int64_t>(track + 1), static_cast<std::int64_t>(source + 1),
                   static_cast<std::int64_t>(clip + 1)};
}

std::int64_t max_project_id(const model::Project& project) {
    std::uint64_t largest = 0;
    for (const model::PluginInsert* insert : model::iter_project_inserts(project))
        largest = std::max(largest, insert->id.value);
    return static_cast<std::int64_t>(largest + 1);
}

AppResult<std::uint64_t> next_id(std::int64_t& counter) {
    if (counter < 0) return invalid("no more script IDs are available");
    const auto id = static_cast<std::uint64_t>(counter);
    // The sum is unsigned because signed overflow is undefined. After 2^63 - 1 is handed out, id +
    // 1 is 2^63, which converts to the most negative value, and the next call refuses.
    counter = static_cast<std::int64_t>(id + 1);
    return id;
}

void push_session_undo_state(ScriptSession& session, std::size_t limit) {
    // Must run while session.analyses still holds the state from before the change; a caller that
    // replaces the analyses does so afterwards. The oldest entries go first when the ring exceeds
    // the limit.
    session.analysis_undo.push_back(session.analyses);
    while (session.analysis_undo.size() > limit) session.analysis_undo.pop_front();
    session.analysis_redo.clear();
}

model::Clip make_audio_clip(model::ClipId id, std::string name, model::AudioSourceId source, double start_sec,
                            double offset_sec, double duration_sec) {
    model::Clip clip;
    clip.id = id;
    clip.name = std::move(name);
    clip.source_id = source;
    clip.timeline_start_sec = start_sec;
    clip.source_offset_sec = offset_sec;
    clip.duration_sec = duration_sec;
    // An identity map: a clip of 4 s gets the points (0, 0) and (4, 4).
    clip.warp_map.points = std::vector<model::WarpPoint>{{0.0, 0.0}, {duration_sec, duration_sec}};
    return clip;
}

namespace {

// Whether `id` is among the folder parents of `track`; the walk stops after as many steps as
// there are tracks, so a cycle of parents cannot hold it.
bool has_ancestor(const model::Project& project, const model::Track& track, model::TrackId id) {
    std::optional<model::TrackId> parent = track.parent;
    for (std::size_t steps = 0; parent && steps <= project.tracks.size(); ++steps) {
        if (*parent == id) return true;
        const model::Track* next = model::project_track_by_id(project, *parent);
        if (!next) return false;
        parent = next->parent;
    }
    return false;
}

}  // namespace

std::pair<std::size_t, std::size_t> track_block_range(const model::Project& project, model::TrackId id) {
    auto start = model::project_track_index(project, id);
    if (!start) return {0, 0};
    // The block ends at the first track that is not nested under id. With folder A, B in A, C in B
    // and then D at top level, A gives (0, 3); a track without contents gives a range of one.
    std::size_t end = *start + 1;
    while (end < project.tracks.size() && has_ancestor(project, project.tracks[end], id)) ++end;
    return {*start, end};
}

fs::path resolve_session_path(const ScriptSession& session, const fs::path& path) {
    if (path.is_absolute()) return path;
    return session.base_folder / path;
}

// "a/./b/../c" becomes "a/c". A leading ".." has nothing to remove and is kept, so "../x" stays
// the same, and "a/.." becomes the empty path. Symbolic links are not looked up.
fs::path normalize_path(const fs::path& path) {
    fs::path out;
    for (const fs::path& part : path) {
        if (part == ".") continue;
        if (part == ".." && out.has_filename() && out.filename() != "..") {
            out = out.parent_path();
            continue;
        }
        out /= part;
    }
    return out;
}

std::string display_path(const fs::path& path) { return core::display_path(path); }

}  // namespace daw::script
