/*
 * Moves the X pointer over a display connection opened for each call.
 */
#include "platform/cursor.hpp"

#include <X11/Xlib.h>

#include <chrono>

namespace daw::platform {

bool move_mouse_cursor(ScreenPoint position) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    // With no source window the move is unconditional, and the root window as destination makes
    // the coordinates absolute.
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, position.x, position.y);
    XFlush(display);
    XCloseDisplay(display);
    return true;
}

void delayed_set_cursor(std::optional<ScreenPoint> position, core::WaitClock& clock,
                        const std::function<bool(ScreenPoint)>& move) {
    clock.sleep_for(std::chrono::milliseconds(120));
    if (position) (void)move(*position);
}

}  // namespace daw::platform
