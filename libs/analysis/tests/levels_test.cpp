#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "analysis/levels.hpp"

namespace daw::analysis {
namespace {

TEST(LevelEnvelope, SilenceSquareWaveAndEnds) {
    const std::vector<double> silent = level_envelope(std::vector<float>(48000, 0.0f), 48000, 480);
    ASSERT_EQ(silent.size(), 100u);
    for (double v : silent) EXPECT_DOUBLE_EQ(v, 10.0 * std::log10(1e-12));

    std::vector<float> square(4800);
    for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i / 24) % 2 == 0 ? 1.0f : -1.0f;
    const std::vector<double> env = level_envelope(square, 48000, 100);
    ASSERT_EQ(env.size(), 48u);  // ceil(4800 / 100)
    for (double v : env) EXPECT_NEAR(v, 0.0, 1e-9);  // ends are cut to the signal, not padded

    // A hop of 0 counts as 1; a tone that starts late is quiet at the start.
    std::vector<float> late(1000, 0.0f);
    for (std::size_t i = 500; i < late.size(); ++i) late[i] = 0.5f;
    const std::vector<double> fine = level_envelope(late, 1000, 0);  // 15-sample half window
    ASSERT_EQ(fine.size(), 1000u);
    EXPECT_DOUBLE_EQ(fine[0], -120.0);
    EXPECT_NEAR(fine[999], 20.0 * std::log10(0.5), 1e-6);
    EXPECT_TRUE(level_envelope({}, 48000, 10).empty());
}

TEST(PowerFrames, BlockLengthsAndTheShortLastFrame) {
    // 1000 samples at 48 kHz: frames of 240, the last holding 40 samples but divided by 240.
    const std::vector<float> ones(1000, 1.0f);
    const std::vector<float> frames = stereo_power_frames(ones, ones, 48000);
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_FLOAT_EQ(frames[0], 1.0f);
    EXPECT_FLOAT_EQ(frames[4], 40.0f / 240.0f);
    // 44.1 kHz: 220.5 samples go up to blocks of 221; the pair counts as the mean of its channels.
    const std::vector<float> zeros(442, 0.0f);
    const std::vector<float> mixed = stereo_power_frames(std::vector<float>(442, 1.0f), zeros, 44100);
    ASSERT_EQ(mixed.size(), 2u);
    EXPECT_FLOAT_EQ(mixed[1], 0.5f);
    EXPECT_EQ(stereo_power_frames(ones, zeros, 44100).size(), 2u);  // only the shorter channel
}

TEST(EnergyBins, AccumulatesBlocksAtAbsolutePositions) {
    EnergyBins bins = new_energy_bins(48000, 1000, 1000);
    EXPECT_EQ(bins.hop, 240u);
    EXPECT_EQ(bins.bin_count, 5u);
    EXPECT_EQ(new_energy_bins(44100, 0, 441).hop, 221u);

    const std::vector<float> ones(600, 1.0f);
    accumulate_band_energy(bins, 900, ones, ones);  // starts 100 samples early: 500 samples count
    accumulate_band_energy(bins, 1900, ones, ones);  // reaches past the last frame: 300 samples count
    accumulate_band_energy(bins, 0, ones, ones);    // wholly before the range
    const std::vector<float> powers = energy_bins_powers(bins);
    ASSERT_EQ(powers.size(), 5u);
    EXPECT_FLOAT_EQ(powers[0], 1.0f);
    EXPECT_FLOAT_EQ(powers[1], 1.0f);
    EXPECT_FLOAT_EQ(powers[2], 20.0f / 240.0f);
    EXPECT_FLOAT_EQ(powers[3], 60.0f / 240.0f);  // frame 3 is samples 720..959: 900..959 from the second block
    EXPECT_FLOAT_EQ(powers[4], 1.0f);

    // Order does not matter.
    EnergyBins reversed = new_energy_bins(48000, 1000, 1000);
    accumulate_band_energy(reversed, 1900, ones, ones);
    accumulate_band_energy(reversed, 900, ones, ones);
    EXPECT_EQ(energy_bins_powers(reversed), powers);
}

TEST(WindowLevels, WindowsOfFourHundredMilliseconds) {
    std::vector<float> series(100, 0.01f);
    series[50] = 1.0f;
    const std::vector<WindowLevel> w = window_levels(series, 0.005);
    ASSERT_EQ(w.size(), 2u);  // 80-frame windows moved by 20
    EXPECT_NEAR(w[0].second, 0.0, 1e-6);
    EXPECT_NEAR(w[0].first, 10.0 * std::log10((79 * 0.01 + 1.0) / 80.0), 1e-6);
    EXPECT_NEAR(w[1].second, 0.0, 1e-6);

    EXPECT_TRUE(window_levels(std::vector<float>(79, 1.0f), 0.005).empty());
    EXPECT_EQ(short_term_peak_level(std::vector<float>(79, 1.0f), 0.005), -std::numeric_limits<double>::infinity());
    EXPECT_NEAR(short_term_peak_level(series, 0.005), w[0].first, 1e-12);
    // Silence is floored at 1e-20.
    EXPECT_DOUBLE_EQ(window_levels(std::vector<float>(4, 0.0f), 0.1)[0].first, -200.0);
}

TEST(TargetGainCurve, RatiosLimitsAndUntouchedFrames) {
    const std::vector<float> a = {1.0f, 1.0f, 1.0f, 1.0f};
    const std::vector<float> b = {1.0f, 1.0f, 0.0f};
    const std::vector<std::optional<std::vector<float>>> series = {a, std::nullopt, b};
    // Sum is 2, 2, 1, 1: a target twice that gives 2; one 1000 times gives the +24 dB limit.
    EXPECT_EQ(target_gain_curve(std::vector<float>{4.0f, 4.0f, 2.0f, 2.0f}, series),
              (std::vector<float>{2.0f, 2.0f, 2.0f, 2.0f}));
    const std::vector<float> loud = target_gain_curve(std::vector<float>{2000.0f, 1e-9f, 1.0f}, series);
    ASSERT_EQ(loud.size(), 4u);
    EXPECT_FLOAT_EQ(loud[0], 251.1887f);
    EXPECT_FLOAT_EQ(loud[1], 1.0f / 251.1887f);
    EXPECT_FLOAT_EQ(loud[2], 1.0f);
    EXPECT_FLOAT_EQ(loud[3], 1.0f);  // past the end of the target
    // Frames at or below the floor keep unity gain.
    const std::vector<std::optional<std::vector<float>>> quiet = {std::vector<float>{1.0f, 1e-10f}};
    EXPECT_EQ(target_gain_curve(std::vector<float>{2.0f, 2.0f}, quiet), (std::vector<float>{2.0f, 1.0f}));
    EXPECT_TRUE(target_gain_curve(std::vector<float>{1.0f}, std::vector<std::optional<std::vector<float>>>{}).empty());
}

}  // namespace
}  // namespace daw::analysis
