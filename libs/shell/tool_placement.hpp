#pragma once
// Where the tool windows open: some at a first position the user may move them from, others held
// at a point of the screen (its centre, its top right corner) plus an offset, whatever the
// window's size. Windows not in the table open where the toolkit puts them.
#include <optional>
#include <string_view>

#include "shell/screen_rect.hpp"

namespace daw::shell {

struct ToolPlacement {
    enum class Anchor : unsigned char { First, Centre, TopRight };
    Anchor anchor = Anchor::First;
    ScreenPoint at;  // First: the window's first corner; else the offset from the anchor point
};

std::optional<ToolPlacement> tool_window_placement(std::string_view window_id);

// The point the window is pinned to on this screen, and which of the window's points sits there
// (0 to 1 across and down: 0, 0 is its top left corner).
struct PlacedWindow {
    ScreenPoint point;
    ScreenPoint pivot;
};
PlacedWindow place_tool_window(const ToolPlacement& placement, const ScreenRect& screen);

}  // namespace daw::shell
