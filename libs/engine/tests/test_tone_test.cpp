// The test tone: its samples, its channel and rate choice, its errors and its life.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/sample_convert.hpp"
#include "engine/test_tone.hpp"
#include "testsupport/alloc_counter.hpp"
#include "engine/tests/device_fixtures.hpp"

namespace daw::engine {
namespace {

using testing::eventually;
using testing::ScopedHost;

// Expected values are rebuilt from sine, envelope gain and the 0.25 level, so a change to the fade
// length or level must be made here too.
TEST(TestToneSamples, EnvelopeAndLength) {
    EXPECT_EQ(tone_value(0, 48000.0), 0.0f);
    // Halfway up the 20 ms fade in.
    EXPECT_FLOAT_EQ(tone_value(480, 48000.0), static_cast<float>(std::sin(kToneOmega * 0.01) * 0.5 * 0.25));
    // Half a second in, both fades are out of play and the envelope is 1, leaving only the 0.25
    // level.
    EXPECT_FLOAT_EQ(tone_value(24000, 48000.0), static_cast<float>(std::sin(kToneOmega * 0.5) * 0.25));
    // The fade out mirrors the fade in: 47520 is 480 frames before the end, half of the 960 that
    // 20 ms takes at 48000 Hz, so the gain is 0.5 again.
    EXPECT_FLOAT_EQ(tone_value(47520, 48000.0), static_cast<float>(std::sin(kToneOmega * 0.99) * 0.5 * 0.25));
    EXPECT_EQ(tone_value(48000, 48000.0), 0.0f);
    // Frames past the end must stay at zero too, since a stream may go on asking after the tone is
    // over.
    EXPECT_EQ(tone_value(50000, 48000.0), 0.0f);
    // A second at another rate is still a second.
    EXPECT_EQ(tone_value(44100, 44100.0), 0.0f);
    // Frame 43699 lies 401 frames before the end at 44100 Hz: inside the fade out, yet far enough
    // from its last frame to be clearly nonzero.
    EXPECT_NE(tone_value(44099 - 400, 44100.0), 0.0f);
}

TEST(TestToneSamples, OneChannelCarriesTheToneAndPartialFramesStay) {
    // Three channels with the tone on channel 2, starting at frame 480, where the envelope is
    // already open.
    ToneState state{3, 2, 48000.0, 480};
    // Four whole frames plus two spare samples; the filler 7 differs from silence, so untouched
    // samples can be told from written ones.
    std::vector<std::uint16_t> buffer(3 * 4 + 2, 7);
    {
        // Counts only within this block, which keeps the buffer's own allocation above out of the
        // total.
        testsupport::CountAllocations counter;
        tone_data_callback<std::uint16_t>(state, std::span<std::uint16_t>(buffer));
        EXPECT_EQ(counter.count(), 0u);
    }
    for (std::size_t f = 0; f < 4; ++f) {
        // Silence in unsigned 16-bit is the midpoint 32768, not 0.
        EXPECT_EQ(buffer[3 * f], 32768);
        EXPECT_EQ(buffer[3 * f + 1], 32768);
        EXPECT_EQ(buffer[3 * f + 2], to_device_sample<std::uint16_t>(tone_value(480 + f, 48000.0)));
    }
    EXPECT_EQ(buffer[12], 7);
    EXPECT_EQ(buffer[13], 7);
    // 480 plus the four whole frames; the partial one does not advance the position.
    EXPECT_EQ(state.frame, 484u);
}

TEST(TestTone, PlaysOnTheLastChannelAtTheDevicesRate) {
    // Only 44100 Hz mono i16: a tone asked at 48000 Hz on channel 5 plays at 44100 on channel 0.
    ScopedHost scoped(testing::one_device_host(
        testing::device_with("Mono", StreamConfig{1, 44100, std::nullopt, SampleFormat::I16},
                             {ConfigRange{1, 44100, 44100, {}, SampleFormat::I16}}),
        NullPace::RealTime));
    auto probe = scoped.host->probe(0);
    // Asked for before the start, so that out[0] is the tone's first sample; 4410 mono samples are
    // 0.1 s.
    probe->keep_output(4410);
    auto handle = start_test_tone(std::nullopt, 5, 48000, std::chrono::hours(1));  // ends with the handle
    ASSERT_TRUE(handle) << handle.error().message();
    ASSERT_TRUE(eventually([&] { return probe->output().size() == 4410; }));
    EXPECT_EQ(probe->last_params().sample_rate, 44100u);
    EXPECT_EQ(probe->last_params().buffer, std::nullopt);
    const std::vector<float> out = probe->output();
    EXPECT_EQ(out[0], 0.0f);
    // Frame 2205 is 50 ms in, past the fade in; the tolerance is one 16-bit step, as the device
    // takes i16.
    EXPECT_NEAR(out[2205], tone_value(2205, 44100.0), 1.0 / 32768);
}

TEST(TestTone, ReleasingTheHandleStopsTheStreamEarly) {
    ScopedHost scoped(testing::one_device_host(plain_null_device("Stereo"), NullPace::RealTime));
    auto probe = scoped.host->probe(0);
    probe->keep_output(200);
    // A tone that would play for an hour: only the release can end it within the wait below.
    auto handle = start_test_tone(0, 1, 48000, std::chrono::hours(1));
    ASSERT_TRUE(handle) << handle.error().message();
    EXPECT_TRUE(testing::thread_named("sonavel-test-tone"));
    EXPECT_EQ(probe->streams_alive.load(), 1u);
    ASSERT_TRUE(eventually([&] { return probe->output().size() == 200; }));
    const std::vector<float> out = probe->output();
    for (std::size_t f = 0; f < 100; ++f) EXPECT_EQ(out[2 * f], 0.0f);  // channel 0 silent
    // Index 199 is channel 1 of frame 99, the last one kept; frame 0 would be zero on both
    // channels because the fade starts there.
    EXPECT_NE(out[2 * 99 + 1], 0.0f);
    { TestToneHandle gone = std::move(*handle); }
    // Moving the handle into the inner scope is what releases it, as the variable `handle` itself
    // lives until the test ends. The stream's end is waited for rather than expected at once.
    EXPECT_TRUE(eventually([&] { return probe->streams_alive.load() == 0; }));
    EXPECT_TRUE(testing::no_thread_named("sonavel-test-tone"));
}

TEST(TestTone, Errors) {
    {
        ScopedHost scoped(testing::one_device_host(plain_null_device("Only")));
        EXPECT_EQ(start_test_tone(1, 0, 48000).error().message(), "output device index does not exist");
    }
    {
        NullHostSpec spec = testing::one_device_host(plain_null_device("Only"));
        // The device stays listed; only the default is gone, so a request without an index has
        // nothing to fall back on.
        spec.default_output.reset();
        ScopedHost scoped(spec);
        EXPECT_EQ(start_test_tone(std::nullopt, 0, 48000).error().message(), "no default audio output device");
    }
    {
        NullDeviceSpec device = plain_null_device("Broken");
        device.build_error = "no stream";
        ScopedHost scoped(testing::one_device_host(device));
        EXPECT_EQ(start_test_tone(std::nullopt, 0, 48000).error().message(), "audio device: no stream");
    }
    {
        ScopedHost scoped(testing::one_device_host(testing::device_with(
            "Odd", StreamConfig{2, 48000, std::nullopt, SampleFormat::F64}, {ConfigRange{2, 48000, 48000, {}, SampleFormat::F64}})));
        EXPECT_EQ(start_test_tone(std::nullopt, 0, 48000).error().message(), "device does not support f32/i16/u16/i32 output");
    }
}

}  // namespace
}  // namespace daw::engine
