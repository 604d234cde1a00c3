/*
 * Checks the EQ fit from both ends: the response of single and summed bands, then the bands that
 * match_eq derives from a target curve. The fitting tests hand it parallel lists of frequencies,
 * target gains and weights, plus a gain limit. One target is built with eq_band_response_db
 * itself, so a change to the response formula moves both the target and the fit.
 */
#include "analysis/eq_match.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace daw::analysis {
namespace {

using model::BandShape;
using model::EqBand;

constexpr std::uint32_t kRate = 48000;

// Runs from 30 Hz to 30 * 600 = 18000 Hz in equal ratios. A count of 1 would divide 0 by 0 and
// yield NaN.
std::vector<double> log_frequencies(std::size_t count) {
    std::vector<double> f;
    for (std::size_t i = 0; i < count; ++i) f.push_back(30.0 * std::pow(600.0, static_cast<double>(i) / static_cast<double>(count - 1)));
    return f;
}

TEST(EqResponse, BandShapes) {
    for (double f : {50.0, 440.0, 1000.0, 12000.0}) {
        EXPECT_NEAR(eq_band_response_db({1000.0, 0.0, 1.2, BandShape::Peak}, f, kRate), 0.0, 1e-12);
    }
    EXPECT_NEAR(eq_band_response_db({1000.0, 6.0, 1.2, BandShape::Peak}, 1000.0, kRate), 6.0, 1e-9);
    EXPECT_NEAR(eq_band_response_db({1000.0, -9.0, 0.5, BandShape::Peak}, 1000.0, kRate), -9.0, 1e-9);
    // A shelf only approaches its full gain far from its corner, hence the wider tolerances than
    // for a peak at its centre.
    EXPECT_NEAR(eq_band_response_db({200.0, 4.0, 0.7, BandShape::LowShelf}, 20.0, kRate), 4.0, 0.05);
    EXPECT_NEAR(eq_band_response_db({200.0, 4.0, 0.7, BandShape::LowShelf}, 10000.0, kRate), 0.0, 0.05);
    EXPECT_NEAR(eq_band_response_db({5000.0, -5.0, 0.7, BandShape::HighShelf}, 20000.0, kRate), -5.0, 0.2);
    EXPECT_NEAR(eq_band_response_db({5000.0, -5.0, 0.7, BandShape::HighShelf}, 100.0, kRate), 0.0, 0.05);
    // Bands in series add in dB: 3 + 2 = 5 at their shared centre.
    const std::vector<EqBand> two = {{1000.0, 3.0, 1.0, BandShape::Peak}, {1000.0, 2.0, 1.0, BandShape::Peak}};
    EXPECT_NEAR(eq_response_db(two, 1000.0, kRate), 5.0, 1e-9);
    EXPECT_EQ(eq_response_db({}, 1000.0, kRate), 0.0);
}

TEST(MatchEq, FlatTargetsAndEmptyInputGiveNoBands) {
    const auto f = log_frequencies(40);
    const std::vector<double> zeros(f.size(), 0.0), ones(f.size(), 1.0);
    EXPECT_TRUE(match_eq(f, zeros, ones, 12.0, kRate).empty());
    EXPECT_TRUE(match_eq({}, {}, {}, 12.0, kRate).empty());
    EXPECT_TRUE(match_eq(f, {}, ones, 12.0, kRate).empty());
}

TEST(MatchEq, RecoversAPeak) {
    const auto f = log_frequencies(60);
    std::vector<double> target;
    const EqBand lift{1400.0, 6.0, 1.2, BandShape::Peak};
    for (double x : f) target.push_back(eq_band_response_db(lift, x, kRate));
    const std::vector<double> ones(f.size(), 1.0);
    const auto bands = match_eq(f, target, ones, 12.0, kRate);
    // Stays 0 unless a band sits at exactly 1400 Hz, so the final check covers the centre as well
    // as the gain.
    double at_1400 = 0.0;
    for (const auto& b : bands) {
        if (b.frequency_hz == 1400.0) at_1400 = b.gain_db;
        // Gains come in steps of 0.1 dB, and bands under 0.3 dB must not appear.
        EXPECT_EQ(b.gain_db, std::round(b.gain_db * 10.0) / 10.0);
        EXPECT_GE(std::abs(b.gain_db), 0.3);
    }
    EXPECT_NEAR(at_1400, 6.0, 0.6);
}

TEST(MatchEq, GainLimitAndZeroWeights) {
    const std::vector<double> f = {700.0}, target = {20.0}, weight = {1.0};
    const auto bands = match_eq(f, target, weight, 12.0, kRate);
    ASSERT_FALSE(bands.empty());
    for (const auto& b : bands) EXPECT_LE(std::abs(b.gain_db), 12.0);
    const auto at_700 = std::find_if(bands.begin(), bands.end(), [](const EqBand& b) { return b.frequency_hz == 700.0; });
    ASSERT_NE(at_700, bands.end());
    // The target of 20 dB is beyond the limit, so the band at 700 Hz must end exactly on 12.
    EXPECT_EQ(at_700->gain_db, 12.0);

    EXPECT_TRUE(match_eq(f, target, weight, 0.0, kRate).empty());
    EXPECT_TRUE(match_eq(f, target, weight, std::numeric_limits<double>::quiet_NaN(), kRate).empty());
    // A zero weight still pulls with sqrt(0.02).
    EXPECT_FALSE(match_eq(f, target, std::vector<double>{0.0}, 12.0, kRate).empty());
    // Bad numbers end the fit without a result, not in a loop.
    const std::vector<double> nan = {std::numeric_limits<double>::quiet_NaN()};
    EXPECT_TRUE(match_eq(f, nan, weight, 12.0, kRate).empty());
}

}  // namespace
}  // namespace daw::analysis
