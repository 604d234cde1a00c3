#include "analysis/bass_notes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace daw::analysis {
namespace {

constexpr std::uint32_t kRate = 48000;

double midi_hz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// Appends `seconds` of a plucked-like tone (fundamental plus a weaker second harmonic).
void append_tone(std::vector<float>& x, double f, double seconds, double amp = 0.4) {
    const auto n = static_cast<std::size_t>(seconds * kRate);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / kRate;
        x.push_back(static_cast<float>(amp * (std::sin(2 * std::numbers::pi * f * t) +
                                              0.3 * std::sin(2 * std::numbers::pi * 2 * f * t))));
    }
}

void append_silence(std::vector<float>& x, double seconds) {
    x.insert(x.end(), static_cast<std::size_t>(seconds * kRate), 0.0f);
}

TEST(BassNotes, ReadsNotesInOnsetOrder) {
    std::vector<float> x;
    append_tone(x, midi_hz(28), 1.0);  // E1, 41.2 Hz
    append_tone(x, midi_hz(33), 1.0);  // A1
    append_tone(x, midi_hz(40), 1.0);  // E2
    const std::vector<double> onsets = {2.0, 0.0, 1.0};
    const BassNotes r = detect_bass_notes(x, kRate, onsets, 0.0, 4.0);
    EXPECT_EQ(r.missed, 0u);
    ASSERT_EQ(r.notes.size(), 3u);
    EXPECT_EQ(r.notes[0].note, 28);
    EXPECT_EQ(r.notes[1].note, 33);
    EXPECT_EQ(r.notes[2].note, 40);
    EXPECT_DOUBLE_EQ(r.notes[0].start_s, 0.0);
    EXPECT_DOUBLE_EQ(r.notes[1].start_s, 1.0);
    // Notes that never fade end at the next onset; the last one where the signal stops.
    EXPECT_DOUBLE_EQ(r.notes[0].end_s, 1.0);
    EXPECT_NEAR(r.notes[2].end_s, 3.0, 0.01);
    // 10 ms windows are shorter than a period of E1, so the peak RMS lies above the tone's RMS.
    EXPECT_GT(r.notes[0].level, 0.4 * std::sqrt((1.0 + 0.09) / 2.0));
    EXPECT_LT(r.notes[0].level, 0.4 * 1.3);
}

TEST(BassNotes, SecondHarmonicOnlyIsLiftedByTheSpectrumCheck) {
    // A pure 110 Hz tone: the autocorrelation prefers the doubled lag (55 Hz), which the
    // spectrum check puts back up an octave.
    std::vector<float> x;
    const auto n = static_cast<std::size_t>(kRate);
    for (std::size_t i = 0; i < n; ++i) {
        x.push_back(static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 110.0 * static_cast<double>(i) / kRate)));
    }
    const BassNotes r = detect_bass_notes(x, kRate, std::vector<double>{0.0}, 0.0, 1.0);
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0].note, 45);
}

TEST(BassNotes, TuningOffsetAndNoteEnd) {
    std::vector<float> x;
    append_tone(x, midi_hz(33.5), 0.5);  // A1 played 50 cents sharp
    append_silence(x, 1.0);
    const BassNotes r = detect_bass_notes(x, kRate, std::vector<double>{0.0}, 50.0, 2.0);
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0].note, 33);
    EXPECT_NEAR(r.notes[0].end_s, 0.5, 0.01);
}

TEST(BassNotes, OnsetsWithoutNotes) {
    std::vector<float> x;
    append_silence(x, 1.0);
    append_tone(x, midi_hz(33), 1.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Silence, beyond the end, not a number, infinite: no note for any of them.
    const std::vector<double> onsets = {0.2, 5.0, nan, inf, -inf, 1.0};
    const BassNotes r = detect_bass_notes(x, kRate, onsets, 0.0, 1.0);
    EXPECT_EQ(r.missed, 5u);
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_EQ(r.notes[0].note, 33);

    EXPECT_EQ(detect_bass_notes({}, kRate, onsets, 0.0, 1.0).missed, onsets.size());
    EXPECT_EQ(detect_bass_notes(x, kRate, {}, 0.0, 1.0), BassNotes{});
}

TEST(BassNotes, CloseOnsetsAndHugeLengthsStayBounded) {
    std::vector<float> x;
    append_tone(x, midi_hz(33), 0.5);
    // 50 ms apart: the first window is stretched to 60 ms and reaches into the second note.
    const BassNotes close = detect_bass_notes(x, kRate, std::vector<double>{0.0, 0.05}, 0.0, 1.0);
    EXPECT_EQ(close.notes.size() + close.missed, 2u);
    // An enormous longest length: the end scan stops once it is past the signal.
    const BassNotes huge = detect_bass_notes(x, kRate, std::vector<double>{0.0}, 0.0, 1e300);
    ASSERT_EQ(huge.notes.size(), 1u);
    EXPECT_NEAR(huge.notes[0].end_s, 0.5, 0.02);
}

}  // namespace
}  // namespace daw::analysis
