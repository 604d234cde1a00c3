// Input capture: opening rules on null hosts, the block copy into the capture ring, PC sound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "engine/input.hpp"
#include "testsupport/alloc_counter.hpp"
#include "engine/tests/device_fixtures.hpp"

namespace daw::engine {
namespace {

using testing::eventually;
using testing::ScopedHost;
using testing::no_thread_named;
using testing::thread_named;

// Channel c of every frame holds 0.1 x (c + 1).
void channel_levels(SampleBuffer buffer, std::uint16_t channels, std::uint64_t) {
    // The level depends only on the position within a frame, so blocks of any size read the same:
    // with two channels the samples run 0.1, 0.2, 0.1, 0.2. A peak near 0.2 then proves that
    // channel 1 was taken, and not channel 0.
    auto samples = buffer.as<float>();
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.1f * static_cast<float>(i % channels + 1);
}

NullDeviceSpec input_device(std::string name, std::vector<ConfigRange> ranges) {
    NullDeviceSpec d;
    d.name = std::move(name);
    d.input_ranges = std::move(ranges);
    d.input_source = channel_levels;
    return d;
}

// Device 0 becomes the default input even when the list is empty, so a caller that wants no
// default must reset it. With the real-time pace the captured frames arrive while the test runs,
// which is why the tests poll for them.
NullHostSpec input_host(std::vector<NullDeviceSpec> devices) {
    NullHostSpec spec;
    spec.devices = std::move(devices);
    spec.default_input = 0;
    spec.pace = NullPace::RealTime;
    return spec;
}

TEST(InputOpening, RefusalsBeforeAnyStream) {
    NullDeviceSpec loop = testing::device_with("Out", StreamConfig{2, 44100, std::nullopt, SampleFormat::F32},
                                               {ConfigRange{2, 44100, 44100, {}, SampleFormat::F32}});
    NullDeviceSpec mono_out = testing::device_with("Mono", StreamConfig{1, 48000, std::nullopt, SampleFormat::F32},
                                                   {ConfigRange{1, 48000, 48000, {}, SampleFormat::F32}});
    ScopedHost scoped(input_host({input_device("Mic", {ConfigRange{2, 48000, 48000, {}, SampleFormat::F32}}), loop, mono_out}));
    // Input list: [Mic, PC sound, Loopback: Out, Loopback: Mono].
    struct Case {
        // In order: whether to pick by list index or take the default input, the index, the
        // zero-based first channel, and the channel count, where 0 means automatic.
        InputSelection selection;
        const char* message;
    };
    // Each selection breaks one rule. Index 4 is one past the four-entry list; PC sound from
    // channel 1 with two channels would need a third; first channel 2 does not exist on the stereo
    // Mic; and the mono output cannot give two channels.
    const std::vector<Case> cases = {
        {{false, 0, 0, 3}, "an input captures one or two channels"},
        {{true, 4, 0, 0}, "input device index does not exist"},
        {{true, 1, 1, 2}, "PC sound has two channels"},
        {{true, 0, 2, 0}, "input device does not offer these channels at the project sample rate"},
        {{true, 2, 0, 0},
         "audio device: this output runs at 44100 Hz and the project at 48000 Hz: set the device to 48000 Hz in the "
         "system's sound settings, or record «PC sound (without Sonavel)»"},
        {{true, 3, 0, 2}, "this output does not offer these channels"},
    };
    for (const Case& c : cases) {
        auto owner = start_input_monitor(graph::new_input_capture(), 48000, c.selection);
        ASSERT_FALSE(owner) << c.message;
        EXPECT_EQ(owner.error().message(), c.message);
    }
    // A refused opening must not leave its owner thread behind.
    EXPECT_TRUE(no_thread_named("daw-input-owner"));
    NullHostSpec none = input_host({});
    none.default_input.reset();
    ScopedHost empty(none);
    EXPECT_EQ(start_input_monitor(graph::new_input_capture(), 48000, {}).error().message(), "no default audio input device");
}

TEST(InputOpening, CapturesTheChosenChannelWithLatency) {
    // Two channels, first channel 1, automatic count: channel 1 alone, on both sides.
    NullDeviceSpec mic = input_device("Mic", {ConfigRange{2, 48000, 48000, {}, SampleFormat::F32}});
    // At 48000 Hz, 100 ms are 4800 frames. The latency expected below is that figure less one
    // block: 4800 - 512 = 4288.
    mic.input_delay = std::chrono::milliseconds(100);
    ScopedHost scoped(input_host({mic}));
    auto capture = graph::new_input_capture();
    auto owner = start_input_monitor(capture, 48000, {false, 0, 1, 0});
    ASSERT_TRUE(owner) << owner.error().message();
    EXPECT_TRUE(thread_named("daw-input-owner"));
    EXPECT_EQ(owner->name, "Mic");
    EXPECT_EQ(owner->device_channels, 2);
    EXPECT_EQ(owner->first_channel, 1);
    EXPECT_EQ(owner->channel_count, 1);
    EXPECT_EQ(graph::input_channels(*capture), 1u);
    // 1024 frames are two blocks of 512, so the peak and the latency have been set by real
    // callbacks before they are read.
    ASSERT_TRUE(eventually([&] { return capture->written() >= 1024; }));
    EXPECT_FLOAT_EQ(capture->input_peak(), 0.2f);  // channel 1; channel 0 holds 0.1
    // 100 ms before the callback, less the 512 frames of the block.
    EXPECT_EQ(graph::input_latency(*capture), 4800u - 512u);
    close_input_owner(*owner);
    EXPECT_TRUE(no_thread_named("daw-input-owner"));
    EXPECT_EQ(scoped.host->probe(0)->streams_alive.load(), 0u);
}

// Both ranges cover the project rate and the one wanted channel. The two-channel I16 range must
// win over the eight-channel F32 one, so the channel count is weighed before the sample format.
TEST(InputOpening, FewestChannelsWinOverFloat) {
    NullDeviceSpec device =
        input_device("Interface", {ConfigRange{2, 48000, 48000, {}, SampleFormat::I16}, ConfigRange{8, 48000, 48000, {}, SampleFormat::F32}});
    // channel_levels writes floats, which would not fit the I16 stream expected here, so the
    // device goes without a source.
    device.input_source = nullptr;
    ScopedHost scoped(input_host({device}));
    auto owner = start_input_monitor(graph::new_input_capture(), 48000, {false, 0, 0, 1});
    ASSERT_TRUE(owner) << owner.error().message();
    EXPECT_EQ(owner->device_channels, 2);
    EXPECT_EQ(owner->format, SampleFormat::I16);
    EXPECT_EQ(owner->channel_count, 1);
}

TEST(InputOpening, LoopbackOfAnOutputAndStreamErrors) {
    NullDeviceSpec out = testing::device_with("Out", StreamConfig{2, 48000, std::nullopt, SampleFormat::F32},
                                              {ConfigRange{2, 48000, 48000, {}, SampleFormat::F32}});
    out.input_source = channel_levels;
    ScopedHost scoped(input_host({out}));
    auto capture = graph::new_input_capture();
    auto owner = start_input_monitor(capture, 48000, {true, 1, 0, 0});  // [PC sound, Loopback: Out]
    ASSERT_TRUE(owner) << owner.error().message();
    EXPECT_EQ(owner->name, "Loopback: Out");
    // An automatic count from channel 0 of a stereo device gives two channels, whereas starting at
    // channel 1 gave just one.
    EXPECT_EQ(owner->channel_count, 2);
    ASSERT_TRUE(eventually([&] { return capture->written() > 0; }));
    EXPECT_FALSE(owner->failed->load());
    // The error reaches the owner only as a raised flag, so the test polls for it. At the end of
    // the test the owner is destroyed before the host, because it was declared later.
    scoped.host->probe(0)->raise_error("gone");
    EXPECT_TRUE(eventually([&] { return owner->failed->load(); }));
}

TEST(InputFrames, ConvertsFormatsIntoTheRing) {
    CaptureScratch scratch;
    {
        auto capture = graph::new_input_capture();
        const std::vector<std::int16_t> block = {-32768, 0};
        // The lowest 16-bit value maps to -1.0, and the peak is taken from absolute values, hence
        // 1.0. Two mono samples count as two frames.
        capture_input_frames<std::int16_t>(*capture, block, 1, 0, false, scratch);
        EXPECT_FLOAT_EQ(capture->input_peak(), 1.0f);
        EXPECT_EQ(capture->written(), 2u);
    }
    {
        auto capture = graph::new_input_capture();
        // Unsigned samples are centred on 32768: 0 gives (0 - 32768) / 32768 = -1, and 32768 is
        // silence.
        EXPECT_FLOAT_EQ(input_sample_value<std::uint16_t>(0), -1.0f);
        EXPECT_FLOAT_EQ(input_sample_value<std::uint16_t>(32768), 0.0f);
        EXPECT_FLOAT_EQ(input_sample_value<std::int32_t>(std::numeric_limits<std::int32_t>::min()), -1.0f);
        // Stereo from channels 1 and 2 of three.
        const std::vector<std::uint16_t> block = {0, 32768 + 16384, 32768 - 8192, 0, 32768, 32768};
        // The first frame gives 0.5 and -0.25 from channels 1 and 2, the second gives silence.
        // Channel 0 holds 0, which is -1.0 here, so reading it by mistake would lift the peak to
        // 1.0.
        capture_input_frames<std::uint16_t>(*capture, block, 3, 1, true, scratch);
        EXPECT_FLOAT_EQ(capture->input_peak(), 0.5f);
        EXPECT_EQ(capture->written(), 2u);
    }
}

TEST(InputFrames, FullRingAndPeakRules) {
    CaptureScratch scratch;
    auto capture = graph::new_input_capture();
    // Nothing reads the ring in this test, so these 16000 frames stay in it and leave room for 384
    // of its 16384.
    std::vector<float> filler(16000, 0.0f);
    capture_input_frames<float>(*capture, filler, 1, 0, false, scratch);
    std::vector<float> block(1024, 0.25f);
    {
        // Counting starts after the larger first call, so anything the scratch allocates on first
        // use is left out. The capture itself must then not allocate, even when the ring
        // overflows.
        testsupport::CountAllocations counter;
        capture_input_frames<float>(*capture, block, 1, 0, false, scratch);
        EXPECT_EQ(counter.count(), 0u);
    }
    EXPECT_EQ(capture->written(), 16384u);  // 384 stored, the rest dropped
    // The period and the peak describe the block that came in, all 1024 frames, and not just the
    // 384 that were stored.
    EXPECT_EQ(capture->capture_period(), 1024u);
    EXPECT_FLOAT_EQ(capture->input_peak(), 0.25f);

    auto fresh = graph::new_input_capture();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // An infinite sample voids the peak of its whole block, so the 0.5 beside it does not show
    // either. A NaN is merely skipped: the next block still reports 0.4, from -0.4.
    capture_input_frames<float>(*fresh, std::vector<float>{0.5f, inf}, 1, 0, false, scratch);
    EXPECT_EQ(fresh->input_peak(), 0.0f);
    capture_input_frames<float>(*fresh, std::vector<float>{nan, 0.3f, -0.4f}, 1, 0, false, scratch);
    EXPECT_FLOAT_EQ(fresh->input_peak(), 0.4f);
}

TEST(PcSound, MonoTakesTheSourceChannelOnBothSides) {
    CaptureScratch scratch;
    auto capture = graph::new_input_capture();
    // Two interleaved stereo frames, (0.1, 0.6) and (0.2, 0.7). Source channel 1 peaks at 0.7 and
    // channel 0 at 0.2, so each peak tells which side was read.
    const std::vector<float> packet = {0.1f, 0.6f, 0.2f, 0.7f};
    capture_loopback_frames(*capture, packet, 1, 1, scratch);
    EXPECT_FLOAT_EQ(capture->input_peak(), 0.7f);
    auto left_only = graph::new_input_capture();
    capture_loopback_frames(*left_only, packet, 0, 1, scratch);
    EXPECT_FLOAT_EQ(left_only->input_peak(), 0.2f);
    EXPECT_EQ(left_only->written(), 2u);
}

TEST(PcSound, WithoutASoundServerTheInputFailsClearly) {
    const char* old = std::getenv("PULSE_SERVER");
    // The value is copied because the pointer from getenv may no longer hold once setenv has
    // changed the variable.
    const std::string saved = old ? old : "";
    setenv("PULSE_SERVER", "unix:/nonexistent/daw-test-no-server", 1);
    ScopedHost scoped(input_host({}));
    // With no devices in the list, PC sound is entry 0.
    auto owner = start_input_monitor(graph::new_input_capture(), 48000, {true, 0, 0, 0});
    // The environment is restored before the first ASSERT, which would leave the test early and
    // pass the altered variable on to later tests. A variable that was unset is removed again, not
    // set to an empty string.
    if (old) setenv("PULSE_SERVER", saved.c_str(), 1);
    else unsetenv("PULSE_SERVER");
    ASSERT_FALSE(owner);
    EXPECT_EQ(owner.error().kind, TransportError::Kind::Device);
    // Only the beginning is compared, as the text after the colon gives the particular reason.
    EXPECT_TRUE(owner.error().message().starts_with(
        "audio device: PC sound: not available (no PulseAudio or PipeWire sound server): "))
        << owner.error().message();
    EXPECT_TRUE(no_thread_named("daw-pc-sound"));
    EXPECT_TRUE(no_thread_named("daw-input-owner"));
}

}  // namespace
}  // namespace daw::engine
