#pragma once
// The frame's decisions that need no drawing: taking in status records, the screen transitions
// after an open, the window title and the start of the window.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "shell/window_state.hpp"

namespace daw::shell {

inline constexpr const char* kAppName = "Plovatek Sonavel";

// Takes every waiting status record, oldest first; returns how many arrived. The idle playhead
// follows a record only when it acknowledges every command sent, so a seek just sent is not
// jumped back by an older record.
std::size_t take_updates(WindowState& state);
// The worker's status text that answers the window's own commands (what the notice shows and a
// save or an opening waits for); a text of a command that fails quietly is only passed on as a
// toast, once.
const std::optional<std::string>& status_error(const WindowState& state);

// At the end of a frame: asks the worker for the parameters of the inserts the views wanted in
// this frame when they differ from those last asked for, and starts the next frame's list.
void send_watched_parameters(WindowState& state);

// "{name}{ *} — Plovatek Sonavel"; the app name alone before the first snapshot.
std::string window_title_for(const gui::GuiUpdate& update);

// Sends the open command for `path` and waits on it from the start screen: the project screen
// follows once it is processed without an error text, else the start screen shows the error.
// A path whose text is not UTF-8 is refused here with the translated "Path is not valid Unicode".
void open_project_command(WindowState& state, const std::filesystem::path& path);

// The start-screen transitions of one frame (Waiting ends; Start closes once the project has
// unsaved changes it did not have when the start screen opened).
void update_screen(WindowState& state);

// Shows the start screen (its error, if any, stays until the next open).
void show_start_screen(WindowState& state);

// The playhead shown this frame: smoothed toward the extrapolated report while playing (12 % a
// frame while within 0.25 s, a jump otherwise), the reported or idle position otherwise.
void update_playhead(WindowState& state, std::chrono::steady_clock::time_point now);

// The selection after a new snapshot: a vanished track is forgotten and the first track is taken
// when none is selected; clips that no longer exist leave the clip selection.
void update_selection(WindowState& state);

// A project path the update names for the first time goes to the front of the recent projects.
void note_recent_project(WindowState& state);

// A panel stacked below the arrange: the height it asks for, and whether it is a view that gives up
// height (the mixer, the editors) rather than a bar.
struct StackedPanel {
    float size = 0.0f;
    bool yields = false;
};

// The heights of the panels below the arrange, in their order, within `room`: when together they
// would leave the arrange less than `least`, the views that yield share what the bars leave in
// proportion to what they ask, so that a second view opened below the first never pushes the
// arrange (and the panels beside it) out of the window.
std::vector<float> stacked_heights(const std::vector<StackedPanel>& panels, float room, float least);

// Installs loaded settings: the language and theme, and the saved devices reopened by command.
void apply_loaded_settings(WindowState& state, Settings settings);

}  // namespace daw::shell
