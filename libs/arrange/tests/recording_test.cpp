// The live take's overlay: its span and the columns of what has been recorded so far.
#include <gtest/gtest.h>

#include "arrange/recording.hpp"

namespace daw::arrange {
namespace {

constexpr double kRate = 25600.0;  // one peak entry per 0.01 s

TEST(RecordingOverlay, SpanGrowsWithThePlayheadAndStartsAtZeroAtTheEarliest) {
    struct Case {
        double start;
        std::size_t entries;
        double playhead;
        std::optional<TimeSpanSec> span;
    } cases[] = {
        {1.0, 100, 1.5, TimeSpanSec{1.0, 2.0}},    // the peaks reach past the playhead
        {1.0, 10, 3.0, TimeSpanSec{1.0, 3.0}},     // the playhead runs ahead of the delivered peaks
        {-0.5, 0, 0.25, TimeSpanSec{0.0, 0.25}},   // a take begun before 0 s is drawn from 0 s
        {2.0, 0, 2.0, std::nullopt},               // nothing recorded, playhead at the start
    };
    for (const Case& c : cases)
        EXPECT_EQ(recording_span(c.start, c.entries, kRate, c.playhead), c.span) << c.start << " " << c.playhead;
}

TEST(RecordingOverlay, TwoLanesOnlyForAStereoTakeWithRoom) {
    EXPECT_TRUE(live_two_lanes(2, 24.0));
    EXPECT_FALSE(live_two_lanes(2, 20.0));
    EXPECT_FALSE(live_two_lanes(1, 60.0));
}

TEST(RecordingOverlay, ColumnsShowTheRecordedPeaksAndNothingBeyondThem) {
    const std::vector<LivePeak> peaks = {{-0.1f, 0.2f, -0.3f, 0.4f}, {-0.5f, 0.1f, 0.0f, 0.05f}, {0.1f, 0.3f, 0.1f, 0.2f}};
    const float c = 50.0f, h = 10.0f;
    auto columns = [&](LiveLane lane, double pps) {
        std::vector<WaveColumn> out;
        live_wave_columns(peaks, lane, 0.0, kRate, TimeMap{0.0, 0.0, pps}, 0.0, 6.0, c, h, out);
        return out;
    };
    // One entry per pixel: three columns, the pixels past the last entry draw nothing.
    const auto both = columns(LiveLane::Both, 100.0);
    ASSERT_EQ(both.size(), 3u);
    EXPECT_FLOAT_EQ(both[0].top, c - 0.4f * h);
    EXPECT_FLOAT_EQ(both[0].bottom, c + 0.3f * h);
    // Minimum and maximum both start at 0: an entry above the centre still reaches it.
    EXPECT_FLOAT_EQ(both[2].bottom, c);
    const auto first = columns(LiveLane::First, 100.0);
    EXPECT_FLOAT_EQ(first[0].top, c - 0.2f * h);
    EXPECT_FLOAT_EQ(first[1].bottom, c + 0.5f * h);
    // Two entries per pixel: the first column takes the extremes of both.
    const auto wide = columns(LiveLane::Second, 50.0);
    ASSERT_EQ(wide.size(), 2u);
    EXPECT_FLOAT_EQ(wide[0].top, c - 0.4f * h);
    EXPECT_FLOAT_EQ(wide[0].bottom, c + 0.3f * h);
}

}  // namespace
}  // namespace daw::arrange
