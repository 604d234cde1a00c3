// The editor tabs: closing, reordering, tearing off and docking again.
#include <gtest/gtest.h>

#include "shell/editor_tabs.hpp"

namespace daw::shell {
namespace {

using Kinds = std::vector<std::uint8_t>;

EditorTabs three_tabs() {
    EditorTabs tabs;
    tabs.show(kTabMidiEditor);
    tabs.click(kTabProject);
    tabs.strip_local = {0, 40, 1400, 74};
    tabs.strip_rect = {100, 140, 1500, 174};
    tabs.main_viewport = ScreenRect{100, 100, 1500, 920};
    return tabs;
}

// Chips 100 wide with 4 between, from the strip's left edge.
std::vector<ScreenRect> chips(const EditorTabs& tabs) {
    std::vector<ScreenRect> out;
    for (std::size_t i = 0; i < tabs.open.size(); ++i) out.push_back({i * 104.0f, 40, i * 104.0f + 100, 74});
    return out;
}

TEST(EditorTabs, TitlesAndWidths) {
    EXPECT_EQ(tab_title(kTabAudioEditor, false), "Pitch Tune");
    EXPECT_EQ(tab_title(kTabAudioEditor, true), "Time Warp");
    EXPECT_FALSE(tab_title_translated(kTabMixer));
    EXPECT_EQ(tab_chip_width(kTabProject, 40), 92);
    EXPECT_EQ(tab_chip_width(kTabMidiEditor, 40), 114);
}

TEST(EditorTabs, ClosingReturnsToTheProjectAndClosesTheWindow) {
    EditorTabs tabs = three_tabs();
    tabs.detached.push_back({0, 0, 1100, 460, kTabMidiEditor});
    tabs.click(kTabMidiEditor);
    tabs.close(kTabMidiEditor);
    EXPECT_EQ(tabs.open, (Kinds{kTabProject, kTabMixer}));
    EXPECT_EQ(tabs.current, kTabProject);
    EXPECT_TRUE(tabs.detached.empty());
    tabs.close(kTabProject);
    EXPECT_EQ(tabs.open.front(), kTabProject);
}

TEST(EditorTabs, DraggingReordersWithinTheBandOnly) {
    EditorTabs tabs = three_tabs();
    tabs.start_drag(kTabMidiEditor, {250, 50}, {208, 40});
    EXPECT_EQ(tabs.current, kTabMidiEditor);
    tabs.drag_to({50, 40 - 24}, chips(tabs));  // still in the band, over the project chip
    EXPECT_EQ(tabs.open, (Kinds{kTabMidiEditor, kTabProject, kTabMixer}));
    tabs.drag_to({150, 300}, chips(tabs));  // far below: a tear-off, no reordering
    EXPECT_TRUE(tabs.tearing_off());
    EXPECT_EQ(tabs.open.front(), kTabMidiEditor);
    tabs.drag_to({120, 60}, chips(tabs));  // back over the strip: reorders again
    EXPECT_FALSE(tabs.tearing_off());
    tabs.release();
    EXPECT_EQ(tabs.open, (Kinds{kTabProject, kTabMidiEditor, kTabMixer}));
    EXPECT_TRUE(tabs.detached.empty());

    // The project tab only reorders; far from the strip nothing happens.
    tabs.start_drag(kTabProject, {20, 50}, {0, 40});
    tabs.drag_to({260, 400}, chips(tabs));
    EXPECT_FALSE(tabs.tearing_off());
    tabs.release();
    EXPECT_EQ(tabs.open, (Kinds{kTabProject, kTabMidiEditor, kTabMixer}));
}

TEST(EditorTabs, TearingOffAndDockingAgain) {
    EditorTabs tabs = three_tabs();
    tabs.start_drag(kTabMidiEditor, {250, 50}, {208, 40});  // offset (42, 10)
    tabs.drag_to({500, 400}, chips(tabs));
    tabs.release();
    EXPECT_EQ(tabs.open, (Kinds{kTabProject, kTabMixer}));
    EXPECT_EQ(tabs.current, kTabProject);  // it was current
    ASSERT_EQ(tabs.detached.size(), 1u);
    EXPECT_EQ(tabs.detached[0], (DetachedTab{100 + 458, 100 + 390 - 30, 1100, 460, kTabMidiEditor}));

    // Its chip released 20 px outside the strip docks it; 30 px outside does not.
    EXPECT_FALSE(tabs.release_detached_chip(kTabMidiEditor, {700, 174 + 30}));
    EXPECT_TRUE(tabs.is_detached(kTabMidiEditor));
    EXPECT_TRUE(tabs.release_detached_chip(kTabMidiEditor, {700, 174 + 20}));
    EXPECT_FALSE(tabs.is_detached(kTabMidiEditor));
    EXPECT_EQ(tabs.open, (Kinds{kTabProject, kTabMixer, kTabMidiEditor}));
    EXPECT_EQ(tabs.current, kTabMidiEditor);
    // Docking a tab already in the strip keeps one chip.
    tabs.detached.push_back({0, 0, 1100, 460, kTabMixer});
    EXPECT_TRUE(tabs.release_detached_chip(kTabMixer, {700, 150}));
    EXPECT_EQ(std::ranges::count(tabs.open, kTabMixer), 1);
}

TEST(EditorTabs, MixerToggleAndNewProject) {
    EditorTabs tabs = three_tabs();
    tabs.close(kTabMixer);
    EXPECT_FALSE(tabs.toggle_mixer());
    EXPECT_EQ(tabs.current, kTabMixer);
    EXPECT_FALSE(tabs.toggle_mixer());
    EXPECT_EQ(tabs.current, kTabProject);
    tabs.detached.push_back({0, 0, 1100, 460, kTabMixer});
    EXPECT_TRUE(tabs.toggle_mixer());  // detached: its window comes to the front
    EXPECT_EQ(tabs.current, kTabProject);
    tabs.show(kTabAudioEditor);
    tabs.detached.push_back({0, 0, 1100, 460, kTabAudioEditor});
    tabs.close_editors();
    EXPECT_EQ(tabs.open, (Kinds{kTabProject, kTabMixer}));
    EXPECT_EQ(tabs.detached.size(), 1u);
    EXPECT_EQ(tabs.current, kTabProject);
}

}  // namespace
}  // namespace daw::shell
