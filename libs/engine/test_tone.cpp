#include "engine/test_tone.hpp"

#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include "core/thread_name.hpp"
#include "engine/devices.hpp"
#include "engine/owner_thread.hpp"
#include "engine/sample_convert.hpp"

namespace daw::engine {
namespace {

using Reply = std::expected<void, TransportError>;

constexpr auto kPollInterval = std::chrono::milliseconds(20);

template <DeviceSample T>
OutputCallback tone_callback(ToneState state) {
    return [state](SampleBuffer buffer, const OutputTimes&) mutable { tone_data_callback(state, buffer.as<T>()); };
}

void test_tone_main(std::optional<std::uint64_t> device, std::uint16_t channel, std::uint32_t sample_rate,
                    std::chrono::milliseconds life, std::promise<Reply> reply, std::shared_ptr<std::atomic<bool>> stop) {
    core::set_current_thread_name("sonavel-test-tone");
    auto stream = open_tone_stream(device, channel, sample_rate);
    if (!stream) {
        reply.set_value(std::unexpected(stream.error()));
        return;
    }
    reply.set_value({});
    const auto deadline = std::chrono::steady_clock::now() + life;
    while (!stop->load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(kPollInterval);
    }
    stream->reset();
}

}  // namespace

float tone_value(std::uint64_t frame, double sample_rate) {
    const double t = static_cast<double>(frame) / sample_rate;
    if (!(t < 1.0)) return 0.0f;
    const double envelope = std::clamp(std::min(t / 0.02, (1.0 - t) / 0.02), 0.0, 1.0);
    return static_cast<float>(std::sin(kToneOmega * t) * envelope * 0.25);
}

template <class T>
void tone_data_callback(ToneState& state, std::span<T> buffer) {
    if (state.channels == 0) return;
    const std::size_t frames = buffer.size() / state.channels;
    for (std::size_t f = 0; f < frames; ++f) {
        const T value = to_device_sample<T>(tone_value(state.frame, state.sample_rate));
        T* frame = buffer.data() + f * state.channels;
        for (std::uint32_t c = 0; c < state.channels; ++c) frame[c] = device_silence<T>();
        frame[state.tone_channel] = value;
        ++state.frame;
    }
}

template void tone_data_callback<float>(ToneState&, std::span<float>);
template void tone_data_callback<std::int32_t>(ToneState&, std::span<std::int32_t>);
template void tone_data_callback<std::int16_t>(ToneState&, std::span<std::int16_t>);
template void tone_data_callback<std::uint16_t>(ToneState&, std::span<std::uint16_t>);

TransportResult<StreamBox> open_tone_stream(std::optional<std::uint64_t> device_index, std::uint16_t channel,
                                            std::uint32_t sample_rate) {
    auto device = output_device_at(device_index);
    if (!device) return std::unexpected(device.error());
    auto config = select_stream_config(**device, sample_rate);
    if (!config) return std::unexpected(config.error());
    const ToneState state{config->channels, std::min<std::uint32_t>(config->channels - 1u, channel),
                          static_cast<double>(config->sample_rate), 0};
    OutputCallback data;
    switch (config->format) {
        case SampleFormat::I32: data = tone_callback<std::int32_t>(state); break;
        case SampleFormat::I16: data = tone_callback<std::int16_t>(state); break;
        case SampleFormat::U16: data = tone_callback<std::uint16_t>(state); break;
        default: data = tone_callback<float>(state); break;
    }
    const StreamParams params{config->channels, config->sample_rate, std::nullopt, config->format};
    auto stream = (*device)->build_output_stream(params, std::move(data), [](std::string_view) {});
    if (!stream) return std::unexpected(TransportError::device(stream.error()));
    if (auto played = (*stream)->play(); !played) return std::unexpected(TransportError::device(played.error()));
    return std::move(*stream);
}

TransportResult<TestToneHandle> start_test_tone(std::optional<std::uint64_t> device, std::uint16_t channel,
                                                std::uint32_t sample_rate, std::chrono::milliseconds life) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::promise<Reply> reply;
    std::future<Reply> answer = reply.get_future();
    auto thread = start_named_thread(
        [device, channel, sample_rate, life, reply = std::move(reply), stop]() mutable {
            test_tone_main(device, channel, sample_rate, life, std::move(reply), stop);
        });
    if (!thread) return std::unexpected(TransportError::device(thread.error()));
    thread->detach();  // never joined: the thread ends by itself after the tone
    try {
        Reply result = answer.get();
        if (!result) return std::unexpected(result.error());
    } catch (const std::future_error&) {
        return std::unexpected(TransportError::invalid("the test tone's thread ended"));
    }
    return TestToneHandle(std::move(stop));
}

}  // namespace daw::engine
