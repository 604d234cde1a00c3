#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "analysis/spectrum_analyser.hpp"

namespace daw::analysis {
namespace {

std::vector<float> sine(std::size_t n, double hz, double rate) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    }
    return out;
}

TEST(SpectrumAnalyser, FrameCountsAndHops) {
    struct Case {
        std::uint32_t rate;
        std::size_t samples;
        std::size_t frames;
    };
    for (const Case& c : {Case{48000, 36192, 3}, Case{48000, 32191, 2}, Case{48000, 8192, 1}, Case{48000, 8191, 0},
                          Case{22050, 8192 + 5513, 2}, Case{22050, 8192 + 5512, 1}, Case{44100, 0, 0}}) {
        EXPECT_EQ(spectrum_frames(std::vector<float>(c.samples, 0.1f), c.rate).size(), c.frames)
            << c.rate << " Hz, " << c.samples << " samples";
    }
    EXPECT_EQ(spectrum_analyser(22050, 0, 0).hop, 5513u);  // 5512.5 rounds away from zero
    EXPECT_EQ(spectrum_analyser(48000, 0, 36192).remaining, 3u);
}

TEST(SpectrumAnalyser, SineLandsInItsBandAndEmptyBandsAreZero) {
    const std::vector<SpectrumFrame> frames = spectrum_frames(sine(48000, 1000.0, 48000.0), 48000);
    ASSERT_EQ(frames.size(), 4u);
    for (const SpectrumFrame& f : frames) {
        ASSERT_EQ(f.size(), kThirdOctaveBands);
        std::size_t loudest = 0;
        for (std::size_t b = 0; b < f.size(); ++b) {
            if (f[b] > f[loudest]) loudest = b;
        }
        EXPECT_EQ(loudest, 16u);  // the 1 kHz band
        // Hann window over 8192 points: a sine of amplitude A gives about (A * 8192 / 4)^2 * 1.5.
        EXPECT_NEAR(f[16], 0.25 * 4096.0 * 4096.0 / 4.0 * 1.5, 0.02 * 0.25 * 4096.0 * 4096.0 / 4.0 * 1.5);
    }

    using Bin = std::pair<std::uint64_t, std::uint64_t>;
    EXPECT_EQ(third_octave_bins(96000)[1], (Bin{3, 3}));
    const ThirdOctaveBins fast = third_octave_bins(192000);
    for (std::size_t band : {1u, 2u, 4u}) EXPECT_EQ(fast[band].first, fast[band].second) << band;
    EXPECT_LT(fast[3].first, fast[3].second);

    // At 96 kHz the 31.25 Hz band holds no bin; at 22.05 kHz the top bands are cut to the Nyquist bin.
    EXPECT_EQ(spectrum_frames(sine(8192, 31.25, 96000.0), 96000)[0][1], 0.0f);
    const ThirdOctaveBins high = third_octave_bins(22050);
    EXPECT_EQ(high[28], (std::pair<std::uint64_t, std::uint64_t>{4096, 4097}));
    std::vector<float> nyquist(8192);
    for (std::size_t i = 0; i < nyquist.size(); ++i) nyquist[i] = i % 2 == 0 ? 0.5f : -0.5f;
    const SpectrumFrame top = spectrum_frames(nyquist, 22050)[0];
    EXPECT_GT(top[28], 0.0f);
    EXPECT_EQ(top[28], top[27]);
}

TEST(SpectrumAnalyser, StreamingMatchesOneShotAndFinishFillsSilence) {
    const std::vector<float> signal = sine(30000, 440.0, 22050.0);  // overlapping frames at 22.05 kHz
    const std::vector<SpectrumFrame> whole = spectrum_frames(signal, 22050);
    ASSERT_EQ(whole.size(), 4u);

    // Blocks that overlap what was already taken and leave gaps are fed by the same rule.
    SpectrumAnalyser a = spectrum_analyser(22050, 1000, signal.size());
    const std::span<const float> s(signal);
    spectrum_feed(a, 1000, s.subspan(0, 700));
    spectrum_feed(a, 1500, s.subspan(500, 9000));  // starts 200 samples before the expected index
    spectrum_feed(a, 10000, s.subspan(9000));
    EXPECT_EQ(spectrum_remaining(a), 0u);
    EXPECT_EQ(spectrum_finish(std::move(a)), whole);

    // Announced 24000 samples at 48 kHz but fed only 10000: two frames, the second silent.
    SpectrumAnalyser short_fed = spectrum_analyser(48000, 0, 24000);
    const std::vector<float> part = sine(10000, 1000.0, 48000.0);
    spectrum_feed(short_fed, 0, part);
    EXPECT_EQ(spectrum_next_index(short_fed), 12000u);  // the next frame begins at 12000
    const std::vector<SpectrumFrame> frames = spectrum_finish(std::move(short_fed));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_GT(frames[0][16], 0.0f);
    EXPECT_EQ(frames[1], SpectrumFrame(kThirdOctaveBands, 0.0f));
}

TEST(SpectrumAnalyser, SkipsTheSamplesBetweenWideFramesAndIgnoresPushesWhenDone) {
    SpectrumAnalyser a = spectrum_analyser(48000, 0, 36192);
    std::vector<float> signal(36192, 0.0f);
    for (std::size_t i = 12000; i < 12000 + 8192; ++i) signal[i] = (i % 2 == 0) ? 0.5f : -0.5f;
    for (std::size_t i = 8192; i < 12000; ++i) signal[i] = 1.0f;  // never analysed
    spectrum_feed(a, 0, signal);
    spectrum_push(a, 1.0f);  // after the last frame: ignored
    const std::vector<SpectrumFrame> frames = spectrum_finish(std::move(a));
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], SpectrumFrame(kThirdOctaveBands, 0.0f));
    EXPECT_EQ(frames[2], SpectrumFrame(kThirdOctaveBands, 0.0f));
    EXPECT_GT(frames[1][28], 0.0f);

    // A rate of 0 still moves on (hop of one sample) rather than repeating one frame forever.
    EXPECT_EQ(spectrum_frames(std::vector<float>(8194, 0.0f), 0).size(), 3u);
}

}  // namespace
}  // namespace daw::analysis
