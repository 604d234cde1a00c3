#include "dsp/k_weighting.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

namespace daw::dsp {
namespace {

double stage_gain(const KWeightingStage& s, double hz, double rate) {
    const std::complex<double> z = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
    const auto num = s.b0 + s.b1 * z + s.b2 * z * z;
    const auto den = 1.0 + s.a1 * z + s.a2 * z * z;
    return std::abs(num / den);
}

double response_db(const KWeightingCoefficients& c, double hz, double rate) {
    return 20.0 * std::log10(stage_gain(c.shelf, hz, rate) * stage_gain(c.high_pass, hz, rate));
}

TEST(KWeighting, MatchesThePublishedCoefficientsAt48k) {
    const KWeightingCoefficients c = k_weighting_coefficients(48000);
    EXPECT_NEAR(c.shelf.b0, 1.53512485958697, 1e-12);
    EXPECT_NEAR(c.shelf.b1, -2.69169618940638, 1e-12);
    EXPECT_NEAR(c.shelf.b2, 1.19839281085285, 1e-12);
    EXPECT_NEAR(c.shelf.a1, -1.69065929318241, 1e-12);
    EXPECT_NEAR(c.shelf.a2, 0.73248077421585, 1e-12);
    EXPECT_EQ(c.high_pass.b0, 1.0);
    EXPECT_EQ(c.high_pass.b1, -2.0);
    EXPECT_EQ(c.high_pass.b2, 1.0);
    EXPECT_NEAR(c.high_pass.a1, -1.99004745483398, 1e-12);
    EXPECT_NEAR(c.high_pass.a2, 0.99007225036621, 1e-12);
}

TEST(KWeighting, OtherRatesKeepTheSameResponse) {
    const KWeightingCoefficients ref = k_weighting_coefficients(48000);
    for (const std::uint32_t rate : {22050u, 32000u, 44100u, 96000u, 192000u, 384000u}) {
        const KWeightingCoefficients c = k_weighting_coefficients(rate);
        // The bilinear transform bends the response only near Nyquist.
        for (const double hz : {10.0, 20.0, 38.0, 100.0, 500.0, 1000.0, 1500.0}) {
            EXPECT_NEAR(response_db(c, hz, rate), response_db(ref, hz, 48000.0), 0.06)
                << rate << " Hz at " << hz;
        }
    }
    // The high shelf: about +4 dB well above its corner, and the known +0.69 dB at 1 kHz.
    EXPECT_NEAR(response_db(ref, 10000.0, 48000.0), 4.0, 0.1);
    EXPECT_NEAR(response_db(ref, 997.0, 48000.0), 0.691, 0.01);
}

TEST(KWeighting, StepWeighsAToneLikeTheMeterExpects) {
    // A full-scale 997 Hz tone in both channels reads -3.01 + 0.691 dB per channel of mean square.
    KWeightingState state = k_weighting_filter(48000);
    double sum = 0.0, sum_right = 0.0;
    const int skip = 48000, count = 48000;
    for (int n = 0; n < skip + count; ++n) {
        const float x = static_cast<float>(std::sin(2.0 * std::numbers::pi * 997.0 * n / 48000.0));
        const auto [both, right] = k_weighting_step(state, x, x);
        if (n >= skip) {
            sum += both;
            sum_right += right;
        }
    }
    EXPECT_NEAR(10.0 * std::log10(sum_right / count), -3.0103 + 0.691, 0.01);
    EXPECT_NEAR(sum / sum_right, 2.0, 1e-9);
}

TEST(KWeighting, BlockOfEnergiesEqualsTheSteps) {
    // Different channels, a loud burst, then silence long enough for the states to decay to where
    // they are flushed to zero, and a second burst out of that silence, handed over in uneven blocks.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> uni(-1.0f, 1.0f);
    std::vector<float> left(300000, 0.0f), right(300000, 0.0f);
    for (std::size_t i = 0; i < 20000; ++i) {
        left[i] = uni(rng);
        right[i] = 0.5f * uni(rng);
        left[i + 260000] = 0.25f * uni(rng);
        right[i + 260000] = uni(rng);
    }
    // The means of runs of 4410 frames are those of the steps added in order.
    KWeightingState steps = k_weighting_filter(44100), blocks = k_weighting_filter(44100),
                    meaned = k_weighting_filter(44100);
    KWeightingMeans runs{.frames = 4410};
    std::vector<double> out(left.size()), means;
    for (std::size_t at = 0, size = 1; at < left.size(); at += size, size = size * 3 + 1) {
        const std::size_t count = std::min(size, left.size() - at);
        k_weighting_energies(blocks, std::span(left).subspan(at, count), std::span(right).subspan(at, count),
                             std::span(out).subspan(at, count));
        k_weighting_means(meaned, runs, std::span(left).subspan(at, count), std::span(right).subspan(at, count), means);
    }
    std::vector<double> expected_means;
    double sum = 0.0;
    for (std::size_t i = 0; i < left.size(); ++i) {
        const double step = k_weighting_step(steps, left[i], right[i]).first;
        ASSERT_EQ(out[i], step) << "frame " << i;
        sum += step;
        if ((i + 1) % 4410 == 0) {
            expected_means.push_back(sum / 4410.0);
            sum = 0.0;
        }
    }
    EXPECT_EQ(means, expected_means);
}

TEST(KWeighting, UnsupportedRatesStillGiveAStableFilter) {
    for (const std::uint32_t rate : {0u, 1u, 3000u}) {
        KWeightingState state = k_weighting_filter(rate);
        double last = 0.0;
        for (int n = 0; n < 100000; ++n) last = k_weighting_step(state, n == 0 ? 1.0f : 0.0f, 0.0f).first;
        EXPECT_TRUE(std::isfinite(last));
        EXPECT_LT(last, 1e-20);
    }
}

}  // namespace
}  // namespace daw::dsp
