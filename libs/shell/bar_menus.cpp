#include "shell/bar_menus.hpp"

#include <algorithm>

namespace daw::shell {

std::vector<BarMenuEntry> bar_menu_entries(const BarArrangement& bars, bool fullscreen) {
    using A = BarMenuAction;
    std::vector<BarMenuEntry> entries{
        {A::TogglePin, bars.pinned ? "Unpin the bars to move controls" : "Pin the bars"},
        {A::ToggleFloat, bars.floating ? "Dock the top bar" : "Float the top bar over the window"},
        {A::FullScreen, fullscreen ? "Leave full screen · F11" : "Full screen · F11"},
    };
    if (!put_away_bar_items(bars).empty()) entries.push_back({A::PutBack, "Put back"});
    entries.push_back({A::Reset, "Reset the bars"});
    return entries;
}

void apply_bar_menu(BarArrangement& bars, BarMenuAction action, std::uint8_t item) {
    switch (action) {
        case BarMenuAction::TogglePin: bars.pinned = !bars.pinned; break;
        case BarMenuAction::ToggleFloat:
            if (bars.floating) bars.floating.reset();
            else bars.floating = kFirstFloat;
            break;
        case BarMenuAction::FullScreen: break;
        case BarMenuAction::PutBack: put_back_bar_item(bars, item); break;
        case BarMenuAction::Reset: reset_bars(bars); break;
    }
    normalize_bar_layout(bars);
}

std::vector<VideoMenuEntry> video_menu_entries(const model::Project* project, bool video_window_open) {
    const bool has_video = project && std::ranges::any_of(project->tracks, [](const model::Track& t) {
                               return !t.video_clips.empty();
                           });
    return {{VideoMenuAction::ToggleWindow, "Video window (F8)", true, video_window_open},
            {VideoMenuAction::AddVideoTrack, "Add Video Track", true, false},
            {VideoMenuAction::ExportVideo, "Export video…", has_video, false}};
}

}  // namespace daw::shell
