/*
 * Drives the legacy limiter with tiny buffers and compares its delayed, gain-reduced output with
 * hand-computed values. process works in place on a left and a right buffer, returns nullptr on
 * success or a message, and carries its delay line and envelope from one call to the next. The
 * tests vary a common set of settings to isolate the delay, the hold and release of the envelope,
 * and the automatic release time.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nexus/legacy_limiter.hpp"

namespace daw::nexus {
namespace {

// The initial level equals the threshold, so the starting gain of threshold / envelope is exactly
// 1. Input below 0.5 then meets only the delay and the output gain, which lets the first test
// compare floats for equality.
LegacyLimiterSettings quiet_settings(std::uint64_t look_ahead) {
    LegacyLimiterSettings s;
    s.look_ahead = look_ahead;
    s.input_gain = 1.0f;
    s.threshold = 0.5f;
    s.output_gain = 0.8f;
    s.initial_level = 0.5f;
    s.attack_coef = 0.5f;
    s.initial_release_coef = 0.9f;
    return s;
}

TEST(LegacyLimiter, BelowThresholdTheOutputIsTheDelayedInputTimesTheOutputGain) {
    LegacyLimiter limiter(quiet_settings(1));
    std::vector<float> left{0.1f, 0.2f, -0.3f, 0.05f}, right{0.0f, -0.1f, 0.2f, 0.1f};
    ASSERT_EQ(limiter.process(left, right), nullptr);
    EXPECT_EQ(left, (std::vector<float>{0.0f, 0.1f * 0.8f, 0.2f * 0.8f, -0.3f * 0.8f}));
    EXPECT_EQ(right, (std::vector<float>{0.0f, 0.0f, -0.1f * 0.8f, 0.2f * 0.8f}));
}

TEST(LegacyLimiter, LookAheadZeroReadsTheFrameOfTwoThousandAndFortyEightFramesAgo) {
    LegacyLimiter limiter(quiet_settings(0));
    std::vector<float> left(2049, 0.25f), right(2049, 0.25f);
    // The marked frame 0 comes out again at index 2048, the last of the 2049 frames; one frame
    // fewer and it would still be in the delay line.
    left[0] = 0.125f;
    ASSERT_EQ(limiter.process(left, right), nullptr);
    EXPECT_EQ(left[0], 0.0f);
    EXPECT_FLOAT_EQ(left[2048], 0.125f * 0.8f);
}

TEST(LegacyLimiter, ALoudFrameIsHeldForTheLookAheadThenReleased) {
    LegacyLimiterSettings s = quiet_settings(4);
    s.attack_coef = 0.0f;  // the envelope jumps to a rising peak
    LegacyLimiter limiter(s);
    std::vector<float> left(12, 0.0f), right(12, 0.0f);
    left[0] = 2.0f;
    // Four frames fill the look-ahead exactly, so the peak of frame 0 is still held when the
    // envelope is read. The fifth frame goes in alone to show the first release step.
    ASSERT_EQ(limiter.process(std::span<float>(left).first(4), std::span<float>(right).first(4)), nullptr);
    EXPECT_EQ(limiter.envelope(), 2.0f);
    ASSERT_EQ(limiter.process(std::span<float>(left).subspan(4, 1), std::span<float>(right).subspan(4, 1)), nullptr);
    // The hold window has passed: the peak falls back to the threshold and the envelope releases.
    EXPECT_FLOAT_EQ(limiter.envelope(), (2.0f - 0.5f) * 0.9f + 0.5f);
    // The loud frame leaves the delay after the release has begun: the envelope is 1.85, so the
    // output is 2 * 0.5 / 1.85 * 0.8, about 0.43.
    EXPECT_FLOAT_EQ(left[4], 2.0f * 0.5f / limiter.envelope() * 0.8f);
}

TEST(LegacyLimiter, AutomaticReleaseFollowsTheGainReduction) {
    LegacyLimiterSettings s = quiet_settings(1);
    s.output_gain = 1.0f;
    s.automatic_release = 1;
    LegacyLimiter limiter(s);
    std::vector<float> left{0.1f}, right{0.1f};
    ASSERT_EQ(limiter.process(left, right), nullptr);
    EXPECT_NEAR(limiter.release_ms(), 0.1f, 1e-4f);  // no reduction: 0.1 ms at once
    // The coefficient halves the excess once per release time: 0.1 ms is 4.41 frames at 44100 Hz,
    // giving about 0.855 per frame.
    EXPECT_NEAR(limiter.release_coef(), std::exp(-0.6931472 / (0.1e-3 * 44100)), 2e-3);

    s.attack_coef = 0.0f;
    LegacyLimiter loud(s);
    std::vector<float> big{100.0f}, big_right{0.0f};
    // With no attack smoothing a single frame takes the envelope to 100, which is 200 times the
    // threshold, or about 46 dB.
    ASSERT_EQ(loud.process(big, big_right), nullptr);
    EXPECT_FLOAT_EQ(loud.release_ms(), 650.1f);  // 46 dB of reduction: the longest release

    std::vector<float> a(3), b(2);
    EXPECT_STREQ(limiter.process(a, b), "limiter output lengths differ");
}

}  // namespace
}  // namespace daw::nexus
