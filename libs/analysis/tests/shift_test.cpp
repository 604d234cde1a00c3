/*
 * Checks the search for the lag at which one recording sits inside another, and the onset
 * envelope. Synthetic bursts are laid at a known index of a longer buffer, so the expected lag is
 * simply the number of samples in front of them. The cases then vary noise, length, requested
 * count and lag window around that known answer. The last test works out a tiny envelope by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "analysis/shift_search.hpp"

namespace daw::analysis {
namespace {

constexpr std::uint32_t kRate = 48000;

// Thirty 100 ms bursts of decaying noise at different levels: 3 s at 48 kHz.
std::vector<float> bursts(unsigned seed) {
    // The level is drawn before the 4800 samples of its burst, so the order of draws is part of
    // the signal. Levels lie between 0.05 and 0.95, which makes the bursts distinguishable from
    // one another and a wrong alignment a poor match.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> uni(-1.0f, 1.0f);
    std::vector<float> x;
    for (int k = 0; k < 30; ++k) {
        const float level = 0.05f + 0.9f * (uni(rng) + 1.0f) / 2.0f;
        for (int i = 0; i < 4800; ++i) x.push_back(level * std::exp(-i / 600.0f) * uni(rng));
    }
    return x;
}

// The lag to be found equals `before`: sample 0 of `a` ends up at index `before` of the result.
std::vector<float> place(const std::vector<float>& a, std::size_t before, std::size_t after) {
    std::vector<float> b(before, 0.0f);
    b.insert(b.end(), a.begin(), a.end());
    b.resize(b.size() + after, 0.0f);
    return b;
}

TEST(ShiftSearch, FindsARecordingInsideALongerOne) {
    const std::vector<float> a = bursts(1);
    const std::vector<float> b = place(a, 2 * kRate, kRate);
    const std::vector<ShiftCandidate> found = find_shift_candidates(a, b, kRate, std::nullopt, 2);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].lag, 96000);
    EXPECT_GT(found[0].confidence, 0.95);
    EXPECT_LE(found[0].confidence, 1.0);

    // Off the 10 ms grid and against a noisy background, still to the sample.
    std::mt19937 rng(5);
    std::normal_distribution<float> hiss(0.0f, 0.003f);
    // 1237 is two 10 ms steps of 480 samples plus 277, so a result rounded to the step would miss
    // it.
    std::vector<float> noisy = place(a, 2 * kRate + 1237, kRate);
    for (float& v : noisy) v += hiss(rng);
    const std::vector<ShiftCandidate> off_grid = find_shift_candidates(a, noisy, kRate, std::nullopt, 1);
    ASSERT_EQ(off_grid.size(), 1u);
    EXPECT_EQ(off_grid[0].lag, 96000 + 1237);
}

TEST(ShiftSearch, TooShortSilentOrNothingAsked) {
    const std::vector<float> b = place(bursts(2), kRate, kRate);
    // Starts after the second of leading silence, so the excerpt is refused for its length and not
    // for being silent. 1920 samples are four 10 ms blocks, which have three rises between them.
    const std::vector<float> short_a(b.begin() + kRate, b.begin() + kRate + 1920);  // 3 envelope entries
    EXPECT_TRUE(find_shift_candidates(short_a, b, kRate, std::nullopt, 2).empty());
    EXPECT_TRUE(find_shift_candidates(bursts(2), b, kRate, std::nullopt, 0).empty());
    EXPECT_TRUE(find_shift_candidates(std::vector<float>(kRate, 0.0f), b, kRate, std::nullopt, 2).empty());
    EXPECT_TRUE(find_shift_candidates({}, {}, 0, std::nullopt, 2).empty());
}

TEST(ShiftSearch, NearbyEqualPlacesAreSpacedBy250Milliseconds) {
    // A is 20 ms of silence and one 60 ms burst; B holds A twice, 100 ms or 300 ms apart.
    const std::vector<float> all = bursts(3);
    std::vector<float> a(960, 0.0f);
    a.insert(a.end(), all.begin(), all.begin() + 2880);
    // A is 3840 samples long, so even copies 4800 apart do not overlap. The limit of 250 ms is
    // 12000 samples: 4800 falls under it and 14400 over it.
    for (const auto& [apart, both] : std::vector<std::pair<std::size_t, bool>>{{4800, false}, {14400, true}}) {
        std::vector<float> b(3 * kRate, 0.0f);
        for (std::size_t i = 0; i < a.size(); ++i) {
            b[kRate + i] = a[i];
            b[kRate + apart + i] = a[i];
        }
        const std::vector<ShiftCandidate> found = find_shift_candidates(a, b, kRate, std::nullopt, 2);
        // Two results are expected even when the copies are too close together. The second one
        // then has to be some other lag, not the neighbouring copy.
        ASSERT_EQ(found.size(), 2u);
        std::vector<std::int64_t> lags = {found[0].lag, found[1].lag};
        std::sort(lags.begin(), lags.end());
        const bool has_first = std::find(lags.begin(), lags.end(), kRate) != lags.end();
        const bool has_second =
            std::find(lags.begin(), lags.end(), static_cast<std::int64_t>(kRate + apart)) != lags.end();
        // The two copies match equally well, so either may be reported when just one can be; the
        // test does not fix which.
        EXPECT_TRUE(has_first || has_second) << apart;
        EXPECT_EQ(has_first && has_second, both) << apart;
    }
}

TEST(ShiftSearch, WindowRestrictsAndLimits) {
    const std::vector<float> a = bursts(4);
    const std::vector<float> b = place(a, 2 * kRate, kRate);
    const std::vector<ShiftCandidate> pinned =
        find_shift_candidates(a, b, kRate, std::pair<std::int64_t, std::int64_t>{48000, 48000}, 2);
    ASSERT_FALSE(pinned.empty());
    for (const ShiftCandidate& c : pinned) EXPECT_EQ(c.lag, 48000);
    const std::vector<ShiftCandidate> around =
        find_shift_candidates(a, b, kRate, std::pair<std::int64_t, std::int64_t>{90000, 100000}, 1);
    ASSERT_EQ(around.size(), 1u);
    EXPECT_EQ(around[0].lag, 96000);
    // A window far outside every overlap leaves nothing to test.
    EXPECT_TRUE(find_shift_candidates(a, b, kRate, std::pair<std::int64_t, std::int64_t>{INT64_MAX - 1, INT64_MAX}, 2)
                    .empty());
}

TEST(OnsetEnvelope, RisesOnlyAroundTheirMean) {
    std::vector<float> x(400, 0.0f);
    for (std::size_t i = 200; i < 300; ++i) x[i] = 1.0f;
    // Four blocks of 100 samples have mean powers 0, 0, 1 and 0. The log steps between them are 0,
    // +rise and -rise, and the fall counts as 0. Subtracting the mean, rise / 3, gives the three
    // expected values; 1e-10 keeps the log of a silent block finite.
    const std::vector<double> e = onset_envelope(x, 100);
    ASSERT_EQ(e.size(), 3u);
    const double rise = std::log(1.0 + 1e-10) - std::log(1e-10);
    EXPECT_NEAR(e[0], -rise / 3.0, 1e-9);
    EXPECT_NEAR(e[1], 2.0 * rise / 3.0, 1e-9);
    EXPECT_NEAR(e[2], -rise / 3.0, 1e-9);
    // Half a block gives no envelope entry.
    EXPECT_TRUE(onset_envelope(std::vector<float>(50, 1.0f), 100).empty());
}

}  // namespace
}  // namespace daw::analysis
