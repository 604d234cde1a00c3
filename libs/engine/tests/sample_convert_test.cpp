/*
 * Checks the conversion of float samples to device formats, and the output stage that writes
 * stereo frames through it. The stage keeps what carries over between frames, the ramp and the
 * last output, while PlaybackState gathers the peaks and the clip count. Each test passes single
 * frames through and compares the written samples and both states with values worked out by hand.
 */
#include "engine/sample_convert.hpp"

#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace daw::engine {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(SampleConvert, DeviceFormatsAndTheirLimits) {
    EXPECT_EQ(device_silence<float>(), 0.0f);
    EXPECT_EQ(device_silence<std::int32_t>(), 0);
    EXPECT_EQ(device_silence<std::int16_t>(), 0);
    EXPECT_EQ(device_silence<std::uint16_t>(), 0x8000);
    struct Case {
        float v;
        std::int32_t i32;
        std::int16_t i16;
        std::uint16_t u16;
    };
    // The 16-bit scale is 32768: 0.5 gives 16384, and 1.0 is held at 32767. The unsigned value is
    // the signed one plus 32768, added after truncation: -4e-5 scales to about -1.31, is cut to -1
    // and becomes 32767.
    for (const Case& c : {
             Case{1.0f, 2147483647, 32767, 65535},
             Case{-1.0f, -2147483647 - 1, -32768, 0},
             Case{0.0f, 0, 0, 32768},
             Case{0.5f, 1073741824, 16384, 49152},
             Case{-4e-5f, -85899, -1, 32767},  // truncated toward zero
             Case{3.0f, 2147483647, 32767, 65535},
             Case{kNaN, 0, 0, 32768},
         }) {
        EXPECT_EQ(to_device_sample<std::int32_t>(c.v), c.i32) << c.v;
        EXPECT_EQ(to_device_sample<std::int16_t>(c.v), c.i16) << c.v;
        EXPECT_EQ(to_device_sample<std::uint16_t>(c.v), c.u16) << c.v;
    }
    // Float passes through beyond full scale here; it is write_device_frames that clamps it.
    EXPECT_EQ(to_device_sample<float>(1.25f), 1.25f);
}

TEST(OutputStage, RampBlendsFromTheLastOutput) {
    OutputStage stage;
    stage.smoothing = 4;
    PlaybackState state;
    // The last output is still silence, so a ramp of 4 frames towards 1.0 gives 0.25, 0.5, 0.75
    // and 1.0, then the input unchanged.
    start_declick(stage);
    std::vector<float> out;
    for (int i = 0; i < 5; ++i) {
        float frame[2];
        write_device_frames(stage, state, frame, 1.0f, 1.0f);
        out.push_back(frame[0]);
    }
    EXPECT_EQ(out, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f, 1.0f}));
    EXPECT_EQ(stage.last_out, (StereoFrame{1.0f, 1.0f}));
    // Without smoothing no ramp starts.
    OutputStage plain;
    start_declick(plain);
    EXPECT_EQ(plain.ramp_remaining, 0u);
}

TEST(OutputStage, ClampsMetersAndCountsClipping) {
    OutputStage stage;
    PlaybackState state;
    float f[2];
    write_device_frames(stage, state, f, 1.5f, 0.0f);
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_EQ(state.clipped_samples, 1u);
    // The peak is taken before clamping, so it shows how far over the signal went.
    EXPECT_EQ(state.peak_left, 1.5f);
    EXPECT_EQ(state.peak_right, 0.0f);
    std::int16_t s[2];
    write_device_frames(stage, state, s, 1.5f, -2.0f);
    EXPECT_EQ(s[0], 32767);
    EXPECT_EQ(s[1], -32768);
    EXPECT_EQ(state.clipped_samples, 3u);
    EXPECT_EQ(state.peak_right, 2.0f);

    // At its largest value the counter stays put instead of wrapping to a small number.
    state.clipped_samples = std::numeric_limits<std::uint64_t>::max();
    write_device_frames(stage, state, f, 5.0f, 5.0f);
    EXPECT_EQ(state.clipped_samples, std::numeric_limits<std::uint64_t>::max());
}

TEST(OutputStage, MonoFoldsAndCountsOneChannel) {
    OutputStage stage;
    stage.channels = 1;
    PlaybackState state;
    float f[2] = {9.0f, 9.0f};
    write_device_frames(stage, state, f, 1.0f, 0.0f);
    EXPECT_EQ(f[0], 0.5f);
    EXPECT_EQ(f[1], 9.0f);  // only one sample per frame is written
    // The fold averages the channels, (3 + 0) / 2 = 1.5, and clamping follows it: one clipped
    // sample, and a right peak of the folded value.
    write_device_frames(stage, state, f, 3.0f, 0.0f);
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_EQ(state.clipped_samples, 1u);
    EXPECT_EQ(state.peak_right, 1.5f);
}

TEST(OutputStage, NaNLeavesPeaksAndBecomesSilence) {
    OutputStage stage;
    stage.smoothing = 2;
    PlaybackState state;
    state.peak_left = 0.25f;
    float f[2];
    write_device_frames(stage, state, f, kNaN, 0.5f);
    EXPECT_EQ(f[0], 0.0f);
    EXPECT_EQ(f[1], 0.5f);
    EXPECT_EQ(state.peak_left, 0.25f);
    EXPECT_EQ(state.clipped_samples, 0u);
    EXPECT_EQ(stage.last_out, (StereoFrame{0.0f, 0.5f}));
    // A later ramp starts from a finite frame.
    start_declick(stage);
    // Halfway through a ramp of 2 frames, 0 to 1 gives 0.5 and 0.5 to 1 gives 0.75. A NaN kept as
    // the last output would have spread into this blend.
    write_device_frames(stage, state, f, 1.0f, 1.0f);
    EXPECT_EQ(f[0], 0.5f);
    EXPECT_EQ(f[1], 0.75f);
}

}  // namespace
}  // namespace daw::engine
