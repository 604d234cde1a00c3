/*
 * Checks pitch, tuning, pitch-class and level measurements of takes against inputs whose right
 * answers can be worked out by hand. The audio cases use sine mixtures, seeded noise or zeros at
 * one shared 48 kHz rate, while the tuning and profile cases pass small literals straight in. No
 * state passes between tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "analysis/take_checks.hpp"

namespace daw::analysis {
namespace {

constexpr std::uint32_t kRate = 48000;

std::vector<float> partials(const std::vector<std::pair<double, double>>& hz_and_amp, std::size_t n) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        double v = 0.0;
        for (const auto& [hz, amp] : hz_and_amp) v += amp * std::sin(2.0 * std::numbers::pi * hz * i / kRate);
        x[i] = static_cast<float>(v);
    }
    return x;
}

TEST(TakePitch, ReadsTheNoteAndItsCents) {
    const double hz = 440.0 * std::pow(2.0, 23.0 / 1200.0);  // A4, 23 cents sharp
    const std::optional<TakePitch> take = intake_take_check(partials({{hz, 0.3}}, 3 * kRate), kRate, 60.0, 1000.0);
    ASSERT_TRUE(take.has_value());
    // 3 s is 144000 samples, so windows start at 0, 16384, 32768, 49152 and 65536; the next would
    // end at 147456.
    ASSERT_EQ(take->frames.size(), 5u);  // frames every 16384 samples while a 65536 window fits
    for (std::size_t i = 0; i < take->frames.size(); ++i) {
        EXPECT_EQ(take->frames[i].frame, i);
        EXPECT_EQ(take->frames[i].note, 69);
        EXPECT_NEAR(take->frames[i].cents, 23.0, 1.0);
        EXPECT_DOUBLE_EQ(take->frames[i].time, i * 16384.0 / kRate);
    }
    ASSERT_EQ(take->classes.size(), 1u);
    EXPECT_EQ(take->classes[0], (std::pair<std::uint8_t, std::uint64_t>{9, 5}));
    EXPECT_NEAR(take->cents_median, 23.0, 1.0);
    EXPECT_LE(take->cents_low, take->cents_median);
    EXPECT_GE(take->cents_high, take->cents_median);
}

TEST(TakePitch, WeakFundamentalUnderStrongHarmonics) {
    // 110 Hz 20 dB down; harmonics 2 to 5 strong, the 5th strongest.
    const std::vector<float> x =
        partials({{110, 0.02}, {220, 0.1}, {330, 0.1}, {440, 0.1}, {550, 0.2}}, 3 * kRate);
    const std::optional<TakePitch> take = intake_take_check(x, kRate, 60.0, 1000.0);
    ASSERT_TRUE(take.has_value());
    // Note 45 is 110 Hz; following the strongest partial, 550 Hz, would read about note 73.
    for (const TakePitchFrame& f : take->frames) EXPECT_EQ(f.note, 45);
}

TEST(TakePitch, NothingForShortTakesNarrowBandsOrSilence) {
    const std::vector<float> tone = partials({{440, 0.3}}, 3 * kRate);
    // One sample short of a window leaves no frame; the exact window on the next line gives one,
    // still too few for a result.
    EXPECT_FALSE(intake_take_check(std::span(tone).first(65535), kRate, 60, 1000).has_value());
    EXPECT_FALSE(intake_take_check(std::span(tone).first(65536), kRate, 60, 1000).has_value());  // one frame only
    // Bins lie 48000 / 65536, about 0.73 Hz, apart, so 5 Hz spans about 7 of them.
    EXPECT_FALSE(intake_take_check(tone, kRate, 440, 445).has_value());  // fewer than nine bins
    EXPECT_FALSE(intake_take_check(std::vector<float>(3 * kRate, 0.0f), kRate, 60, 1000).has_value());
    EXPECT_FALSE(intake_take_check(tone, 0, 60, 1000).has_value());
    EXPECT_FALSE(intake_take_check(tone, kRate, 1e300, 1e301).has_value());  // bins beyond any integer
    EXPECT_FALSE(intake_take_check(tone, kRate, NAN, NAN).has_value());
}

TEST(CentsStats, WrapAroundTheSemitone) {
    // 49 and -49 lie 2 cents apart across the semitone edge, so the centre is near 50 or -50, not
    // the plain median 0; fabs accepts either sign.
    const CentsSpread edge = circular_cents_stats(std::vector<double>{49.0, -49.0});
    EXPECT_NEAR(std::fabs(edge.median), 50.0, 1.5);
    const CentsSpread plain = circular_cents_stats(std::vector<double>{-10.0, 0.0, 10.0, 20.0, 30.0});
    EXPECT_NEAR(plain.median, 10.0, 1e-9);
    EXPECT_NEAR(plain.low, 0.0, 1e-9);
    EXPECT_NEAR(plain.high, 20.0, 1e-9);
}

TEST(TakeTuning, ComparesSharedFramesOfTheSamePitchClass) {
    // Frames pair by their first number, not by position in the list: 1, 2 and 4 are in both,
    // while 0 and 3 have no partner. The third number is the cents, the last the note.
    const std::vector<TakePitchFrame> a = {{0, 0, 10, 60}, {1, 0, 12, 60}, {2, 0, 8, 62}, {4, 0, 45, 64}};
    const std::vector<TakePitchFrame> b = {{1, 0, 2, 48}, {2, 0, -2, 62}, {3, 0, 0, 60}, {4, 0, -45, 64}};
    const std::optional<TuningComparison> t = compare_take_tuning(a, b);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->shared_frames, 3u);
    EXPECT_EQ(t->same_class_frames, 3u);  // an octave apart counts
    // Differences 10, 10 and -10 (45 - -45 wraps to -10); with three values the quartile index
    // 0.5 rounds away from zero, to the middle one.
    EXPECT_NEAR(t->median, 10.0, 1e-9);
    EXPECT_NEAR(t->low, 10.0, 1e-9);
    EXPECT_NEAR(t->high, 10.0, 1e-9);

    // Frames 1 and 2 are shared, but their classes 1 and 3 do not match 0 and 2, so nothing is
    // left to compare.
    const std::vector<TakePitchFrame> other_class = {{1, 0, 0, 61}, {2, 0, 0, 63}};
    EXPECT_FALSE(compare_take_tuning(a, other_class).has_value());
    const std::vector<TakePitchFrame> no_shared = {{7, 0, 0, 60}};
    EXPECT_FALSE(compare_take_tuning(a, no_shared).has_value());
}

TEST(PitchClassProfile, ProfilesAndSemitoneLikeness) {
    const std::vector<std::pair<std::uint8_t, std::uint64_t>> classes = {{0, 3}, {7, 1}};
    const PitchClassProfile p = pitch_class_profile(classes);
    EXPECT_DOUBLE_EQ(p[0], 0.75);
    EXPECT_DOUBLE_EQ(p[7], 0.25);
    EXPECT_EQ(pitch_class_profile({}), PitchClassProfile{});

    PitchClassProfile c{}, b{};
    c[0] = 1.0;   // C
    b[11] = 1.0;  // B, a semitone below C
    // The three slots score the second profile as lying a semitone below the first, level with it,
    // or a semitone above. C to B goes from class 0 to 11, so the shift has to wrap.
    EXPECT_EQ(semitone_likeness(c, b), (std::array<double, 3>{1.0, 0.0, 0.0}));
    EXPECT_EQ(semitone_likeness(b, c), (std::array<double, 3>{0.0, 0.0, 1.0}));
    EXPECT_EQ(semitone_likeness(c, c), (std::array<double, 3>{0.0, 1.0, 0.0}));
    EXPECT_EQ(semitone_likeness(PitchClassProfile{}, c), (std::array<double, 3>{0.0, 0.0, 0.0}));
}

TEST(TakeLevels, LevelCrestAndBrightness) {
    const std::vector<float> sine = partials({{1000, 0.5}}, 2 * kRate);
    const TakeLevels s = intake_compare(sine, sine, kRate);
    EXPECT_NEAR(s.peak_db, -6.0206, 1e-3);
    // The mean square of a 0.5 sine is 0.25 / 2 = 0.125, about -9.03 dB; peak less level gives the
    // 3.01 dB crest. Two equal channels do not raise the level.
    EXPECT_NEAR(s.level_db, 10.0 * std::log10(0.125), 1e-3);
    EXPECT_NEAR(s.crest_db, 3.0103, 1e-3);
    EXPECT_FALSE(s.silent);
    EXPECT_LT(s.above_2k_db, -40.0);

    std::mt19937 rng(9);
    std::uniform_real_distribution<float> uni(-0.5f, 0.5f);
    std::vector<float> l(2 * kRate), r(2 * kRate);
    for (std::size_t i = 0; i < l.size(); ++i) {
        l[i] = uni(rng);
        r[i] = uni(rng);
    }
    const TakeLevels noise = intake_compare(l, r, kRate);
    // White noise spreads its power evenly up to 24 kHz, so the share above 2 kHz is 22/24, about
    // -0.38 dB.
    EXPECT_NEAR(noise.above_2k_db, 10.0 * std::log10(22000.0 / 24000.0), 0.1);
    EXPECT_NEAR(noise.above_5k_db, 10.0 * std::log10(19000.0 / 24000.0), 0.1);

    const TakeLevels quiet = intake_compare(std::vector<float>(kRate, 0.0f), std::vector<float>(kRate, 0.0f), kRate);
    // Silence yields finite floors instead of minus infinity, and crest is still peak less level:
    // -240 + 200 = -40.
    EXPECT_EQ(quiet, (TakeLevels{-240.0, -200.0, -40.0, -300.0, -300.0, true}));
    EXPECT_EQ(intake_compare({}, {}, kRate).peak_db, -240.0);
    // Shorter than one brightness window: no brightness figures.
    EXPECT_EQ(intake_compare(std::span(sine).first(8191), std::span(sine).first(8191), kRate).above_2k_db, -300.0);
}

}  // namespace
}  // namespace daw::analysis
