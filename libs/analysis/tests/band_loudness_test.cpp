#include "analysis/band_loudness.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analysis/audibility.hpp"

namespace daw::analysis {
namespace {

// With a reference power of 1 at 80 dB, a band power p is a level of 80 + 10 log10(p) dB.
constexpr double kRefDb = 80.0;

BandFrame at_levels(std::vector<std::pair<std::size_t, double>> levels) {
    BandFrame f(kThirdOctaveBands, 0.0f);
    for (auto [k, db] : levels) f[k] = static_cast<float>(std::pow(10.0, (db - kRefDb) / 10.0));
    return f;
}

TEST(FrameLoudness, AtTheHearingThresholdNothingIsHeard) {
    // The reference places a power of 1 exactly at the band's threshold.
    for (std::size_t k = 0; k < kThirdOctaveBands; ++k) {
        BandFrame frame(kThirdOctaveBands, 0.0f);
        frame[k] = 1.0f;
        FrameLoudness f = frame_loudness_sharpness(frame, 1.0, kHearingThresholdDb[k]);
        ASSERT_EQ(f.specific.size(), kThirdOctaveBands);
        EXPECT_EQ(f.loudness, 0.0) << k;
        EXPECT_EQ(f.sharpness, 0.0);
        EXPECT_EQ(f.harsh_share, 0.0);
        EXPECT_FALSE(harshness_bands({frame, frame}, 1.0, kHearingThresholdDb[k])) << k;
    }
    EXPECT_TRUE(frame_loudness_sharpness({}, 1.0, kRefDb).specific.empty());
}

TEST(FrameLoudness, TopBandIsTheSharpestAndNotHarsh) {
    FrameLoudness f = frame_loudness_sharpness(at_levels({{28, 70.0}}), 1.0, kRefDb);
    EXPECT_GT(f.loudness, 0.0);
    double z = 26.81 * 16000.0 / (1960.0 + 16000.0) - 0.53;
    EXPECT_NEAR(z, 23.35, 0.01);
    double g = 0.85 + 0.15 * std::exp(0.42 * (z - 15.8));
    EXPECT_NEAR(f.sharpness, 0.11 * z * g, 1e-9);
    EXPECT_EQ(f.harsh_share, 0.0);

    FrameLoudness harsh = frame_loudness_sharpness(at_levels({{21, 60.0}, {10, 60.0}}), 1.0, kRefDb);
    EXPECT_GT(harsh.harsh_share, 0.5);
    EXPECT_LT(harsh.harsh_share, 1.0);
    EXPECT_NEAR(harsh.harsh_share, harsh.specific[21] / harsh.loudness, 1e-12);
}

TEST(HarshnessBands, SingleFrameIsItsOwnSummary) {
    BandFrame frame = at_levels({{20, 70.0}, {21, 75.0}, {16, 70.0}});
    FrameLoudness f = frame_loudness_sharpness(frame, 1.0, kRefDb);
    std::optional<HarshnessBands> h = harshness_bands({frame}, 1.0, kRefDb);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->counted_frames, 1u);
    EXPECT_EQ(h->median_loudness, f.loudness);
    EXPECT_EQ(h->sharpness_p90, f.sharpness);
    EXPECT_NEAR(h->weighted_sharpness, f.sharpness, 1e-12);
    EXPECT_NEAR(h->weighted_harsh_share, f.harsh_share, 1e-12);
    EXPECT_EQ(h->peak_band_hz, third_octave_centres()[21]);
}

TEST(HarshnessBands, PercentileAndMedianIndices) {
    // Ten frames, louder and sharper one after the other (shuffled): p90 index 8, median index 5.
    ChannelFrames frames;
    std::vector<double> n, s;
    for (int i : {3, 9, 0, 7, 1, 5, 8, 2, 6, 4}) {
        frames.push_back(at_levels({{10, 60.0}, {24 + static_cast<std::size_t>(i % 5), 50.0 + 2.0 * i}}));
        FrameLoudness f = frame_loudness_sharpness(frames.back(), 1.0, kRefDb);
        n.push_back(f.loudness);
        s.push_back(f.sharpness);
    }
    std::sort(n.begin(), n.end());
    std::sort(s.begin(), s.end());
    std::optional<HarshnessBands> h = harshness_bands(frames, 1.0, kRefDb);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->counted_frames, 10u);
    EXPECT_EQ(h->median_loudness, n[5]);
    EXPECT_EQ(h->sharpness_p90, s[8]);
    EXPECT_FALSE(h->peak_band_hz);  // nothing between 1.9 and 5.1 kHz
}

TEST(HarshnessBands, FramesMoreThanThirtyDecibelsDownAreNotCounted) {
    ChannelFrames frames{at_levels({{21, 70.0}}), at_levels({{21, 70.0}})};
    // The reference says a power of 1 is 80 dB; frames at 70 dB hold 0.1 of it.
    EXPECT_TRUE(harshness_bands(frames, 1.0, kRefDb));
    EXPECT_FALSE(harshness_bands(frames, 1000.1, kRefDb));
    EXPECT_FALSE(harshness_bands({}, 1.0, kRefDb));
}

TEST(HarshnessBands, SilentMaterialHasNoMeasure) {
    // Silence against its own loudest frame (power 0) and sound against a silent mix: no level to
    // stand at, so nothing is heard, whatever the listening level.
    const BandFrame silent(kThirdOctaveBands, 0.0f);
    for (double listen : {60.0, 80.0, 100.0}) {
        EXPECT_FALSE(harshness_bands({silent, silent}, 0.0, listen)) << listen;
        EXPECT_FALSE(harshness_bands({at_levels({{21, 70.0}})}, 0.0, listen)) << listen;
    }
}

}  // namespace
}  // namespace daw::analysis
