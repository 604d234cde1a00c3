#pragma once
// The window's entry: opens the desktop window on a new untitled session (or the project given),
// runs the control worker and the control sockets, and draws frames until the window closes.
// View libraries register into the ViewHost before this is called.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "shell/view_host.hpp"

namespace daw::shell {

// Returns when the window has closed; the error is the session's creation error or the window
// system's own words ("no display ..." on a machine without one).
std::expected<void, std::string> gui_main(ViewHost& host, std::optional<std::filesystem::path> project);

// The shell's own menu items and shortcuts (the File and Edit menus, quitting).
void register_shell(ViewHost& host);

}  // namespace daw::shell
