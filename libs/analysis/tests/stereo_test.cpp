/*
 * Checks the delay and polarity between two channels, the stereo levels computed from band powers,
 * and the choice of bands for a frequency range. Noise is shifted by a known number of samples, so
 * the delay, correlation and mono gain can be predicted. The band tests use constant powers small
 * enough to add up by hand. Absent results are checked next to the smallest input that is
 * accepted.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "analysis/stereo.hpp"

namespace daw::analysis {
namespace {

std::vector<float> noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    // Independent samples correlate with themselves at a single offset, so a shifted copy has one
    // clear peak and no rivals at other delays.
    std::normal_distribution<float> dist(0.0f, 0.2f);
    std::vector<float> x(n);
    for (float& v : x) v = dist(rng);
    return x;
}

// B[i] = A[i - shift] (zeros where A has no sample).
std::vector<float> moved(const std::vector<float>& a, std::int64_t shift) {
    std::vector<float> b(a.size(), 0.0f);
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(a.size()); ++i) {
        // Signed arithmetic is needed, as a positive shift makes the first indices negative. The
        // length stays the same, so samples moved past either end are lost.
        const std::int64_t k = i - shift;
        if (k >= 0 && k < static_cast<std::int64_t>(a.size())) b[i] = a[k];
    }
    return b;
}

TEST(StereoAnalysis, FindsDelayAndDirection) {
    const std::vector<float> a = noise(150000, 1);
    // 48 samples at 48 kHz are 1 ms. A positive delay means that the second channel is late.
    for (const auto& [shift, ms] : std::vector<std::pair<std::int64_t, double>>{{48, 1.0}, {-48, -1.0}, {0, 0.0}}) {
        const std::optional<StereoAnalysis> s = stereo_analysis(a, moved(a, shift), 48000);
        ASSERT_TRUE(s.has_value());
        EXPECT_DOUBLE_EQ(s->delay_ms, ms);
        EXPECT_GT(s->peak_correlation, 0.99);
        // Two equal channels add to four times the power of one, against two for their separate
        // powers: 10 log10(2) = 3.0103 dB.
        EXPECT_NEAR(s->aligned_mono_gain_db, 3.0103, 0.05);
        if (shift != 0) {
            // Noise shifted by even 48 samples hardly matches itself at lag 0, so the plain mono
            // sum misses the gain that alignment brings. For shift 0 both sums are the same, hence
            // the condition.
            EXPECT_LT(s->zero_lag_correlation, 0.5);
            EXPECT_LT(s->mono_gain_db, s->aligned_mono_gain_db);
        }
    }
}

TEST(StereoAnalysis, OppositePolarity) {
    const std::vector<float> a = noise(150000, 2);
    std::vector<float> b = a;
    for (float& v : b) v = -v;
    const std::optional<StereoAnalysis> s = stereo_analysis(a, b, 48000);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->delay_ms, 0.0);
    // The peak is chosen by magnitude and keeps its sign, so inverted channels give about -1 at
    // delay 0 instead of a weak positive match elsewhere.
    EXPECT_LT(s->peak_correlation, -0.99);
    EXPECT_NEAR(s->zero_lag_correlation, s->peak_correlation, 1e-12);
    EXPECT_LT(s->mono_gain_db, -200.0);  // the sum cancels to the 1e-30 floor
    // The aligned sum also corrects the polarity, so the full 3 dB comes back although the plain
    // sum cancels.
    EXPECT_NEAR(s->aligned_mono_gain_db, 3.0103, 1e-3);
}

TEST(StereoAnalysis, OffsetsReachFifteenMilliseconds) {
    // 720 samples at 48 kHz, 661 at 44.1 kHz (661.5 truncated).
    const std::vector<float> a = noise(150000, 3);
    EXPECT_DOUBLE_EQ(stereo_analysis(a, moved(a, 720), 48000)->delay_ms, 15.0);
    // One sample further is outside the search, so the true delay cannot be returned and some
    // other offset is reported.
    EXPECT_NE(stereo_analysis(a, moved(a, 721), 48000)->delay_ms, 721.0 / 48.0);
    EXPECT_DOUBLE_EQ(stereo_analysis(a, moved(a, -661), 44100)->delay_ms, -661.0 * 1000.0 / 44100.0);
    EXPECT_NE(stereo_analysis(a, moved(a, -662), 44100)->delay_ms, -662.0 * 1000.0 / 44100.0);
}

TEST(StereoAnalysis, AbsentWhenShortOrSilent) {
    const std::vector<float> a = noise(150000, 4);
    // One sample short of the 131072 that the analysis needs. The line after next has exactly that
    // many and passes, although the other channel is longer.
    const std::vector<float> short_a(a.begin(), a.begin() + 131071);
    EXPECT_FALSE(stereo_analysis(short_a, a, 48000).has_value());
    EXPECT_TRUE(stereo_analysis(std::vector<float>(a.begin(), a.begin() + 131072), a, 48000).has_value());
    // A silent channel has no power to normalise a correlation with.
    EXPECT_FALSE(stereo_analysis(a, std::vector<float>(a.size(), 0.0f), 48000).has_value());
    EXPECT_FALSE(stereo_analysis(a, a, 0).has_value());
}

TEST(StereoBandLevels, BalanceCorrelationAndMidSide) {
    // Two frames of 29 bands; cross power equal to the channel power means identical channels.
    BandFramesWithCross same;
    same.frames.left.assign(2, std::vector<float>(29, 1.0f));
    same.frames.right = same.frames.left;
    // The sums over two frames and three bands are 6 for left, right and cross. Mid power is (6 +
    // 6 + 2 * 6) / 4 = 6, equal to the mean channel power, so the mid gain is 0 dB. Side power is
    // (6 + 6 - 2 * 6) / 4 = 0.
    same.cross = same.frames.left;
    const std::vector<std::uint64_t> bands = {3, 4, 5};
    const std::vector<std::uint64_t> both = {0, 1};
    const std::optional<StereoBandLevels> s = stereo_band_levels(same, both, bands);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->balance, 0.0);
    EXPECT_EQ(s->correlation, 1.0);
    EXPECT_NEAR(s->mid_gain_db, 0.0, 1e-12);
    EXPECT_LT(s->side_to_mid_db, -250.0);  // side power 0, limited at 1e-30
    // Summed over the three bands and averaged over the channels and the two frames.
    EXPECT_DOUBLE_EQ(s->mean_power, 3.0);

    // All right, uncorrelated; a frame past the end is skipped but still counts in the mean.
    BandFramesWithCross right_only = same;
    for (auto& f : right_only.frames.left) std::fill(f.begin(), f.end(), 0.0f);
    for (auto& f : right_only.cross) std::fill(f.begin(), f.end(), 0.0f);
    // The cross list is now one frame shorter than the others. The power of frame 1 must still
    // count, as the mean below shows.
    right_only.cross.pop_back();
    const std::vector<std::uint64_t> with_missing = {0, 1, 7};
    const std::optional<StereoBandLevels> r = stereo_band_levels(right_only, with_missing, bands);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->balance, 1.0);
    // The left power is 0, so the correlation is set to 0 instead of dividing by zero.
    EXPECT_EQ(r->correlation, 0.0);
    EXPECT_NEAR(r->side_to_mid_db, 0.0, 1e-12);
    // Right power 6 gives mid and side 6 / 4 = 1.5 each, and the mean channel power is 3: half, or
    // about -3 dB.
    EXPECT_NEAR(r->mid_gain_db, 10.0 * std::log10(0.5), 1e-12);
    // Channel mean 3 over three requested frames gives 1.0, frame 7 counting as empty.
    EXPECT_DOUBLE_EQ(r->mean_power, 0.5 * 6.0 / 3.0);

    BandFramesWithCross silent = right_only;
    for (auto& f : silent.frames.right) std::fill(f.begin(), f.end(), 0.0f);
    EXPECT_FALSE(stereo_band_levels(silent, both, bands).has_value());
    EXPECT_FALSE(stereo_band_levels(same, std::vector<std::uint64_t>{}, bands).has_value());
    // A band index past the frames' 29 bands is passed over, not read.
    const std::vector<std::uint64_t> beyond = {3, 4, 5, 29, 1000};
    // The whole result must equal the earlier one, so the extra indices may not change the mean
    // either.
    EXPECT_EQ(stereo_band_levels(same, both, beyond), s);
}

TEST(ThirdOctaveBandIndex, PicksCentresInTheRange) {
    // Includes both ends, unlike the frequency range under test.
    auto range = [](std::uint64_t from, std::uint64_t to) {
        std::vector<std::uint64_t> v;
        for (std::uint64_t k = from; k <= to; ++k) v.push_back(k);
        return v;
    };
    // The lower frequency is included and the upper one is not. Band 16 is centred on 1000 Hz with
    // three bands per octave, so band 10 sits at exactly 250 Hz and is left out here, while band
    // 22 at 4000 Hz is taken on the next line.
    EXPECT_EQ(third_octave_band_index(20, 250), range(0, 9));
    EXPECT_EQ(third_octave_band_index(4000, 20000), range(22, 28));
    EXPECT_EQ(third_octave_band_index(20, 150), range(0, 7));
    EXPECT_EQ(third_octave_band_index(1000, 1000.5), range(16, 16));
    // Band 28 is centred on 16000 Hz and is the last one, so this range has no centre in it.
    EXPECT_TRUE(third_octave_band_index(17000, 20000).empty());
}

}  // namespace
}  // namespace daw::analysis
