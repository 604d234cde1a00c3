#pragma once
// Where a program's second window opens when it has an owner: beside the owner rather than over
// its menus, the way a window manager would put it, for displays that have none (a test's Xvfb, a
// kiosk session). Screen coordinates.
#include <cstdint>

namespace daw::platform {

struct WindowBox {
    int x = 0, y = 0, width = 0, height = 0;
};

struct WindowOrigin {
    int x = 0, y = 0;
    bool operator==(const WindowOrigin&) const = default;
};

// The top left corner of a `width` × `height` window beside `owner` on a screen of that size:
// to its right when there is room, else to its left, else over the owner's lower right part,
// below its bars; always on the screen where it fits.
WindowOrigin beside_owner(WindowBox owner, std::uint32_t width, std::uint32_t height, int screen_width,
                          int screen_height);

}  // namespace daw::platform
