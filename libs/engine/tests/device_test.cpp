// Device lists, device resolution, configuration choice and the output stream, on null hosts.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

#include "engine/output_stream.hpp"
#include "testsupport/alloc_counter.hpp"
#include "engine/tests/device_fixtures.hpp"
#include "engine/tests/engine_fixtures.hpp"
#include "testsupport/temp_folder.hpp"

namespace daw::engine {
namespace {

using testing::device_with;
using testing::eventually;
using testing::one_device_host;
using testing::ScopedHost;

constexpr StreamConfig kStereoF32{2, 48000, BufferRange{16, 8192}, SampleFormat::F32};

std::string error_text(const TransportError& e) { return e.message(); }

NullHostSpec three_device_host() {
    NullHostSpec spec;
    NullDeviceSpec both = testing::device_with("Both", kStereoF32, {ConfigRange{2, 8000, 96000, {}, SampleFormat::F32}});
    both.default_input = StreamConfig{1, 44100, std::nullopt, SampleFormat::I16};
    both.input_ranges = {ConfigRange{1, 44100, 44100, {}, SampleFormat::I16}};
    NullDeviceSpec input_only;
    input_only.name = "Mic";
    input_only.input_ranges = {ConfigRange{2, 48000, 48000, {}, SampleFormat::F32}};
    NullDeviceSpec output_only =
        testing::device_with("Speakers", std::nullopt, {ConfigRange{6, 48000, 48000, {}, SampleFormat::I32}});
    spec.devices = {both, input_only, output_only};
    spec.default_output = 0;
    return spec;
}

TEST(DeviceLists, OrderEntriesAndDefaults) {
    ScopedHost scoped(three_device_host());
    auto outputs = list_output_devices();
    ASSERT_TRUE(outputs) << error_text(outputs.error());
    EXPECT_EQ(*outputs, (std::vector<DeviceInfo>{{"Both", 0, 2, 48000}, {"Speakers", 1, std::nullopt, std::nullopt}}));

    auto inputs = list_input_devices();
    ASSERT_TRUE(inputs) << error_text(inputs.error());
    EXPECT_EQ(*inputs, (std::vector<DeviceInfo>{{"Both", 0, 1, 44100},
                                                {"Mic", 1, std::nullopt, std::nullopt},
                                                {"PC sound (without Sonavel)", 2, std::nullopt, std::nullopt},
                                                {"Loopback: Both", 3, 2, 48000},
                                                {"Loopback: Speakers", 4, std::nullopt, std::nullopt}}));

    // A driver host puts its drivers after the host's devices in both lists.
    NullHostSpec drivers;
    drivers.devices.push_back(testing::device_with("Interface", std::nullopt, {}));
    set_driver_host(std::make_shared<NullHost>(drivers));
    outputs = list_output_devices();
    ASSERT_TRUE(outputs);
    ASSERT_EQ(outputs->size(), 3u);
    EXPECT_EQ((*outputs)[2], (DeviceInfo{"ASIO: Interface", 2, std::nullopt, std::nullopt}));
    auto choices = list_devices(Direction::Input);
    ASSERT_TRUE(choices);
    std::vector<DeviceChoice::Kind> kinds;
    for (const auto& c : *choices) kinds.push_back(c.kind);
    using K = DeviceChoice::Kind;
    EXPECT_EQ(kinds, (std::vector<K>{K::Device, K::Device, K::Driver, K::PcSound, K::Loopback, K::Loopback}));
}

TEST(DeviceLists, FailuresOfTheDeviceLayer) {
    {
        NullHostSpec spec = three_device_host();
        spec.enumeration_error = "no sound cards";
        ScopedHost scoped(spec);
        EXPECT_EQ(error_text(list_output_devices().error()), "audio device: no sound cards");
        EXPECT_EQ(error_text(list_input_devices().error()), "audio device: no sound cards");
    }
    {
        NullHostSpec spec = three_device_host();
        spec.devices[2].name_error = "name unreadable";
        ScopedHost scoped(spec);
        EXPECT_EQ(error_text(list_output_devices().error()), "audio device: name unreadable");
    }
    {
        // A device whose configuration query fails is left out.
        NullHostSpec spec = three_device_host();
        spec.devices[0].output_query_error = "busy";
        ScopedHost scoped(spec);
        auto outputs = list_output_devices();
        ASSERT_TRUE(outputs);
        ASSERT_EQ(outputs->size(), 1u);
        EXPECT_EQ((*outputs)[0].name, "Speakers");
    }
}

TEST(DeviceResolution, PcSoundAndDrivers) {
    ScopedHost scoped(three_device_host());
    EXPECT_EQ(error_text(resolve_device(DeviceChoice::pc_sound()).error()), "PC sound is not a device");
    EXPECT_EQ(error_text(resolve_device(DeviceChoice::driver_named("X")).error()), "ASIO is not available");

    NullHostSpec drivers;
    drivers.devices = {testing::device_with("One", std::nullopt, {}), testing::device_with("Two", std::nullopt, {})};
    auto driver_host = std::make_shared<NullHost>(drivers);
    set_driver_host(driver_host);
    auto one = resolve_device(DeviceChoice::driver_named("One"));
    ASSERT_TRUE(one);
    const auto enumerations = driver_host->enumerations();
    auto again = resolve_device(DeviceChoice::driver_named("One"));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *one);
    EXPECT_EQ(driver_host->enumerations(), enumerations);  // the cached driver, not looked up again
    auto two = resolve_device(DeviceChoice::driver_named("Two"));
    ASSERT_TRUE(two);
    EXPECT_EQ(*(*two)->name(), "Two");
    EXPECT_EQ(error_text(resolve_device(DeviceChoice::driver_named("Three")).error()),
              "the ASIO driver could not be loaded (is its interface connected, or another ASIO driver in use?)");
}

TEST(StreamConfigChoice, PicksByTheRules) {
    struct Case {
        const char* what;
        std::optional<StreamConfig> default_output;
        std::vector<ConfigRange> ranges;
        std::optional<StreamConfig> expected;  // absent: the unsupported-format error
    };
    const BufferRange a{1, 10}, b{2, 20};
    const std::vector<Case> cases = {
        {"default at the project rate", kStereoF32, {}, kStereoF32},
        {"default at another rate, range at the project rate",
         StreamConfig{2, 44100, std::nullopt, SampleFormat::F32},
         {ConfigRange{2, 8000, 96000, a, SampleFormat::I16}},
         StreamConfig{2, 48000, a, SampleFormat::I16}},
        {"stereo f32 beats stereo i16, stereo beats mono, at most two beats many",
         std::nullopt,
         {ConfigRange{2, 48000, 48000, a, SampleFormat::F32}, ConfigRange{1, 48000, 48000, a, SampleFormat::F32},
          ConfigRange{8, 48000, 48000, a, SampleFormat::F32}, ConfigRange{2, 48000, 48000, a, SampleFormat::I16}},
         StreamConfig{2, 48000, a, SampleFormat::F32}},
        {"the later of two equal ranges",
         std::nullopt,
         {ConfigRange{2, 48000, 48000, a, SampleFormat::F32}, ConfigRange{2, 48000, 48000, b, SampleFormat::F32}},
         StreamConfig{2, 48000, b, SampleFormat::F32}},
        {"ranges that miss the rate or use other formats are passed over",
         std::nullopt,
         {ConfigRange{2, 8000, 44100, a, SampleFormat::F32}, ConfigRange{2, 48000, 48000, a, SampleFormat::F64},
          ConfigRange{0, 48000, 48000, a, SampleFormat::F32}, ConfigRange{4, 48000, 48000, a, SampleFormat::U16}},
         StreamConfig{4, 48000, a, SampleFormat::U16}},
        {"only the device's own rate: the default as it is",
         StreamConfig{6, 44100, std::nullopt, SampleFormat::I32},
         {ConfigRange{6, 44100, 44100, a, SampleFormat::I32}},
         StreamConfig{6, 44100, std::nullopt, SampleFormat::I32}},
        {"nothing usable",
         StreamConfig{2, 48000, std::nullopt, SampleFormat::I24},
         {ConfigRange{2, 48000, 48000, a, SampleFormat::F64}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        NullHost host(one_device_host(testing::device_with("D", c.default_output, c.ranges)));
        auto device = host.default_output_device();
        auto chosen = select_stream_config(*device, 48000);
        if (c.expected) {
            ASSERT_TRUE(chosen) << c.what << ": " << error_text(chosen.error());
            EXPECT_EQ(*chosen, *c.expected) << c.what;
        } else {
            ASSERT_FALSE(chosen) << c.what;
            EXPECT_EQ(error_text(chosen.error()), "device does not support f32/i16/u16/i32 output") << c.what;
        }
    }
    NullDeviceSpec broken = testing::device_with("D", std::nullopt, {});
    broken.output_query_error = "query failed";
    NullHost host(one_device_host(broken));
    EXPECT_EQ(error_text(select_stream_config(*host.default_output_device(), 48000).error()), "audio device: query failed");
}

TEST(NullStream, IsScheduledLikeADeviceWhenPacedLikeOne) {
    // Real-time priority where this process may have it, as the ALSA stream asks; a fast stream
    // never sleeps, so it keeps the normal priority.
    bool granted = false;
    std::thread([&] { granted = request_realtime_scheduling(); }).join();
    for (const auto& [pace, expected] : {std::pair{NullPace::RealTime, granted ? SCHED_FIFO : SCHED_OTHER},
                                        std::pair{NullPace::Fast, SCHED_OTHER}}) {
        NullHost host(one_device_host(testing::device_with("D", kStereoF32, {}), pace));
        auto policy = std::make_shared<std::atomic<int>>(-1);
        auto output = host.default_output_device()->build_output_stream(
            StreamParams{2, 48000, 64, SampleFormat::F32},
            [policy](SampleBuffer, const OutputTimes&) {
                int p = -1;
                sched_param param{};
                if (pthread_getschedparam(pthread_self(), &p, &param) == 0) policy->store(p);
            },
            [](std::string_view) {});
        ASSERT_TRUE(output) << output.error();
        ASSERT_TRUE((*output)->play());
        ASSERT_TRUE(eventually([&] { return policy->load() != -1; }));
        EXPECT_EQ(policy->load(), expected) << (pace == NullPace::RealTime ? "real time" : "fast");
    }
}

graph::SharedRenderGraph short_graph(std::uint64_t frames = 4800, float value = 0.25f) {
    return testing::constant_graph(frames, value);
}

TEST(OutputStream, RefusesBadRequestsBeforeAndAfterChoosingTheDevice) {
    {
        // Buffer sizes are checked before any device is touched.
        NullHostSpec spec;
        spec.enumeration_error = "no devices here";
        ScopedHost scoped(spec);
        for (std::uint32_t frames : {0u, 65537u}) {
            auto opened = open_output_stream(short_graph(), 120.0, {std::nullopt, std::nullopt, frames});
            EXPECT_EQ(error_text(opened.error()), "buffer size must be in 1..=65536 frames");
        }
        for (std::uint32_t frames : {1u, 65536u}) {
            auto opened = open_output_stream(short_graph(), 120.0, {std::nullopt, std::nullopt, frames});
            EXPECT_EQ(error_text(opened.error()), "no default audio output device");
        }
        auto listed = open_output_stream(short_graph(), 120.0, {0, std::nullopt, std::nullopt});
        EXPECT_EQ(error_text(listed.error()), "audio device: no devices here");
    }
    ScopedHost scoped(three_device_host());
    auto beyond = open_output_stream(short_graph(), 120.0, {2, std::nullopt, std::nullopt});
    EXPECT_EQ(error_text(beyond.error()), "output device index does not exist");
    auto outside = open_output_stream(short_graph(), 120.0, {0, std::nullopt, 8193});
    EXPECT_EQ(error_text(outside.error()), "requested buffer size is outside the device range");
    // The six-channel device reports no buffer range: any fixed size is accepted.
    auto unknown = open_output_stream(short_graph(), 120.0, {1, std::nullopt, 60000});
    ASSERT_TRUE(unknown) << error_text(unknown.error());
    EXPECT_EQ(unknown->channels, 6);
    EXPECT_EQ(scoped.host->probe(2)->last_params().buffer, std::optional<std::uint32_t>(60000));
    auto bad_tempo = open_output_stream(short_graph(), 0.0, {0, std::nullopt, std::nullopt});
    EXPECT_EQ(error_text(bad_tempo.error()), "playback tempo must be finite, > 0 and <= 1000 BPM");
}

TEST(OutputStream, BuildAndStartFailuresCarryTheDeviceText) {
    NullDeviceSpec device = testing::device_with("D", kStereoF32, {});
    device.build_error = "cannot build";
    {
        ScopedHost scoped(one_device_host(device));
        EXPECT_EQ(error_text(open_output_stream(short_graph(), 120.0, {}).error()), "audio device: cannot build");
    }
    device.build_error.reset();
    device.play_error = "cannot start";
    ScopedHost scoped(one_device_host(device));
    EXPECT_EQ(error_text(open_output_stream(short_graph(), 120.0, {}).error()), "audio device: cannot start");
    EXPECT_EQ(scoped.host->probe(0)->streams_alive.load(), 0u);
}

TEST(OutputStream, PlaysTheSongThroughTheDevice) {
    NullDeviceSpec device = testing::device_with("Null", kStereoF32, {});
    device.output_delay = std::chrono::milliseconds(10);
    ScopedHost scoped(one_device_host(device));
    auto probe = scoped.host->probe(0);
    probe->keep_output(1 << 20);
    auto playback = open_output_stream(short_graph(48000, 0.25f), 120.0, {std::nullopt, std::nullopt, 256});
    ASSERT_TRUE(playback) << error_text(playback.error());
    EXPECT_EQ(playback->device_name, "Null");
    EXPECT_EQ(playback->sample_rate, 48000u);
    EXPECT_EQ(playback->channels, 2);
    EXPECT_EQ(playback->format, SampleFormat::F32);
    EXPECT_EQ(probe->last_params().buffer, std::optional<std::uint32_t>(256));
    ASSERT_TRUE(push_transport_command(playback_transport(*playback), TransportCommand::play()));
    ASSERT_TRUE(eventually([&] {
        const PlaybackState s = read_transport_state(playback_transport(*playback));
        return !s.playing && s.frame == 48000;
    }));
    // 10 ms ahead at 48 kHz.
    EXPECT_EQ(output_latency_frames(*playback), 480u);
    const std::vector<float> out = probe->output();
    EXPECT_NE(std::find(out.begin(), out.end(), 0.25f), out.end());
    EXPECT_FALSE(stream_failed_flag(*playback));
    probe->raise_error("device unplugged");
    EXPECT_TRUE(eventually([&] { return stream_failed_flag(*playback); }));
    release_playback(*playback);
    EXPECT_EQ(probe->streams_alive.load(), 0u);
}

TEST(OutputStream, ReleaseStopsTheTransportBeforeTheStreamGoes) {
    ScopedHost scoped(one_device_host(testing::device_with("Null", kStereoF32, {}), NullPace::RealTime));
    auto probe = scoped.host->probe(0);
    probe->keep_output(1 << 22);
    auto playback = open_output_stream(short_graph(480000, 0.25f), 120.0, {std::nullopt, std::nullopt, 128});
    ASSERT_TRUE(playback) << error_text(playback.error());
    ASSERT_TRUE(push_transport_command(playback_transport(*playback), TransportCommand::play()));
    ASSERT_TRUE(eventually([&] { return read_transport_state(playback_transport(*playback)).frame >= 4800; }));
    release_playback(*playback);
    EXPECT_EQ(probe->streams_alive.load(), 0u);
    const std::vector<float> out = probe->output();
    ASSERT_GE(out.size(), 2u * 4800u);
    EXPECT_NE(std::find(out.begin(), out.end(), 0.25f), out.end());
    // The song faded out and the device heard silence before the stream closed.
    EXPECT_EQ(out[out.size() - 1], 0.0f);
    EXPECT_EQ(out[out.size() - 2], 0.0f);
}

TEST(OutputStream, NullHostKeepsWhatItPlayedInAFile) {
    const daw::testsupport::TempFolder folder{"daw-null-file"};
    const auto path = folder / "played.wav";
    NullHostSpec spec = one_device_host(testing::device_with("Null", kStereoF32, {}));
    spec.output_file = path;
    {
        ScopedHost scoped(spec);
        auto playback = open_output_stream(short_graph(4800, 0.25f), 120.0, {});
        ASSERT_TRUE(playback) << error_text(playback.error());
        ASSERT_TRUE(push_transport_command(playback_transport(*playback), TransportCommand::play()));
        ASSERT_TRUE(eventually([&] { return read_transport_state(playback_transport(*playback)).frame == 4800; }));
        EXPECT_FALSE(std::filesystem::exists(path));  // made when the stream closes
    }
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 68u + 4800u * 8u);
    EXPECT_EQ(bytes.substr(0, 4), "RIFF");
    EXPECT_EQ((bytes.size() - 68) % 8, 0u);
    std::vector<float> samples((bytes.size() - 68) / 4);
    std::memcpy(samples.data(), bytes.data() + 68, samples.size() * 4);
    EXPECT_GE(std::count(samples.begin(), samples.end(), 0.25f), 2 * (4800 - 240));
}

// A recording that cannot be made is said on the error stream, not left to be found missing.
TEST(OutputStream, NullHostSaysWhenItsFileCannotBeWritten) {
    const daw::testsupport::TempFolder folder{"daw-null-file"};
    NullHostSpec spec = one_device_host(testing::device_with("Null", kStereoF32, {}));
    spec.output_file = folder / "no such folder" / "played.wav";
    ::testing::internal::CaptureStderr();
    {
        ScopedHost scoped(spec);
        auto playback = open_output_stream(short_graph(480, 0.25f), 120.0, {});
        ASSERT_TRUE(playback) << error_text(playback.error());
    }
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("the null device's recording was not written: cannot create file"), std::string::npos) << said;
}

TEST(OutputStream, ConvertsWhenTheDeviceRunsAtItsOwnRate) {
    // The device supports only 44100 Hz; a 48000 Hz project goes through the converter.
    ScopedHost scoped(one_device_host(testing::device_with(
        "Fixed", StreamConfig{2, 44100, std::nullopt, SampleFormat::I16}, {ConfigRange{2, 44100, 44100, {}, SampleFormat::I16}})));
    auto probe = scoped.host->probe(0);
    probe->keep_output(1 << 20);
    auto playback = open_output_stream(short_graph(9600, 0.5f), 120.0, {});
    ASSERT_TRUE(playback) << error_text(playback.error());
    EXPECT_EQ(playback->sample_rate, 44100u);
    EXPECT_EQ(playback->format, SampleFormat::I16);
    ASSERT_TRUE(push_transport_command(playback_transport(*playback), TransportCommand::play()));
    ASSERT_TRUE(eventually([&] { return read_transport_state(playback_transport(*playback)).frame == 9600; }));
    const std::vector<float> out = probe->output();
    const float loudest = std::abs(*std::max_element(out.begin(), out.end(), [](float x, float y) { return std::abs(x) < std::abs(y); }));
    EXPECT_NEAR(loudest, 0.5f, 0.02f);
}

// A renderer that plays the counting graph (frame i has the value i / 1e6) from frame 0.
struct Playing {
    TransportController controller;
    RingConsumer<TransportRenderer> back;
    std::unique_ptr<OutputCallbackState> state;
};

Playing playing_state(std::uint16_t device_channels) {
    auto halves = testing::make_transport(testing::counting_graph(20000), 0);
    Playing p;
    p.controller = std::move(halves.controller);
    EXPECT_TRUE(push_transport_command(p.controller, TransportCommand::play()));
    auto [state, consumer] = wrap_callback_state(std::move(halves.renderer));
    p.back = std::move(consumer);
    p.state = std::move(state);
    p.state->device_channels = device_channels;
    p.state->rate = 48000;
    p.state->rate_f = 48000.0;
    p.state->latency = std::make_shared<std::atomic<std::uint32_t>>(0);
    if (device_channels >= 3) p.state->spread.assign(2 * kSpreadFrames, 0.0f);
    return p;
}

TEST(OutputCallback, SpreadsStereoOverManyChannelsInPieces) {
    Playing p = playing_state(6);
    auto& state = p.state;
    auto& controller = p.controller;
    std::vector<float> buffer(5000 * 6, 9.0f);
    const Instant now = std::chrono::steady_clock::now();
    {
        testsupport::CountAllocations counter;
        output_data_callback<float>(*state, std::span<float>(buffer), OutputTimes{now, now + std::chrono::milliseconds(1)});
        EXPECT_EQ(counter.count(), 0u);
        EXPECT_EQ(counter.frees(), 0u);
    }
    EXPECT_EQ(state->latency->load(), 48u);
    for (std::size_t f = 0; f < 5000; ++f) {
        ASSERT_FLOAT_EQ(buffer[f * 6], static_cast<float>(f) / 1e6f) << f;
        ASSERT_FLOAT_EQ(buffer[f * 6 + 1], static_cast<float>(f) / 1e6f) << f;
        for (std::size_t c = 2; c < 6; ++c) ASSERT_EQ(buffer[f * 6 + c], 0.0f);
    }
    // Playback went on across the pieces of 2048, 2048 and 904 frames.
    EXPECT_EQ(read_transport_state(controller).frame, 5000u);
}

TEST(OutputCallback, UnsignedSilenceOnExtraChannelsAndAfterHandBack) {
    Playing p = playing_state(3);
    auto& state = p.state;
    std::vector<std::uint16_t> buffer(100 * 3 + 2, 1);
    const Instant now = std::chrono::steady_clock::now();
    output_data_callback<std::uint16_t>(*state, std::span<std::uint16_t>(buffer), OutputTimes{now, now});
    for (std::size_t f = 0; f < 100; ++f) EXPECT_EQ(buffer[f * 3 + 2], 32768);
    EXPECT_EQ(buffer[300], 32768);  // the partial frame at the end
    EXPECT_EQ(buffer[301], 32768);

    hand_back_callback_state(*state);
    EXPECT_FALSE(state->renderer.has_value());
    std::ranges::fill(buffer, 1);
    output_data_callback<std::uint16_t>(*state, std::span<std::uint16_t>(buffer), OutputTimes{now, now});
    EXPECT_TRUE(std::ranges::all_of(buffer, [](std::uint16_t v) { return v == 32768; }));
}

TEST(OutputCallback, ReleasedStateComesBackThroughTheRing) {
    auto halves = testing::make_transport(testing::counting_graph(1000));
    auto [state, consumer] = wrap_callback_state(std::move(halves.renderer));
    EXPECT_TRUE(consumer.peer_connected());
    state.reset();
    EXPECT_FALSE(consumer.peer_connected());
    auto back = consumer.pop();
    ASSERT_TRUE(back.has_value());
    EXPECT_NE(back->processor, nullptr);
    // With the renderer back, the controller still sees its audio half.
    EXPECT_TRUE(transport_is_connected(halves.controller));
}

}  // namespace
}  // namespace daw::engine
