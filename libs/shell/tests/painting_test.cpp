/*
 * These tests hand the painting helpers fixed rectangles, levels and palette entries, and check
 * the plain data that comes back: segments, mesh points, grid rows, colours and pixels. No window
 * is opened and nothing is drawn. No test shares state with another, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "shell/painting.hpp"

namespace daw::shell {
namespace {

TEST(Painting, LevelMeterLightsSegmentsBelowTheLevel) {
    const ThemePalette& p = theme_palettes()[0];
    struct Case {
        ScreenRect rect;
        float level;
        std::size_t segments, lit;
    };
    // The level 0.1 sits at (60 - 20) / 60 = 2/3 of the scale; of 30 segments, those with centres
    // (i + 0.5) / 30 below that are i = 0 to 19, so 20 light. The widest meter would have 1998 / 4
    // = 499 segments, but the count stops at 200.
    for (const Case& c : std::vector<Case>{
             {{0, 0, 6, 40}, 1.0f, 9, 9},       // vertical, inset 1: (38 / 4) segments
             {{0, 0, 6, 40}, 0.001f, 9, 0},     // -60 dB and below light nothing
             {{0, 0, 6, 40}, 0.0f, 9, 0},
             {{0, 0, 124, 12}, 0.1f, 30, 20},   // -20 dB: the segments centred below 2/3
             {{0, 0, 2000, 20}, 1.0f, 200, 200},
         }) {
        const auto segments = level_meter_segments(c.rect, c.level, p);
        ASSERT_EQ(segments.size(), c.segments);
        std::size_t lit = 0;
        for (const MeterSegment& s : segments) lit += s.lit;
        EXPECT_EQ(lit, c.lit) << c.level;
    }
    const auto vertical = level_meter_segments({0, 0, 6, 40}, 1.0f, p);
    // The inset puts the lowest edge at 39; a segment is 3 points tall and the fourth is the gap.
    EXPECT_EQ(vertical[0].rect, (ScreenRect{1, 36, 5, 39}));  // from the bottom up
    EXPECT_EQ(vertical.back().colour, p.error);
    EXPECT_EQ(level_meter_segments({0, 0, 6, 40}, 0.0f, p)[0].colour, scale_colour(p.border, 0.6f));
}

TEST(Painting, GlowMeshIsAFanAndTwoRingBandsOrNothingForTinyRadii) {
    const Colour c{200, 100, 50, 255};
    const GlowMesh mesh = glow_mesh(10, 20, 100, c);
    // One centre and three rings of 48 points. The fan needs 48 triangles, and both bands 48 quads
    // of two triangles.
    EXPECT_EQ(mesh.points.size(), 1u + 3 * 48);
    EXPECT_EQ(mesh.indices.size(), (48u + 96 + 96) * 3);
    EXPECT_EQ(mesh.colours[0], c);
    EXPECT_EQ(mesh.colours[1], scale_colour(c, 0.55f));
    EXPECT_EQ(mesh.colours.back(), (Colour{0, 0, 0, 0}));
    EXPECT_FLOAT_EQ(mesh.points[1][0], 10 + 38);
    // A radius of exactly 1 is still too small. NaN needs care because any ordering comparison
    // with it is false.
    for (float radius : {0.5f, 1.0f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_TRUE(glow_mesh(0, 0, radius, c).points.empty());
}

TEST(Painting, PitchGridLabelsTheCsWithTheirOctave) {
    const auto rows = pitch_grid_rows({0, 0, 100, 180}, -3, 14, true);
    ASSERT_EQ(rows.size(), 18u);
    std::vector<std::string> labels;
    for (const GridRow& row : rows)
        if (row.label) labels.push_back(*row.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"C-1", "C0"}));
    EXPECT_EQ(rows[3].note, 0);
    // Eighteen rows share 180 points, 10 each, with the lowest note at the bottom: note 0 is the
    // fourth row up, so its top is 180 - 40 = 140.
    EXPECT_EQ(rows[3].rect, (ScreenRect{0, 140, 100, 150}));
    EXPECT_TRUE(pitch_grid_rows({0, 0, 10, 20}, 60, 59, true).empty());
    // Rows under 3 points draw lines only at the Cs.
    const auto dense = pitch_grid_rows({0, 0, 10, 24}, 48, 59, false);
    EXPECT_TRUE(dense[0].line);
    EXPECT_FALSE(dense[1].line);
    EXPECT_FALSE(dense[0].label);
}

TEST(Painting, SmallRulesOfTheBrandMarkTheErrorCaptionAndNoteBlocks) {
    EXPECT_EQ(brand_texture_size(40, 1.5f), 64);
    EXPECT_EQ(brand_texture_size(32, 1.0f), 32);
    // 33 goes up to 48, not 64, so the steps are finer than powers of two.
    EXPECT_EQ(brand_texture_size(33, 1.0f), 48);
    EXPECT_EQ(brand_texture_size(1000, 1.0f), 512);
    EXPECT_EQ(short_error_text("no file (a) (b)"), "no file");
    EXPECT_EQ(short_error_text(" (only)"), "");
    EXPECT_EQ(short_error_text("plain"), "plain");
    const ThemePalette& p = theme_palettes()[1];
    EXPECT_EQ(note_block_look(0, false, p).fill, (Colour{0x40, 0x38, 0x56, 0x5c}));
    EXPECT_EQ(note_block_look(2, true, p).outline, p.accent);
    EXPECT_EQ(note_block_look(2, true, p).width, 1.5f);
    const auto logo = logo_image(64);
    ASSERT_EQ(logo.size(), 64u * 64 * 4);
    EXPECT_EQ(logo[3], 0);                              // the corner is outside the rounded square
    // Row 32, column 5, four bytes a pixel with alpha last.
    EXPECT_EQ(logo[(32 * 64 + 5) * 4 + 3], 255);        // the body is opaque
}

}  // namespace
}  // namespace daw::shell
