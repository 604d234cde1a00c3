// The ALSA host against ALSA's own "null" PCM, which needs no sound hardware: skipped where the
// ALSA configuration does not define it.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "engine/audio_host.hpp"
#include "engine/midi_devices.hpp"
#include "engine/tests/device_fixtures.hpp"

namespace daw::engine {
namespace {

TEST(AlsaHost, StreamsRunOnTheNullPcm) {
    SharedDevice device = alsa_device("null");
    auto ranges = device->supported_configs(Direction::Output);
    if (!ranges || ranges->empty()) GTEST_SKIP() << "no ALSA null PCM here";
    auto config = device->default_config(Direction::Output);
    ASSERT_TRUE(config) << config.error();

    auto calls = std::make_shared<std::atomic<int>>(0);
    auto frames_seen = std::make_shared<std::atomic<std::size_t>>(0);
    auto policy = std::make_shared<std::atomic<int>>(-1);
    const StreamParams params{2, 48000, 256, SampleFormat::I16};
    auto output = device->build_output_stream(
        params,
        [calls, frames_seen, policy](SampleBuffer buffer, const OutputTimes& times) {
            int p = -1;
            sched_param param{};
            if (pthread_getschedparam(pthread_self(), &p, &param) == 0) policy->store(p);
            frames_seen->store(buffer.samples / 2);
            if (times.playback >= times.callback) calls->fetch_add(1);
        },
        [](std::string_view) {});
    ASSERT_TRUE(output) << output.error();
    ASSERT_TRUE((*output)->play());
    EXPECT_TRUE(testing::eventually([&] { return calls->load() >= 3; }));
    EXPECT_EQ(frames_seen->load(), 256u);
    output->reset();
    // The stream thread runs at real-time priority where this process may have it, and runs all
    // the same where it may not.
    bool granted = false;
    std::thread([&] { granted = request_realtime_scheduling(); }).join();
    EXPECT_EQ(policy->load(), granted ? SCHED_FIFO : SCHED_OTHER);

    auto inputs = std::make_shared<std::atomic<int>>(0);
    auto input = device->build_input_stream(
        StreamParams{1, 44100, std::nullopt, SampleFormat::F32},
        [inputs](ConstSampleBuffer buffer, const InputTimes& times) {
            if (buffer.samples > 0 && times.capture <= times.callback) inputs->fetch_add(1);
        },
        [](std::string_view) {});
    ASSERT_TRUE(input) << input.error();
    ASSERT_TRUE((*input)->play());
    EXPECT_TRUE(testing::eventually([&] { return inputs->load() >= 3; }));
}

TEST(AlsaHost, UnknownPcmFailsWithAlsasText) {
    SharedDevice device = alsa_device("no-such-pcm-here");
    auto built = device->build_output_stream(StreamParams{}, [](SampleBuffer, const OutputTimes&) {}, [](std::string_view) {});
    ASSERT_FALSE(built);
    EXPECT_FALSE(built.error().empty());
}

}  // namespace
// Without a sequencer device the MIDI layer has no ports to offer, and neither it nor a failed PCM
// open leaves a line of the ALSA library on the error stream.
TEST(AlsaMidi, NoSequencerMeansNoPortsAndNoLibraryLines) {
    if (std::filesystem::exists("/dev/snd/seq")) GTEST_SKIP() << "this machine has a sequencer";
    ::testing::internal::CaptureStderr();
    auto ports = alsa_midi_layer()->input_ports();
    auto refused = alsa_device("hw:97,0")->default_config(Direction::Output);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ports) << ports.error();
    EXPECT_TRUE(ports->empty());
    EXPECT_FALSE(refused);
    EXPECT_EQ(printed, "");
}

}  // namespace daw::engine
