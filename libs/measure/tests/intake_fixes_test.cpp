/*
 * Checks how measured offsets between left and right become new delays for the right channel,
 * using a project with two tracks and a list of entries.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "measure/intake_fixes.hpp"

namespace {

using namespace daw;
namespace m = daw::model;
using measure::ChannelOffsetCheck;
using measure::IntakeChannelEntry;
using measure::IntakeChannelFix;

TEST(IntakeChannelFixes, CancelTheMeasuredOffsetFromTheCurrentDelay) {
    m::Project p = m::project_new("Song", 48000, 120.0);
    p.tracks.push_back(m::track_new(m::TrackId{1}, "Gtr"));
    p.tracks.push_back(m::track_new(m::TrackId{2}, "Keys"));
    p.tracks[1].effects.prep.right_delay_samples = 10.0;
    const std::vector<IntakeChannelEntry> entries{
        {"Gtr", m::TrackId{1}, ChannelOffsetCheck{true, 0.5, 0.9}},
        {"Keys", m::TrackId{2}, ChannelOffsetCheck{true, -0.25, 0.0}},
        {"Kept", m::TrackId{2}, ChannelOffsetCheck{false, 3.0, -1.0}},
        {"Unchecked", m::TrackId{1}, std::nullopt},
        {"Gone", m::TrackId{9}, ChannelOffsetCheck{true, 1.0, -0.01}},
        {"Nan", m::TrackId{1}, ChannelOffsetCheck{true, 0.0, std::nan("")}},
    };
    // The new delay is the current one minus rate times milliseconds / 1000: Gtr gives 0 - 48000 *
    // 0.5 / 1000 = -24, Keys 10 + 12 = 22. A track that is not in the project counts from 0.
    // Entries without a check, or whose check is false, are dropped. Polarity flips only for a
    // correlation below zero, so 0.0 and NaN leave it alone.
    EXPECT_EQ(measure::intake_channel_fixes(entries, 48000, p),
              (std::vector<IntakeChannelFix>{{"Gtr", m::TrackId{1}, -24.0, false},
                                             {"Keys", m::TrackId{2}, 22.0, false},
                                             {"Gone", m::TrackId{9}, -48.0, true},
                                             {"Nan", m::TrackId{1}, 0.0, false}}));
    // The rate is multiplied first, then divided: 44100 * -0.25 / 1000 from 10 samples.
    EXPECT_EQ(measure::intake_channel_fixes(std::span(entries).subspan(1, 1), 44100, p).front().right_delay_samples,
              10.0 - 44100.0 * -0.25 / 1000.0);
    // Pins the expected value itself: 44100 * -0.25 / 1000 is -11.025, and taking it from 10 gives
    // 21.025, so fractions of a sample are kept.
    EXPECT_DOUBLE_EQ(10.0 - 44100.0 * -0.25 / 1000.0, 21.025);
    EXPECT_TRUE(measure::intake_channel_fixes({}, 48000, p).empty());
}

}  // namespace
