#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "analysis/voice_split.hpp"

namespace daw::analysis {
namespace {

std::vector<float> tones(std::size_t n, double rate, std::initializer_list<std::pair<double, double>> parts) {
    std::vector<float> out(n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        double t = static_cast<double>(i) / rate;
        double v = 0.0;
        for (auto [hz, amplitude] : parts) v += amplitude * std::sin(2.0 * std::numbers::pi * hz * t);
        out[i] = static_cast<float>(v);
    }
    return out;
}

TEST(SplitVoices, FifthAboveTheClipNote) {
    const double rate = 48000.0;
    const std::vector<float> fifth = tones(96000, rate, {{220.0, 0.5}, {330.0, 0.35}});
    const std::vector<NoteSpan> clip{{0.0, 2.0, 57.0}};
    const VoiceSplit split = split_voices(fifth, 48000, clip, 0.4);
    ASSERT_EQ(split.new_voice.size(), 1u);
    ASSERT_EQ(split.own_voice.size(), 1u);
    EXPECT_NEAR(split.new_voice[0].pitch_midi, 69.0 + 12.0 * std::log2(330.0 / 440.0), 0.05);
    EXPECT_NEAR(split.own_voice[0].pitch_midi, 57.0, 0.05);
    // 22 frames of 8192 samples every 4096: the first starts at 0, so the span at 2048 / 48000 s.
    EXPECT_NEAR(split.own_voice[0].start_sec, 2048.0 / rate, 1e-12);
    EXPECT_NEAR(split.own_voice[0].end_sec, (21.0 * 4096 + 4096 + 2048) / rate, 1e-12);

    // With the clip's note on the upper pitch the roles swap.
    const std::vector<NoteSpan> upper{{0.0, 2.0, 64.0}};
    const VoiceSplit swapped = split_voices(fifth, 48000, upper, 0.4);
    ASSERT_EQ(swapped.own_voice.size(), 1u);
    EXPECT_NEAR(swapped.own_voice[0].pitch_midi, 64.02, 0.05);

    // Without a clip note in reach the lower note is taken as the own one.
    const std::vector<NoteSpan> later{{5.0, 6.0, 70.0}};
    const VoiceSplit before = split_voices(fifth, 48000, later, 0.4);
    ASSERT_EQ(before.own_voice.size(), 1u);
    EXPECT_NEAR(before.own_voice[0].pitch_midi, 57.0, 0.05);

    // A clip note that ended before the first frame decides for frames it does not cover.
    const std::vector<NoteSpan> ended{{0.0, 0.05, 64.0}};
    const VoiceSplit after = split_voices(fifth, 48000, ended, 0.4);
    ASSERT_EQ(after.own_voice.size(), 1u);
    EXPECT_NEAR(after.own_voice[0].pitch_midi, 64.02, 0.05);

    // Spans need ceil(min_seconds x rate / hop) frames: 22 frames are not 3 s.
    EXPECT_TRUE(split_voices(fifth, 48000, clip, 3.0).own_voice.empty());
}

TEST(SplitVoices, NothingToSplit) {
    const std::vector<NoteSpan> clip{{0.0, 2.0, 57.0}};
    struct Case {
        const char* what;
        std::vector<float> samples;
        std::uint32_t rate;
        std::vector<NoteSpan> notes;
    };
    const std::vector<Case> cases{
        {"single note", tones(96000, 48000.0, {{220.0, 0.5}}), 48000, clip},
        {"octave", tones(96000, 48000.0, {{220.0, 0.5}, {440.0, 0.4}}), 48000, clip},
        {"second note 20 dB down", tones(96000, 48000.0, {{220.0, 0.5}, {330.0, 0.05}}), 48000, clip},
        {"semitone", tones(96000, 48000.0, {{220.0, 0.5}, {233.08, 0.4}}), 48000, clip},
        {"no clip notes", tones(96000, 48000.0, {{220.0, 0.5}, {330.0, 0.35}}), 48000, {}},
        {"shorter than a frame", tones(8000, 48000.0, {{220.0, 0.5}, {330.0, 0.35}}), 48000, clip},
        {"silence", std::vector<float>(96000, 0.0f), 48000, clip},
        {"rate of 0", tones(1000, 8000.0, {{220.0, 0.5}}), 0, clip},
        {"rate of 11", tones(1000, 8000.0, {{220.0, 0.5}}), 11, clip},
        {"NaN", std::vector<float>(96000, std::nanf("")), 48000, clip},
    };
    for (const Case& c : cases) {
        const VoiceSplit split = split_voices(c.samples, c.rate, c.notes, 0.4);
        EXPECT_TRUE(split.new_voice.empty()) << c.what;
        EXPECT_TRUE(split.own_voice.empty()) << c.what;
    }
}

}  // namespace
}  // namespace daw::analysis
