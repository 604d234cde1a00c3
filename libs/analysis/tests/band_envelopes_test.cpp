/*
 * Sines and short hand-made signals check the hit envelope, which cuts a signal into 5 ms frames
 * and gives the mean square of each, for the whole signal and for seven bands. The overall list
 * and the band lists share one frame grid, so the same index means the same moment in all of them.
 */
#include "analysis/band_envelopes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace daw::analysis {
namespace {

std::vector<float> sine(double hz, double amplitude, std::uint32_t rate, std::size_t n) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    }
    return out;
}

TEST(HitEnvelope, HopIsFiveMillisecondsRoundedAwayFromZero) {
    EXPECT_EQ(hit_envelope_hop(48000), 240u);
    EXPECT_EQ(hit_envelope_hop(44100), 221u);
    // A rate of 0 still gives a hop of 1, so cutting into frames can advance.
    EXPECT_EQ(hit_envelope_hop(0), 1u);
    EXPECT_DOUBLE_EQ(hit_envelope({}, 48000).frame_seconds, 0.005);
}

TEST(HitEnvelope, LastPartialFrameAveragesItsOwnSamples) {
    // One sample more than a 240-sample hop. The second frame averages that sample alone, 0.5^2 =
    // 0.25; dividing by the full hop would give about 0.001.
    std::vector<float> x(241, 0.0f);
    x[240] = 0.5f;
    HitEnvelope env = hit_envelope(x, 48000);
    ASSERT_EQ(env.overall.size(), 2u);
    EXPECT_FLOAT_EQ(env.overall[0], 0.0f);
    EXPECT_FLOAT_EQ(env.overall[1], 0.25f);
    ASSERT_EQ(env.bands.size(), 7u);
    for (const auto& band : env.bands) EXPECT_EQ(band.size(), 2u);
}

TEST(HitEnvelope, EmptySignalHasSevenEmptyBands) {
    HitEnvelope env = hit_envelope({}, 48000);
    EXPECT_TRUE(env.overall.empty());
    ASSERT_EQ(env.bands.size(), 7u);
    for (const auto& band : env.bands) EXPECT_TRUE(band.empty());
}

TEST(HitEnvelope, FullScaleSineHasMeanSquareOneHalf) {
    HitEnvelope env = hit_envelope(sine(1000.0, 1.0, 48000, 48000), 48000);
    ASSERT_EQ(env.overall.size(), 200u);
    // A 5 ms frame holds exactly five cycles of 1 kHz, so every frame averages to one half without
    // ripple.
    for (float v : env.overall) EXPECT_NEAR(v, 0.5f, 1e-5f);
}

TEST(HitEnvelope, BandsAboveNinetyPercentOfNyquistAreSilent) {
    // At 8 kHz "presence" is cut at 3600 Hz and "air" cannot exist.
    HitEnvelope env = hit_envelope(sine(3300.0, 1.0, 8000, 8000), 8000);
    for (float v : env.bands[6]) EXPECT_EQ(v, 0.0f);
    // The tone at 3300 Hz lies under the 3600 Hz cut, so band 5 must still carry it. Frame 20
    // starts 0.1 s into the signal.
    EXPECT_GT(env.bands[5][20], 0.1f);
}

TEST(HitEnvelope, ToneLandsInItsOwnBand) {
    struct Case {
        double hz;
        std::size_t band;
    };
    for (Case c : {Case{35.0, 0}, Case{95.0, 1}, Case{245.0, 2}, Case{630.0, 3}, Case{1730.0, 4},
                   Case{4580.0, 5}, Case{10600.0, 6}}) {
        HitEnvelope env = hit_envelope(sine(c.hz, 1.0, 48000, 48000), 48000);
        // Averaged over the middle of the signal: a 5 ms frame of a low tone holds part of a cycle.
        auto mean = [&](std::size_t b) {
            double sum = 0.0;
            for (std::size_t i = 50; i < 150; ++i) sum += env.bands[b][i];
            return sum / 100.0;
        };
        // The whole tone has a mean square of 0.5, so this asks for more than half of its power in
        // the expected band.
        EXPECT_GT(mean(c.band), 0.25) << c.hz;
        for (std::size_t b = 0; b < 7; ++b) {
            if (b != c.band) {
                EXPECT_LT(mean(b), 0.5 * mean(c.band)) << c.hz << " band " << b;
            }
        }
    }
}

}  // namespace
}  // namespace daw::analysis
