#pragma once
// The frame's decisions that need no drawing: taking in status records, the screen transitions
// after an open, the window title and the start of the window.
#include <optional>
#include <string>

#include "shell/window_state.hpp"

namespace daw::shell {

inline constexpr const char* kAppName = "Plovatek Sonavel";

// Takes every waiting status record, oldest first; returns how many arrived. The idle playhead
// follows a record only when it acknowledges every command sent, so a seek just sent is not
// jumped back by an older record.
std::size_t take_updates(WindowState& state);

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

}  // namespace daw::shell
