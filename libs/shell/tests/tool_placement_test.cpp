#include <gtest/gtest.h>

#include "shell/tool_placement.hpp"

namespace daw::shell {
namespace {

TEST(ToolPlacement, WindowsOpenAtTheirPlaceOnTheScreen) {
    // A 1400 x 820 window whose drawing area starts below a 20-point menu bar.
    const ScreenRect screen{0, 20, 1400, 840};
    struct Case {
        const char* id;
        PlacedWindow placed;
    };
    for (const Case& c : {Case{"console", {{610, 180}, {0, 0}}},       // first position, from the area's corner
                          Case{"audio-browser", {{270, 160}, {0, 0}}},
                          Case{"settings", {{700, 370}, {0.5f, 0.5f}}},  // centred, 60 above the middle
                          Case{"export", {{700, 420}, {0.5f, 0.5f}}},
                          Case{"phone", {{1384, 84}, {1, 0}}}}) {      // its top right corner, 16 in and 64 down
        const auto placement = tool_window_placement(c.id);
        ASSERT_TRUE(placement) << c.id;
        const PlacedWindow placed = place_tool_window(*placement, screen);
        EXPECT_EQ(placed.point, c.placed.point) << c.id;
        EXPECT_EQ(placed.pivot, c.placed.pivot) << c.id;
    }
    EXPECT_FALSE(tool_window_placement("ab-sets"));
}

}  // namespace
}  // namespace daw::shell
