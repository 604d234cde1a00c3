#pragma once
// Putting the mouse cursor back where the user left it after the remote control delivered a
// touch to a window as mouse input. X11 only: without a display nothing moves.
#include <cstdint>
#include <functional>
#include <optional>

#include "core/wait_clock.hpp"

namespace daw::platform {

struct ScreenPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

// Moves the pointer of the default X display to the screen position; false without a display.
bool move_mouse_cursor(ScreenPoint position);

// The body of the "sonavel-remote-cursor" thread: sleeps 120 ms, then moves the cursor to the
// position when there is one. `clock` and `move` are the real ones outside tests.
void delayed_set_cursor(std::optional<ScreenPoint> position, core::WaitClock& clock = core::steady_wait_clock(),
                        const std::function<bool(ScreenPoint)>& move = move_mouse_cursor);

}  // namespace daw::platform
