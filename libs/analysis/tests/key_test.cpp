/*
 * Checks the path from audio to a key: samples become a chroma of twelve pitch-class energies, and
 * the chroma becomes a key estimate with a name and a scale. Pitch class 0 is C throughout.
 * Signals are built from known notes, while the key tests also feed chroma values in directly,
 * which separates faults in the spectrum from faults in the estimate. A further test measures how
 * much of a signal is a line of single notes rather than chords.
 */
#include "analysis/chords.hpp"
#include "analysis/chroma.hpp"
#include "analysis/key.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace daw::analysis {
namespace {

// Each tone adds up to `amplitude`, so a triad at the default 0.2 peaks at no more than 0.6.
std::vector<float> tones(std::initializer_list<double> freqs, double seconds, std::uint32_t rate,
                         float amplitude = 0.2f) {
    std::vector<float> x(static_cast<std::size_t>(seconds * rate), 0.0f);
    for (double f : freqs) {
        for (std::size_t i = 0; i < x.size(); ++i) {
            x[i] += amplitude * static_cast<float>(
                                    std::sin(2.0 * std::numbers::pi * f * static_cast<double>(i) / rate));
        }
    }
    return x;
}

// Note 69 is 440 Hz and 12 notes double the frequency, so note 57 is 220 Hz.
double midi_hz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

TEST(Chroma, BinMapCoversTheBandAt48k) {
    const auto bins = pitch_class_bins(16384, 48000, 90.0, 2000.0);
    ASSERT_FALSE(bins.empty());
    // A bin is 48000 / 16384, about 2.93 Hz, wide. 90 Hz falls at 30.7 and 2000 Hz at 682.7, so
    // the bins whose centres lie inside the band are 31 to 682, without gaps.
    EXPECT_EQ(bins.front().first, 31u);
    EXPECT_EQ(bins.back().first, 682u);
    EXPECT_EQ(bins.size(), 682u - 31u + 1u);
}

TEST(Chroma, SineOfAFallsInPitchClassNine) {
    const auto x = tones({440.0}, 2.0, 48000);
    const Chroma c = chroma_of_range(x, 48000, 0.0, 2.0, 90.0, 2000.0);
    double total = 0.0;
    for (double v : c) total += v;
    ASSERT_GT(total, 0.0);
    // The share is compared, not the raw energy, so the check does not depend on how the chroma is
    // scaled.
    EXPECT_GT(c[9] / total, 0.95);
}

TEST(Chroma, ShortOrBadRangesGiveZeros) {
    const auto x = tones({440.0}, 2.0, 48000);
    const Chroma zero{};
    // 8191 samples: less than half of the 16384-point frame.
    EXPECT_EQ(chroma_of_range(x, 48000, 0.0, 8191.0 / 48000.0, 90.0, 2000.0), zero);
    // Exactly half a frame is enough; the limit is inclusive.
    EXPECT_NE(chroma_of_range(x, 48000, 0.0, 8192.0 / 48000.0, 90.0, 2000.0), zero);
    EXPECT_EQ(chroma_of_range(x, 48000, 1.5, 1.0, 90.0, 2000.0), zero);
    // The requested range may run past the signal, even an empty one.
    EXPECT_EQ(chroma_of_range({}, 48000, 0.0, 5.0, 90.0, 2000.0), zero);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(chroma_of_range(x, 48000, 0.0, nan, 90.0, 2000.0), zero);
    // A rate this low has a one-point transform; the range is still walked to its end.
    const std::vector<float> tiny(40, 0.5f);
    EXPECT_EQ(chroma_of_range(tiny, 3, 0.0, 10.0, 0.0, 2.0), zero);
}

// Notes of sawtooth-like harmonics (the k-th at 1/k), each `seconds` long with 5 ms edges, one
// list of notes (MIDI) per step, sounding together.
std::vector<float> steps_of(const std::vector<std::vector<int>>& steps, double seconds, std::uint32_t rate,
                            double tilt = 1.0) {
    // Every step has the same whole number of samples, so step s starts at s * length.
    const auto length = static_cast<std::size_t>(seconds * rate);
    std::vector<float> x(length * steps.size(), 0.0f);
    for (std::size_t s = 0; s < steps.size(); ++s)
        for (int note : steps[s]) {
            const double f = midi_hz(note);
            for (std::size_t i = 0; i < length; ++i) {
                const double t = static_cast<double>(i) / rate;
                // Ramps from 0 to 1 over the first 5 ms and back at the end, for example 0.5 at
                // 2.5 ms. Hard edges would click and spread energy over all pitch classes.
                const double edge = std::min({1.0, t / 0.005, (seconds - t) / 0.005});
                double v = 0.0;
                // Harmonics at or above half the rate are left out, as they would fold back to
                // wrong pitches. A larger tilt sounds rounder: the third harmonic is at 0.46 for
                // tilt 0.7 and at 0.17 for 1.6.
                for (int k = 1; k <= 10 && k * f < rate / 2.0; ++k)
                    v += std::sin(2.0 * std::numbers::pi * k * f * t) / std::pow(k, tilt);
                x[s * length + i] += static_cast<float>(0.1 * edge * v);
            }
        }
    return x;
}

// A line of single notes at any pace and rate sounds one pitch class at a time; chords of three or
// four notes, in any voicing, never do.
TEST(Chroma, SingleNotesAreToldFromChords) {
    struct Case {
        const char* name;
        std::vector<std::vector<int>> steps;
        double seconds;
        double tilt;
        bool line;
    };
    const std::vector<Case> cases = {
        {"a scale in quarters", {{57}, {59}, {60}, {62}, {64}, {65}, {68}, {69}}, 0.5, 1.0, true},
        {"a quick tune in eighths", {{67}, {71}, {74}, {72}, {71}, {69}, {67}, {66}, {67}}, 0.25, 1.0, true},
        {"low notes, bright", {{45}, {48}, {52}, {50}, {47}, {45}}, 0.4, 0.7, true},
        {"high notes, round", {{76}, {79}, {81}, {83}, {84}, {81}}, 0.3, 1.6, true},
        {"triads", {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}}, 1.0, 1.0, false},
        {"open triads and sevenths", {{48, 55, 64}, {57, 64, 67, 72}, {53, 60, 69}, {55, 62, 65, 71}}, 0.8, 1.2, false},
        {"quick chords", {{62, 66, 69}, {64, 67, 71}, {61, 64, 69}, {62, 66, 69}}, 0.3, 1.0, false},
    };
    // The width of a bin in Hz follows the rate, so the result must hold for both.
    for (std::uint32_t rate : {44100u, 48000u}) {
        for (const Case& c : cases) {
            const std::vector<float> x = steps_of(c.steps, c.seconds, rate, c.tilt);
            const double seconds = static_cast<double>(x.size()) / rate;
            // Lines must reach 0.6 and chords stay within 0.15. The wide gap leaves room for a
            // threshold between them.
            const double share = single_note_share(x, rate, 0.0, seconds, 90.0, 2000.0);
            if (c.line)
                EXPECT_GE(share, 0.6) << c.name << " at " << rate;
            else
                EXPECT_LE(share, 0.15) << c.name << " at " << rate;
        }
    }
    // Silence has no energy to take a share of and must give 0, not NaN.
    EXPECT_EQ(single_note_share(std::vector<float>(48000, 0.0f), 48000, 0.0, 1.0, 90.0, 2000.0), 0.0);
}

TEST(Key, MajorTriadAudioGivesItsKey) {
    const auto x = tones({midi_hz(60), midi_hz(64), midi_hz(67)}, 3.0, 44100);
    const Chroma c = chroma_of_range(x, 44100, 0.0, 3.0, 90.0, 2000.0);
    const KeyEstimate key = estimate_key(c);
    EXPECT_EQ(key_name(key), "C major");
    EXPECT_GT(key.score, 0.5);
}

TEST(Key, FlatChromaIsCMajorWithScoreZero) {
    Chroma flat;
    flat.fill(3.0);
    // A flat chroma favours no key. The result is compared exactly, so a NaN score would fail too.
    EXPECT_EQ(estimate_key(flat), (KeyEstimate{0.0, 0, false}));
}

TEST(Key, ProfilesThemselvesAreFoundAtEveryTonic) {
    const Chroma major = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
    const Chroma minor = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17};
    for (std::size_t t = 0; t < 12; ++t) {
        Chroma a{}, b{};
        for (std::size_t k = 0; k < 12; ++k) {
            // Entry 0 of a profile belongs to the tonic. For t = 9 the value 6.35 moves to slot 9,
            // which makes it A major.
            a[(t + k) % 12] = major[k];
            b[(t + k) % 12] = minor[k];
        }
        const KeyEstimate ka = estimate_key(a);
        EXPECT_EQ(ka.tonic, t);
        EXPECT_FALSE(ka.minor);
        // A profile matched against itself gives the top score of 1, whatever the rotation.
        EXPECT_NEAR(ka.score, 1.0, 1e-9);
        const KeyEstimate kb = estimate_key(b);
        EXPECT_EQ(kb.tonic, t);
        EXPECT_TRUE(kb.minor);
        EXPECT_NEAR(kb.score, 1.0, 1e-9);
    }
}

TEST(Key, NamesAndScales) {
    EXPECT_EQ(key_name({0.5, 1, true}), "C# minor");
    EXPECT_EQ(key_name({0.5, 11, false}), "B major");
    // The scale starts at the tonic and wraps at 12 instead of being sorted: from 9 and 11 it goes
    // on to 0.
    EXPECT_EQ(key_scale({0.0, 9, true}), (std::array<std::uint8_t, 7>{9, 11, 0, 2, 4, 5, 7}));
    EXPECT_EQ(key_scale({0.0, 0, false}), (std::array<std::uint8_t, 7>{0, 2, 4, 5, 7, 9, 11}));
    EXPECT_EQ(key_scale({0.0, 7, false}), (std::array<std::uint8_t, 7>{7, 9, 11, 0, 2, 4, 6}));
}

}  // namespace
}  // namespace daw::analysis
