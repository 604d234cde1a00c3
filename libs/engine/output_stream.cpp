/*
 * Opens an output stream around a transport and takes it down again. `open_output_stream` moves
 * the renderer into a callback state that the stream's data callback owns, while the `Playback`
 * keeps the controller and the consumer end of the hand-back ring. Each device buffer then goes
 * through `output_data_callback`, which renders directly, through the rate converter, or by way of
 * a stereo scratch buffer. Destroying the callback pushes the renderer into the ring, where
 * `release_playback` collects it. The latency and failure flags are atomics shared by both sides.
 */
#include "engine/output_stream.hpp"

#include <cstdlib>
#include <cstdio>
#include <thread>

#include "core/float_cast.hpp"

namespace daw::engine {
namespace {

constexpr auto kReleaseStopTimeout = std::chrono::milliseconds(500);

// Expects `buffer` to hold the transport's own channel count, 1 or 2, at the device rate.
template <DeviceSample T>
void render_stereo(OutputCallbackState& state, std::span<T> buffer) {
    if (state.converter) render_resampled<T>(*state.converter, *state.renderer, buffer);
    else transport_audio_callback<T>(*state.renderer, buffer);
}

// The callable owns the state, so destroying it is what hands the renderer back. T must match the
// format the stream is built with, because the buffer is viewed as T.
template <DeviceSample T>
OutputCallback output_callback(std::unique_ptr<OutputCallbackState> state) {
    return [state = std::move(state)](SampleBuffer buffer, const OutputTimes& times) {
        output_data_callback<T>(*state, buffer.as<T>(), times);
    };
}

}  // namespace

// Runs before the members are destroyed, so the ring's producer end is still there to take the
// renderer.
OutputCallbackState::~OutputCallbackState() { hand_back_callback_state(*this); }

std::pair<std::unique_ptr<OutputCallbackState>, RingConsumer<TransportRenderer>> wrap_callback_state(
    TransportRenderer renderer) {
    auto ring = new_state_handback_ring();
    auto state = std::make_unique<OutputCallbackState>();
    state->renderer.emplace(std::move(renderer));
    state->handback = std::move(ring.producer);
    return {std::move(state), std::move(ring.consumer)};
}

// Does nothing the second time, so an explicit call followed by the destructor pushes one
// renderer. The reset is needed because an optional that was moved from still counts as holding a
// value.
void hand_back_callback_state(OutputCallbackState& state) {
    if (!state.renderer) return;
    TransportRenderer renderer = std::move(*state.renderer);
    state.renderer.reset();
    // A full ring gives the value back; it is then released here.
    std::optional<TransportRenderer> refused = state.handback.push(std::move(renderer));
    refused.reset();
}

template <DeviceSample T>
void output_data_callback(OutputCallbackState& state, std::span<T> buffer, const OutputTimes& times) {
    // Latency is stored in project-rate frames, whatever the device rate: 10 ms at a project rate
    // of 48000 is 480. A playback instant earlier than the callback instant leaves the previous
    // value in place.
    if (times.playback >= times.callback) {
        const double seconds = std::chrono::duration<double>(times.playback - times.callback).count();
        state.latency->store(core::saturating_cast<std::uint32_t>(seconds * state.rate_f), std::memory_order_relaxed);
    }
    if (!state.renderer) {
        std::fill(buffer.begin(), buffer.end(), device_silence<T>());
        return;
    }
    if (state.device_channels <= 2) {
        render_stereo<T>(state, buffer);
        return;
    }
    const std::size_t channels = state.device_channels;
    const std::size_t frames = buffer.size() / channels;
    // Samples after the last whole frame are silenced here because the loop below never reaches
    // them: 1000 samples on 6 channels make 166 frames and leave 4.
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(frames * channels), buffer.end(), device_silence<T>());
    // The scratch buffer was sized when the stream was opened, so long buffers are rendered in
    // pieces rather than growing it on the audio thread: 5000 frames become 2048, 2048 and 904.
    for (std::size_t done = 0; done < frames;) {
        const std::size_t piece = std::min(kSpreadFrames, frames - done);
        const std::span<float> stereo(state.spread.data(), 2 * piece);
        render_stereo<float>(state, stereo);
        for (std::size_t f = 0; f < piece; ++f) {
            T* out = buffer.data() + (done + f) * channels;
            out[0] = to_device_sample<T>(stereo[2 * f]);
            out[1] = to_device_sample<T>(stereo[2 * f + 1]);
            for (std::size_t c = 2; c < channels; ++c) out[c] = device_silence<T>();
        }
        done += piece;
    }
}

// These cover the four sample types that `open_output_stream` can choose.
template void output_data_callback<float>(OutputCallbackState&, std::span<float>, const OutputTimes&);
template void output_data_callback<std::int32_t>(OutputCallbackState&, std::span<std::int32_t>, const OutputTimes&);
template void output_data_callback<std::int16_t>(OutputCallbackState&, std::span<std::int16_t>, const OutputTimes&);
template void output_data_callback<std::uint16_t>(OutputCallbackState&, std::span<std::uint16_t>, const OutputTimes&);

// Everything that can be refused without a stream is checked first, so those failures return
// before any callback state exists. Later failures leave a partly filled `Playback`, whose
// destructor cleans up.
TransportResult<Playback> open_output_stream(graph::SharedRenderGraph graph, double tempo, OutputOptions options) {
    if (options.buffer && (*options.buffer < 1 || *options.buffer > kMaxFixedBuffer)) {
        return std::unexpected(TransportError::invalid("buffer size must be in 1..=65536 frames"));
    }
    auto device = output_device_at(options.device);
    if (!device) return std::unexpected(device.error());
    const std::uint32_t project_rate = graph->sample_rate;
    auto config = select_stream_config(**device, project_rate);
    if (!config) return std::unexpected(config.error());
    // This check has to wait for the chosen configuration; a configuration that reports no range
    // skips it.
    if (options.buffer && config->buffer_range &&
        (*options.buffer < config->buffer_range->min || *options.buffer > config->buffer_range->max)) {
        return std::unexpected(TransportError::invalid("requested buffer size is outside the device range"));
    }
    auto name = (*device)->name();
    if (!name) return std::unexpected(TransportError::device(name.error()));

    // An 8-channel device gets a 2-channel transport and a mono device a 1-channel one.
    // `output_data_callback` relies on this when it renders straight into buffers of up to 2
    // channels.
    const auto transport_channels = static_cast<std::uint16_t>(std::min<std::uint16_t>(config->channels, 2));
    // `graph` is moved away here, so the project rate had to be read before.
    auto halves = new_transport(std::move(graph), tempo, transport_channels, options.duration, declick_frames(project_rate));
    if (!halves) return std::unexpected(halves.error());

    Playback playback;
    auto [state, consumer] = wrap_callback_state(std::move(halves->renderer));
    playback.controller.emplace(std::move(halves->controller));
    playback.handback = std::move(consumer);
    playback.failed = std::make_shared<std::atomic<bool>>(false);
    playback.latency = std::make_shared<std::atomic<std::uint32_t>>(0);
    playback.device_name = *name;
    playback.buffer = options.buffer;
    playback.sample_rate = config->sample_rate;
    playback.channels = config->channels;
    playback.format = config->format;

    state->device_channels = config->channels;
    state->rate = project_rate;
    state->rate_f = static_cast<double>(project_rate);
    // Both sides hold the same atomic: the callback writes it and `output_latency_frames` reads
    // it.
    state->latency = playback.latency;
    if (config->sample_rate != project_rate) {
        state->converter.emplace(new_rate_converter(project_rate, config->sample_rate, transport_channels));
    }
    if (config->channels >= 3) state->spread.assign(2 * kSpreadFrames, 0.0f);

    OutputCallback data;
    switch (config->format) {
        case SampleFormat::I32: data = output_callback<std::int32_t>(std::move(state)); break;
        case SampleFormat::I16: data = output_callback<std::int16_t>(std::move(state)); break;
        case SampleFormat::U16: data = output_callback<std::uint16_t>(std::move(state)); break;
        default: data = output_callback<float>(std::move(state)); break;
    }
    const StreamParams params{config->channels, config->sample_rate, options.buffer, config->format};
    // The error callback captures the shared flag and not `playback`, which is moved to the caller
    // while the stream goes on using the callback.
    auto stream = (*device)->build_output_stream(
        params, std::move(data), [failed = playback.failed](std::string_view) { failed->store(true); });
    if (!stream) {
        // A refused build has released the callback and the renderer came back through the ring;
        // no stream ever ran, so there is nothing to stop.
        playback.controller.reset();
        return std::unexpected(TransportError::device(stream.error()));
    }
    playback.stream = std::move(*stream);
    if (auto played = playback.stream->play(); !played) {
        release_playback(playback);
        return std::unexpected(TransportError::device(played.error()));
    }
    return playback;
}

// The order matters: the stop is requested while the stream still exists, then releasing the
// stream destroys its callback and sends the renderer to the ring. A controller that was taken
// elsewhere skips the stop, so its holder has to do that.
void release_playback(Playback& playback) {
    if (playback.controller) stop_and_wait(*playback.controller, kReleaseStopTimeout);
    playback.stream.reset();
    // Waits until the producer end is gone, since the callback may be released on another thread.
    // The renderer can arrive between the last pop and the disconnect, hence the final drain after
    // the loop.
    while (playback.handback.peer_connected()) {
        while (auto state = playback.handback.pop()) state.reset();
        std::this_thread::yield();
    }
    while (auto state = playback.handback.pop()) state.reset();
    // An empty consumer makes a repeated release harmless, such as the destructor running after an
    // explicit call. This relies on a default-constructed consumer reporting no peer.
    playback.handback = RingConsumer<TransportRenderer>();
    playback.controller.reset();
    playback.failed.reset();
    playback.latency.reset();
    playback.device_name.clear();
}

Playback::Playback(Playback&& other) noexcept { *this = std::move(other); }

// Whatever this object still plays is released first, which can block for the length of the stop
// timeout.
Playback& Playback::operator=(Playback&& other) noexcept {
    if (this != &other) {
        release_playback(*this);
        stream = std::move(other.stream);
        device_name = std::move(other.device_name);
        buffer = other.buffer;
        sample_rate = other.sample_rate;
        channels = other.channels;
        format = other.format;
        handback = std::move(other.handback);
        failed = std::move(other.failed);
        latency = std::move(other.latency);
        controller = std::move(other.controller);
        // A moved-from optional stays engaged; without this reset, the destructor of `other` would
        // try to stop a transport through an emptied controller.
        other.controller.reset();
    }
    return *this;
}

Playback::~Playback() { release_playback(*this); }

bool stream_failed_flag(const Playback& playback) { return playback.failed && playback.failed->load(); }

// Calling this after the controller was taken or released ends the process, so callers must know
// that the playback still holds it.
TransportController& playback_transport(Playback& playback) {
    if (!playback.controller) {
        std::fputs("controller is only detached by PlaybackWorker\n", stderr);
        std::abort();
    }
    return *playback.controller;
}

// Gives 0 until a callback has stored a value, and again after release.
std::uint32_t output_latency_frames(const Playback& playback) {
    return playback.latency ? playback.latency->load(std::memory_order_relaxed) : 0;
}

}  // namespace daw::engine
