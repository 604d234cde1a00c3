/*
 * Checks how a top bar, held as a list of item kinds, is divided at its gaps, filtered by the
 * window's state, and listed again for the items left over. The functions pass around positions in
 * that list, and bar_item_kinds turns positions back into kinds.
 */
#include "shell/top_bar_items.hpp"

#include <gtest/gtest.h>

namespace daw::shell {
namespace {

using Positions = std::vector<std::size_t>;

// logo, project name, clip, gap, MIDI clip, play, gap, reference, output meter
const std::vector<std::uint8_t> kBar{0, 1, 29, 47, 30, 39, 48, 43, 46};
// The end may lie past the nine items; the range is cut to the bar.
constexpr BarRange kWhole{0, 100};

TEST(TopBarItems, GapsPartTheGroups) {
    EXPECT_EQ(bar_gap_positions(kBar, kWhole), (Positions{3, 6}));
    // The end is exclusive: positions 4 and 5 hold no gap, and the one at 6 is outside.
    EXPECT_EQ(bar_gap_positions(kBar, {4, 6}), Positions{});
    const std::vector<std::uint8_t> no_gaps{0, 1, 2};
    EXPECT_EQ(bar_gap_positions(no_gaps, kWhole), Positions{}) << "only a left group";
    const std::vector<std::uint8_t> odd_gap{0, 200, 2};
    EXPECT_EQ(bar_gap_positions(odd_gap, kWhole), Positions{1});
}

TEST(TopBarItems, ShownAndRemainingItemsFollowTheWindowState) {
    struct Case {
        BarItemAvailability state;
        BarRange range;
        Positions shown;
        bool show_all;
        Positions excluded, remaining;
    };
    for (const Case& c : {
             // Gaps 3 and 6 are not shown items but count as remaining; show_all adds 2, 4 and 7,
             // which this state hides.
             Case{{}, kWhole, {0, 1, 5, 8}, false, {}, {0, 1, 3, 5, 6, 8}},
             Case{{}, kWhole, {0, 1, 5, 8}, true, {1, 5}, {0, 2, 3, 4, 6, 7, 8}},
             Case{{true, true, true}, kWhole, {0, 1, 2, 4, 5, 7, 8}, false, {0}, {1, 2, 3, 4, 5, 6, 7, 8}},
             Case{{false, true, false}, {4, 7}, {4, 5}, false, {4}, {5, 6}},
             Case{{true, true, true}, {5, 5}, {}, true, {}, {}},
         }) {
        EXPECT_EQ(bar_shown_items(kBar, c.range, c.state), c.shown);
        EXPECT_EQ(bar_remaining_items(kBar, c.range, c.show_all, c.excluded, c.state), c.remaining);
    }
}

TEST(TopBarItems, KindsKeepTheOrderAndRepeatsOfThePositions) {
    const Positions positions{8, 0, 8, 42};
    // Position 42 lies past the bar and is dropped.
    EXPECT_EQ(bar_item_kinds(positions, kBar), (std::vector<std::uint8_t>{46, 0, 46}));
}

}  // namespace
}  // namespace daw::shell
