#pragma once
// The toolkit side of the remote library's themed shapes (the edit tools' icons among them),
// painted in the current theme's colours, read anew at every call.
#include <cstdint>
#include <functional>
#include <vector>

#include "remote/arrange_utils.hpp"
#include "shell/screen_rect.hpp"
#include "shell/themes.hpp"

struct ImDrawList;

namespace daw::shell {

// Paints the shapes; a theme slot reads the current palette, the icon slots take `colour` and
// `swatch`.
void paint_shapes(ImDrawList* draw, const std::vector<remote::Shape>& shapes, Colour colour, Colour swatch);
// An edit tool's icon (0 select, 1 stretch, 2 scissors, 3 mute, 4 colour) in the square of
// `rect`'s width from its top-left corner; the colour tool's drop is filled with `swatch`.
void draw_tool_icon(ImDrawList* draw, ScreenRect rect, std::uint8_t kind, Colour colour, Colour swatch);
// Draws `body` in the theme's group frame at the layout's place, across the width available there
// (wider when the body is); returns the frame's rectangle.
ScreenRect group_frame(const std::function<void()>& body);
}  // namespace daw::shell
