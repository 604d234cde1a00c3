/*
 * Checks match_reference_analysis against band powers whose right answer can be worked out
 * beforehand. Each group and the reference is a list of frames holding one power per band, and a
 * parallel list gives each frame's part or none. Seeded random frames test the gains, fits, part
 * factors and levels, with bands or parts then scaled or zeroed. Sine tones passed through
 * spectrum_frames test which group holds a share of a band, since their leakage and rounding leave
 * faint power where nothing is played.
 */
#include "analysis/reference_match.hpp"

#include <gtest/gtest.h>

#include "analysis/spectrum_analyser.hpp"
#include "analysis/third_octave.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <limits>
#include <random>
#include <vector>

namespace daw::analysis {
namespace {

// The number of bands in each random frame, and so the number of gains, shares and fits expected
// per group.
constexpr std::size_t kBandCount = 29;

std::vector<BandFrame> random_frames(std::size_t count, unsigned seed, float scale = 1.0f) {
    // A fixed seed repeats the same frames on every run, and a different seed per group keeps the
    // groups from being copies of each other.
    std::mt19937 rng(seed);
    // The lower bound keeps every band above zero, so a band is silent only where a test zeroes
    // it.
    std::uniform_real_distribution<float> power(0.1f, 1.0f);
    std::vector<BandFrame> frames(count, BandFrame(kBandCount));
    for (auto& f : frames) {
        for (float& v : f) v = scale * power(rng);
    }
    return frames;
}

TEST(ReferenceMatch, OneGroupEqualToTheReference) {
    const auto group = random_frames(40, 1);
    const std::vector<std::vector<BandFrame>> groups = {group};
    const std::vector<std::optional<std::uint64_t>> parts(40, 0);
    const ReferenceMatch m = match_reference_analysis(groups, group, parts, 1);
    ASSERT_EQ(m.band_gains.size(), 1u);
    ASSERT_EQ(m.band_gains[0].size(), kBandCount);
    for (std::size_t b = 0; b < kBandCount; ++b) {
        EXPECT_NEAR(m.band_gains[0][b], 1.0, 1e-9);
        EXPECT_NEAR(m.band_fit[b], 1.0, 1e-9);
        // A lone group owns the whole of each band it sounds in, so its share is 1 whatever the
        // gain.
        EXPECT_DOUBLE_EQ(m.band_shares[0][b], 1.0);
    }
    EXPECT_NEAR(m.part_factors[0], 1.0, 1e-12);
    ASSERT_TRUE(m.part_level_db[0][0].has_value());
    EXPECT_NEAR(*m.part_level_db[0][0], 0.0, 1e-3);
}

TEST(ReferenceMatch, OneBandLouderAndTwoParts) {
    const auto group = random_frames(40, 2);
    auto louder = group;
    // These are powers, so 10^0.6, about 3.98, is a rise of 6 dB. The gain expected below is that
    // same power ratio, not its square root, and the neighbouring band must not move with it.
    for (auto& f : louder) f[10] *= static_cast<float>(std::pow(10.0, 0.6));
    const std::vector<std::vector<BandFrame>> groups = {group};
    const std::vector<std::optional<std::uint64_t>> one_part(40, 0);
    const ReferenceMatch m = match_reference_analysis(groups, louder, one_part, 1);
    EXPECT_NEAR(m.band_gains[0][10], std::pow(10.0, 0.6), 1e-4);
    EXPECT_NEAR(m.band_gains[0][11], 1.0, 1e-6);

    // Twice the power in the first part, the same in the second.
    auto doubled = group;
    std::vector<std::optional<std::uint64_t>> two_parts(40);
    for (std::size_t f = 0; f < 40; ++f) {
        two_parts[f] = f < 20 ? 0 : 1;
        if (f < 20) {
            for (float& v : doubled[f]) v *= 2.0f;
        }
    }
    const ReferenceMatch t = match_reference_analysis(groups, doubled, two_parts, 2);
    // Gain and part factor multiply to the power ratio of a part: sqrt(2) * sqrt(2) = 2 in the
    // first and sqrt(2) / sqrt(2) = 1 in the second. The factors hold only the difference between
    // parts, and the change common to both goes to the gains.
    EXPECT_NEAR(t.part_factors[0], std::sqrt(2.0), 1e-6);
    EXPECT_NEAR(t.part_factors[1], 1.0 / std::sqrt(2.0), 1e-6);
    for (double g : t.band_gains[0]) EXPECT_NEAR(g, std::sqrt(2.0), 1e-6);
}

TEST(ReferenceMatch, SilentBandsPartsAndGroups) {
    auto a = random_frames(40, 3);
    auto b = random_frames(40, 4);
    auto reference = random_frames(40, 5);
    for (auto& f : a) f[3] = 0.0f;  // group a has nothing in band 3
    for (auto& f : reference) f[7] = 0.0f;  // the reference is silent in band 7
    for (std::size_t f = 20; f < 40; ++f) {
        for (float& v : b[f]) v = 0.0f;  // group b is silent in the second part
    }
    std::vector<std::optional<std::uint64_t>> parts(40);
    for (std::size_t f = 0; f < 40; ++f) parts[f] = f < 20 ? 0 : 1;
    parts[5] = std::nullopt;  // a frame in no part
    parts[6] = 9;  // a part that does not exist counts as none
    const std::vector<std::vector<BandFrame>> groups = {a, b};
    const ReferenceMatch m = match_reference_analysis(groups, reference, parts, 2);
    // A gain falls to 0 both where the group has no power to scale and where the reference has
    // none to reach.
    EXPECT_EQ(m.band_gains[0][3], 0.0);
    EXPECT_EQ(m.band_gains[0][7], 0.0);
    EXPECT_EQ(m.band_gains[1][7], 0.0);
    EXPECT_EQ(m.band_shares[0][3], 0.0);
    // With group a empty in band 3, the share passes whole to group b.
    EXPECT_DOUBLE_EQ(m.band_shares[1][3], 1.0);
    EXPECT_EQ(m.band_fit[7], 0.0);
    // The first index is the group and the second the part. A group silent throughout a part has
    // no level there, which is kept apart from a level change of 0 dB.
    EXPECT_FALSE(m.part_level_db[1][1].has_value());
    for (const auto& group : m.part_level_db) {
        for (const auto& v : group) {
            if (v) {
                // Level changes stay within 12 dB either way, even with random frames that do not
                // match.
                EXPECT_LE(std::abs(*v), 12.0);
            }
        }
    }
    // The logarithms of the factors sum to 0, so their product is 1 and they cannot shift the
    // overall level.
    double log_sum = 0.0;
    for (double f : m.part_factors) log_sum += std::log(f);
    EXPECT_NEAR(log_sum, 0.0, 1e-9);
}

// Four seconds at 48 kHz of sines (Hz, amplitude), as float samples or rounded to 16 bits with no
// dither, in third-octave frames.
std::vector<BandFrame> sine_frames(std::vector<std::pair<double, double>> sines, bool sixteen_bit) {
    std::vector<float> x(4 * 48000);
    for (std::size_t i = 0; i < x.size(); ++i) {
        double v = 0.0;
        for (const auto& [hz, amp] : sines) v += amp * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / 48000.0);
        // Rounding goes to whole steps of a 16-bit sample. Without dither the error follows the
        // tone, so it adds faint lines of its own at other frequencies.
        x[i] = static_cast<float>(sixteen_bit ? std::round(v * 32767.0) / 32768.0 : v);
    }
    return spectrum_frames(x, 48000);
}

// Where a group holds only the leakage or rounding of what it plays, far under its loudest band,
// it has no share of that band, however alone it is there; a quiet line it plays still is its own.
TEST(ReferenceMatch, AGroupHoldsNoShareOfABandItIsNotHeardIn) {
    struct Case {
        const char* name;
        std::vector<BandFrame> first, second;
        double first_share;  // of the 8 kHz band; the second group plays nothing there
    };
    // The last two rows sit on either side of the cutoff: 1.6e-4 / 0.5 is about -70 dB and earns
    // nothing, while 5e-3 / 0.5 is -40 dB and earns the whole band.
    const std::vector<Case> cases = {
        {"float sines at 60 and 120 Hz", sine_frames({{60.0, 0.5}}, false), sine_frames({{120.0, 0.5}}, false), 0.0},
        {"a 16-bit bass beside a float sine", sine_frames({{60.0, 0.3}, {180.0, 0.15}, {300.0, 0.1}}, true),
         sine_frames({{120.0, 0.5}}, false), 0.0},
        {"a line 70 dB under a bass", sine_frames({{60.0, 0.5}, {8000.0, 1.6e-4}}, false),
         sine_frames({{120.0, 0.5}}, false), 0.0},
        {"a line 40 dB under a bass", sine_frames({{60.0, 0.5}, {8000.0, 5e-3}}, false),
         sine_frames({{120.0, 0.5}}, false), 1.0},
    };
    const auto centres = third_octave_centres();
    const auto band = static_cast<std::size_t>(std::find(centres.begin(), centres.end(), 8000.0) - centres.begin());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BandFrame> reference = c.first;
        // Both signals have the same length, so their frames line up by index. Their band powers
        // are added to make a reference in which both groups play.
        for (std::size_t f = 0; f < reference.size(); ++f)
            for (std::size_t b = 0; b < reference[f].size(); ++b) reference[f][b] += c.second[f][b];
        const std::vector<std::vector<BandFrame>> groups = {c.first, c.second};
        const std::vector<std::optional<std::uint64_t>> parts(reference.size(), 0);
        const ReferenceMatch m = match_reference_analysis(groups, reference, parts, 1);
        // If 8000.0 were not among the centres, find would return the end and `band` would be
        // their count. This stops the test before such an index is used.
        ASSERT_LT(band, m.band_shares[0].size());
        EXPECT_DOUBLE_EQ(m.band_shares[0][band], c.first_share);
        EXPECT_EQ(m.band_shares[1][band], 0.0);
        // Without this, a match that gave out no shares at all would pass the rows that expect 0.
        EXPECT_GT(m.band_shares[0][4], 0.0) << "the band of the first group's own note";
    }
}

TEST(ReferenceMatch, NothingToFit) {
    const std::vector<std::vector<BandFrame>> none;
    const auto reference = random_frames(10, 6);
    const std::vector<std::optional<std::uint64_t>> parts(10, 0);
    const ReferenceMatch empty = match_reference_analysis(none, reference, parts, 3);
    EXPECT_TRUE(empty.band_gains.empty());
    EXPECT_TRUE(empty.part_level_db.empty());
    // The factors are sized by the part count, not by the groups, so a caller can still index
    // every part.
    EXPECT_EQ(empty.part_factors, std::vector<double>(3, 1.0));

    // No frame in any part: gains stay at 1, shares and fits at 0, no level changes.
    const std::vector<std::vector<BandFrame>> groups = {reference};
    const std::vector<std::optional<std::uint64_t>> nowhere(10);
    const ReferenceMatch idle = match_reference_analysis(groups, reference, nowhere, 1);
    // A gain of 1 means nothing was measured; a band found silent in counted frames gets 0
    // instead, as in SilentBandsPartsAndGroups.
    EXPECT_EQ(idle.band_gains[0], std::vector<double>(kBandCount, 1.0));
    EXPECT_EQ(idle.band_shares[0], std::vector<double>(kBandCount, 0.0));
    EXPECT_FALSE(idle.part_level_db[0][0].has_value());

    // Short frames and non-numbers do no harm.
    auto ragged = reference;
    ragged[2].resize(5);
    ragged[3][4] = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::vector<BandFrame>> ragged_groups = {ragged};
    const ReferenceMatch r = match_reference_analysis(ragged_groups, reference, parts, 1);
    // One frame has 5 bands and the next a NaN in band 4, yet the band count must not follow the
    // short frame.
    EXPECT_EQ(r.band_gains[0].size(), kBandCount);
}

TEST(ReferenceMatch, AgreementShare) {
    // An empty count gives 0 rather than the NaN of 0 / 0; otherwise the second number is divided
    // by the first, 12 / 20 = 0.6.
    EXPECT_EQ(agreement_share(0, 0), 0.0);
    EXPECT_DOUBLE_EQ(agreement_share(20, 12), 0.6);
}

}  // namespace
}  // namespace daw::analysis
