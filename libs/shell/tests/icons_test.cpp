// The vector icons: stroke widths, names and the figures' shapes.
#include <gtest/gtest.h>

#include <cmath>

#include "shell/icons.hpp"

namespace daw::shell {
namespace {

TEST(Icons, StrokeWidthNamesAndFallback) {
    EXPECT_FLOAT_EQ(icon_stroke_width(16), 1.6f);
    EXPECT_FLOAT_EQ(icon_stroke_width(10), 1.3f);
    EXPECT_FLOAT_EQ(icon_stroke_width(30), 2.2f);
    EXPECT_EQ(icon_name(0), "New project");
    EXPECT_EQ(icon_name(29), "Phone remote");
    EXPECT_EQ(icon_name(40), "Save");
    EXPECT_EQ(icon_figure(40, 16).size(), icon_figure(2, 16).size());
    for (std::uint8_t kind = 0; kind < kIconCount; ++kind) EXPECT_FALSE(icon_figure(kind, 16).empty()) << int(kind);
}

TEST(Icons, Figures) {
    using K = IconShape::Kind;
    // Save as is Save plus a disc in the lower right corner reaching past the box.
    const auto save = icon_figure(2, 20), save_as = icon_figure(3, 20);
    ASSERT_EQ(save_as.size(), save.size() + 1);
    EXPECT_EQ(save_as.back().kind, K::Disc);
    EXPECT_EQ(save_as.back().points[0], (IconPoint{0.9f, 0.9f}));
    EXPECT_FLOAT_EQ(save_as.back().radius, 3.2f);
    // Undo: its path starts at the tip, runs the 13 arc points and ends at the tail.
    const auto undo = icon_figure(7, 20);
    ASSERT_EQ(undo[0].kind, K::Path);
    ASSERT_EQ(undo[0].points.size(), 15u);
    EXPECT_NEAR(undo[0].points[1].x, 0.56f, 1e-6);
    EXPECT_NEAR(undo[0].points[1].y, 0.34f, 1e-6);
    EXPECT_EQ(undo[0].points.back(), (IconPoint{0.36f, 0.86f}));
    // Settings: two rings and eight spokes; Time Warp's wave is thin with 17 points.
    EXPECT_EQ(icon_figure(21, 20).size(), 10u);
    const auto warp = icon_figure(23, 20);
    EXPECT_TRUE(warp.back().thin);
    EXPECT_EQ(warp.back().points.size(), 17u);
    // Full screen and its exit: eight lines each, corners pointing out and in.
    const auto full = icon_figure(24, 20), exit = icon_figure(25, 20);
    ASSERT_EQ(full.size(), 8u);
    EXPECT_EQ(full[2].points[0], (IconPoint{0.88f, 0.12f}));
    EXPECT_EQ(full[2].points[1], (IconPoint{0.62f, 0.12f}));
    EXPECT_EQ(exit[0].points[0], (IconPoint{0.38f, 0.38f}));
    EXPECT_EQ(exit[0].points[1], (IconPoint{0.12f, 0.38f}));
    // Stems: three waves of 11 points around two branches.
    const auto stems = icon_figure(28, 20);
    ASSERT_EQ(stems.size(), 5u);
    EXPECT_EQ(stems[0].points.size(), 11u);
    EXPECT_NEAR(stems[4].points[5].y, 0.76f + 0.08f * std::sin(1.5f * 3.14159265f), 1e-5);
}

}  // namespace
}  // namespace daw::shell
