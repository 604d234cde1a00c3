#pragma once
// Files dragged over the main window by another X client. GLFW 3.3 answers the drag protocol
// itself and reports only the finished drop, so the window would never know that files hover;
// this watch sees the drag's messages as Xlib reads them and turns them into the hover of the
// drop record.
#include <optional>

#include "shell/screen_rect.hpp"

struct GLFWwindow;

namespace daw::shell {

class DropState;

// Starts watching the drags aimed at `window` (once per process; later calls do nothing). False
// when the window is not an X11 window.
bool watch_file_drags(GLFWwindow* window);

// Applies the drag messages seen since the last call to `state`: a drag offering a file list sets
// the hover at its position in window pixels, leaving or dropping clears it; a drag of anything
// else never hovers. Runs on the window thread, outside the window system's event handling.
void apply_file_drags(DropState& state);

// Where the last drag that offered files was last seen, in window pixels (kept after its drop,
// for the drop's own position).
std::optional<ScreenPoint> last_file_drag_point();

}  // namespace daw::shell
