/*
 * Checks the pure functions behind editing an automation lane: hit testing, inserting, moving,
 * bending, box selection, deleting and merging a drawn stroke. They take a list of points in time
 * order and return a new list, an index or a limit, so the tests need no window. Pointer positions
 * go through one shared lane geometry, where 100 px is one second and y runs downwards.
 */
#include <gtest/gtest.h>

#include "editors/automation_edit.hpp"
#include "model/time_curves.hpp"

namespace daw::editors {
namespace {

// 100 px per second from x = 0; values 0..1 over y 100..0.
const LaneGeometry kLane{0, 0, 100, 100, 0, 0, 1};

TEST(AutomationEdit, LineHitRunsFlatOutsideThePointsAndStepsWhenStepped) {
    const std::vector<AutomationPoint> one{{1.0, 0.5, 0}};
    EXPECT_TRUE(line_hit(one, kLane, false, {10, 50}));
    // The value 0.5 lies at y = 50, and x = 500 is 5 s, far beyond the only point at 1 s. A
    // distance of 6 px still hits and 6.5 px misses.
    EXPECT_TRUE(line_hit(one, kLane, false, {500, 56}));
    EXPECT_FALSE(line_hit(one, kLane, false, {500, 56.5}));
    EXPECT_FALSE(line_hit({}, kLane, false, {10, 50}));
    const std::vector<AutomationPoint> ramp{{0, 0, 0}, {1, 1, 0}};
    EXPECT_TRUE(line_hit(ramp, kLane, false, {50, 50}));
    EXPECT_FALSE(line_hit(ramp, kLane, true, {50, 50}));  // a stepped lane holds 0 until 1 s
    EXPECT_TRUE(line_hit(ramp, kLane, true, {50, 100}));
}

TEST(AutomationEdit, NewPointsGoAfterPointsOfEqualTime) {
    const std::vector<AutomationPoint> points{{0, 0, 0}, {1, 0.2, 0}, {1, 0.8, 0}, {2, 1, 0}};
    const auto [list, index] = insert_lane_point(points, {1, 0.5, 0});
    EXPECT_EQ(index, 3u);
    EXPECT_EQ(list[3].value, 0.5);
    EXPECT_EQ(insert_lane_point({}, {3, 0.5, 0}).second, 0u);
}

TEST(AutomationEdit, MovesStopAtUnselectedNeighboursAndZero) {
    const std::vector<AutomationPoint> points{{0.5, 0, 0}, {1, 0, 0}, {1.5, 0, 0}, {3, 0, 0}};
    // The selected points move as one block: the later one, at 1.5 s, has 1.5 s of room before 3
    // s.
    EXPECT_EQ(clamp_point_shift(points, {1, 2}, 5), 1.5);    // up to the point at 3 s
    EXPECT_EQ(clamp_point_shift(points, {1, 2}, -5), -0.5);  // back to the point at 0.5 s
    EXPECT_EQ(clamp_point_shift(points, {0}, -5), -0.5);     // not before 0 s
    const auto moved = moved_points(points, {1}, 0.25, 0.7, 0, 1, false);
    EXPECT_EQ(moved[1].time_sec, 1.25);
    EXPECT_EQ(moved[1].value, 0.7);
    const auto mute = moved_points(points, {1}, 0, 0.7, 0, 1, true);
    EXPECT_EQ(mute[1].value, 1);  // a stepped lane takes only whole values
    // A value set outside the drawn range moves back inside it.
    const std::vector<AutomationPoint> loud{{0, 20, 0}};
    // 20 - 1 = 19 is still above the maximum, so the result is 12.
    EXPECT_EQ(moved_points(loud, {0}, 0, -1, -60, 12, false)[0].value, 12);
}

TEST(AutomationEdit, CurveThroughPointerBoxSelectionDeleteAndMerge) {
    const std::vector<AutomationPoint> points{{0, 0, 0}, {1, 1, 0}, {2, 0.5, 0}};
    const auto c = curve_through(points, 0, 0.2);
    ASSERT_TRUE(c);
    EXPECT_NEAR(model::automation_curve(0.5, *c), 0.2, 1e-12);
    // The last point has no segment after it to bend.
    EXPECT_EQ(curve_through(points, 2, 0.2), std::nullopt);
    // The corners may come in any order: this box covers 0.9 to 1.5 s and values 0.4 to 1.
    EXPECT_EQ(box_selection(points, kLane, {150, 60, 90, 0}), (PointSelection{1}));
    EXPECT_EQ(box_selection(points, kLane, {0, 0, 200, 100}), (PointSelection{0, 1, 2}));  // edges included
    // The last argument is the number of points that must remain.
    EXPECT_EQ(delete_lane_points(points, {0, 1}, 1).size(), 1u);
    EXPECT_EQ(delete_lane_points(points, {0, 1}, 2).size(), 2u);
    const std::vector<AutomationPoint> stroke{{0.5, 0.3, 0}, {1.5, 0.4, 0}};
    const auto merged = merge_drawn_points(points, stroke);
    // The stroke spans 0.5 to 1.5 s and replaces the point at 1 s; those at 0 and 2 s stay.
    ASSERT_EQ(merged.size(), 4u);
    EXPECT_EQ(merged[1].value, 0.3);
    EXPECT_EQ(merged[3].time_sec, 2);
}

}  // namespace
}  // namespace daw::editors
