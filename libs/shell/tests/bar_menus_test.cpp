// The bars' menus as lists: what the bar menu offers in each state and what its entries do, and
// the video button's menu.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "shell/bar_menus.hpp"

namespace daw::shell {
namespace {

std::vector<std::string_view> labels(const std::vector<BarMenuEntry>& entries) {
    std::vector<std::string_view> out;
    for (const BarMenuEntry& e : entries) out.push_back(e.label);
    return out;
}

TEST(BarMenu, EntriesFollowTheArrangement) {
    using L = std::vector<std::string_view>;
    BarArrangement bars = BarArrangement::defaults();
    EXPECT_EQ(labels(bar_menu_entries(bars, false)),
              (L{"Unpin the bars to move controls", "Float the top bar over the window", "Full screen · F11",
                 "Reset the bars"}));
    bars.pinned = false;
    bars.floating = kFirstFloat;
    put_away_bar_item(bars, 9);
    EXPECT_EQ(labels(bar_menu_entries(bars, true)),
              (L{"Pin the bars", "Dock the top bar", "Leave full screen · F11", "Put back", "Reset the bars"}));
}

TEST(BarMenu, EntriesChangeTheArrangementAndKeepItValid) {
    BarArrangement bars = BarArrangement::defaults();
    apply_bar_menu(bars, BarMenuAction::TogglePin);
    EXPECT_FALSE(bars.pinned);
    apply_bar_menu(bars, BarMenuAction::ToggleFloat);
    EXPECT_EQ(bars.floating, (BarFloat{160, 90}));
    apply_bar_menu(bars, BarMenuAction::ToggleFloat);
    EXPECT_FALSE(bars.floating);

    // Put back in the menu's order, each to its default neighbour.
    put_away_bar_item(bars, 15);
    put_away_bar_item(bars, 26);
    put_away_bar_item(bars, 12);
    EXPECT_EQ(put_away_bar_items(bars), (std::vector<std::uint8_t>{12, 26, 15}));
    apply_bar_menu(bars, BarMenuAction::PutBack, 26);
    EXPECT_EQ(put_away_bar_items(bars), (std::vector<std::uint8_t>{12, 15}));
    EXPECT_EQ(bar_of_item(bars, 26), bar_item_info(26).default_bar);

    const BarArrangement before_full_screen = bars;
    apply_bar_menu(bars, BarMenuAction::FullScreen);
    EXPECT_EQ(bars, before_full_screen);
    apply_bar_menu(bars, BarMenuAction::Reset);
    EXPECT_EQ(bars, BarArrangement::defaults());
}

TEST(VideoMenu, ExportNeedsAVideoClip) {
    model::Project project;
    project.tracks.push_back(model::Track{});
    EXPECT_EQ(video_menu_entries(&project, true),
              (std::vector<VideoMenuEntry>{{VideoMenuAction::ToggleWindow, "Video window (F8)", true, true},
                                           {VideoMenuAction::AddVideoTrack, "Add Video Track", true, false},
                                           {VideoMenuAction::ExportVideo, "Export video…", false, false}}));
    EXPECT_FALSE(video_menu_entries(nullptr, false)[2].enabled);
    project.tracks.push_back(model::Track{});
    project.tracks[1].video_clips.push_back(model::VideoClip{});
    EXPECT_TRUE(video_menu_entries(&project, false)[2].enabled);
    EXPECT_FALSE(video_menu_entries(&project, false)[0].checked);
}

}  // namespace
}  // namespace daw::shell
