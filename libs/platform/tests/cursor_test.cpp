/*
 * Checks on a manual clock that delayed_set_cursor lets 120 ms pass before it calls the setter,
 * and that without a position the same time passes with no move.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/cursor.hpp"
#include "testsupport/manual_clock.hpp"

namespace daw::platform {
namespace {

TEST(CursorRestore, MovesTheCursorBackAfter120Milliseconds) {
    for (std::optional<ScreenPoint> position : {std::optional<ScreenPoint>(ScreenPoint{640, -20}),
                                                std::optional<ScreenPoint>()}) {
        testsupport::ManualClock clock;
        std::vector<ScreenPoint> moves;
        // Starts below zero, a time the clock comparison cannot match unless the setter really
        // ran.
        std::chrono::nanoseconds moved_at{-1};
        delayed_set_cursor(position, clock, [&](ScreenPoint p) {
            moves.push_back(p);
            moved_at = clock.elapsed();
            return true;
        });
        EXPECT_EQ(clock.elapsed(), std::chrono::milliseconds(120));
        if (position) {
            // Comparing the whole list also rules out a second move.
            EXPECT_EQ(moves, std::vector<ScreenPoint>{*position});
            EXPECT_EQ(moved_at, std::chrono::milliseconds(120));
        } else {
            EXPECT_TRUE(moves.empty());
        }
    }
}

}  // namespace
}  // namespace daw::platform
