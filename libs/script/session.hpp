#pragma once
// The script session: one open project with its controller and undo history, the folder that
// relative paths resolve against, the ID counters, the stored pitch analyses with a history of
// their own kept in step with the project's undo history, and the slots that the caches,
// plug-ins and playback fill once those parts are present. A session is shared through a
// SharedSession: one lock for every user (the window's control worker, script functions, the
// command line), which records a failure that unwound through it and then refuses all users.
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <atomic>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/metronome.hpp"
#include "plugin/catalog.hpp"
#include "plugin/protocol.hpp"
#include "model/controller.hpp"
#include "model/project.hpp"
#include "script/app_error.hpp"
#include "script/midi_input_state.hpp"
#include "script/progress.hpp"

namespace daw::graph {
struct AudioCache;
struct ClipRenderCache;
class InputCapture;
class LiveMidiQueues;
class TrackPeakMeters;
class TrackTap;
}  // namespace daw::graph

namespace daw::engine {
struct InputOwner;
}  // namespace daw::engine

namespace daw::measure {
class RenderCache;
struct AbState;
}  // namespace daw::measure

namespace daw::script {

namespace fs = std::filesystem;

inline constexpr std::size_t kSessionHistoryLimit = 256;

// One clip's stored pitch analysis; its contents belong to the measurement code.
struct StoredPitchAnalysis;
// The pitch tracks analysed lately that the analysis store does not hold (pitch_tracks.hpp).
struct RecentPitchTracks;

// The running plug-in instances (plugin_instances.hpp).
struct PluginInstances;

// The clips' stored pitch analyses and the problems met while loading them. Shared by
// reference and replaced whole, never changed in place, so references kept by the histories
// stay valid snapshots.
struct AnalysisStore {
    std::vector<std::shared_ptr<const StoredPitchAnalysis>> analyses;
    std::vector<std::string> warnings;
};
using AnalysisRef = std::shared_ptr<const AnalysisStore>;

// The session's open playback (session_playback.hpp). Dropping it stops the transport, giving the
// audio side up to 0.5 s, and then closes the device.
struct PlaybackLink;
struct PlaybackLinkCloser {
    void operator()(PlaybackLink* link) const noexcept;
};
using PlaybackLinkPtr = std::unique_ptr<PlaybackLink, PlaybackLinkCloser>;

// The open MIDI input port and an armed or unfinished MIDI take (live_midi.hpp).
struct OpenMidiInput;
struct MidiTake;

// What the live-track, audio input and recording operations keep; the live graph follows it.
struct RecordingState {
    std::optional<model::TrackId> live_track;    // receives live MIDI
    std::optional<model::TrackId> midi_target;   // armed MIDI recording
    std::optional<model::TrackId> audio_target;  // armed audio recording
    bool recording = false;
};

// A running recording of the audio input (audio_input.hpp): its writer thread and preview.
struct AudioRecorder;

// Reference listening: the chosen reference, its decoded file and player (session_listening.hpp).
struct ListeningState;

// The track being recorded and the transport frame where recording began: what lay under the
// new take from there on is not played.
struct RecordingIndicator {
    model::TrackId track;
    std::uint64_t start_frame = 0;
};

// A batch level that batch(f), check_batch(f) or an edit list opened and holds while script code
// runs inside it: commit_batch and rollback_batch there may not close it.
struct HeldBatch {
    std::size_t depth = 0;
    const char* owner = "";   // "batch(f)", "check_batch(f)", "the edit list"
    const char* runner = "";  // what runs inside it: "function", "edit"
};

// The warp map a script edit last checked and stored, held so that its points stay one shared
// list while the clip keeps them: an edit of a map that is still this one checks only the
// segments it changes.
struct CheckedWarpMap {
    model::ClipId clip;
    model::CowSeq<model::WarpPoint> points;
    std::uint32_t sample_rate = 0;
};

struct ScriptSession {
    explicit ScriptSession(model::Controller c) : controller(std::move(c)) {}
    ScriptSession(ScriptSession&&) = default;
    ScriptSession& operator=(ScriptSession&&) = default;

    model::Controller controller;
    std::optional<std::uint64_t> parent_window;  // native window handle of the owning window
    // Filled by the processing graph's caches once a render or playback needs them.
    std::shared_ptr<graph::AudioCache> audio_cache;
    std::shared_ptr<graph::ClipRenderCache> prepared_cache;
    std::deque<AnalysisRef> analysis_undo;  // oldest first, at most kSessionHistoryLimit
    std::vector<AnalysisRef> analysis_redo;  // newest last
    AnalysisRef analyses = std::make_shared<const AnalysisStore>();
    std::shared_ptr<RecentPitchTracks> recent_pitch_tracks;
    fs::path base_folder;
    // The folder of the project file a script loaded or saved, when it is not the base folder:
    // the project's versions live there (project_home).
    fs::path project_folder;
    // Made on first use (session_plugin_instances); `plugin_failures` mirrors its failed starts.
    std::shared_ptr<PluginInstances> plugin_instances;
    // The plug-ins the computer offers, from the first listing on; the bundles that would not scan.
    std::optional<std::vector<plugin::PluginDescriptor>> plugin_catalog;
    std::vector<plugin::ScanFailure> catalog_failures;
    std::map<model::InsertId, std::string> plugin_failures;
    std::map<model::InsertId, std::uint64_t> plugin_change_counts;
    // The measuring assistants' cache of rendered track nodes (measure/render_cache.hpp).
    std::shared_ptr<measure::RenderCache> render_cache;
    // The A/B set and its player (measure/ab_compare.hpp).
    std::shared_ptr<measure::AbState> ab_state;
    std::shared_ptr<ListeningState> listening;
    std::vector<std::string> warnings;
    PlaybackLinkPtr playback;
    std::optional<std::string> output_device_name;
    engine::MetronomeSettings metronome;  // sent to the engine whenever playback opens
    std::shared_ptr<graph::TrackPeakMeters> live_meters;  // of the newest live graph
    std::uint8_t count_in_bars = 0;
    // Live inputs, made on first use (session_live_midi, session_input_capture): they are
    // shared with the input callbacks and the audio callback, each with its own synchronisation.
    std::shared_ptr<graph::LiveMidiQueues> live_midi;
    std::shared_ptr<graph::InputCapture> input_capture;
    std::shared_ptr<engine::InputOwner> audio_input;  // the open audio input, if any
    // The input capture is fed from outside, by no device of ours; opening or closing an input ends it.
    bool external_input = false;
    std::shared_ptr<AudioRecorder> audio_recorder;
    std::optional<RecordingIndicator> recording_indicator;
    // The monitoring setting to put back once a loopback input (which is never monitored) is left.
    std::optional<bool> saved_monitoring;
    double record_offset_ms = 0.0;  // -1000..1000: extra shift of recordings
    RecordingState recording_state;
    std::shared_ptr<OpenMidiInput> midi_port;
    std::shared_ptr<MidiTake> midi_take;
    std::vector<AnalysisRef> analysis_batch_stack;  // innermost last
    std::vector<HeldBatch> held_batches;            // innermost last
    std::optional<CheckedWarpMap> checked_warp;
    std::shared_ptr<TaskProgress> progress = std::make_shared<TaskProgress>();
    SessionMidiInput midi_input = session_midi_input_state();
    std::int64_t next_track_id = 1;
    std::int64_t next_source_id = 1;
    std::int64_t next_clip_id = 1;
    std::int64_t next_insert_id = 1;
    double plugin_sync_seconds = 0.0;
    double cache_prep_seconds = 0.0;
    double graph_prep_seconds = 0.0;
    bool use_default_plugin_folders = true;
    bool plugin_state_dirty = false;

    const model::Project& project() const { return controller.project(); }
    bool in_batch() const { return controller.batch_depth() > 0; }
};

// The session behind one lock. Copies share the session, which ends with the last copy.
class SharedSession {
    struct State {
        explicit State(ScriptSession s) : session(std::move(s)) {}
        std::mutex mutex;
        bool poisoned = false;
        // The thread holding the lock may take it again (a script function called back from
        // script code that a locked call runs); the inner guards leave the lock with it.
        std::atomic<std::thread::id> owner{};
        unsigned depth = 0;
        ScriptSession session;
    };

public:
    // Holds the lock; when an exception unwinds through it, the lock is marked poisoned.
    class Guard {
    public:
        Guard(Guard&& other) noexcept;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;
        ~Guard();
        ScriptSession& operator*() const { return state_->session; }
        ScriptSession* operator->() const { return &state_->session; }

    private:
        friend class SharedSession;
        explicit Guard(State* state);
        State* state_;
        int uncaught_;
    };

    explicit SharedSession(ScriptSession session);

    // The lock, or nothing when it is poisoned (the lock is released again at once).
    std::optional<Guard> lock() const;
    bool poisoned() const;
    // Whether the calling thread holds the lock (a long call that must keep it while script code
    // it calls back runs).
    bool held_by_this_thread() const { return state_->owner.load() == std::this_thread::get_id(); }
    long use_count() const { return state_.use_count(); }
    // Whether both share one session.
    bool operator==(const SharedSession& other) const { return state_ == other.state_; }

private:
    std::shared_ptr<State> state_;
};

inline constexpr const char* kScriptLockPoisoned = "script session lock is poisoned";

// ---- constructors

AppResult<ScriptSession> session_from_project(model::Project project, const fs::path& base_folder);
AppResult<ScriptSession> open_project_session(const fs::path& path);
SharedSession share_session(ScriptSession session);

// ---- shared routines

// Joins every audio and video source path (and a video source's proxy) to the folder; absolute
// paths stay unchanged.
void resolve_source_paths(model::Project& project, const fs::path& folder);

struct NextIds {
    std::int64_t track = 1;
    std::int64_t source = 1;
    std::int64_t clip = 1;
};
// The largest track, audio source and clip IDs plus one; refuses a project whose IDs do not
// fit the script language's signed integers.
AppResult<NextIds> check_ids_fit_script(const model::Project& project);
// The largest insert or instrument ID plus one; 1 when there is none.
std::int64_t max_project_id(const model::Project& project);
// Hands out the counter's value and advances it; a negative counter is exhausted.
AppResult<std::uint64_t> next_id(std::int64_t& counter);
// After a change outside a batch: the current analyses join the undo ring (trimmed to `limit`)
// and the redo list empties.
void push_session_undo_state(ScriptSession& session, std::size_t limit = kSessionHistoryLimit);
// A new audio clip that plays its source unchanged.
model::Clip make_audio_clip(model::ClipId id, std::string name, model::AudioSourceId source, double start_sec,
                            double offset_sec, double duration_sec);
// Position of the track and the position just past the tracks nested under it that follow it
// directly; (0, 0) for a missing track.
std::pair<std::size_t, std::size_t> track_block_range(const model::Project& project, model::TrackId id);
// The path joined to the session's base folder; an absolute path stays as it is.
fs::path resolve_session_path(const ScriptSession& session, const fs::path& path);
// Removes "." components and lets ".." remove the component before it, without the file system.
fs::path normalize_path(const fs::path& path);
// normalize_path for paths handed on as plain text: the extended-length and UNC prefixes it would
// rewrite do not exist here, so it is normalize_path itself.
inline fs::path normalize_plain_path(const fs::path& path) { return normalize_path(path); }
// The path's text without any extended-length prefix, for output; bytes that are not UTF-8 show
// as U+FFFD.
std::string display_path(const fs::path& path);

}  // namespace daw::script
