// The bar items, their arrangement and its settings lines, and the per-frame layout of one bar.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/bar_layout.hpp"
#include "shell/bars.hpp"

namespace daw::shell {
namespace {

using Items = std::vector<std::uint8_t>;

std::vector<std::string> keys(const Items& list) {
    std::vector<std::string> out;
    for (std::uint8_t item : list) out.emplace_back(bar_item_info(item).key);
    return out;
}

BarArrangement read_lines(const std::vector<std::pair<std::string, std::string>>& lines) {
    BarArrangement bars = BarArrangement::defaults();
    for (const auto& [key, value] : lines) EXPECT_TRUE(read_bar_setting(bars, key, value)) << key;
    return bars;
}

TEST(BarItems, KeysAndLabelsRoundTrip) {
    for (std::uint8_t id = 0; id < kBarItemCount; ++id) EXPECT_EQ(bar_item_from_key(bar_item_info(id).key), id);
    EXPECT_EQ(bar_item_info(200).label, bar_item_info(kBarSpacer).label);
    EXPECT_FALSE(bar_item_info(18).translated);  // the mixer's own name
    EXPECT_FALSE(bar_item_from_key("v3"));
    // Every control stands in exactly one default list, in the bar its entry names.
    const BarArrangement defaults = BarArrangement::defaults();
    for (std::uint8_t id = 0; id <= kBarLastControl; ++id) EXPECT_EQ(bar_of_item(defaults, id), bar_item_info(id).default_bar) << int(id);
}

TEST(BarArrangement, StoredLinesRoundTripAndMissingLinesGiveDefaults) {
    const BarArrangement defaults = BarArrangement::defaults();
    EXPECT_TRUE(defaults.pinned);
    EXPECT_FALSE(defaults.floating);
    const auto lines = bar_setting_lines(defaults);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].second.substr(0, 22), "v3,v58,v50,vmx,logo,pr");
    EXPECT_EQ(lines[1].second, "v45,vv1,track_count,tools,stems,video,browser,rhai,clip,midi_clip,info_line,spacer,spacer2,zoom");
    EXPECT_EQ(lines[3], (std::pair<std::string, std::string>{"bar_pinned", "true"}));

    BarArrangement changed = defaults;
    move_bar_item(changed, 13, BarKind::Top, BarKind::Transport, 0);
    put_away_bar_item(changed, 9);
    changed.pinned = false;
    changed.floating = BarFloat{160.4f, 90.6f};
    const auto changed_lines = bar_setting_lines(changed);
    ASSERT_EQ(changed_lines.size(), 5u);
    EXPECT_EQ(changed_lines[4].second, "160,91");
    BarArrangement back = read_lines(changed_lines);
    back.floating = changed.floating;  // written without decimals
    EXPECT_EQ(back, changed);
    EXPECT_FALSE(read_bar_setting(back, "theme", "mint"));
}

TEST(BarArrangement, OldTopLineGetsEveryUpgrade) {
    // An older file: snap and follow in the right group, no phone, mixdown or mute_solo, and the
    // phone item living in the project bar, from where the upgrade takes it.
    BarArrangement bars = BarArrangement::defaults();
    ASSERT_TRUE(read_bar_setting(bars, "bar_project", "v45,vv1,track_count,phone,spacer,spacer2,zoom"));
    ASSERT_TRUE(read_bar_setting(bars, "bar_top",
                                 "logo, save,save_as,export,spacer,spacer2,status,snap,follow,settings,pin,nonsense,,"));
    EXPECT_EQ(keys(bars.top), (std::vector<std::string>{"logo", "save", "save_as", "export", "mixdown", "spacer", "snap",
                                                         "follow", "mute_solo", "spacer2", "status", "phone", "settings",
                                                         "pin"}));
    EXPECT_EQ(keys(bars.project), (std::vector<std::string>{"track_count", "spacer", "spacer2", "zoom"}));
}

TEST(BarArrangement, UpgradeAnchorsAndMarkers) {
    struct Case {
        std::string key, value;
        std::vector<std::string> expected;
    };
    for (const Case& c : std::vector<Case>{
             // Markers present: nothing is inserted.
             {"bar_top", "v3,v58,v50,vmx,logo,spacer,spacer2,pin", {"logo", "spacer", "spacer2", "pin"}},
             // No spacer: snap and follow at the end, mute_solo after follow, phone before pin;
             // normalising adds the spacers.
             {"bar_top", "v58,vmx,pin", {"pin", "snap", "follow", "mute_solo", "spacer", "spacer2"}},
             {"bar_top", "vmx,pin", {"phone", "pin", "snap", "follow", "mute_solo", "spacer", "spacer2"}},
             // mixdown after save_as when export is missing, after save when both are.
             {"bar_top", "v3,v58,v50,save,save_as,spacer,spacer2,pin", {"save", "save_as", "mixdown", "spacer", "spacer2", "pin"}},
             {"bar_top", "v3,v58,v50,undo,spacer,spacer2,pin", {"undo", "spacer", "spacer2", "pin"}},
             // Project bar: stems after tools; video after stems, else after tools.
             {"bar_project", "tools,spacer,spacer2", {"tools", "stems", "video", "spacer", "spacer2"}},
             {"bar_project", "v45,tools,spacer,spacer2", {"tools", "video", "spacer", "spacer2"}},
             {"bar_project", "v45,zoom", {"zoom", "spacer", "spacer2"}},
             {"bar_transport", "play,spacer2,play,spacer2,spacer", {"play", "spacer2", "spacer"}},
         }) {
        BarArrangement bars = BarArrangement::defaults();
        bars.top = {kBarPin, kBarSpacer, kBarSpacer2};
        bars.project = bars.transport = {kBarSpacer, kBarSpacer2};
        ASSERT_TRUE(read_bar_setting(bars, c.key, c.value));
        const Items& list = c.key == "bar_top" ? bars.top : c.key == "bar_project" ? bars.project : bars.transport;
        EXPECT_EQ(keys(list), c.expected) << c.value;
    }
}

TEST(BarArrangement, PinnedAndFloatValues) {
    struct Case {
        std::string key, value;
        bool pinned;
        std::optional<BarFloat> floating;
    };
    const BarFloat before{1, 2};
    for (const Case& c : std::vector<Case>{
             {"bar_pinned", " 0 ", false, before},
             {"bar_pinned", "false", false, before},
             {"bar_pinned", " true", true, before},
             {"bar_pinned", "False", true, before},
             {"bar_float", "12.5, -3,7", true, BarFloat{12.5f, -3}},
             {"bar_float", "12", true, before},
             {"bar_float", "x,3", true, before},
             {"bar_float", "inf,3", true, before},
             {"bar_float", "nan,nan", true, before},
         }) {
        BarArrangement bars = BarArrangement::defaults();
        bars.floating = before;
        ASSERT_TRUE(read_bar_setting(bars, c.key, c.value));
        EXPECT_EQ(bars.pinned, c.pinned) << c.value;
        EXPECT_EQ(bars.floating, c.floating) << c.value;
    }
}

TEST(BarArrangement, NormalisingRepairsAnyLists) {
    BarArrangement bars;
    bars.top = {3, 3, kBarSpacer2, 7, 60};
    bars.project = {7, kBarSpacer, kBarSpacer, 9};
    bars.transport = {9, 3, kBarSpacer2, kBarSpacer2};
    normalize_bar_layout(bars);
    EXPECT_EQ(bars.top, (Items{3, kBarSpacer, kBarSpacer2, 7, kBarPin}));
    EXPECT_EQ(bars.project, (Items{kBarSpacer, kBarSpacer2, 9}));
    EXPECT_EQ(bars.transport, (Items{kBarSpacer, kBarSpacer2}));
}

TEST(BarArrangement, MovingPuttingAwayAndBack) {
    BarArrangement bars = BarArrangement::defaults();
    const Items top = bars.top;
    // Dropped at its own place (either side of its centre) the list stays as it was.
    move_bar_item(bars, 4, BarKind::Top, BarKind::Top, 4);
    move_bar_item(bars, 4, BarKind::Top, BarKind::Top, 5);
    EXPECT_EQ(bars.top, top);
    move_bar_item(bars, 4, BarKind::Top, BarKind::Top, 0);
    EXPECT_EQ(bars.top[0], 4);
    move_bar_item(bars, 4, BarKind::Top, BarKind::Transport, 999);
    EXPECT_EQ(bars.transport.back(), 4);
    // A spacer moves only within its bar; an item not in the source bar does not move.
    move_bar_item(bars, kBarSpacer, BarKind::Top, BarKind::Project, 0);
    move_bar_item(bars, 5, BarKind::Project, BarKind::Transport, 0);
    EXPECT_EQ(bar_of_item(bars, 5), BarKind::Top);

    put_away_bar_item(bars, kBarPin);
    put_away_bar_item(bars, kBarSpacer);
    for (std::uint8_t item : {13, 12, 26, 15}) put_away_bar_item(bars, item);
    EXPECT_TRUE(bar_of_item(bars, kBarPin));
    EXPECT_EQ(put_away_bar_items(bars), (Items{12, 13, 26, 15}));

    // Back after the nearest default neighbour still there: status (12) has spacer2 before it.
    put_back_bar_item(bars, 13);  // rate: its default predecessor status is away, spacer2 is there
    const Items& t = bars.top;
    EXPECT_EQ(t[std::ranges::find(t, kBarSpacer2) - t.begin() + 1], 13);
    bars.transport = {kBarSpacer, kBarSpacer2};
    bars.top = {kBarSpacer, kBarSpacer2, kBarPin};
    bars.project = {kBarSpacer, kBarSpacer2};
    put_back_bar_item(bars, 37);  // no default neighbour before it present: the clock is away too
    put_back_bar_item(bars, 34);  // first of its default list
    EXPECT_EQ(bars.transport, (Items{34, kBarSpacer, 37, kBarSpacer2}));
    put_back_bar_item(bars, 34);  // already there: stays
    EXPECT_EQ(bars.transport.size(), 4u);
    // A default neighbour the user moved to another bar is passed over: `open` follows `project`.
    reset_bars(bars);
    put_away_bar_item(bars, 3);
    move_bar_item(bars, 2, BarKind::Top, BarKind::Project, 0);
    put_back_bar_item(bars, 3);
    EXPECT_EQ(keys({bars.top.begin(), bars.top.begin() + 3}), (std::vector<std::string>{"logo", "project", "open"}));

    reset_bars(bars);
    EXPECT_EQ(bars, BarArrangement::defaults());
}

TEST(BarLayout, NarrowingSpillsInPriorityOrderAndKeepsLogoAndPin) {
    const BarArrangement bars = BarArrangement::defaults();
    const BarConditions pinned;
    const BarWidths widths;
    EXPECT_TRUE(bar_spill(bars.top, BarKind::Top, 2000, widths, pinned).empty());
    EXPECT_EQ(keys(bar_spill(bars.top, BarKind::Top, 0, widths, pinned)),
              (std::vector<std::string>{"rate", "status", "versions", "plugins", "export", "phone", "follow", "save_as",
                                        "settings", "fullscreen", "mute_solo", "snap", "mixdown", "add_track", "open",
                                        "new", "redo", "undo", "import", "save", "mixer", "inspector", "project"}));
    const auto transport = bar_spill(bars.transport, BarKind::Transport, 0, widths, pinned);
    EXPECT_EQ(std::ranges::find(transport, kBarPlay), transport.end());
    EXPECT_EQ(transport.size(), 10u);  // all but play, and the reference shows only once loaded
    // Unpinned, what does not fit goes behind the "»" button as well: the grip takes room first.
    BarConditions unpinned;
    unpinned.pinned = false;
    EXPECT_TRUE(bar_spill(bars.top, BarKind::Top, 823 + kBarGripWidth + 5, widths, unpinned).empty());
    EXPECT_EQ(keys(bar_spill(bars.top, BarKind::Top, 823, widths, unpinned)), (std::vector<std::string>{"rate", "status"}));
    EXPECT_EQ(bar_spill(bars.top, BarKind::Top, 0, widths, unpinned), bar_spill(bars.top, BarKind::Top, 0, widths, pinned));

    // 25 items of 26 + 5 and two spacers of 24 need 823. The first item taken pays for the "»"
    // button (30 + 5), so a bar 1 px too narrow loses two: 823 - 31 + 35 = 827, then 796.
    EXPECT_EQ(keys(bar_spill(bars.top, BarKind::Top, 823, widths, pinned)), std::vector<std::string>{});
    EXPECT_EQ(keys(bar_spill(bars.top, BarKind::Top, 822, widths, pinned)), (std::vector<std::string>{"rate", "status"}));
    EXPECT_EQ(keys(bar_spill(bars.top, BarKind::Top, 796, widths, pinned)), (std::vector<std::string>{"rate", "status"}));
    EXPECT_EQ(keys(bar_spill(bars.top, BarKind::Top, 795, widths, pinned)),
              (std::vector<std::string>{"rate", "status", "versions"}));
}

TEST(BarLayout, ConditionalItems) {
    struct Case {
        std::uint8_t item;
        BarConditions conditions;
        bool shown, enabled;
    };
    BarConditions unpinned;
    unpinned.pinned = false;
    BarConditions loaded;
    loaded.reference_loaded = loaded.track_selected = loaded.clip_focused = true;
    for (const Case& c : std::vector<Case>{
             {kBarReference, {}, false, false}, {kBarReference, unpinned, true, false}, {kBarReference, loaded, true, true},
             {kBarClip, {}, false, false},      {kBarMidiClip, unpinned, true, false},  {kBarMidiClip, loaded, true, true},
             {kBarPlay, {}, true, true},        {kBarSpacer, unpinned, false, false},
         }) {
        EXPECT_EQ(bar_item_shown(c.item, c.conditions), c.shown) << int(c.item);
        EXPECT_EQ(bar_item_enabled(c.item, c.conditions), c.enabled) << int(c.item);
    }
}

TEST(BarLayout, DockedGroupsAndRecords) {
    // A project bar with an empty middle: both spacers are still recorded between the groups.
    const BarArrangement bars = BarArrangement::defaults();
    const ScreenRect rect{0, 0, 1000, 28};
    const BarPlan plan = plan_docked_bar(bars.project, BarKind::Project, rect, {}, {});
    ASSERT_EQ(plan.cells.size(), 8u);  // nine left items but clip and MIDI clip hide; zoom at the right
    EXPECT_EQ(plan.cells.front().rect, (ScreenRect{0, 1, 26, 27}));
    EXPECT_EQ(plan.cells.back().item, 33);
    EXPECT_EQ(plan.cells.back().rect.right, 1000);
    const float left_end = 7 * 31 - 5;  // seven items of 26 with 5 between
    EXPECT_EQ(plan.spacers[0].rect.left, left_end);
    EXPECT_EQ(plan.spacers[0].rect.right, 500);  // an empty middle stands at the centre
    EXPECT_EQ(plan.spacers[1].rect.left, 500);
    EXPECT_EQ(plan.spacers[1].rect.right, 974);
    EXPECT_FALSE(plan.spacer_handles[0]);  // pinned: no handles

    const BarRecord record = plan.record(7, BarKind::Project);
    ASSERT_EQ(record.items.size(), 10u);
    EXPECT_TRUE(std::ranges::is_sorted(record.items, {}, [](const BarCell& c) { return c.rect.left; }));
    EXPECT_EQ(record.items[7].item, kBarSpacer);
    EXPECT_EQ(record.items[8].item, kBarSpacer2);

    // A middle group that cannot fit starts 12 px after the left group.
    EXPECT_EQ(bar_middle_left(rect, 400, 450, 100), 412);
    EXPECT_EQ(bar_middle_left(rect, 100, 900, 100), 450);
    EXPECT_EQ(bar_middle_left(rect, 480, 900, 100), 492);
    EXPECT_EQ(bar_middle_left(rect, 100, 540, 100), 428);
}

TEST(BarLayout, SpillButtonAndUnpinnedHandles) {
    const BarArrangement bars = BarArrangement::defaults();
    const BarPlan narrow = plan_docked_bar(bars.top, BarKind::Top, {0, 0, 700, 28}, {}, {});
    ASSERT_TRUE(narrow.spill_button);
    EXPECT_EQ(narrow.spill_button->right, 700);
    for (std::uint8_t gone : narrow.spilled)
        EXPECT_EQ(std::ranges::find(narrow.cells, gone, &BarCell::item), narrow.cells.end());

    BarConditions unpinned;
    unpinned.pinned = false;
    const BarPlan wide = plan_docked_bar(bars.top, BarKind::Top, {0, 0, 2000, 28}, {}, unpinned);
    EXPECT_FALSE(wide.spill_button);
    ASSERT_TRUE(wide.grip);
    EXPECT_EQ(wide.cells.front().rect.left, kBarGripWidth + 5);
    ASSERT_TRUE(wide.spacer_handles[0] && wide.spacer_handles[1]);
    EXPECT_EQ(wide.spacer_handles[0]->left, wide.spacers[0].rect.left + 6);

    const BarPlan floating = plan_floating_bar(bars.top, {100, 50}, {}, {});
    EXPECT_EQ(floating.rect.left, 94);
    EXPECT_EQ(floating.spacers[0].rect.width(), 6);
    EXPECT_TRUE(floating.spilled.empty());
}

TEST(BarLayout, DropTargets) {
    const BarArrangement bars = BarArrangement::defaults();
    std::vector<BarRecord> drawn;
    BarConditions unpinned;
    unpinned.pinned = false;
    store_bar_record(drawn, plan_docked_bar(bars.top, BarKind::Top, {0, 0, 2000, 28}, {}, unpinned).record(9, BarKind::Top));
    store_bar_record(drawn, plan_docked_bar(bars.project, BarKind::Project, {0, 100, 2000, 128}, {}, unpinned)
                                .record(10, BarKind::Project));
    store_bar_record(drawn, plan_docked_bar(bars.project, BarKind::Project, {0, 200, 2000, 228}, {}, unpinned)
                                .record(10, BarKind::Project));
    ASSERT_EQ(drawn.size(), 2u);

    const BarRecord& top = drawn[0];
    const float save_centre = top.items[4].rect.centre_x();
    EXPECT_EQ(bar_drop_target(drawn, 10, {save_centre + 1, 5}, 4, BarKind::Top), (BarDropTarget{BarKind::Top, 5}));
    EXPECT_EQ(bar_drop_target(drawn, 10, {save_centre + 1, -8}, 4, BarKind::Top), (BarDropTarget{BarKind::Top, 5}));
    EXPECT_FALSE(bar_drop_target(drawn, 10, {save_centre, -9}, 4, BarKind::Top));
    EXPECT_FALSE(bar_drop_target(drawn, 11, {save_centre, 5}, 4, BarKind::Top));  // too old
    // Over the gap of the first spacer: it counts as an item.
    const float gap = top.items[12].rect.centre_x() + 1;
    EXPECT_EQ(bar_drop_target(drawn, 10, {gap, 5}, 9, BarKind::Top), (BarDropTarget{BarKind::Top, 13}));
    EXPECT_EQ(bar_drop_target(drawn, 10, {50, 210}, 4, BarKind::Top), (BarDropTarget{BarKind::Project, 2}));
    EXPECT_FALSE(bar_drop_target(drawn, 10, {50, 210}, kBarSpacer, BarKind::Top));

    EXPECT_EQ(bar_insertion_mark_x(top, 0), top.items[0].rect.left - 3);
    EXPECT_EQ(bar_insertion_mark_x(top, 99), top.items.back().rect.right + 3);
    EXPECT_EQ(bar_insertion_mark_x(BarRecord{BarKind::Top, 0, {10, 0, 20, 5}, {}}, 0), 14);
}

}  // namespace
}  // namespace daw::shell
