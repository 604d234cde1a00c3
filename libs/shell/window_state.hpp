#pragma once
// The window's application record: everything the window keeps from one frame to the next. It
// lives on the window thread; the project itself is never held here but read from the snapshot in
// `update`, and changed only by commands sent with send_command(). Views keep their own state in
// typed slots (`ext<T>()`), so a view library adds its record without changing this header.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "gui/gui_command.hpp"
#include "gui/status.hpp"
#include "gui/worker.hpp"
#include "shell/recent.hpp"
#include "shell/settings.hpp"

namespace daw::shell {

// Which screen shows: the start screen, a wait until the worker has processed one command (an
// open or create sent from the start screen), or the project screen.
enum class Screen : std::uint8_t { Start, Waiting, Project };

// A project action held back by the save-session prompt.
struct PendingAction {
    enum class Kind : std::uint8_t { New, Open, Create, Quit };
    Kind kind = Kind::New;
    std::filesystem::path path;  // Open, Create
    std::string name;            // Create
    bool operator==(const PendingAction&) const = default;
};

// A text for the screen reader, held until the worker has processed `after_command` (0: at once).
struct Announcement {
    std::string text;
    std::uint64_t after_command = 0;
};

struct Toast {
    std::string text;
    std::chrono::steady_clock::time_point created;
};

struct WindowState {
    // ---- the link to the control worker
    gui::GuiUpdate update;           // the last status record received
    gui::ControlHandle control;      // channel ends and the worker thread
    std::uint64_t commands_sent = 0; // counted commands that entered the channel
    double idle_position = 0.0;      // playhead while playback is closed, once the worker caught up
    std::optional<std::string> window_notice;  // the window's own notice (a failed send)
    std::uint64_t toasted_status = 0;          // the quiet status text last shown as a toast
    std::string window_title;        // last title given to the native window

    // ---- screens and prompts
    Screen screen = Screen::Project;
    std::uint64_t awaited_command = 0;        // Waiting: the command number that ends the wait
    std::optional<std::string> start_error;   // why the last open from the start screen failed
    bool start_opened_unsaved = false;        // the start screen was opened over unsaved changes
    std::optional<PendingAction> prompt;      // the save-session prompt's pending action
    bool run_prompt_action_after_save = false;
    bool close_confirmed = false;
    bool quit_requested = false;              // the frame closes the native window
    std::optional<std::filesystem::path> seen_project_path;
    std::optional<std::uint64_t> opening_command;  // the opening overlay ends at this number
    std::filesystem::path opening_path;            // the project being opened

    // ---- preferences and the recent projects (saved at every change)
    Settings settings;
    RecentProjects recent;

    // ---- selection and editing
    std::optional<model::TrackId> selected_track;
    std::optional<model::TrackId> live_follows;  // the selection the live track was last pointed at
    std::string rename_buffer, rename_committed;  // the selected track's name field and the name last sent
    std::optional<model::ClipId> focused_clip;
    std::vector<model::ClipId> selected_clips;  // ascending, no duplicates
    bool header_focus = false;
    std::uint8_t tool = 0;  // 0 select, 1 stretch, 2 scissors, 3 mute, 4 colour
    std::optional<double> edit_cursor;
    bool dragging = false;  // a clip drag is in progress (Escape then keeps the tool)
    bool locators_active = false;
    double locator_left = 0.0, locator_right = 0.0;
    std::optional<std::uint64_t> select_newest_after;
    bool snap = true;

    // ---- transport as shown
    double display_position = 0.0;
    double last_idle_position = 0.0;
    bool play_started = false;
    double play_start_position = 0.0;
    struct PlayheadSample {
        double position = 0.0;
        std::chrono::steady_clock::time_point at;
    };
    std::optional<PlayheadSample> reported_sample, shown_sample;
    std::map<model::TrackId, std::pair<float, float>> peaks;  // decaying per-track peaks

    // ---- tool windows (by view id) and messages
    std::set<std::string> open_windows;
    std::optional<std::string> focus_window;  // a tool window that takes the focus when next drawn
    // Native windows (by view id) the window system refused: drawn as floating windows inside
    // the main window while they stay open.
    std::set<std::string> embedded_windows;
    // An editor tab asked to open: the tab strip shows it, or focuses its window when torn off.
    std::optional<std::uint8_t> open_editor_tab;
    std::uint8_t audio_editor_mode = 0;  // 1: Time Warp, else Pitch Tune (the start)
    // The editor (an editor tab kind) the note editors' panel showed the last time it held the
    // keyboard focus, and that frame: the next frame leaves it the keys its tab would get.
    std::uint8_t editor_panel_kind = 0;
    std::uint64_t editor_panel_focus_frame = 0;
    // When the last press in a note editor came: a focused automation lane clicked before it leaves
    // the editor the keys both would take.
    std::chrono::steady_clock::time_point note_editor_press_at{};
    bool export_between_locators = false;  // the export window opens set to render the locators
    std::vector<Toast> toasts;
    std::vector<Announcement> announcements;  // the hearing view speaks and removes them
    bool pause_announced = false;             // the next stop is announced as a pause
    std::optional<std::chrono::steady_clock::time_point> stems_job_since, video_job_since;
    bool inspector_shown = true;
    bool info_line_shown = true;  // the clip info line above the arrange view
    // Plug-in inserts whose parameters a view shows this frame (each view adds its own while it
    // draws), and those the worker was last asked to keep reporting.
    std::vector<model::InsertId> wanted_parameters, watched_parameters;

    // ---- bookkeeping
    std::uint64_t frame = 0;
    float frame_ms = 0.0f;
    std::uint8_t alt_state = 2;  // the Alt-menu gesture: 2 idle, 1 a clean press, 0 spoiled
    bool startup_done = false;   // the start-up full-screen setting was applied
    // Asked for by a view: the next frame comes no later than this.
    std::optional<std::chrono::steady_clock::time_point> repaint_at;

    // Called by send_command before a command is queued (automation touch recording lives in
    // the arrange view; the shell only calls it).
    std::function<void(WindowState&, const gui::GuiCommand&)> before_send;
    // Run when another project replaces the shown one: each view forgets what belonged to it.
    std::vector<std::function<void(WindowState&)>> project_resets;

    // A view's own record, made on first use and kept for the window's life.
    template <class T>
    T& ext() {
        std::shared_ptr<void>& slot = ext_[std::type_index(typeid(T))];
        if (!slot) slot = std::make_shared<T>();
        return *static_cast<T*>(slot.get());
    }

    bool window_open(const std::string& id) const { return open_windows.contains(id); }
    void set_window_open(const std::string& id, bool open) {
        if (open) open_windows.insert(id);
        else open_windows.erase(id);
    }
    // Repaint no later than `delay` from now.
    void repaint_after(std::chrono::steady_clock::duration delay);

private:
    std::unordered_map<std::type_index, std::shared_ptr<void>> ext_;
};

// The state around a running worker; `commands_sent` starts at the first record's count.
WindowState window_state_new(gui::ControlHandle control, gui::GuiUpdate first);

// The window's one way of sending a command: offered without waiting. A counted command raises
// `commands_sent`; a full or closed channel drops the command and leaves
// "Control queue: {}. Please retry." in `window_notice`. True when the command was queued.
bool send_command(WindowState& state, gui::GuiCommand command);

// Every counted command sent has been processed by the worker.
bool worker_caught_up(const WindowState& state);

void push_toast(WindowState& state, std::string text);
// Queues a text for the screen reader, spoken once the worker has processed `after_command`.
void announce(WindowState& state, std::string text, std::uint64_t after_command = 0);

// The project shown, or none before the first snapshot.
const model::Project* shown_project(const WindowState& state);

}  // namespace daw::shell
