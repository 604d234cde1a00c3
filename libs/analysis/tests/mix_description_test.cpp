#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "analysis/mix_description.hpp"

namespace daw::analysis {
namespace {

constexpr std::uint32_t kRate = 48000;

void add_sine(std::vector<float>& out, double hz, double amplitude, double from, double to) {
    for (std::size_t i = static_cast<std::size_t>(from * kRate); i < static_cast<std::size_t>(to * kRate) && i < out.size(); ++i) {
        out[i] += static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / kRate));
    }
}

std::vector<std::string> parts_of(const MixDescription& d) {
    std::vector<std::string> out;
    for (const PartGuess& g : d.guesses) out.push_back(g.part);
    return out;
}

TEST(DescribeMix, SilenceIsSilent) {
    const std::vector<float> zeros(kRate * 3, 0.0f);
    const MixDescription d = describe_mix(zeros, zeros, kRate);
    EXPECT_TRUE(d.active.empty());
    EXPECT_EQ(d.active_sec, 0.0);
    EXPECT_EQ(d.level_db, -200.0);
    EXPECT_EQ(d.side_to_mid_db, 0.0);
    ASSERT_EQ(d.band_share.size(), 7u);
    EXPECT_EQ(d.band_share[0].first, "sub");
    for (const auto& [band, share] : d.band_share) EXPECT_EQ(share, 0.0);
    EXPECT_EQ(d.centroid_hz, 0.0);
    EXPECT_EQ(d.tonality, 0.0);
    EXPECT_EQ(d.band_hits.size(), 7u);
    EXPECT_EQ(d.hits.band, "all");
    EXPECT_EQ(d.guesses, (std::vector<PartGuess>{{"silent", 1.0}}));
    EXPECT_EQ(d.reasons, std::vector<std::string>{"nothing sounds"});
    EXPECT_FALSE(d.tonal);

    // Odd input ends in the same silent description rather than a fault.
    const std::vector<float> nan(kRate, std::nanf(""));
    EXPECT_EQ(describe_mix(nan, nan, kRate).guesses, d.guesses);
    EXPECT_EQ(describe_mix(zeros, zeros, 50).guesses, d.guesses);
    EXPECT_EQ(describe_mix({}, zeros, kRate).guesses, d.guesses);
}

TEST(DescribeMix, ActiveSegmentsJoinAcrossShortGaps) {
    struct Case {
        std::vector<std::pair<double, double>> bursts;
        std::vector<std::pair<double, double>> active;
    };
    for (const Case& c : {Case{{{1.0, 1.25}}, {}},
                          Case{{{0.5, 1.5}, {3.0, 4.0}}, {{0.5, 4.0}}},
                          Case{{{0.5, 1.5}, {4.0, 5.0}}, {{0.5, 1.5}, {4.0, 5.0}}}}) {
        std::vector<float> s(kRate * 6, 0.0f);
        for (auto [from, to] : c.bursts) add_sine(s, 1000.0, 0.5, from, to);
        const MixDescription d = describe_mix(s, s, kRate);
        ASSERT_EQ(d.active.size(), c.active.size());
        for (std::size_t i = 0; i < c.active.size(); ++i) {
            EXPECT_NEAR(d.active[i].first, c.active[i].first, 0.011);
            EXPECT_NEAR(d.active[i].second, c.active[i].second, 0.011);
        }
    }
}

TEST(DescribeMix, SteadySineIsAPad) {
    std::vector<float> s(kRate * 5, 0.0f);
    add_sine(s, 440.0, 0.5, 0.0, 5.0);
    const MixDescription d = describe_mix(s, s, kRate);
    ASSERT_EQ(d.active.size(), 1u);
    EXPECT_NEAR(d.level_db, 10.0 * std::log10(0.125), 0.01);
    // No side at all reads as deep as the floor of silence, 45 dB under the loudest second.
    EXPECT_NEAR(d.side_to_mid_db, -45.0, 1e-3);
    ASSERT_EQ(d.notes.size(), 1u);
    EXPECT_EQ(d.notes[0].first, "A");
    EXPECT_DOUBLE_EQ(d.notes[0].second, 1.0);
    EXPECT_GT(d.tonality, 0.99);
    ASSERT_TRUE(d.pitch_range_hz);
    EXPECT_EQ(*d.pitch_range_hz, (std::pair{439.453125, 439.453125}));
    EXPECT_EQ(d.steadiness, 1.0);
    EXPECT_NEAR(d.band_share[3].second, 1.0, 1e-3);  // mid: 400 to 1000 Hz
    EXPECT_NEAR(d.centroid_hz, 440.0, 2.0);
    // Its start is its one hit, and nothing falls after it.
    ASSERT_TRUE(d.decay_db);
    EXPECT_NEAR(*d.decay_db, 0.0, 0.1);

    EXPECT_EQ(parts_of(d), (std::vector<std::string>{"pad", "lead", "vocal"}));
    EXPECT_EQ(d.guesses[0].confidence, 1.0);
    EXPECT_EQ(d.guesses[1].confidence, 1.0);
    EXPECT_EQ(d.guesses[2].confidence, 0.13);
    EXPECT_EQ(d.reasons, (std::vector<std::string>{"held notes (steadiness 1.00, falls 0 dB after hits)", "tonality 1.00"}));
    EXPECT_TRUE(d.tonal);
    EXPECT_FALSE(d.rhythmic);
}

TEST(DescribeMix, AtMostFivePitchClasses) {
    std::vector<float> s(kRate * 4, 0.0f);
    // Seven notes of a C major scale, the first ones loudest.
    const double notes[] = {261.63, 293.66, 329.63, 349.23, 392.0, 440.0, 493.88};
    for (int i = 0; i < 7; ++i) add_sine(s, notes[i], 0.12 - 0.01 * i, 0.0, 4.0);
    const MixDescription d = describe_mix(s, s, kRate);
    ASSERT_EQ(d.notes.size(), 5u);
    EXPECT_EQ(d.notes[0].first, "C");
    for (std::size_t i = 1; i < d.notes.size(); ++i) EXPECT_GE(d.notes[i - 1].second, d.notes[i].second);
}

TEST(DescribeMix, ClickTrackHitsRepeat) {
    std::vector<float> s(kRate * 10, 0.0f);
    for (int beat = 0; beat < 20; ++beat) {
        const std::size_t at = static_cast<std::size_t>(beat * 0.5 * kRate);
        for (std::size_t i = 0; i < 2400; ++i) {
            s[at + i] = static_cast<float>(0.8 * std::exp(-static_cast<double>(i) / 300.0) * ((i * 7919) % 13 / 6.0 - 1.0));
        }
    }
    const MixDescription d = describe_mix(s, s, kRate);
    EXPECT_NEAR(d.hits.rate, 2.0, 0.15);
    ASSERT_TRUE(d.hits.period_sec);
    EXPECT_NEAR(*d.hits.period_sec, 0.5, 1e-9);
    ASSERT_TRUE(d.decay_db);
    EXPECT_GT(*d.decay_db, 20.0);
    ASSERT_TRUE(d.beat_period_sec);
    EXPECT_NEAR(*d.beat_period_sec, 0.5, 1e-9);
    EXPECT_TRUE(d.rhythmic);
}

}  // namespace
}  // namespace daw::analysis
