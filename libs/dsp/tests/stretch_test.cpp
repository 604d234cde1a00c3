/*
 * These tests pin down the whole-signal time stretch and pitch shift. They cover which bad calls
 * are refused and with which error, the exact output length, the pitch and level of a test tone,
 * and how a warp map places the source in the output. Most of them pass a sine through time_pitch
 * and measure the result by zero crossings or RMS level, since a vocoder's samples cannot be
 * predicted one by one. The last test compares the vocoder's own sine, cosine, phase wrap and
 * arctangent with the standard library.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "dsp/phase_math.hpp"
#include "dsp/time_pitch.hpp"
#include "dsp_test_signals.hpp"

namespace daw::dsp {
namespace {

using testing::rms_of;
using testing::sine_wave;
using testing::zero_crossing_hz;
using Kind = TimePitchError::Kind;

// Fills the third parameter field where the limit is not what is being tested. Cases about the
// limit use a number close to the frame count instead.
constexpr std::uint64_t kLimit = 16777216;

TEST(TimePitch, FrameSizeFollowsTheRate) {
    // The sizes are powers of two that keep the frame between about 43 and 64 ms: 2048 samples at
    // 48000 Hz last 42.7 ms, 512 at 8000 Hz last 64 ms.
    for (const auto& [rate, size] : std::vector<std::pair<std::uint32_t, std::size_t>>{
             {8000, 512}, {22050, 1024}, {44100, 2048}, {48000, 2048}, {96000, 4096}, {192000, 8192}, {384000, 16384}}) {
        EXPECT_EQ(frame_size_for_rate(rate), size) << rate;
    }
}

TEST(TimePitch, RefusesBadCallsInOrder) {
    const std::vector<float> tone = sine_wave(440, 48000, 4800);
    std::vector<float> with_nan = tone;
    with_nan[7] = std::numeric_limits<float>::quiet_NaN();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<FrameAnchor> from_one{{1, 0}, {4800, 4800}};
    const std::vector<FrameAnchor> wrong_end{{0, 0}, {4800, 4801}};
    // The first segment puts 100 source frames on 300 output frames, a local ratio of 3, which is
    // past the limit of 2 although the map as a whole has ratio 1.
    const std::vector<FrameAnchor> too_steep{{0, 0}, {100, 300}, {4800, 4800}};
    struct Case {
        std::vector<float> samples;
        std::uint32_t rate;
        TimePitchParams params;
        // No map and an empty map are different calls: without a map the plain ratio applies,
        // while an empty list is refused as a bad parameter.
        std::optional<std::vector<FrameAnchor>> anchors;
        Kind kind;
    };
    // Rows with two faults fix the order of the checks: the sample rate is reported before an
    // empty buffer or a NaN ratio. In the TooLarge rows the limit is passed by the input (4800
    // over 4799), by the output (7200 over 7000), and by the stretched signal before it is
    // squeezed back. In that last row 12 semitones up need 9600 frames, over 9000, though input
    // and output are only 4800 each.
    for (const Case& c : std::vector<Case>{
             {{}, 7999, {1.0, 0.0, kLimit}, {}, Kind::SampleRate},
             {{}, 384001, {nan, 0.0, kLimit}, {}, Kind::SampleRate},
             {tone, 48000, {nan, 0.0, kLimit}, {}, Kind::Parameters},
             {tone, 48000, {1.0, nan, kLimit}, {}, Kind::Parameters},
             {tone, 48000, {2.01, 0.0, kLimit}, {}, Kind::Parameters},
             {tone, 48000, {1.0, -12.5, kLimit}, {}, Kind::Parameters},
             {{}, 48000, {1.0, 0.0, kLimit}, {}, Kind::InvalidBuffer},
             {tone, 48000, {1.0, 0.0, 4799}, {}, Kind::TooLarge},
             {with_nan, 48000, {1.0, 0.0, kLimit}, {}, Kind::InvalidBuffer},
             {tone, 48000, {1.5, 0.0, 7000}, {}, Kind::TooLarge},
             {tone, 48000, {1.0, 12.0, 9000}, {}, Kind::TooLarge},
             {tone, 48000, {1.0, 0.0, kLimit}, from_one, Kind::Parameters},
             {tone, 48000, {1.0, 0.0, kLimit}, wrong_end, Kind::Parameters},
             {tone, 48000, {1.0, 0.0, kLimit}, too_steep, Kind::Parameters},
             {tone, 48000, {1.0, 0.0, kLimit}, std::vector<FrameAnchor>{}, Kind::Parameters},
         }) {
        std::optional<std::span<const FrameAnchor>> anchors;
        if (c.anchors) anchors = std::span<const FrameAnchor>(*c.anchors);
        const auto r = time_pitch(c.samples, c.rate, c.params, anchors);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, c.kind) << r.error().message();
    }
    EXPECT_EQ(TimePitchError{Kind::Parameters}.message(), "time ratio must be 0.5..=2 and semitones -12..=12, both finite");
}

TEST(TimePitch, OutputFramesAreCheckedWithoutAudio) {
    // The limit is inclusive: 48000 frames at ratio 2 give 96000, which a limit of 96000 accepts
    // and 95999 refuses.
    EXPECT_EQ(time_pitch_output_frames(48000, {2.0, 0.0, 96000}).value(), 96000u);
    EXPECT_EQ(time_pitch_output_frames(48000, {2.0, 0.0, 95999}).error().kind, Kind::TooLarge);
    EXPECT_EQ(time_pitch_output_frames(48000, {0.4, 0.0, kLimit}).error().kind, Kind::Parameters);
    // A length of zero is reported as TooLarge here, whereas time_pitch called with no samples
    // reports InvalidBuffer.
    EXPECT_EQ(time_pitch_output_frames(0, {1.0, 0.0, kLimit}).error().kind, Kind::TooLarge);
    EXPECT_EQ(time_pitch_output_frames(3, {0.5, 0.0, kLimit}).value(), 2u);  // 1.5 rounds away from zero
}

TEST(TimePitch, UnchangedCallCopiesBitForBit) {
    const std::vector<float> tone = sine_wave(440, 48000, 1000);
    // Ratio 1, no shift and no map skip the vocoder, so exact equality can be asked for.
    EXPECT_EQ(time_pitch(tone, 48000, {1.0, 0.0, kLimit}).value(), tone);
}

TEST(TimePitch, IdentityAnchorsRunTheVocoderAndKeepTheSignal) {
    const std::vector<float> tone = sine_wave(440, 48000, 24000);
    // This map changes nothing, but passing a map at all rules out the copy shortcut.
    const std::vector<FrameAnchor> anchors{{0, 0}, {24000, 24000}};
    const auto out = time_pitch(tone, 48000, {1.0, 0.0, kLimit}, anchors);
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->size(), tone.size());
    EXPECT_NE(*out, tone);  // went through the vocoder
    std::vector<float> diff(tone.size());
    for (std::size_t i = 0; i < tone.size(); ++i) diff[i] = (*out)[i] - tone[i];
    // The tone's own RMS is about 0.354, so the allowed difference lies roughly 51 dB below it.
    EXPECT_LT(rms_of(diff), 1e-3);
}

TEST(TimePitch, LengthIsExactForEveryRatio) {
    const std::vector<float> tone = sine_wave(300, 44100, 10007);
    // The expected length depends on the ratio alone, whatever the shift. A half rounds up: 10007
    // * 0.5 = 5003.5 gives 5004 frames.
    for (const double ratio : {0.5, 0.7311, 1.0, 1.25, 1.99, 2.0}) {
        for (const double semis : {0.0, -12.0, 3.3, 12.0}) {
            const auto out = time_pitch(tone, 44100, {ratio, semis, kLimit});
            ASSERT_TRUE(out.has_value());
            EXPECT_EQ(out->size(), static_cast<std::size_t>(std::round(ratio * 10007))) << ratio << " " << semis;
        }
    }
    const std::vector<float> one{0.5f};
    // One frame at ratio 0.5 rounds from 0.5 up to 1, so even the shortest input does not yield an
    // empty output.
    EXPECT_EQ(time_pitch(one, 48000, {0.5, 0.0, kLimit}).value().size(), 1u);
    // Inputs shorter than a frame still work, at the extremes of both ranges.
    for (const std::size_t n : {1u, 2u, 7u, 511u, 513u}) {
        // The frame is 512 samples at 8000 Hz, so 511 and 513 lie just on either side of it.
        const std::vector<float> tiny = sine_wave(1000, 8000, n);
        for (const auto& [ratio, semis] : std::vector<std::pair<double, double>>{{2.0, 12.0}, {0.5, -12.0}, {0.5, 12.0}}) {
            const auto out = time_pitch(tiny, 8000, {ratio, semis, kLimit});
            ASSERT_TRUE(out.has_value()) << n;
            EXPECT_EQ(out->size(), static_cast<std::size_t>(std::round(ratio * static_cast<double>(n))));
        }
    }
}

TEST(TimePitch, StretchKeepsPitchAndShiftKeepsLength) {
    const std::vector<float> tone = sine_wave(440, 48000, 48000);
    struct Case {
        double ratio, semitones, hz;
    };
    for (const Case& c : std::vector<Case>{{2.0, 0.0, 440.0}, {0.5, 0.0, 440.0}, {1.0, 12.0, 880.0},
                                           {1.0, -12.0, 220.0}, {1.5, 7.0, 440.0 * std::exp2(7.0 / 12.0)}}) {
        const auto out = time_pitch(tone, 48000, {c.ratio, c.semitones, kLimit});
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(out->size(), static_cast<std::size_t>(std::round(48000 * c.ratio)));
        // The tolerance is 0.2 percent of the target: 0.88 Hz at 440 Hz, and about 1.3 Hz at the
        // 659.26 Hz that seven semitones up give.
        EXPECT_NEAR(zero_crossing_hz(*out, 48000), c.hz, c.hz * 0.002) << c.ratio << " " << c.semitones;
        // The level stays that of the input (0.5 amplitude) away from the ends.
        const std::size_t q = out->size() / 4;
        // Only the middle half is measured, from one quarter to three quarters. A sine of
        // amplitude 0.5 has an RMS of 0.354, and 0.02 allows about half a decibel.
        EXPECT_NEAR(rms_of(std::span(*out).subspan(q, 2 * q)), 0.5 / std::sqrt(2.0), 0.02);
    }
}

TEST(TimePitch, WarpMapsPlaceTheSourceWhereTheyAsk) {
    // The first half is stretched by 2 and the second half squeezed by 0.5.
    const std::vector<float> tone = sine_wave(500, 48000, 48000);
    // The local ratios are 2 and 0.5, both ends of the permitted range. The end point must match
    // the ratio in the call below: 48000 * 1.25 = 60000.
    const std::vector<FrameAnchor> anchors{{0, 0}, {24000, 48000}, {48000, 60000}};
    const auto out = time_pitch(tone, 48000, {1.25, 0.0, kLimit}, anchors);
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->size(), 60000u);
    EXPECT_NEAR(zero_crossing_hz(std::span(*out).subspan(0, 48000), 48000), 500.0, 1.0);
    // This part lasts only 12000 samples, a quarter of a second, so the frequency reading is
    // coarser and the tolerance is doubled.
    EXPECT_NEAR(zero_crossing_hz(std::span(*out).subspan(48000), 48000), 500.0, 2.0);
    TimeMap map{TimeMap::Anchors{anchors, 1.0}};
    EXPECT_DOUBLE_EQ(output_to_source_position(map, 48000.0), 24000.0);
    // Output 54000 lies 6000 frames into the second segment, where one output frame covers two
    // source frames: 24000 + 6000 * 2 = 36000. The checks after it go the opposite way through the
    // map.
    EXPECT_DOUBLE_EQ(output_to_source_position(map, 54000.0), 36000.0);
    EXPECT_DOUBLE_EQ(source_to_output_position(map, 36000.0), 54000.0);
    EXPECT_DOUBLE_EQ(source_to_output_position(map, 12000.0), 24000.0);
}

// The vocoder's own phase functions against the library's, over the ranges it uses them on:
// angles of a few hundred turns, bins of any size and sign, and the exact zeros and multiples of
// pi that the DC and Nyquist bins produce.
TEST(TimePitch, PhaseFunctionsMatchTheLibrary) {
    constexpr double kPi = std::numbers::pi;
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> angle(-2000.0, 2000.0), unit(-1.0, 1.0);
    // The fixed angles hit the places where wrapping and signed zeros matter. Random values would
    // almost never land on them.
    std::vector<double> angles{0.0, -0.0, kPi, -kPi, kPi / 2, -kPi / 2, 3 * kPi, 1e-300, 2000.0};
    for (int i = 0; i < 100000; ++i) angles.push_back(angle(rng));
    for (const double x : angles) {
        double s = 0.0, c = 0.0;
        sin_cos(x, s, c);
        // The tolerance is 1e-15 up to an angle of 100 and then grows with it, to 2e-14 at 2000,
        // because reducing a larger angle loses more precision.
        ASSERT_NEAR(s, std::sin(x), 1e-15 * std::max(1.0, std::fabs(x) / 100.0)) << x;
        ASSERT_NEAR(c, std::cos(x), 1e-15 * std::max(1.0, std::fabs(x) / 100.0)) << x;
        const double wrapped = princarg(x);
        // The range is half open, so pi itself must wrap to -pi.
        ASSERT_TRUE(wrapped >= -kPi && wrapped < kPi) << x;
        // Equality here is exact: the wrap must round just as the floor formula does.
        ASSERT_EQ(wrapped, x - 2.0 * kPi * std::floor((x + kPi) / (2.0 * kPi))) << x;
    }
    std::vector<std::pair<double, double>> points;
    for (const double zero : {0.0, -0.0})
        for (const double other : {0.0, -0.0, 1.0, -1.0, 1e-310}) points.insert(points.end(), {{zero, other}, {other, zero}});
    for (int i = 0; i < 100000; ++i) {
        // The scale runs from 2^-40 to 2^39, so that the result is tested at very small and very
        // large magnitudes alike.
        const double scale = std::exp2(static_cast<double>(i % 80) - 40.0);
        points.emplace_back(unit(rng) * scale, unit(rng) * scale);
    }
    for (const auto& [y, x] : points) {
        const double want = std::atan2(y, x);
        const double got = phase_of(y, x);
        ASSERT_NEAR(got, want, 4e-16 * std::max(1.0, std::fabs(want))) << y << " " << x;
        // The sign is compared separately because a tolerance cannot tell -0.0 from 0.0:
        // atan2(-0.0, 1.0) is -0.0, and atan2(-0.0, -1.0) is -pi.
        ASSERT_EQ(std::signbit(got), std::signbit(want)) << y << " " << x;
    }
}

}  // namespace
}  // namespace daw::dsp
