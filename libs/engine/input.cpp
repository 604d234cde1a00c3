/*
 * Captures live input into the graph's ring and keeps the stream on a thread of its own.
 * `start_input_monitor` starts that thread, which opens the stream, sends its facts back through a
 * promise and then waits for the stop signal. Samples take another path: the device calls a
 * callback that measures latency and copies the chosen channels, or, for PC sound, a separate
 * loopback thread does the copying. The `failed` flag is shared by the stream and the starter's
 * handle, so a later error can be seen without a message.
 */
#include "engine/input.hpp"

#include <fmt/format.h>

#include <future>
#include <tuple>

#include "core/float_cast.hpp"
#include "core/thread_name.hpp"
#include "engine/devices.hpp"
#include "engine/input_frames.hpp"

namespace daw::engine {
namespace {

// What the starter learns of an opened stream. The stream itself stays on the owner thread;
// `failed` is the same flag that the stream's error callback sets, not a snapshot.
struct InputReply {
    std::shared_ptr<std::atomic<bool>> failed;
    std::string name;
    std::uint32_t sample_rate = 0;
    std::uint16_t device_channels = 0, first_channel = 0, channel_count = 0;
    SampleFormat format = SampleFormat::F32;
};
using Reply = TransportResult<InputReply>;

// Held by the callback through a shared pointer, so it lives as long as the callback does. It is
// filled before the stream is built and its scratch is allocated with it, which leaves nothing to
// allocate per block.
struct InputCallbackState {
    graph::SharedInputCapture capture;
    std::uint16_t channels = 1;
    std::uint16_t first_channel = 0;
    bool stereo = false;
    double rate = 48000.0;
    CaptureScratch scratch;
};

// Latency is the time from capture to callback in frames, less the block's own length and never
// below zero. At 48000 Hz, a 480-frame block captured 15 ms before the callback gives 720 - 480 =
// 240 frames. `channels` must not be zero, as it divides the block size.
template <DeviceSample T>
void input_data_callback(InputCallbackState& state, std::span<const T> block, const InputTimes& times) {
    const std::size_t frames = block.size() / state.channels;
    // When the two times are out of order no latency can be computed, so the last stored value
    // stays; the samples are still captured.
    if (times.callback >= times.capture) {
        const double seconds = std::chrono::duration<double>(times.callback - times.capture).count();
        const double latency = std::max(seconds * state.rate - static_cast<double>(frames), 0.0);
        graph::set_input_latency(*state.capture, core::saturating_cast<std::uint32_t>(latency));
    }
    capture_input_frames<T>(*state.capture, block, state.channels, state.first_channel, state.stereo, state.scratch);
}

template <DeviceSample T>
InputCallback input_callback(std::shared_ptr<InputCallbackState> state) {
    return [state](ConstSampleBuffer buffer, const InputTimes& times) { input_data_callback(*state, buffer.as<T>(), times); };
}

// An empty result has two meanings: with an error in `query` the device could not be asked,
// without one it has nothing that fits. `needed` is at least 1 as called here, which also rules
// out ranges with no channels.
std::optional<DeviceConfig> pick_input_config(const Device& device, std::uint32_t rate, std::uint16_t needed,
                                              std::expected<void, std::string>& query) {
    if (auto config = device.default_config(Direction::Input);
        config && config->channels >= needed && config->sample_rate == rate && is_stream_format(config->format)) {
        return *config;
    }
    auto ranges = device.supported_configs(Direction::Input);
    if (!ranges) {
        query = std::unexpected(ranges.error());
        return std::nullopt;
    }
    std::optional<DeviceConfig> best;
    std::tuple<int, bool> best_key{};
    for (const ConfigRange& range : *ranges) {
        if (rate < range.min_rate || rate > range.max_rate || range.channels < needed || !is_stream_format(range.format)) {
            continue;
        }
        // The smallest key wins, so the fewest sufficient channels come first and F32 breaks a
        // tie, hence the inverted test. For two needed channels, 2-channel F32 (2, false) beats
        // 2-channel I16 (2, true) and 8-channel F32 (8, false).
        const std::tuple<int, bool> key{range.channels, range.format != SampleFormat::F32};
        if (!best || key < best_key) {  // the first of equals wins
            best = range.at_rate(rate);
            best_key = key;
        }
    }
    return best;
}

// Answers exactly once on either path, since the starter waits for it. After a failure the thread
// simply ends; after success it holds the stream until the stop arrives.
void input_owner_main(graph::SharedInputCapture capture, std::uint32_t rate, InputSelection selection,
                      std::promise<Reply> reply, StopSignal stop) {
    core::set_current_thread_name("daw-input-owner");
    auto input = open_input_stream(std::move(capture), rate, selection);
    if (!input) {
        reply.set_value(std::unexpected(input.error()));
        return;
    }
    // The fields are copied, not moved, because `input` goes on owning the running stream here.
    reply.set_value(InputReply{input->failed, input->name, input->sample_rate, input->device_channels,
                               input->first_channel, input->channel_count, input->format});
    stop.wait();
    // A device stream stops with its release; the PC sound capture is stopped and joined.
    input->stream = StreamBox();
}

}  // namespace

// The input held so far is closed first: assigning over a `std::thread` that is still joinable
// ends the program. The self-check keeps an assignment to itself from closing its own input.
InputOwner& InputOwner::operator=(InputOwner&& other) noexcept {
    if (this != &other) {
        close_input_owner(*this);
        stop = std::move(other.stop);
        thread = std::move(other.thread);
        failed = std::move(other.failed);
        name = std::move(other.name);
        sample_rate = other.sample_rate;
        device_channels = other.device_channels;
        first_channel = other.first_channel;
        channel_count = other.channel_count;
        format = other.format;
    }
    return *this;
}

// Blocks until the owner thread has ended, because a joinable `std::thread` must not be destroyed.
InputOwner::~InputOwner() { close_input_owner(*this); }

TransportResult<InputOwner> start_input_monitor(graph::SharedInputCapture capture, std::uint32_t rate,
                                                InputSelection selection) {
    // Refused before a thread is started. Zero passes, as it leaves the count to the opened
    // device.
    if (selection.channel_count >= 3) return std::unexpected(TransportError::invalid("an input captures one or two channels"));
    auto started = start_owner_thread<InputReply>(
        [capture = std::move(capture), rate, selection](std::promise<Reply> reply, StopSignal stop) mutable {
            input_owner_main(std::move(capture), rate, selection, std::move(reply), std::move(stop));
        });
    if (!started) return std::unexpected(started.error());
    InputReply* result = &started->value;
    InputOwner owner;
    owner.stop.emplace(std::move(started->stop));
    owner.thread = std::move(started->thread);
    owner.failed = result->failed;
    owner.name = result->name;
    owner.sample_rate = result->sample_rate;
    owner.device_channels = result->device_channels;
    owner.first_channel = result->first_channel;
    owner.channel_count = result->channel_count;
    owner.format = result->format;
    return owner;
}

// The stop must go out before the join, or the join would wait for a thread that is itself waiting
// for the stop. A second call finds no sender and no joinable thread and does nothing.
void close_input_owner(InputOwner& owner) {
    if (owner.stop) owner.stop->send();
    if (owner.thread.joinable()) owner.thread.join();
    owner.stop.reset();
}

// Works in stages: choose the entry, settle a configuration and channel count, then build and
// start the stream. Each refusal returns before a stream is handed out.
TransportResult<InputStream> open_input_stream(graph::SharedInputCapture capture, std::uint32_t rate,
                                               InputSelection selection) {
    DeviceChoice choice;
    if (selection.by_index) {
        auto list = list_devices(Direction::Input);
        if (!list) return std::unexpected(TransportError::device(list.error()));
        // Checked against a list made just now, which may differ from the one the index was read
        // from.
        if (selection.index >= list->size()) {
            return std::unexpected(TransportError::invalid("input device index does not exist"));
        }
        choice = (*list)[selection.index];
    } else {
        SharedDevice device = default_host()->default_input_device();
        if (!device) return std::unexpected(TransportError::invalid("no default audio input device"));
        choice = DeviceChoice::host_device(std::move(device));
    }
    // The number of device channels the selection reaches: first channel 1 with two channels needs
    // 3. A count of zero asks for just the first one. The sum is made in 32 bits so that a high
    // first channel cannot wrap round.
    const std::uint32_t needed = static_cast<std::uint32_t>(selection.first_channel) +
                                 (selection.channel_count == 0 ? 1u : selection.channel_count);

    // PC sound has no device behind it and `resolve_device` refuses it, so it is handled and
    // returned here.
    if (choice.kind == DeviceChoice::Kind::PcSound) {
        if (needed > 2) return std::unexpected(TransportError::invalid("PC sound has two channels"));
        // With no count given, first channel 0 yields two channels and first channel 1 yields one.
        // A higher first channel was refused above, so the subtraction stays positive.
        const auto count = static_cast<std::uint16_t>(selection.channel_count != 0 ? selection.channel_count
                                                                                   : 2 - selection.first_channel);
        auto failed = std::make_shared<std::atomic<bool>>(false);
        auto loopback = spawn_loopback_capture(std::move(capture), rate, selection.first_channel, count, failed);
        if (!loopback) return std::unexpected(loopback.error());
        return InputStream{std::move(*loopback), failed, std::string(kPcSoundName), rate, 2,
                           selection.first_channel, count, SampleFormat::F32};
    }

    auto device = resolve_device(choice);
    if (!device) return std::unexpected(device.error());
    const bool loopback = choice.kind == DeviceChoice::Kind::Loopback;
    DeviceConfig config;
    // A loopback takes the output's default configuration as it is, without a search through
    // ranges, so both rate and channels have to match already.
    if (loopback) {
        auto output = (*device)->default_config(Direction::Output);
        if (!output) return std::unexpected(TransportError::device(output.error()));
        if (output->sample_rate != rate) {
            return std::unexpected(TransportError::device(
                fmt::format("this output runs at {} Hz and the project at {} Hz: set the device to {} Hz in the "
                            "system's sound settings, or record «{}»",
                            output->sample_rate, rate, rate, kPcSoundName)));
        }
        if (output->channels < needed || !is_stream_format(output->format)) {
            return std::unexpected(TransportError::invalid("this output does not offer these channels"));
        }
        config = *output;
    } else {
        std::expected<void, std::string> query;
        auto picked = pick_input_config(**device, rate, static_cast<std::uint16_t>(std::min<std::uint32_t>(needed, 65535)), query);
        // Tested before `picked`, so that a failed query is reported with the device layer's text
        // and not as a lack of channels.
        if (!query) return std::unexpected(TransportError::device(query.error()));
        if (!picked) {
            return std::unexpected(
                TransportError::invalid("input device does not offer these channels at the project sample rate"));
        }
        config = *picked;
    }
    // Without a requested count, takes a pair where one exists: on 8 channels, first channel 6
    // gives two and first channel 7 gives one.
    const std::uint16_t count = selection.channel_count != 0
                                    ? selection.channel_count
                                    : static_cast<std::uint16_t>(std::min(config.channels - selection.first_channel, 2));

    auto device_name = (*device)->name();
    if (!device_name) return std::unexpected(TransportError::device(device_name.error()));
    // Has to come before `capture` is moved into the callback state.
    graph::set_input_channels(*capture, count);
    auto failed = std::make_shared<std::atomic<bool>>(false);

    auto state = std::make_shared<InputCallbackState>();
    state->capture = std::move(capture);
    state->channels = config.channels;
    state->first_channel = selection.first_channel;
    state->stereo = count == 2;
    state->rate = static_cast<double>(rate);
    InputCallback data;
    // The configuration has passed `is_stream_format` on both paths, so the default branch stands
    // for F32. The sample type is fixed here, once, instead of being tested for every block.
    switch (config.format) {
        case SampleFormat::I32: data = input_callback<std::int32_t>(state); break;
        case SampleFormat::I16: data = input_callback<std::int16_t>(state); break;
        case SampleFormat::U16: data = input_callback<std::uint16_t>(state); break;
        default: data = input_callback<float>(state); break;
    }
    // Opens with all of the device's channels, not `count`: the callback picks the wanted ones out
    // of each frame.
    const StreamParams params{config.channels, rate, std::nullopt, config.format};
    ErrorCallback on_error = [failed](std::string_view) { failed->store(true); };
    auto stream = loopback ? (*device)->build_loopback_stream(params, std::move(data), std::move(on_error))
                           : (*device)->build_input_stream(params, std::move(data), std::move(on_error));
    if (!stream) return std::unexpected(TransportError::device(stream.error()));
    // If starting fails, the return releases the stream that was just built.
    if (auto played = (*stream)->play(); !played) return std::unexpected(TransportError::device(played.error()));
    std::string name = loopback ? fmt::format("Loopback: {}", *device_name) : *device_name;
    return InputStream{std::move(*stream), failed, std::move(name), rate, config.channels, selection.first_channel,
                       count, config.format};
}

}  // namespace daw::engine
