/*
 * Records what the PC plays from the sound server's default monitor, as stereo float, and feeds it
 * to the graph's input capture. `spawn_loopback_capture` starts the thread and waits until the
 * recorder has opened or failed, so the caller gets a running capture or an error. After that the
 * two sides share two flags: `stop`, read by the thread, and `failed`, set by it.
 */
#include "engine/loopback.hpp"

#include <fmt/format.h>

#include <future>

#include "core/thread_name.hpp"
#include "engine/owner_thread.hpp"
#include "engine/pulse_capture.hpp"

namespace daw::engine {
namespace {

using Reply = std::expected<void, std::string>;

// A delivery of 10 ms: the stop flag is looked at between deliveries.
std::uint32_t fragment_frames(std::uint32_t rate) {
    // 48000 Hz gives 480 frames. Rates under 100 would give 0 and are raised to 1; the upper bound
    // is the most frames that one `capture_input_frames` call copies.
    return std::clamp<std::uint32_t>(rate / 100, 1, static_cast<std::uint32_t>(graph::kMonitorFrames));
}

void loopback_thread_main(graph::SharedInputCapture capture, std::uint32_t rate, std::uint16_t first_channel,
                          std::uint16_t count, std::shared_ptr<std::atomic<bool>> stop,
                          std::shared_ptr<std::atomic<bool>> failed, std::promise<Reply> reply) {
    core::set_current_thread_name("daw-pc-sound");
    const std::uint32_t fragment = fragment_frames(rate);
    auto recorder = PulseRecorder::open(kDefaultMonitor, rate, 2, SampleFormat::F32, fragment);
    if (!recorder) {
        reply.set_value(std::unexpected(
            format_loopback_error("not available (no PulseAudio or PipeWire sound server)", recorder.error())));
        return;
    }
    // Two interleaved samples per frame. Allocated once, before the loop.
    std::vector<float> packet(static_cast<std::size_t>(fragment) * 2);
    CaptureScratch scratch;
    reply.set_value({});
    graph::set_input_channels(*capture, count);
    // A stop is noticed after the current read returns. A failed read ends the thread for good and
    // is reported through the flag, since the reply has already been used.
    while (!stop->load()) {
        if (!recorder->read(packet.data(), packet.size() * sizeof(float))) {
            failed->store(true);
            break;
        }
        capture_loopback_frames(*capture, packet, first_channel, count, scratch);
    }
}

}  // namespace

std::string format_loopback_error(std::string_view step, std::string_view error) {
    return fmt::format("PC sound: {}: {}", step, error);
}

void capture_loopback_frames(graph::InputCapture& capture, std::span<const float> packet, std::uint16_t first_channel,
                             std::uint16_t count, CaptureScratch& scratch) {
    const bool stereo = count == 2;
    // A pair starts at channel 0 whatever `first_channel` says, and a single channel is 0 or 1, so
    // the copy stays within the two-channel packet.
    capture_input_frames<float>(capture, packet, 2, stereo || first_channel == 0 ? 0 : 1, stereo, scratch);
}

TransportResult<LoopbackCapture> spawn_loopback_capture(graph::SharedInputCapture capture, std::uint32_t rate,
                                                        std::uint16_t first_channel, std::uint16_t count,
                                                        std::shared_ptr<std::atomic<bool>> failed) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::promise<Reply> reply;
    std::future<Reply> answer = reply.get_future();
    // The promise cannot be copied, so it is moved in, and the lambda is mutable to move it on.
    // The rest is captured by value and outlives this call.
    auto thread = start_named_thread([=, reply = std::move(reply)]() mutable {
        loopback_thread_main(capture, rate, first_channel, count, stop, failed, std::move(reply));
    });
    if (!thread) return std::unexpected(TransportError::device(thread.error()));
    try {
        Reply result = answer.get();
        if (!result) {
            // The thread must be joined before its handle is destroyed, here and when the promise
            // was dropped without an answer, which `get` throws as `std::future_error`.
            thread->join();
            return std::unexpected(TransportError::device(result.error()));
        }
    } catch (const std::future_error&) {
        thread->join();
        return std::unexpected(TransportError::disconnected());
    }
    return LoopbackCapture(std::move(stop), std::move(*thread));
}

}  // namespace daw::engine
