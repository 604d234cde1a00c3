#pragma once
// The part of the window's state that the keyboard commands and the hearing view read and change,
// and the way they reach the control worker. The window fills it from its own state each frame;
// services that belong to other views (saving, the metronome, the mixer tab, loudness readouts,
// automation lanes, dialogs) arrive as hooks and do nothing while absent.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "gui/gui_command.hpp"
#include "gui/status.hpp"
#include "hearing/keys.hpp"
#include "hearing/screens.hpp"
#include "hearing/speech.hpp"
#include "plugin/protocol.hpp"

namespace daw::hearing {

struct HeldPeak {
    float left = 0.0f, right = 0.0f;
};

// One plug-in of the catalog as the lists show it.
struct CatalogPlugin {
    PluginChoice plugin;
    std::string vendor;
};

// One parameter of a running plug-in as the parameter cache holds it.
using CachedParameter = plugin::ParamInfo;

struct RecentProjectEntry {
    std::filesystem::path path;
    std::uint8_t flag = 0;
    // The file's age in words ("3 min ago"), none when its facts cannot be read.
    std::optional<std::string> age;
};

struct HearingSettings {
    bool russian = false;
    std::uint8_t theme = 0;
    bool return_on_stop = false;
    bool auto_scroll = true;
    std::optional<std::string> output_device;
    std::optional<std::string> input;
    std::uint16_t input_channels = 0;
    double clips_under_others = 0.3;
};

struct HearingWindow;
struct WindowHooks {
    std::function<void(HearingWindow&)> save, save_as, open_project, import_media, export_dawproject;
    std::function<void(HearingWindow&)> metronome, auto_scroll, mixer, mix_loudness, exit;
    std::function<void(HearingWindow&, model::TrackId)> track_loudness, toggle_lane;
    std::function<bool(const HearingWindow&, model::TrackId)> lane_shown;
    // Adds a track of kind 0 audio, 1 instrument, 2 folder, 3 group, 4 FX after the reference.
    std::function<void(HearingWindow&, std::uint8_t, std::optional<model::TrackId>)> add_track_of_kind;
    std::function<void(HearingWindow&)> save_settings, apply_language, apply_theme;
    // Start screen: show it (new-project mode or not), close it; empty session or open a project,
    // at once or through the unsaved-changes question.
    std::function<void(HearingWindow&, bool new_project)> show_start_screen;
    std::function<void(HearingWindow&)> close_start_screen;
    std::function<void(HearingWindow&, std::optional<RecentProjectEntry>)> new_project_request;
};

// Sends one command without waiting; the reason when it could not be queued.
using CommandSender = std::function<std::optional<std::string>(gui::GuiCommand)>;

struct HearingWindow {
    gui::GuiUpdate update;
    std::optional<std::string> status_error;  // the window's own error (a full command queue)
    SpeechState speech;
    KeyBindings key_bindings;
    std::optional<HearingScreen> screen;

    std::optional<model::TrackId> selected_track;
    std::set<model::ClipId> selected_clips;
    std::optional<model::ClipId> focused_audio_clip, focused_midi_clip;
    bool track_navigated = false;
    double cursor = 0.0;
    std::optional<double> dragged_playhead;
    double displayed_playhead = 0.0;
    std::optional<double> play_start;
    std::uint64_t sent_commands = 0;
    std::map<model::TrackId, HeldPeak> held_peaks;
    HeldPeak master_peak;
    double now = 0.0;  // seconds on the window's monotonic clock, set each frame

    std::vector<CatalogPlugin> catalog;
    bool catalog_loaded = false;
    std::map<model::InsertId, std::vector<CachedParameter>> parameters;
    std::shared_ptr<const gui::ParamRecords> parameters_source;  // the status record's, last copied
    std::vector<RecentProjectEntry> recent_projects;
    HearingSettings settings;
    std::vector<std::string> output_devices;
    std::vector<std::string> inputs;
    bool start_screen_shown = false;
    struct NotePreview {
        model::TrackId track;
        std::uint8_t key = 0;
        double ends_at = 0.0;
    };
    std::optional<NotePreview> note_preview;

    CommandSender sender;
    WindowHooks hooks;
};

// The snapshot's project (an empty one before the first snapshot).
const model::Project& window_project(const HearingWindow& window);
// Sends the command; a counted command raises the sent count, a refused one sets the status error.
void send_command(HearingWindow& window, gui::GuiCommand command);
// say_after_command with the sent count right after the last send.
void say_after_sent(HearingWindow& window, std::string text);
void say(HearingWindow& window, std::string text);

// The dragged playhead, else the shown one while playing, else the cursor (no playback open),
// else the engine's playhead.
double current_position(const HearingWindow& window);
// The selected track when found, else the first; none without tracks. Sets `index`.
const model::Track* current_track(const HearingWindow& window, std::size_t* index = nullptr);
const model::Track* selected_track(const HearingWindow& window, std::size_t* index = nullptr);
std::vector<model::ClipId> selected_clip_list(const HearingWindow& window);

// Speaks the table's warnings joined with ". ", then makes it the window's table.
void install_key_bindings(HearingWindow& window, KeyBindings bindings);
// Opens a screen on top of the current one (which becomes its parent).
void open_screen(HearingWindow& window, ScreenKind kind, std::uint64_t target);
// Carries one built-in keyboard command out.
void run_key_command(HearingWindow& window, KeyCommand command);
// Runs a bound command: a built-in one, or a user's script sent to the worker.
void run_bound_command(HearingWindow& window, const BoundCommand& command);

// The next cursor position one step (in beats) forward or back, strictly past the current one.
double cursor_step_target(const model::Project& project, double position, double step_beats, bool forward);

// The script that describes what plays on a track and says it through `say`.
std::string describe_track_script(const model::Project& project, const model::Track& track);
// The script that measures the mix (no track) or one track over the locators when they are set,
// and says the loudness, true peak and range.
std::string loudness_script(const model::Project& project, std::optional<model::TrackId> track);

}  // namespace daw::hearing
