#include <gtest/gtest.h>

#include <cmath>

#include "arrange/grid.hpp"
#include "arrange/time_labels.hpp"

namespace daw::arrange {
namespace {

TEST(TimeLabels, TickStepIsTheFirstWideEnoughStep) {
    struct Case { double pps, spacing, step; };
    for (const Case& c : {Case{30, 64, 5}, Case{1, 64, 120}, Case{24, 64, 5}, Case{24, 24, 1}, Case{0.05, 64, 3600},
                          Case{64000, 64, 0.001}}) {
        EXPECT_EQ(ruler_tick_step(c.pps, c.spacing), c.step) << c.pps << " " << c.spacing;
    }
}

TEST(TimeLabels, TimePositionsFollowTheLabelSpacing) {
    struct Case { double t, step; const char* text; };
    for (const Case& c : {Case{59.96, 0.5, "1:00.0"}, Case{3599.6, 1, "1:00:00"}, Case{-2, 1, "0:00"},
                          Case{187.25, 0.001, "3:07.250"}, Case{3723, 5, "1:02:03"}, Case{1.234, 0.02, "0:01.23"}}) {
        EXPECT_EQ(format_time_position(c.t, c.step), c.text) << c.t;
    }
}

TEST(TimeLabels, FadeColourGoesFromTransparentThroughItselfTowardsTheThemeColour) {
    const Colour colour{200, 100, 0, 255}, towards{0, 0, 100, 255};
    EXPECT_EQ(fade_colour(colour, 0.0f, towards), (Colour{0, 0, 0, 0}));
    EXPECT_EQ(fade_colour(colour, -3.0f, towards), (Colour{0, 0, 0, 0}));
    EXPECT_EQ(fade_colour(colour, 0.25f, towards), (Colour{100, 50, 0, 128}));
    EXPECT_EQ(fade_colour(colour, 0.5f, towards), colour);
    EXPECT_EQ(fade_colour(colour, 1.0f, towards), (Colour{40, 20, 80, 255}));
    EXPECT_EQ(fade_colour(colour, 7.0f, towards), (Colour{40, 20, 80, 255}));
}

GridSpan span(double pps, double width = 1000) { return {pps, 0, width}; }

TEST(Grid, BarLinesStandAtLeast45PointsApart) {
    const Meter meter{120, 4, 4};  // a bar is 2 s
    const auto lines = bar_lines(meter, span(5));  // 10 points a bar
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], (GridLine{0, 0}));
    EXPECT_EQ(lines[1], (GridLine{50, 5}));
    EXPECT_EQ(lines[2], (GridLine{100, 10}));
    // Scrolled: the first line is the last one left of the view, and the count is capped.
    const auto scrolled = bar_lines(meter, {5, 1234, 1000});
    EXPECT_EQ(scrolled.front().index, 120);
    EXPECT_LE(bar_lines(meter, span(5, 1e9)).size(), 256u);
}

TEST(Grid, FineLinesNeedEightPointsAndSkipMajorLines) {
    // 7 points: none; exactly 8: drawn.
    EXPECT_TRUE(fine_lines(0.7, 10, span(10)).empty());
    EXPECT_FALSE(fine_lines(0.8, 10, span(10)).empty());
    // A one-bar division coincides with the bar lines: none.
    const Meter meter{120, 4, 4};
    EXPECT_TRUE(fine_lines(division_step_secs(0, meter, 20), meter.bar_secs(), span(20)).empty());
    // Quarters with bars of 40 points: a line every quarter except at bar starts.
    const auto lines = fine_lines(division_step_secs(2, meter, 20), meter.bar_secs(), span(20, 100));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], 10);
    EXPECT_EQ(lines[1], 20);
    EXPECT_EQ(lines[2], 30);
    EXPECT_EQ(lines[3], 50);
    EXPECT_LE(fine_lines(0.01, 1e6, span(1000, 1e9)).size(), 401u);
}

TEST(Grid, DivisionStepsInBarMode) {
    const Meter meter{120, 4, 4};  // a quarter is 0.5 s
    struct Case { std::uint8_t division; double step; };
    for (const Case& c : {Case{0, 2.0}, Case{1, 1.0}, Case{2, 0.5}, Case{3, 0.25}, Case{4, 0.125}, Case{5, 0.0625},
                          Case{6, 1.0 / 3}, Case{7, 0.5 / 3}, Case{8, 0.5 / 6}, Case{42, 1.0}}) {
        EXPECT_DOUBLE_EQ(division_step_secs(c.division, meter, 100), c.step) << int(c.division);
    }
    // Adaptive at 10 points a second: 1/16 quarter doubles to one bar (20 points), then whole bars.
    EXPECT_DOUBLE_EQ(division_step_secs(kGridAdaptive, meter, 10), 4.0);
    // Zoomed in: 1/16 quarter (31.25 ms) is already 31 points at 1000 points a second.
    EXPECT_DOUBLE_EQ(division_step_secs(kGridAdaptive, meter, 1000), 0.03125);
    // Zoomed out the adaptive grid stops at 64 bars.
    EXPECT_DOUBLE_EQ(division_step_secs(kGridAdaptive, meter, 0.001), 128.0);
}

TEST(Grid, SnappingStepAndSnap) {
    const Meter meter{120, 4, 4};
    GridSettings grid{TimeBase::Bars, 2, true};
    EXPECT_EQ(grid_step_secs(grid, false, meter, 50), 0.5);
    EXPECT_EQ(grid_step_secs(grid, true, meter, 50), std::nullopt);  // Ctrl
    grid.snap = false;
    EXPECT_EQ(grid_step_secs(grid, false, meter, 50), std::nullopt);
    grid = {TimeBase::Seconds, 2, true};
    EXPECT_EQ(grid_step_secs(grid, false, meter, 24), 1.0);
    EXPECT_EQ(grid_step_secs({TimeBase::Bars, 2, true}, false, Meter{0, 4, 4}, 24), std::nullopt);

    EXPECT_DOUBLE_EQ(snap_time(1.26, 0.5), 1.5);
    EXPECT_DOUBLE_EQ(snap_time(1.24, 0.5), 1.0);
    EXPECT_DOUBLE_EQ(snap_time(1.24, std::nullopt), 1.24);
    EXPECT_DOUBLE_EQ(snap_time(1e308, 1e-308), 1e308);  // not finite: kept
}

}  // namespace
}  // namespace daw::arrange
