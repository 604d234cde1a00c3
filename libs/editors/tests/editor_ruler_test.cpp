#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "editors/editor_ruler.hpp"
#include "editors/warp_edit.hpp"

namespace daw::editors {
namespace {

constexpr std::uint8_t kBar = 0, kSixteenth = 4, kAdapt = 9;

TEST(EditorRuler, BarsBeatsAndGridLinesFollowTheMeterAndTheView) {
    // 120 BPM in 4/4, 10 s over 1000 points: 50 points a beat, every bar numbered.
    const RulerLines four = ruler_lines(Meter{120, 4, 4}, kSixteenth, 0.0, 0.0, 10.0, 0.0, 1000.0);
    ASSERT_EQ(four.bars.size(), 6u);
    for (std::size_t b = 0; b < four.bars.size(); ++b)
        EXPECT_EQ(four.bars[b], (RulerBar{200.0 * static_cast<double>(b), static_cast<long>(b) + 1}));
    EXPECT_EQ(four.beats.size(), 15u);  // three a bar, none at a bar line
    EXPECT_DOUBLE_EQ(four.beats[0], 50.0);
    // Sixteenths are 12.5 points apart: three between two beats.
    ASSERT_EQ(four.grid.size(), 60u);
    EXPECT_DOUBLE_EQ(four.grid[0], 12.5);
    EXPECT_DOUBLE_EQ(four.grid[3], 62.5);

    // 6/8: a beat is an eighth (0.25 s), a bar six of them.
    const RulerLines six = ruler_lines(Meter{120, 6, 8}, kBar, 0.0, 0.0, 3.0, 0.0, 600.0);
    ASSERT_EQ(six.bars.size(), 3u);
    EXPECT_DOUBLE_EQ(six.bars[1].x, 300.0);
    EXPECT_EQ(six.beats.size(), 10u);
    EXPECT_TRUE(six.grid.empty());  // the grid at bar adds no lines

    // A clip starting at 1 s viewed from 3 s before its start: the lines begin at the song start
    // and sit on the project's bars, not the clip's.
    const RulerLines early = ruler_lines(Meter{120, 4, 4}, kBar, 1.0, -3.0, 10.0, 0.0, 1000.0);
    ASSERT_FALSE(early.bars.empty());
    EXPECT_DOUBLE_EQ(early.bars[0].x, 200.0);
    EXPECT_EQ(early.bars[0].number, 1);
    EXPECT_DOUBLE_EQ(early.bars[1].x, 400.0);
}

TEST(EditorRuler, ZoomedOutLabelsKeepApartAndLinesAreCapped) {
    // 5 points a beat: labels every third bar, no beat lines, and at most 4001 beats.
    const RulerLines far = ruler_lines(Meter{120, 4, 4}, kAdapt, 0.0, 0.0, 10000.0, 0.0, 100000.0);
    EXPECT_TRUE(far.beats.empty());
    ASSERT_EQ(far.bars.size(), 1001u);
    EXPECT_EQ(far.bars[0].number, 1);
    EXPECT_EQ(far.bars[1].number, 0);
    EXPECT_EQ(far.bars[3].number, 4);
    EXPECT_DOUBLE_EQ(far.bars.back().x, 4000 * 5.0);
    EXPECT_LE(far.grid.size(), 4001u);
    // A zero, negative or non-finite scale draws no lines.
    for (double len : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        const RulerLines none = ruler_lines(Meter{120, 4, 4}, kSixteenth, 0.0, 0.0, len, 0.0, 1000.0);
        EXPECT_TRUE(none.bars.empty() && none.beats.empty() && none.grid.empty()) << len;
    }
}

TEST(EditorRuler, TheGridStepFollowsTheTimeBase) {
    const Meter meter{120, 4, 4};
    EXPECT_DOUBLE_EQ(editor_grid_step(false, kSixteenth, meter, 100.0), 0.125);
    EXPECT_DOUBLE_EQ(editor_grid_step(false, kBar, meter, 100.0), 2.0);
    // In seconds the ruler's own steps: the first at least 24 points wide.
    EXPECT_DOUBLE_EQ(editor_grid_step(true, kSixteenth, meter, 100.0), 0.25);
    EXPECT_DOUBLE_EQ(editor_grid_step(true, kBar, meter, 1000.0), 0.05);
}

}  // namespace
}  // namespace daw::editors
