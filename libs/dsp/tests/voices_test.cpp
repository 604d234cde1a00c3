/*
 * Checks voice separation on synthetic tones whose expected output is known in advance. The
 * separation tests pass a signal, its rate, the competing notes and then the target notes, and
 * examine the returned samples for silence, length or closeness to the target. The other two tests
 * call the frame-size and fundamental-search helpers directly with hand-picked values.
 */
#include "dsp/voices.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "dsp_test_signals.hpp"

namespace daw::dsp {
namespace {

using testing::rms_of;
using testing::sine_wave;

TEST(Voices, FrameSizeFollowsTheRate) {
    EXPECT_EQ(voices_frame_size(8000), 1024u);
    EXPECT_EQ(voices_frame_size(22050), 2048u);
    EXPECT_EQ(voices_frame_size(44100), 4096u);
    EXPECT_EQ(voices_frame_size(96000), 8192u);
    EXPECT_EQ(voices_frame_size(10), 256u);
}

TEST(Voices, NothingToSeparateGivesSilence) {
    const auto tone = sine_wave(440, 44100, 44100);
    const std::vector<NoteSpan> notes{{0.0, 1.0, 69.0}};
    EXPECT_EQ(voices_process(tone, 44100, notes, {}), std::vector<float>(44100, 0.0f));
    // One sample short of the 4096-sample frame for this rate, so no full frame fits; the result
    // must still have the input's length.
    const auto short_tone = sine_wave(440, 44100, 4095);
    EXPECT_EQ(voices_process(short_tone, 44100, {}, notes), std::vector<float>(4095, 0.0f));
}

TEST(Voices, KeepsTheTargetAndDropsTheCompetingVoice) {
    const std::size_t n = 88200;
    const auto target = sine_wave(440.0, 44100, n, 0.4);
    const auto other = sine_wave(587.33, 44100, n, 0.4);  // MIDI 74
    std::vector<float> mix(n);
    for (std::size_t i = 0; i < n; ++i) mix[i] = target[i] + other[i];
    const std::vector<NoteSpan> target_notes{{0.0, 2.0, 69.0}};
    const std::vector<NoteSpan> competing_notes{{0.0, 2.0, 74.0}};
    const auto part = voices_process(mix, 44100, competing_notes, target_notes);
    ASSERT_EQ(part.size(), n);
    std::vector<float> error(n);
    for (std::size_t i = 0; i < n; ++i) error[i] = part[i] - target[i];
    // Compares only samples 22050 to 66149, so edge effects at the start and end of the signal do
    // not count.
    const auto middle = [&](const std::vector<float>& v) { return std::span(v).subspan(n / 4, n / 2); };
    EXPECT_LT(rms_of(middle(error)), 0.05 * rms_of(middle(target)));
}

TEST(Voices, FramesFarFromTargetNotesContributeNothing) {
    const std::size_t n = 88200;
    const auto tone = sine_wave(440.0, 44100, n, 0.4);
    const std::vector<NoteSpan> target_notes{{0.5, 0.6, 69.0}};
    const auto part = voices_process(tone, 44100, {}, target_notes);
    // 50 ms of ramp plus half a frame (2048 samples) past the note, everything is silent.
    const std::size_t quiet_from = static_cast<std::size_t>((0.6 + 0.05) * 44100) + 2048 + 1;
    for (std::size_t i = quiet_from; i < n; ++i) ASSERT_EQ(part[i], 0.0f) << i;
    // The same margin ahead of the note: its ramp may begin at 0.45 s, about sample 19845, so
    // samples up to roughly 17795 must be exactly zero.
    for (std::size_t i = 0; i + 2048 + 1 < static_cast<std::size_t>(0.45 * 44100); ++i) ASSERT_EQ(part[i], 0.0f) << i;
    EXPECT_GT(rms_of(std::span(part).subspan(static_cast<std::size_t>(0.52 * 44100), 2000)), 0.2);
}

TEST(Voices, FundamentalSearchPrefersStrongerHarmonics) {
    // Bin width 10 Hz; harmonics of 445 Hz light up bins 44.5, 89, ...
    std::vector<double> mags(2049, 0.0);
    for (int k = 1; k <= 10; ++k) {
        const double pos = k * 445.0 / 10.0;
        // Odd harmonics fall between two bins and fill both, 44 and 45 for the first; even ones
        // such as 89 are whole, so both lines set the same bin.
        mags[static_cast<std::size_t>(std::floor(pos))] = 1.0;
        mags[static_cast<std::size_t>(std::ceil(pos))] = 1.0;
    }
    const double f = 440.0;
    // Starts 60 cents below 440 Hz, near 425 Hz, and each call's winner feeds the next.
    double best = f * std::exp2(-60.0 / 1200.0);
    for (int c = -14; c <= 15; ++c) best = better_f0_candidate(mags, 10.0, f, best, c);
    EXPECT_NEAR(best, 445.0, 445.0 * (std::exp2(4.0 / 1200.0) - 1.0));
    // Ties go to the new candidate; a weaker one keeps the old.
    const std::vector<double> flat(2000, 1.0);
    EXPECT_DOUBLE_EQ(better_f0_candidate(flat, 10.0, 100.0, 90.0, 0), 100.0);
    EXPECT_DOUBLE_EQ(better_f0_candidate(mags, 10.0, 300.0, 445.0, 0), 445.0);
}

}  // namespace
}  // namespace daw::dsp
