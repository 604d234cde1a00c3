#pragma once
// Plug-in editor windows as the phone sees them, through X11: found by their exact title,
// copied (through a Composite-redirected pixmap where the server offers it, so a covered window
// still shows, else straight from the screen), and worked by touches turned into mouse input:
// real input through XTest (the desktop cursor jumps there and back) or events sent to the window
// under the point. A window opened for the phone (override-redirect, so the desktop's window
// manager never sees it) is raised while the phone works it and lowered again afterwards.
// One connection of the process serves all of it, behind one lock; without a display every
// lookup finds nothing.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "remote/messages.hpp"
#include "remote/view_picture.hpp"

namespace daw::remote {

using WindowHandle = unsigned long;  // the X11 window id

// The first viewable top-level window (or a window manager frame's client) whose title is
// exactly the text, the topmost first.
std::optional<WindowHandle> find_window_titled(std::string_view title);
// The window still exists and is viewable.
bool window_usable(WindowHandle window);
// The window's picture: none when it is not 1..8192 pixels each way or cannot be read.
std::optional<WindowPicture> remote_window_bitmap(WindowHandle window);
// Opened for the phone: a window the desktop's window manager does not manage.
bool window_released(WindowHandle window);

// A touch at fractions (x, y) of the window as real input (XTest) or as events sent to the
// deepest window under the point. `steps` matters for wheels only (positive: away from the user).
void inject_touch_input(WindowHandle window, double x, double y, TouchRequest::Kind kind, int steps);
void post_touch_messages(WindowHandle window, double x, double y, TouchRequest::Kind kind, int steps);

// Raises the window and lets go of it 8 s later unless a newer hold came; `schedule` lets go of
// it after `delay` (a newer hold cancels that too).
void hold_remote_window(WindowHandle window);
void schedule_window_release(WindowHandle window, std::chrono::milliseconds delay);
// Closes the process's connection (the next use opens one again): before the display goes away
// under it, as a test's own display does, since Xlib ends the process on a lost connection. The
// pending cursor moves and let-gos are done first, at once, and their threads have ended when it
// returns, so none of them connects to the display afterwards.
void close_window_system();
// Which generation holds the window now, for tests.
std::optional<std::uint64_t> window_hold_generation(WindowHandle window);

}  // namespace daw::remote
