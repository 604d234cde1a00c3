/*
 * Plays synthetic tones into a ResonanceAnalyser and checks which resonances find_resonances
 * reports from what it has gathered. The analyser carries state from block to block: a helper
 * fills its input with one block, processes it and empties it again, and only then is the result
 * searched. The tests cover note names, the number of blocks needed, close neighbours and the
 * floor under which a line is ignored. The baseline is tested on its own with plain level lists.
 */
#include "analysis/resonances.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace daw::analysis {
namespace {

// Feeds whole blocks of a sum of sines, as the render tap does.
ResonanceAnalyser analyse(std::uint32_t rate, std::size_t blocks, std::vector<std::pair<double, double>> sines) {
    ResonanceAnalyser a = new_resonance_analyser(rate);
    // Runs on across blocks, so the sines have no phase jump where one block ends and the next
    // begins.
    std::size_t n = 0;
    for (std::size_t b = 0; b < blocks; ++b) {
        for (std::size_t i = 0; i < kResonanceBlock; ++i, ++n) {
            double v = 0.0;
            for (auto [hz, amp] : sines) v += amp * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / rate);
            a.input.push_back(static_cast<float>(v));
        }
        process_resonance_block(a);
        // Emptied here so that each call sees exactly kResonanceBlock samples.
        a.input.clear();
    }
    return a;
}

TEST(Resonances, SteadyToneIsNamedByItsNote) {
    ResonanceAnalyser a = analyse(48000, 5, {{440.0, 0.5}});
    EXPECT_EQ(a.counted_blocks, 5u);
    std::vector<Resonance> found = find_resonances(a, 6.0, 0.5);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].note, "A4");
    EXPECT_NEAR(found[0].frequency, 440.0, 48000.0 / 16384.0);
    EXPECT_DOUBLE_EQ(found[0].persistence, 1.0);
    // At 440 Hz, 12 cents is about 3.1 Hz, close to the 2.93 Hz allowed for the frequency above.
    EXPECT_NEAR(found[0].cents, 0.0, 12.0);
    EXPECT_GT(found[0].prominence, 6.0);
    EXPECT_GT(found[0].width, 0.0);
}

TEST(Resonances, NeedFourCountedBlocks) {
    EXPECT_TRUE(find_resonances(analyse(48000, 3, {{440.0, 0.5}}), 6.0, 0.5).empty());
    // With no sines the samples are all zero. Six blocks are processed but none is counted, so
    // silence does not help to reach the four needed.
    ResonanceAnalyser silent = analyse(48000, 6, {});
    EXPECT_EQ(silent.counted_blocks, 0u);
    EXPECT_TRUE(find_resonances(silent, 6.0, 0.5).empty());
}

TEST(Resonances, OfTwoWithinASemitoneTheMoreProminentStays) {
    // 70 cents apart: the quieter one is dropped.
    std::vector<Resonance> found =
        find_resonances(analyse(48000, 5, {{1000.0, 0.05}, {1000.0 * std::pow(2.0, 0.7 / 12.0), 0.5}}), 6.0, 0.5);
    ASSERT_FALSE(found.empty());
    // 1000 * 2^(0.7 / 12) is about 1041.3 Hz. This tone has ten times the amplitude of the one at
    // 1000 Hz and must win although it is the higher and is listed second.
    EXPECT_NEAR(found[0].frequency, 1041.3, 3.0);
    // A semitone is 1/12 of an octave. The 1000 Hz tone lies only 0.7/12 away, so its survival
    // would fail here.
    for (std::size_t i = 1; i < found.size(); ++i) EXPECT_GT(std::abs(std::log2(found[i].frequency / 1041.3)), 1.0 / 12.0);
}

TEST(Resonances, NotesAcrossOctaves) {
    std::vector<Resonance> found = find_resonances(analyse(48000, 4, {{65.41, 0.3}, {277.18, 0.3}}), 6.0, 0.5);
    std::vector<std::string> notes;
    for (const Resonance& r : found) notes.push_back(r.note);
    // The notes are searched for by name, so the test does not depend on the order of the results.
    EXPECT_NE(std::find(notes.begin(), notes.end(), "C2"), notes.end());
    EXPECT_NE(std::find(notes.begin(), notes.end(), "C#4"), notes.end());
}

// 16-bit samples of a tone, rounded with no dither: their rounding lines lie about 100 dB under it.
ResonanceAnalyser analyse_16_bit(std::uint32_t rate, double hz, double amp) {
    ResonanceAnalyser a = new_resonance_analyser(rate);
    std::size_t n = 0;
    for (std::size_t b = 0; b < 6; ++b) {
        for (std::size_t i = 0; i < kResonanceBlock; ++i, ++n) {
            // Six harmonics, each at amp / k. For 55 Hz they end at 330 Hz and for 82.4 Hz at
            // 494.4 Hz, so the upper limits of 400 and 600 Hz in the cases below admit them and
            // shut out rounding lines higher up.
            double v = 0.0;
            for (int k = 1; k <= 6; ++k)
                v += amp / k * std::sin(2.0 * std::numbers::pi * k * hz * static_cast<double>(n) / rate);
            a.input.push_back(static_cast<float>(std::round(v * 32767.0) / 32768.0));
        }
        process_resonance_block(a);
        a.input.clear();
    }
    return a;
}

// Lines far under the loudest of a track, or under -90 dBFS, are no resonance, however sharp;
// a quiet ring above the floor still is.
TEST(Resonances, LinesUnderTheAudibleFloorAreNone) {
    struct Case {
        const char* name;
        ResonanceAnalyser analysed;
        double lowest_hz, highest_hz;  // where every resonance found lies
        double must_find_hz;
    };
    // The last two rows differ only in the ring's amplitude: 5.6e-5 is about -85 dBFS and must be
    // found, 1.8e-5 is about -95 dBFS and must not, so its upper limit of 210 Hz excludes 1800 Hz.
    const std::vector<Case> cases = {
        {"float sines at 60 and 120 Hz", analyse(48000, 6, {{60.0, 0.5}, {120.0, 0.5}}), 50.0, 130.0, 60.0},
        {"float sine at 440 Hz, 44.1 kHz", analyse(44100, 6, {{440.0, 0.9}}), 430.0, 450.0, 440.0},
        {"16-bit synth bass at 55 Hz", analyse_16_bit(48000, 55.0, 0.3), 50.0, 400.0, 110.0},
        {"16-bit synth bass at 82 Hz, 44.1 kHz", analyse_16_bit(44100, 82.4, 0.5), 75.0, 600.0, 82.4},
        {"a ring 40 dB under a bass", analyse(48000, 6, {{70.0, 0.5}, {2500.0, 0.005}}), 60.0, 2600.0, 2500.0},
        {"a ring at -85 dBFS under a tone at -40", analyse(48000, 6, {{200.0, 0.01}, {1800.0, 5.6e-5}}), 190.0, 1900.0, 1800.0},
        {"a ring at -95 dBFS under a tone at -40", analyse(48000, 6, {{200.0, 0.01}, {1800.0, 1.8e-5}}), 190.0, 210.0, 200.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Resonance> found = find_resonances(c.analysed, 6.0, 0.5);
        bool named = false;
        for (const Resonance& r : found) {
            EXPECT_GE(r.frequency, c.lowest_hz);
            EXPECT_LE(r.frequency, c.highest_hz);
            // An empty result would pass both range checks, so one resonance must also lie within
            // 6 Hz of the expected line.
            named = named || std::abs(r.frequency - c.must_find_hz) < 6.0;
        }
        EXPECT_TRUE(named);
    }
}

TEST(SpectralBaseline, FlatLevelsGiveAFlatBaseline) {
    std::vector<double> flat(1000, -30.0);
    for (double b : spectral_baseline(flat, 2.93)) EXPECT_DOUBLE_EQ(b, -30.0);
    // A peak sits above its own baseline: the bin itself is left out of its surroundings.
    flat[500] = 0.0;
    std::vector<double> base = spectral_baseline(flat, 2.93);
    // The peak stands a full 30 dB over its baseline. If the bin counted towards its own
    // surroundings, the baseline would rise and the prominence would shrink.
    EXPECT_DOUBLE_EQ(base[500], -30.0);
    EXPECT_TRUE(spectral_baseline({}, 2.93).empty());
}

}  // namespace
}  // namespace daw::analysis
