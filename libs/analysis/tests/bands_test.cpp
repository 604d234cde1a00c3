/*
 * Tones and small hand-written lists check the path from stereo samples to third-octave band
 * powers, and the arithmetic on the resulting frame lists. An analyser is created for a rate, a
 * start index and a length, takes blocks placed by absolute sample index, and is moved into a
 * finish call that returns the left and right powers, with or without the cross terms. Frames span
 * 8192 samples and start one hop apart. The list functions have to cope with operands of unequal
 * length, so many cases here are uneven on purpose.
 */
#include "analysis/bands.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "analysis/third_octave.hpp"

namespace daw::analysis {
namespace {

std::vector<float> sine(double hz, double amplitude, std::uint32_t rate, std::size_t n) {
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    }
    return out;
}

// Runs a whole signal through as one block starting at index 0. The expected length comes from the
// left channel, so both channels should be equally long.
BandFramesWithCross analyse(std::uint32_t rate, const std::vector<float>& left, const std::vector<float>& right) {
    BandFramesAnalyser a = band_frames_analyser(rate, 0, left.size());
    push_stereo_block(a, 0, left, right);
    return finish_band_frames_with_cross(std::move(a));
}

TEST(ThirdOctave, CentresAndBins) {
    // Band 16 sits at 1000 Hz and three bands make an octave, so centre k is 1000 x 2^((k - 16) /
    // 3); band 1 is five octaves down at 31.25 Hz.
    auto centres = third_octave_centres();
    EXPECT_DOUBLE_EQ(centres[0], 24.803141437003124);
    EXPECT_DOUBLE_EQ(centres[1], 31.25);
    EXPECT_DOUBLE_EQ(centres[16], 1000.0);
    EXPECT_DOUBLE_EQ(centres[28], 16000.0);
    // The 31.25 Hz band is empty at 96 kHz; at 22.05 kHz the top bands hold only the Nyquist bin.
    EXPECT_EQ(third_octave_bins(96000)[1], (std::pair<std::uint64_t, std::uint64_t>{3, 3}));
    EXPECT_EQ(third_octave_bins(22050)[28], (std::pair<std::uint64_t, std::uint64_t>{4096, 4097}));
    auto bins = third_octave_bins(48000);
    // The ranges are half-open and each starts where the last one ended, so no bin is counted
    // twice or lost between bands.
    for (std::size_t k = 1; k < kThirdOctaveBands; ++k) EXPECT_EQ(bins[k].first, bins[k - 1].second) << k;
}

TEST(BandFramesAnalyser, FrameCountAndHop) {
    EXPECT_EQ(band_frames_analyser(48000, 0, 8191).max_frames(), 0u);
    EXPECT_EQ(band_frames_analyser(48000, 0, 8192).max_frames(), 1u);
    // Another frame needs a full hop of samples beyond the first 8192, so 12992 samples hold
    // exactly two.
    EXPECT_EQ(band_frames_analyser(48000, 0, 8192 + 4800).max_frames(), 2u);
    EXPECT_EQ(band_frames_analyser(48000, 0, 0).hop(), 4800u);
    // The hop is a tenth of a second, rounded, and held between 1 and 8192. At 4 Hz, 0.4 would
    // round to 0 and is raised to 1; 8191.5 rounds up to 8192; at 192 kHz, 19200 is cut to 8192 so
    // that frames leave no samples out between them.
    EXPECT_EQ(band_frames_analyser(4, 0, 0).hop(), 1u);
    EXPECT_EQ(band_frames_analyser(81914, 0, 0).hop(), 8191u);
    EXPECT_EQ(band_frames_analyser(81915, 0, 0).hop(), 8192u);
    EXPECT_EQ(band_frames_analyser(192000, 0, 0).hop(), 8192u);

    BandFramesWithCross none = analyse(48000, std::vector<float>(8191, 0.5f), std::vector<float>(8191, 0.5f));
    EXPECT_TRUE(none.frames.left.empty());
    EXPECT_TRUE(none.frames.right.empty());
    EXPECT_TRUE(none.cross.empty());
}

TEST(BandFramesAnalyser, SeparatesTheTwoChannels) {
    std::vector<float> tone = sine(1000.0, 0.5, 48000, 48000), silent(48000, 0.0f);
    BandFramesWithCross left_only = analyse(48000, tone, silent);
    ASSERT_EQ(left_only.frames.left.size(), 9u);
    for (std::size_t f = 0; f < 9; ++f) {
        const BandFrame& l = left_only.frames.left[f];
        ASSERT_EQ(l.size(), kThirdOctaveBands);
        EXPECT_EQ(std::max_element(l.begin(), l.end()) - l.begin(), 16);
        for (std::size_t k = 0; k < kThirdOctaveBands; ++k) {
            // The silent side is compared relative to the tone's own band, because rounding may
            // leave a trace that grows with the signal.
            EXPECT_NEAR(left_only.frames.right[f][k], 0.0f, 1e-6f * l[16]);
            EXPECT_NEAR(left_only.cross[f][k], 0.0f, 1e-6f * l[16]);
        }
    }
    // With equal channels the cross term of a band equals its power; with one channel silent it
    // vanishes, as checked above.
    BandFramesWithCross both = analyse(48000, tone, tone);
    for (std::size_t k = 0; k < kThirdOctaveBands; ++k) {
        float p = both.frames.left[4][k];
        EXPECT_NEAR(both.frames.right[4][k], p, 1e-5f * both.frames.left[4][16] + 1e-6f);
        EXPECT_NEAR(both.cross[4][k], p, 1e-5f * both.frames.left[4][16] + 1e-6f);
    }
    // A sine of amplitude A in one band: Hann-windowed power is about (N A / 4)^2 x 1.5.
    EXPECT_NEAR(both.frames.left[4][16], 1.5f * std::pow(8192.0f * 0.5f / 4.0f, 2.0f), 0.02f * both.frames.left[4][16]);
}

TEST(BandFramesAnalyser, GapsAreSilenceAndOverlapsAreSkipped) {
    std::vector<float> tone = sine(440.0, 0.5, 48000, 30000);
    std::vector<float> with_gap = tone;
    std::fill(with_gap.begin() + 10000, with_gap.begin() + 12000, 0.0f);
    BandFrames expected = analyse(48000, with_gap, with_gap).frames;

    BandFramesAnalyser a = band_frames_analyser(48000, 1000, 30000);
    std::span<const float> t(tone);
    // Absolute indices start at 1000; the second block overlaps the first, the third leaves a gap.
    push_stereo_block(a, 1000, t.subspan(0, 8000), t.subspan(0, 8000));
    // Relative to the start, the first block covers 0 to 7999 and this one 6000 to 9999, so its
    // first 2000 samples are repeats. Adding them again would break the exact match with the
    // single-block result.
    push_stereo_block(a, 1000 + 6000, t.subspan(6000, 4000), t.subspan(6000, 4000));
    push_stereo_block(a, 1000 + 12000, t.subspan(12000), t.subspan(12000));
    EXPECT_EQ(finish_band_frames(std::move(a)), expected);
}

TEST(BandFramesAnalyser, MissingFramesAtTheEndAreSilence) {
    // Room for three frames, but the samples fill the first alone. The third starts at 9600, past
    // the last sample at 8191, so it must be exactly zero and still be present in all three lists.
    BandFramesAnalyser a = band_frames_analyser(48000, 0, 8192 + 2 * 4800);
    std::vector<float> tone = sine(440.0, 0.5, 48000, 8192);
    push_stereo_block(a, 0, tone, tone);
    BandFramesWithCross out = finish_band_frames_with_cross(std::move(a));
    ASSERT_EQ(out.frames.left.size(), 3u);
    ASSERT_EQ(out.frames.right.size(), 3u);
    ASSERT_EQ(out.cross.size(), 3u);
    EXPECT_GT(out.frames.left[0][14], 0.0f);
    EXPECT_EQ(out.frames.left[2], BandFrame(kThirdOctaveBands, 0.0f));
    EXPECT_EQ(out.cross[2], std::vector<float>(kThirdOctaveBands, 0.0f));
}

BandFrames frames_of(std::vector<std::vector<float>> left, std::vector<std::vector<float>> right) {
    return BandFrames{std::move(left), std::move(right)};
}

TEST(BandFrameLists, AccumulateCrossFeedGainAndSubtract) {
    BandFrames acc = new_band_frames(1);
    BandFrames other = new_band_frames(3);
    other.left[2][5] = 2.0f;
    other.right[1][0] = 1.0f;
    accumulate_band_frames(acc, other);
    EXPECT_EQ(acc, other);

    // The result is cut to the shorter channel, one frame here. Each side gains the other at -6
    // dB: 0 + 4 x 0.2512 on the left.
    BandFrames fed = cross_feed_band_frames(frames_of({{1.0f, 0.0f}, {1.0f}}, {{0.0f, 4.0f}}));
    ASSERT_EQ(fed.left.size(), 1u);
    EXPECT_EQ(fed.left[0], (BandFrame{1.0f, 4.0f * 0.25118864f}));
    EXPECT_EQ(fed.right[0], (BandFrame{0.25118864f, 4.0f}));

    // A missing gain counts as 1, whether the band, the frame or a whole channel is absent, so
    // just the first power changes, 1 x 2 = 2.
    BandFrames gained = apply_band_gains(frames_of({{1.0f, 2.0f}, {3.0f}}, {{4.0f}}), frames_of({{2.0f}}, {}));
    EXPECT_EQ(gained, frames_of({{2.0f, 2.0f}, {3.0f}}, {{4.0f}}));

    BandFrames minus = frames_of({{1.0f, 5.0f}}, {{2.0f}});
    // Powers cannot go below zero: 1 - 3 is held at 0, while 5 - 1 = 4 and 2 - 0.5 = 1.5 pass
    // unchanged.
    subtract_band_frames(minus, frames_of({{3.0f, 1.0f}}, {{0.5f}}));
    EXPECT_EQ(minus, frames_of({{0.0f, 4.0f}}, {{1.5f}}));
}

TEST(BandFrameLists, AccumulateWithCrossGrowsTheCrossLists) {
    BandFramesWithCross acc{new_band_frames(1), {{1.0f}}};
    BandFramesWithCross other{new_band_frames(2), {{1.0f, 2.0f}, {3.0f, 4.0f}}};
    accumulate_band_frames_with_cross(acc, other);
    EXPECT_EQ(acc.frames.left.size(), 2u);
    // The first frame adds 1 + 1 = 2 and takes over the second band it lacked; the second frame is
    // new and comes across whole.
    EXPECT_EQ(acc.cross, (CrossFrames{{2.0f, 2.0f}, {3.0f, 4.0f}}));
}

TEST(BandFrameLists, ActiveFramesAndPeak) {
    EXPECT_EQ(active_band_frames(new_band_frames(3), 60.0), (std::vector<bool>{false, false, false}));
    BandFrames f = frames_of({{1.0f}, {0.01f}, {0.0009f}, {0.0f}}, {{0.0f}, {0.0f}, {0.0f}, {0.0f}});
    // The loudest frame totals 1, so 30 dB down is 0.001: 0.01 is active and 0.0009 is not. A 200
    // dB range lets 0.0009 in, yet a frame of zero stays inactive.
    EXPECT_EQ(active_band_frames(f, 30.0), (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(active_band_frames(f, 200.0), (std::vector<bool>{true, true, true, false}));
    // Frame totals are 3, not a number and 2.5; the middle one is passed over and does not spoil
    // the peak.
    EXPECT_DOUBLE_EQ(peak_frame_total({{1.0f, 2.0f}, {NAN}, {2.5f}}), 3.0);
    EXPECT_EQ(peak_frame_total({}), 0.0);
}

TEST(BandFrameLists, GainsToTarget) {
    BandFrames part = frames_of({{1.0f, 1.0f, 1.0f, 0.0f}}, {{1.0f, 1.0f, 1.0f, 1.0f}});
    BandFrames target = frames_of({{1000.0f, 0.001f, 2.0f, 5.0f}, {1.0f, 1.0f, 1.0f, 1.0f}},
                                  {{1.0f, 1.0f, 1.0f, 1.0f}});
    std::vector<BandFrames> parts{part, part};  // summed to 2 per band
    BandFrames gains = band_gains_to_target(target, parts);
    ASSERT_EQ(gains.left.size(), 2u);
    auto first4 = [](const BandFrame& f) { return BandFrame(f.begin(), f.begin() + 4); };
    // The summed parts are 2, 2, 2 and 0. The ratios 500 and 0.0005 are held to 24 dB either way,
    // 2 / 2 gives 1, and the silent band gets 1 instead of a division by zero.
    EXPECT_EQ(first4(gains.left[0]), (BandFrame{251.1887f, 1.0f / 251.1887f, 1.0f, 1.0f}));  // silent band: 1
    EXPECT_EQ(first4(gains.right[0]), (BandFrame{0.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(gains.right[0][4], 1.0f);
    // Frames past the parts are silent in the sum and get gains of 1, as do those past the target.
    EXPECT_EQ(gains.left[1], BandFrame(kThirdOctaveBands, 1.0f));
    EXPECT_EQ(gains.right[1], BandFrame(kThirdOctaveBands, 1.0f));
    EXPECT_EQ(band_gains_to_target(target, {}).left[0], BandFrame(kThirdOctaveBands, 1.0f));
}

}  // namespace
}  // namespace daw::analysis
