#pragma once
// The menus of the bars as plain lists: the bar menu (a right click on a free part of a bar, and
// the tail of an item's menu), the item menu's "Put away", the "Put back" entries, and the video
// button's menu. bars_view.cpp draws them; the choices that change the arrangement apply here.
#include <cstdint>
#include <string_view>
#include <vector>

#include "model/project.hpp"
#include "shell/bars.hpp"

namespace daw::shell {

enum class BarMenuAction : std::uint8_t { TogglePin, ToggleFloat, FullScreen, PutBack, Reset };
struct BarMenuEntry {
    BarMenuAction action = BarMenuAction::Reset;
    std::string_view label;  // English
    bool operator==(const BarMenuEntry&) const = default;
};
// Top to bottom; "Put back" only while an item is put away. A separator stands before "Reset the
// bars".
std::vector<BarMenuEntry> bar_menu_entries(const BarArrangement& bars, bool fullscreen);

// Where a floated top bar first appears.
inline constexpr BarFloat kFirstFloat{160, 90};
// A chosen entry applied to the arrangement, normalised afterwards: pin or unpin, float or dock,
// put `item` back, reset. Full screen belongs to the native window and changes nothing here.
void apply_bar_menu(BarArrangement& bars, BarMenuAction action, std::uint8_t item = 0);

enum class VideoMenuAction : std::uint8_t { ToggleWindow, AddVideoTrack, ExportVideo };
struct VideoMenuEntry {
    VideoMenuAction action = VideoMenuAction::ToggleWindow;
    std::string_view label;  // English
    bool enabled = true;
    bool checked = false;
    bool operator==(const VideoMenuEntry&) const = default;
};
// The video window (checked while open), a new video track, and the video export, offered only
// when some track holds a video clip.
std::vector<VideoMenuEntry> video_menu_entries(const model::Project* project, bool video_window_open);

}  // namespace daw::shell
