#pragma once
// The window's backend record, owned by its control worker: the editing session, the published
// project snapshot and waveform maps, the status texts, the device lists and the project-file
// watch. Only the worker thread touches it; the window sees its contents through status records
// and the immutable shared values handed out in them.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analysis/pitch_track.hpp"
#include "engine/test_tone.hpp"
#include "graph/waveform.hpp"
#include "model/project.hpp"
#include "plugin/catalog.hpp"
#include "plugin/protocol.hpp"
#include "script/session.hpp"
#include "script/session_window.hpp"

namespace daw::gui {

namespace fs = std::filesystem;

struct GuiBackend;
struct GuiCommand;

// An immutable copy of the session's project that the window reads without a lock. The model's
// lists are copy-on-write, so a copy shares every unchanged payload with the session's project.
using ProjectSnapshot = std::shared_ptr<const model::Project>;
ProjectSnapshot build_project_snapshot(const model::Project& project);

// Audio source ID to its waveform; replaced whole, never changed in place.
using WaveformMap = std::map<model::AudioSourceId, graph::SharedOverview>;
using SharedWaveformMap = std::shared_ptr<const WaveformMap>;
// Waveforms of the processed audio of warped or pitch-edited clips. The live graph prepares that
// audio per clip, so the map is keyed by clip.
using PreparedWaveformMap = std::map<model::ClipId, graph::SharedOverview>;
using SharedPreparedMap = std::shared_ptr<const PreparedWaveformMap>;

using SharedTexts = std::shared_ptr<const std::vector<std::string>>;

// The project file's last-write time and size.
struct FileStamp {
    fs::file_time_type modified{};
    std::uintmax_t size = 0;
    bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> read_file_stamp(const fs::path& path);

// The stages of opening a project, shown by the window while the open command runs: 1 opening,
// 2 starting plug-ins, 3 reading audio (the sources checked against their files), 4 waveforms; 0
// when nothing runs.
struct TaskIndicator {
    std::mutex mutex;
    bool poisoned = false;  // guarded by mutex
    std::string text;       // guarded by mutex
    std::atomic<std::uint64_t> done{0}, total{0};
    std::atomic<std::uint8_t> state{0};
};
struct TaskReading {
    std::uint64_t done = 0, total = 0;
    std::uint8_t state = 0;
    std::string text;
};
void task_indicator_set(TaskIndicator& indicator, std::uint8_t state);
std::optional<TaskReading> task_indicator_read(TaskIndicator& indicator);
// Before plug-in `index` (from 0) of `count` starts while a project opens: the counters and the
// plug-in's name, which the opening screen shows.
void report_plugin_start(TaskIndicator& indicator, std::size_t index, std::size_t count, const std::string& name);
// As the project's audio sources are checked against their files while it opens: how many of
// `total` are checked, and the file begun now (its name shown; an empty path keeps the last one).
void report_source_check(TaskIndicator& indicator, std::uint64_t checked, std::uint64_t total, const fs::path& reading);

// A clip as an analysis saw it: the clip, its source, offset and warp end (the source time of the
// last warp point, or the clip's length without warp points). An analysis belongs to the clip
// while the four stay the same.
struct ClipKey {
    model::ClipId clip;
    model::AudioSourceId source;
    double source_offset = 0.0;
    double warp_end = 0.0;
    bool operator==(const ClipKey&) const = default;
};
ClipKey clip_key(const model::Clip& clip);

// Result slots that particular commands fill for the window; a slot's record carries the number
// the producing command will have in finished_commands.
struct NoteDetectionSlot {
    model::ClipId clip;
    std::vector<model::PitchNote> notes;
    std::uint64_t command_number = 0;
    ClipKey made_of;  // the clip as the detection ran on it (made mono first)
};
struct NoteAnalysisSlot {
    std::optional<model::Clip> clip;
    std::optional<std::string> error;
};
// The pitch track of the stretch of its source that a clip played when it was analysed, for the
// editor's pitch line: the clip, its source, offset and warp end are the key it matches by.
struct PitchAnalysisSlot {
    model::ClipId clip;
    model::AudioSourceId source;
    double source_offset = 0.0;
    double warp_end = 0.0;  // the source time of the last warp point, or the clip's length
    std::optional<std::string> error;
    std::shared_ptr<const analysis::PitchAnalysis> track;
};
// What one dub's alignment did: its timing fit (warp points, mean shift, how far the clip moved),
// its notes matched to the guide's, and the links it now has.
struct DubAlignment {
    struct Timing {
        std::size_t points = 0;
        double mean_shift_ms = 0.0;
        double moved_ms = 0.0;
        bool operator==(const Timing&) const = default;
    };
    struct Notes {
        std::size_t matched = 0, unmatched = 0;
        double cents = 0.0;
        bool operator==(const Notes&) const = default;
    };
    model::ClipId clip;
    std::optional<Timing> timing;
    std::optional<Notes> notes;
    std::optional<double> curve, level;
    bool operator==(const DubAlignment&) const = default;
};
struct AlignmentSlot {
    std::vector<DubAlignment> results;
    std::uint64_t command_number = 0;
    model::ClipId guide;
};
// One entry of the audio browser's folder listing.
struct FolderEntry {
    std::string name;
    fs::path path;
    enum class Kind : std::uint8_t { Folder, Audio, Midi } kind = Kind::Folder;
    bool operator==(const FolderEntry&) const = default;
};
struct FolderListing {
    fs::path folder;
    std::vector<FolderEntry> entries;
    std::optional<std::string> error;
    bool truncated = false;  // the folder holds more entries than were read
};

// Command bodies whose work lies in subsystems still to come (plug-in hosting, interchange
// reports, the assistants, the phone remote, separation, video) are looked up here by variant
// number before the bridge's own bodies; a subsystem installs its bodies when it is built. Each
// runs with the session lock held, like the bridge's own bodies.
using CommandBody = std::function<std::optional<std::string>(GuiBackend&, script::ScriptSession&, GuiCommand&)>;

// Long commands (separation, video conversion, mix and video exports) can be cancelled from the
// window. A cancellation is its own kind of outcome and shows nothing; a failure shows its text,
// also one that happens to end in "cancelled".
struct LongCommandError {
    enum class Kind { Cancelled, Failed };
    Kind kind = Kind::Failed;
    std::string text;
    static LongCommandError cancelled() { return {Kind::Cancelled, {}}; }
    static LongCommandError failed(std::string text) { return {Kind::Failed, std::move(text)}; }
};
using LongCommandResult = std::expected<std::optional<std::string>, LongCommandError>;
using LongCommandBody = std::function<LongCommandResult(GuiBackend&, script::ScriptSession&, GuiCommand&)>;

// The plug-ins the window's picker shows: the last listing and the bundles that would not scan;
// `loaded` once a listing ran.
struct PluginCatalogView {
    std::vector<plugin::PluginDescriptor> plugins;
    std::vector<plugin::ScanFailure> failures;
    bool loaded = false;
};

struct CommandServices {
    std::map<std::size_t, CommandBody> bodies;
    std::map<std::size_t, LongCommandBody> long_bodies;
    // The session's MIDI poll (mapped controller values, finished learns), once the MIDI tools
    // provide it.
    std::function<script::AppResult<void>(script::ScriptSession&)> poll_midi;
    // The parameter records of a running insert; none set: the session's running plug-in is asked.
    std::function<std::optional<std::vector<plugin::ParamInfo>>(script::ScriptSession&, model::InsertId)> parameter_list;
};

// Each watched insert's parameters as (id, value) pairs, and the same parameters as the plug-in
// describes them (names, ranges, steps, value texts: what a screen reader lists).
using ParamLists = std::map<model::InsertId, std::vector<std::pair<std::uint32_t, double>>>;
using ParamRecords = std::map<model::InsertId, std::vector<plugin::ParamInfo>>;

struct GuiBackend {
    explicit GuiBackend(script::SharedSession session) : session(std::move(session)) {}

    // The project as last created, opened, read again or saved; set through set_saved_project.
    model::Project saved_project;
    std::uint64_t saved_generation = 0;  // raised at every new saved_project
    // Whether the session's project differs from saved_project, as last found: a deep comparison
    // of a large project costs about a millisecond, so it runs again only when the session, its
    // revision or saved_project changed.
    struct UnsavedCache {
        const script::ScriptSession* session = nullptr;
        std::uint64_t revision = 0, saved_generation = 0;
        bool unsaved = false;
    };
    std::optional<UnsavedCache> unsaved_cache;
    bool has_native_window = false;
    std::uint64_t native_window = 0;
    std::optional<FileStamp> file_stamp, pending_outside_change, dismissed_outside_change;
    std::vector<model::InsertId> watched_inserts, watched_params;
    std::optional<fs::path> project_path;
    std::optional<fs::path> second_path;  // the foreign project the project was imported from
    std::optional<std::string> status_text;
    bool status_quiet = false;       // status_text came from a command that fails quietly
    std::uint64_t status_serial = 0; // counts the texts put in status_text by commands
    // Why the last note pressed to be heard could not sound; the same reason is not told again.
    std::optional<std::string> preview_refusal;
    std::optional<std::string> notice_text;
    std::optional<std::string> output_device_name;
    std::optional<std::chrono::steady_clock::time_point> params_refreshed_at, file_polled_at;
    script::SharedSession session;
    SharedWaveformMap waveforms = std::make_shared<const WaveformMap>();
    SharedPreparedMap prepared_tracks = std::make_shared<const PreparedWaveformMap>();
    ProjectSnapshot snapshot;
    SharedTexts console_lines = std::make_shared<const std::vector<std::string>>();
    std::shared_ptr<const FolderListing> folder_listing;
    std::shared_ptr<const PluginCatalogView> plugin_catalog = std::make_shared<const PluginCatalogView>();
    std::shared_ptr<const ParamLists> param_lists = std::make_shared<const ParamLists>();
    std::shared_ptr<const ParamRecords> param_records = std::make_shared<const ParamRecords>();
    SharedTexts midi_inputs = std::make_shared<const std::vector<std::string>>();
    SharedTexts audio_inputs = std::make_shared<const std::vector<std::string>>();
    // Each listed input's channel count (0 when the device does not say), beside audio_inputs.
    std::shared_ptr<const std::vector<std::uint16_t>> audio_input_channels =
        std::make_shared<const std::vector<std::uint16_t>>();
    SharedTexts output_devices = std::make_shared<const std::vector<std::string>>();
    std::shared_ptr<script::ImportProgress> import_progress = std::make_shared<script::ImportProgress>();
    std::shared_ptr<const NoteDetectionSlot> note_detection;
    std::shared_ptr<const NoteAnalysisSlot> note_analysis;
    std::shared_ptr<const AlignmentSlot> alignment_result;
    std::shared_ptr<const PitchAnalysisSlot> pitch_analysis;
    std::optional<engine::TestToneHandle> test_tone;
    std::shared_ptr<TaskIndicator> task_indicator = std::make_shared<TaskIndicator>();
    std::uint64_t finished_commands = 0;
    double last_position = 0.0;
    bool plugins_dirty = false;
    std::shared_ptr<const CommandServices> services = std::make_shared<const CommandServices>();
    // The clock of the project-file watch (tests give their own).
    core::WaitClock* clock = &core::steady_wait_clock();
};

inline constexpr const char* kPoisonedLockText = "poisoned lock: another task failed inside";

// The "Untitled session": a new project in a new session on the current folder, its first
// snapshot published. Fails with the system's text when the current folder cannot be read.
std::expected<GuiBackend, std::string> new_gui_backend();
// The same on a given project and base folder (the test harness and tests start from these).
std::expected<GuiBackend, std::string> gui_backend_for(model::Project project, const fs::path& base_folder);

void attach_native_window(GuiBackend& backend, bool has_native_window, std::uint64_t native_window);

// Opens playback when it is not open and the project has something to play (none: open).
std::optional<std::string> ensure_playback(GuiBackend& backend, script::ScriptSession& session);
// The same, but an empty project gets a 600-second timeline so inputs can be monitored.
std::optional<std::string> ensure_playback_for_input(GuiBackend& backend, script::ScriptSession& session);
// Puts a text in the status line; `quiet`: shown in passing, no notice waits for it.
void set_status_text(GuiBackend& backend, std::string text, bool quiet = false);

void set_saved_project(GuiBackend& backend, model::Project project);
// The session's project differs from saved_project (full value equality; a NaN anywhere keeps it
// different). Called with the session lock held.
bool project_differs_from_saved(GuiBackend& backend, const script::ScriptSession& session);

// A new file stamp; pending and dismissed changes and the plug-in flag forgotten.
void reset_file_watch(GuiBackend& backend);

}  // namespace daw::gui
