/*
 * Tests sample-rate conversion in one call and as a stream. Whole conversions are checked for
 * which error wins, for exact output lengths and for sound: sines must match an ideal sine on the
 * new grid, and tones the new rate cannot hold must vanish. The stream is then held to the
 * one-call result, frame for frame, for uneven pieces and for starts in the middle. The small
 * helpers make the sines and measure errors in decibels.
 */
#include "dsp/resample.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "dsp/fft_resampler.hpp"

namespace daw::dsp {
namespace {

using Kind = ResampleAudioError::Kind;

// The phase is taken at frame 0, so the same arguments at another rate describe the same wave in
// time. That is what allows a converted signal to be compared directly with a fresh one.
std::vector<float> sine(double hz, double rate, std::size_t frames, double amplitude = 0.5, double phase = 0.0) {
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate + phase));
    }
    return out;
}

// x must not be empty, as the sum is divided by its size.
double rms(std::span<const float> x) {
    double sum = 0.0;
    for (float v : x) sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(x.size()));
}

// For amplitude ratios: 0.00001 gives -100 dB.
double db(double x) { return 20.0 * std::log10(x); }

TEST(Resample, RefusesBadAudioBeforeBadRates) {
    const std::vector<float> one(10, 0.1f), other(11, 0.1f);
    std::vector<float> nan = one;
    nan[3] = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<std::vector<float>> channels;
        std::uint32_t source, target;
        std::string text;
    };
    const std::string audio = "expected nonempty mono/stereo audio with equal channel lengths and finite samples";
    const std::string rates = "sample rates must be between 8000 and 384000 Hz";
    // The first two rows have bad audio and bad rates together and must report the audio. In the
    // second, the outer braces hold one channel with no frames, while the third has no channel at
    // all. The frame limit passed below is far above these inputs, so it plays no part.
    for (const Case& c : std::vector<Case>{
             {{one, one, one}, 1, 1, audio},
             {{{}}, 7999, 48000, audio},
             {{}, 44100, 48000, audio},
             {{one, other}, 44100, 48000, audio},
             {{one, nan}, 44100, 48000, audio},
             {{nan}, 44100, 48000, audio},
             {{one}, 7999, 48000, rates},
             {{one}, 44100, 384001, rates},
         }) {
        const auto r = resample_audio(c.channels, c.source, c.target, 1'000'000);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(resample_error_text(r.error()), c.text);
    }
}

TEST(Resample, LengthsAreExactAndLimited) {
    const std::vector<std::vector<float>> single{{0.25f}};
    const auto up = resample_audio(single, 8000, 384000, 1000);
    ASSERT_TRUE(up.has_value());
    EXPECT_EQ((*up)[0].size(), 48u);
    // One frame at 48 to 1 is 1/48 of a frame and rounds to 0. The conversion is refused with the
    // frame-limit text even though the limit is 1000.
    const auto down = resample_audio(single, 384000, 8000, 1000);
    ASSERT_FALSE(down.has_value());
    EXPECT_EQ(resample_error_text(down.error()), "resampled audio exceeds the configured frame limit");
    const std::vector<std::vector<float>> second{sine(440, 44100, 44100), sine(660, 44100, 44100)};
    // The result would be exactly 48000 frames, so a limit of 47999 refuses it and 48000 accepts
    // it.
    EXPECT_EQ(resample_audio(second, 44100, 48000, 47999).error().kind, Kind::TooLarge);
    const auto converted = resample_audio(second, 44100, 48000, 48000);
    ASSERT_TRUE(converted.has_value());
    ASSERT_EQ(converted->size(), 2u);
    EXPECT_EQ((*converted)[0].size(), 48000u);
    EXPECT_EQ((*converted)[1].size(), 48000u);
    // Coprime rates give chunk lengths with large prime factors.
    const std::vector<std::vector<float>> odd{sine(300, 44101, 5000)};
    const auto coprime = resample_audio(odd, 44101, 47993, 1'000'000);
    ASSERT_TRUE(coprime.has_value());
    // Adding half the source rate before dividing rounds to the nearest frame: 5000 * 47993 /
    // 44101 is about 5441.26, so 5441 frames.
    EXPECT_EQ((*coprime)[0].size(), (5000ull * 47993 + 44101 / 2) / 44101);
}

TEST(Resample, EqualRatesCopyExactly) {
    const std::vector<std::vector<float>> in{sine(1000, 48000, 777), sine(50, 48000, 777)};
    const auto out = resample_audio(in, 48000, 48000, 777);
    ASSERT_TRUE(out.has_value());
    // Equal rates must return the input bit for bit, so no filter may run. The limit equals the
    // length here and is still met.
    EXPECT_EQ(*out, in);
}

TEST(Resample, FrameCountsRoundHalfUp) {
    EXPECT_EQ(convert_frame_count(1, 44100, 48000).value(), 1u);
    EXPECT_EQ(convert_frame_count(0, 44100, 48000).value(), 0u);
    EXPECT_EQ(convert_frame_count(44100, 44100, 48000).value(), 48000u);
    EXPECT_EQ(convert_frame_count(3, 48000, 32000).value(), 2u);  // exactly 2
    EXPECT_EQ(convert_frame_count(1, 16000, 24000).value(), 2u);  // 1.5 rounds up
    // The result is the count divided by 48, with remainder 15, which is under half and rounds
    // down. Multiplying the count by 8000 in 64 bits would wrap, so this guards the arithmetic as
    // well as the rounding.
    EXPECT_EQ(convert_frame_count(std::numeric_limits<std::uint64_t>::max(), 384000, 8000).value(),
              (std::numeric_limits<std::uint64_t>::max() / 48) + 0);
    // Here the result itself, 48 times the largest count, does not fit in 64 bits.
    EXPECT_EQ(convert_frame_count(std::numeric_limits<std::uint64_t>::max(), 8000, 384000).error().kind, Kind::TooLarge);
    EXPECT_EQ(convert_frame_count(10, 8000, 400000).error().kind, Kind::SampleRate);
}

TEST(Resample, ChunkSizesFollowTheRateRatio) {
    // Chunks are whole multiples of the reduced rate ratio. 44100:48000 reduces to 147:160, and 8
    // * 147 = 1176 input frames become 8 * 160 = 1280 output frames, with no fraction left over.
    EXPECT_EQ(resample_input_chunk(44100, 48000), 1176u);
    EXPECT_EQ(resample_input_chunk(48000, 44100), 1280u);
    EXPECT_EQ(resample_input_chunk(22050, 44100), 1024u);
    auto r = FftResampler::create(44100, 48000, 1176, 2);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->input_chunk(), 1176u);
    EXPECT_EQ(r->output_chunk(), 1280u);
    // The delay is half an output chunk, counted in frames at the new rate.
    EXPECT_EQ(r->output_delay(), 640u);
}

// The converted sine must match the ideal sine on the new grid, in phase, across the band.
TEST(Resample, SinesStayInPhaseAndClean) {
    struct Case {
        std::uint32_t source, target;
        double hz;
    };
    for (const Case& c : std::vector<Case>{
             {44100, 48000, 1000.0},
             {44100, 48000, 19000.0},
             {48000, 44100, 997.0},
             {48000, 44100, 20000.0},
             {96000, 44100, 5000.0},
             {8000, 384000, 440.0},
             {384000, 8000, 440.0},
             {22050, 44100, 10000.0},
         }) {
        // Half a second of input.
        const std::size_t n = c.source / 2;
        const std::vector<std::vector<float>> in{sine(c.hz, c.source, n, 0.5, 0.3)};
        const auto out = resample_audio(in, c.source, c.target, 1u << 30);
        ASSERT_TRUE(out.has_value());
        const auto& y = (*out)[0];
        const std::vector<float> ideal = sine(c.hz, c.target, y.size(), 0.5, 0.3);
        // Ignore the edges, where the input starts and stops abruptly.
        const std::size_t edge = y.size() / 8;
        std::vector<float> error(y.size() - 2 * edge);
        for (std::size_t i = 0; i < error.size(); ++i) error[i] = y[edge + i] - ideal[edge + i];
        // The difference is measured against the amplitude 0.5, so its RMS must stay below
        // 0.000005. Timing errors show up clearly: a shift of one frame at 48000 Hz turns a 1000
        // Hz sine by 0.13 radians and gives about -21 dB.
        EXPECT_LT(db(rms(error) / 0.5), -100.0) << c.source << " -> " << c.target << " at " << c.hz;
    }
}

TEST(Resample, StopbandRemovesWhatTheNewRateCannotHold) {
    // Tones above the target's Nyquist frequency must not fold back.
    struct Case {
        // The first row is the hardest: 22100 Hz lies just 50 Hz above the 22050 Hz that a rate of
        // 44100 can hold, and would fold back to 22000 Hz.
        std::uint32_t source, target;
        double hz;
    };
    for (const Case& c : std::vector<Case>{
             {48000, 44100, 22100.0},
             {48000, 44100, 22500.0},
             {48000, 44100, 23900.0},
             {96000, 44100, 30000.0},
             {44100, 22050, 12000.0},
         }) {
        const std::vector<std::vector<float>> in{sine(c.hz, c.source, c.source, 1.0)};
        const auto out = resample_audio(in, c.source, c.target, 1u << 30);
        ASSERT_TRUE(out.has_value());
        const auto& y = (*out)[0];
        const std::size_t edge = y.size() / 8;
        // The reference is the RMS of the full-scale input sine, so what remains must be under a
        // hundred-thousandth of it. The outer eighths are left out because the abrupt start and
        // stop contain other frequencies.
        EXPECT_LT(db(rms(std::span(y).subspan(edge, y.size() - 2 * edge)) / std::sqrt(0.5)), -100.0)
            << c.source << " -> " << c.target << " at " << c.hz;
    }
}

// Converting piece by piece, or from part-way into the input, gives exactly the frames of the
// conversion of the whole.
TEST(ResampleStream, PiecesAndPartsGiveTheWholeConversionsFrames) {
    struct Case {
        std::uint32_t source, target;
        std::size_t frames;
    };
    for (const Case& c : std::vector<Case>{{44100, 48000, 20011}, {96000, 48000, 30001}, {8000, 384000, 1201},
                                           {384000, 8000, 150000}, {22050, 44100, 9999}}) {
        std::vector<std::vector<float>> input{sine(997.0, c.source, c.frames), sine(211.0, c.source, c.frames, 0.3)};
        input[1][c.frames / 3] = 1.0f;  // a click, so every frame differs
        const auto whole = resample_audio(input, c.source, c.target, std::numeric_limits<std::uint64_t>::max());
        ASSERT_TRUE(whole.has_value());
        // The shortest result is 3125 frames (150000 / 48), so out - 700 below cannot wrap around.
        const std::uint64_t out = (*whole)[0].size();
        const auto chunk = resample_input_chunk(c.source, c.target);

        // Pieces of uneven sizes around the chunk size, and from every part-way start.
        for (std::uint64_t first : {std::uint64_t{0}, std::uint64_t{1}, out / 2, out / 2 + 1, out - 700, out - 1}) {
            auto stream = ResampleStream::create(c.source, c.target, 2, first);
            ASSERT_TRUE(stream.has_value());
            // Guards the subtraction c.frames - at, which is unsigned and would wrap if the stream
            // asked to start past the end.
            ASSERT_LE(stream->input_start(), c.frames);
            std::vector<std::vector<float>> got(2);
            const std::uint64_t wanted = out - first;
            // The stream names the first input frame it needs for output frame first, and feeding
            // must begin exactly there. Starting elsewhere would shift the result.
            std::size_t at = static_cast<std::size_t>(stream->input_start());
            // Piece sizes run 1, 10, 37, 118 and so on, then wrap at twice the chunk size, so some
            // are smaller than a chunk and some larger. Adding 7 keeps a piece from being empty,
            // which would stall the loop.
            for (std::size_t piece = 1; at < c.frames; piece = piece * 3 % (2 * chunk) + 7) {
                const std::size_t n = std::min(piece, c.frames - at);
                const std::vector<std::span<const float>> views{std::span(input[0]).subspan(at, n),
                                                                std::span(input[1]).subspan(at, n)};
                // Frames are added to got across calls, and wanted is the total to reach, not the
                // number for this call.
                ASSERT_TRUE(stream->push(views, got, wanted));
                at += n;
            }
            // Some frames still depend on input after the last piece; finish brings them out, up
            // to wanted.
            ASSERT_TRUE(stream->finish(got, wanted));
            for (std::size_t ch = 0; ch < 2; ++ch) {
                // The size has to match first, since the comparison below reads that many frames
                // from whole, and first + wanted lands exactly on its end.
                ASSERT_EQ(got[ch].size(), wanted);
                EXPECT_TRUE(std::equal(got[ch].begin(), got[ch].end(), (*whole)[ch].begin() + static_cast<std::ptrdiff_t>(first)))
                    << c.source << " to " << c.target << " from " << first;
            }
        }
    }
    EXPECT_EQ(ResampleStream::create(7999, 48000, 1).error().kind, Kind::SampleRate);
    // The rates are fine here, so the error comes from the three channels.
    EXPECT_EQ(ResampleStream::create(44100, 48000, 3).error().kind, Kind::InvalidBuffer);
}

}  // namespace
}  // namespace daw::dsp
