#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "graph/window_shapes.hpp"

namespace daw::graph {
namespace {

using model::AutomationPoint;

TEST(AutomationDrag, MovesOnlyTheSelectedPointsWithinTheRange) {
    const std::vector<AutomationPoint> points = {{0.0, 0.5, 0.0}, {1.0, 0.8, 0.25}, {2.0, 0.2, 0.0}};
    EXPECT_EQ(drag_automation_points(points, {}, 1.0, 1.0, 0.0, 1.0, false), points);
    const auto moved = drag_automation_points(points, {0, 1}, -0.5, 0.3, 0.0, 1.0, false);
    EXPECT_EQ(moved[0], (AutomationPoint{-0.5, 0.8, 0.0}));  // a time may go below 0 here
    EXPECT_EQ(moved[1], (AutomationPoint{0.5, 1.0, 0.25}));  // limited to the upper bound
    EXPECT_EQ(moved[2], points[2]);
    // Stepped: limited first, then rounded with halves away from zero.
    const std::vector<AutomationPoint> steps = {{0.0, 2.0, 0.0}, {1.0, -2.0, 0.0}, {2.0, 5.0, 0.0}};
    const auto rounded = drag_automation_points(steps, {0, 1, 2}, 0.0, 0.5, -10.0, 5.2, true);
    EXPECT_EQ(rounded[0].value, 3.0);
    EXPECT_EQ(rounded[1].value, -2.0);  // -1.5 rounds to -2
    EXPECT_EQ(rounded[2].value, 5.0);   // 5.5 limited to 5.2, then 5
    EXPECT_EQ(drag_automation_points(steps, {1}, 0.0, -0.5, -10.0, 10.0, true)[1].value, -3.0);
}

TEST(ShapePoints, ArcsStrokesAndWavesCoverTheirIndexRanges) {
    const float pi = std::numbers::pi_v<float>;
    const auto arc = arc_points(0.0f, pi, 8, {10.0f, 20.0f}, 5.0f, 0, 8);
    ASSERT_EQ(arc.size(), 9u);
    EXPECT_EQ(arc.front(), (PointF{15.0f, 20.0f}));
    EXPECT_NEAR(arc.back().x, 5.0f, 1e-5f);
    EXPECT_NEAR(arc.back().y, 20.0f, 1e-5f);
    EXPECT_NEAR(arc[4].y, 25.0f, 1e-5f);  // growing angles turn clockwise: down on the screen
    EXPECT_TRUE(arc_points(0.0f, pi, 8, {}, 1.0f, 3, 2).empty());

    const auto stroke = sine_stroke_points({100.0f, 50.0f}, 20.0f, 0.04f, 0.42f, 0.5f, 0.16f, 0, 10);
    ASSERT_EQ(stroke.size(), 11u);
    for (const PointF& p : {stroke.front(), stroke.back()}) EXPECT_NEAR(p.y, 0.5f * 20.0f + 50.0f, 1e-4f);
    EXPECT_FLOAT_EQ(stroke.front().x, 0.04f * 20.0f + 100.0f);
    EXPECT_FLOAT_EQ(stroke.back().x, 0.42f * 20.0f + 100.0f);

    const RectF rect{{10.0f, 0.0f}, {190.0f, 100.0f}};
    for (float wave : {0.0f, 1.0f, 2.0f}) {
        const auto points = start_wave_points(rect, wave, 88.0f, 0, 180);
        ASSERT_EQ(points.size(), 181u);
        EXPECT_EQ(points.front(), (PointF{10.0f, 14.0f * wave + 88.0f}));
        EXPECT_FLOAT_EQ(points.back().x, 190.0f);
        EXPECT_FLOAT_EQ(points.back().y, 14.0f * wave + 88.0f);
    }
}

}  // namespace
}  // namespace daw::graph
