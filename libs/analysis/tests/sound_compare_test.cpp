/*
 * Checks the comparison of two sound profiles, both as numbers and as ranked sentences. A common
 * base profile is copied and a few fields are changed, so any note in the result comes from those
 * changes. The differences are the new profile minus the reference, and a value missing on one
 * side leaves its difference absent. Sentences are compared as whole lists, which fixes their
 * wording, their rounding and their order by weight.
 */
#include "analysis/sound_compare.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace daw::analysis {
namespace {

SoundProfile base() {
    SoundProfile p;
    p.loudness_lufs = -14.0;
    p.attack_brightness_hz = 2000.0;
    p.brightness_hz = 1000.0;
    p.odd_even_db = 0.0;
    p.noise_db = -30.0;
    // Sub, bass and air lie below -30 dB, too faint a share to earn a band word unless a test
    // raises them.
    p.bands_db = {{"sub", -60.0}, {"bass", -40.0}, {"low_mid", -10.0}, {"mid", -2.0},
                  {"upper_mid", -8.0}, {"presence", -20.0}, {"air", -45.0}};
    p.harmonics_db = {0.0, -6.0, -12.0};
    // The last point has no brightness, so its pair gives a level difference but no brightness
    // difference.
    p.shape = {{0.0, -3.0, 1500.0}, {10.0, 0.0, 1200.0}, {25.0, -2.0, std::nullopt}};
    p.length_ms = 1000.0;
    p.onset_ms = 2.0;
    p.attack_ms = 15.0;
    p.peak_ms = 12.0;
    p.sounding_ms = 600.0;
    p.side_to_mid_db = -50.0;
    p.correlation = 0.99;
    return p;
}

TEST(SoundCompare, IdenticalProfilesDifferInNothing) {
    const SoundProfile p = base();
    const SoundDifference d = compare_sound_profiles(p, p);
    EXPECT_TRUE(d.notes.empty());
    EXPECT_EQ(d.loudness_db, 0.0);
    EXPECT_EQ(d.brightness_oct.body, 0.0);
    // Neither profile has a release brightness or a pitch. Absent on both sides stays absent and
    // does not turn into a difference of 0.
    EXPECT_FALSE(d.brightness_oct.release.has_value());
    EXPECT_FALSE(d.pitch_cents.has_value());
    EXPECT_EQ(d.bands_db.size(), 7u);
    EXPECT_EQ(d.harmonics_db, (std::vector<double>{0.0, 0.0, 0.0}));
    ASSERT_EQ(d.shape.size(), 3u);
    EXPECT_FALSE(d.shape[2].brightness_oct.has_value());
    EXPECT_EQ(d.attack_ms, 0.0);
    EXPECT_EQ(d.side_to_mid_db, 0.0);
}

TEST(SoundCompare, WordsRankedByWeight) {
    const SoundProfile ref = base();
    SoundProfile now = base();
    now.attack_ms = 40.0;  // +25 against 15: weight 5.56
    now.brightness_hz = 1414.2;  // half an octave brighter: weight 2.0
    // The reference keeps no pitch, so there is nothing to measure cents against.
    now.pitch = SoundPitch{};
    now.bands_db[3].second = -6.5;  // mid 4.5 dB less: weight 0.75
    now.bands_db[6].second = -41.0;  // air +4 dB but below -30 in both: no word
    now.noise_db = -20.0;  // 10 dB noisier: weight 1.67
    now.side_to_mid_db = -45.0;  // both below -40 for the width word
    now.decay_ms = 300.0;  // the reference holds
    const SoundDifference d = compare_sound_profiles(now, ref);
    EXPECT_FALSE(d.pitch_cents.has_value());  // only one has a pitch
    // The field holds the plain difference, -45 - (-50). The limit at -40 dB applies to the width
    // word alone, where both sides then read the same.
    EXPECT_DOUBLE_EQ(d.side_to_mid_db, 5.0);
    const std::vector<std::string> expected = {
        "attack longer by 25 ms (40 vs 15 ms)",
        "falls -20 dB in 300 ms; the reference holds",
        "brighter in the body by 0.50 oct (1414 vs 1000 Hz)",
        "noisier between the harmonics by 10 dB",
        "mid less by 4.5 dB (share of the whole)",
    };
    // The fields were set in another order than the notes are expected in, so the list also proves
    // the sorting. The decay note ranks between weights 5.56 and 2.0.
    EXPECT_EQ(d.notes, expected);
}

TEST(SoundCompare, PitchSustainOddEvenAndWidth) {
    SoundProfile ref = base();
    SoundProfile now = base();
    ref.pitch = SoundPitch{440.0};
    // There are 1200 cents in an octave, so this factor puts the new pitch 25 cents below 440 Hz.
    now.pitch = SoundPitch{440.0 * std::pow(2.0, -25.0 / 1200.0)};
    ref.sustain_db = -12.0;
    now.sustain_db = -6.0;
    now.odd_even_db = 9.0;
    now.side_to_mid_db = -20.0;
    ref.side_to_mid_db = -80.0;  // counts as -40
    const SoundDifference d = compare_sound_profiles(now, ref);
    ASSERT_TRUE(d.pitch_cents.has_value());
    EXPECT_NEAR(*d.pitch_cents, -25.0, 1e-9);
    // From -80 to -20 dB is 60 dB in the field, while the word measures from the limit of -40 dB
    // and says 20.
    EXPECT_DOUBLE_EQ(d.side_to_mid_db, 60.0);
    const std::vector<std::string> expected = {
        "wider by 20 dB of side",
        "flat by 25 cents",
        "sustain higher by 6.0 dB",
        "odd harmonics stronger against even by 9 dB (square-like more)",
    };
    EXPECT_EQ(d.notes, expected);
}

TEST(SoundCompare, DurationWordThresholds) {
    struct Case {
        double fresh, reference;
        const char* text;  // nullptr: no word
        double weight;
    };
    // A word needs both a large enough step in milliseconds and a large enough share of the
    // reference. 12 against 8 ms is half as much again but just 4 ms. From 0 to 30 ms the weight
    // of 10 is 30 / 10 / 0.3, so a zero reference is not divided by. In the last case 60.5 is the
    // telling number: rounding halves to even would print 60.
    const Case cases[] = {
        {5.0, 0.0, nullptr, 0.0},
        {30.0, 0.0, "attack longer by 30 ms (30 vs 0 ms)", 10.0},
        {12.0, 8.0, nullptr, 0.0},
        {40.0, 15.0, "attack longer by 25 ms (40 vs 15 ms)", 25.0 / 15.0 / 0.3},
        {100.0, 120.0, nullptr, 0.0},  // 20 ms is only a sixth of 120
        {60.5, 100.0, "attack shorter by 40 ms (61 vs 100 ms)", 39.5 / 100.0 / 0.3},  // halves go up
    };
    for (const auto& c : cases) {
        std::vector<DifferenceWord> words;
        duration_difference_words("attack", c.fresh - c.reference, c.fresh, c.reference, words);
        if (c.text == nullptr) {
            EXPECT_TRUE(words.empty()) << c.fresh << " vs " << c.reference;
        } else {
            ASSERT_EQ(words.size(), 1u);
            EXPECT_EQ(words[0].text, c.text);
            EXPECT_NEAR(words[0].weight, c.weight, 1e-9);
        }
    }
    std::vector<DifferenceWord> words;
    // Without a difference no word is made, even though the new duration is known.
    duration_difference_words("decay", std::nullopt, 100.0, std::nullopt, words);
    EXPECT_TRUE(words.empty());
}

TEST(SoundCompare, BandWordWeightIsCappedAndShapesPairOnEqualTimes) {
    SoundProfile ref = base();
    SoundProfile now = base();
    now.bands_db[2].second = 10.0;  // low_mid +20 dB: weight capped at 2
    // The reference has no point at 50 ms, so this one is left unpaired and the result keeps three
    // points.
    now.shape.push_back({50.0, -6.0, 900.0});
    now.shape[1].brightness_hz = 2400.0;
    ref.brightness_hz = 0.0;  // no brightness ratio without both centroids above 0
    const SoundDifference d = compare_sound_profiles(now, ref);
    EXPECT_FALSE(d.brightness_oct.body.has_value());
    // The doubled brightness at 10 ms shows up in the shape differences but adds no note.
    ASSERT_EQ(d.notes.size(), 1u);
    EXPECT_EQ(d.notes[0], "low_mid more by 20.0 dB (share of the whole)");
    ASSERT_EQ(d.shape.size(), 3u);
    EXPECT_NEAR(*d.shape[1].brightness_oct, 1.0, 1e-12);
}

}  // namespace
}  // namespace daw::analysis
