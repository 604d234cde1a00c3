#pragma once
// The open output: a stream of the audio device layer whose data callback runs the transport's
// audio half, with the transport's control half beside it. `open_output_stream` chooses the
// device and its configuration for the project rate, creates the transport, puts a rate converter
// in between when the device runs at another rate, and starts the stream.
//
// The audio half lives inside the stream's data callback. When the stream releases that callback,
// the renderer is pushed into a one-slot hand-back ring instead of being destroyed on the stream's
// thread; `release_playback` takes it out and frees it on the releasing thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/audio_host.hpp"
#include "engine/devices.hpp"
#include "engine/output_rate.hpp"
#include "engine/transport.hpp"
#include "engine/transport_callback.hpp"

namespace daw::engine {

inline constexpr std::uint32_t kMaxFixedBuffer = 65536;
inline constexpr std::size_t kSpreadFrames = 2048;  // stereo frames per piece on devices of 3+ channels

struct OutputOptions {
    std::optional<std::uint64_t> device;    // index into the output list; absent: the default output
    std::optional<std::uint64_t> duration;  // explicit playback length in frames
    BufferChoice buffer;
};

struct Playback {
    StreamBox stream;
    std::string device_name;
    BufferChoice buffer;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    SampleFormat format = SampleFormat::F32;
    RingConsumer<TransportRenderer> handback;
    std::shared_ptr<std::atomic<bool>> failed;
    std::shared_ptr<std::atomic<std::uint32_t>> latency;
    std::optional<TransportController> controller;  // until a device-owner thread takes it

    Playback() = default;
    Playback(Playback&& other) noexcept;
    Playback& operator=(Playback&&) noexcept;
    ~Playback();  // releases in the order of `release_playback`
};

// What the stream's data callback owns.
struct OutputCallbackState {
    std::optional<TransportRenderer> renderer;  // absent once handed back
    RingProducer<TransportRenderer> handback;
    std::optional<RateConverter> converter;      // only when the device rate differs
    std::vector<float> spread;                   // 2 x kSpreadFrames, only for 3+ channels
    std::uint16_t device_channels = 2;
    std::uint32_t rate = 0;
    double rate_f = 0.0;
    std::shared_ptr<std::atomic<std::uint32_t>> latency;

    OutputCallbackState() = default;
    OutputCallbackState(const OutputCallbackState&) = delete;
    OutputCallbackState& operator=(const OutputCallbackState&) = delete;
    ~OutputCallbackState();  // hands the renderer back
};

// Pairs a renderer with a new hand-back ring; the consumer end is the second of the pair.
std::pair<std::unique_ptr<OutputCallbackState>, RingConsumer<TransportRenderer>> wrap_callback_state(
    TransportRenderer renderer);
// Moves the renderer out, marks it absent and pushes it into the ring (released in place when
// the ring is full).
void hand_back_callback_state(OutputCallbackState& state);

template <DeviceSample T>
void output_data_callback(OutputCallbackState& state, std::span<T> buffer, const OutputTimes& times);

TransportResult<Playback> open_output_stream(graph::SharedRenderGraph graph, double tempo, OutputOptions options);

// Stops the transport (when the playback still holds its controller) for at most 0.5 s, releases
// the stream, then frees the renderer that came back through the hand-back ring on this thread.
void release_playback(Playback& playback);

bool stream_failed_flag(const Playback& playback);
TransportController& playback_transport(Playback& playback);
std::uint32_t output_latency_frames(const Playback& playback);

}  // namespace daw::engine
