#pragma once
// The "PC sound (without Sonavel)" input: the computer's sound as the sound server's monitor of
// its default output delivers it, captured on a thread of its own, "daw-pc-sound", into the
// graph's input capture ring. Needs a PulseAudio or PipeWire server; where none runs, starting
// fails with the server's text.
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "engine/input_frames.hpp"
#include "engine/transport_error.hpp"
#include "graph/live_input.hpp"

namespace daw::engine {

// Releasing it sets the stop flag and joins the thread.
class LoopbackCapture {
public:
    LoopbackCapture(std::shared_ptr<std::atomic<bool>> stop, std::thread thread)
        : stop_(std::move(stop)), thread_(std::move(thread)) {}
    LoopbackCapture(LoopbackCapture&&) noexcept = default;
    LoopbackCapture& operator=(LoopbackCapture&& other) noexcept {
        if (this != &other) {
            release();
            stop_ = std::move(other.stop_);
            thread_ = std::move(other.thread_);
        }
        return *this;
    }
    ~LoopbackCapture() { release(); }
    void release() {
        if (stop_) stop_->store(true);
        if (thread_.joinable()) thread_.join();
    }

private:
    std::shared_ptr<std::atomic<bool>> stop_;
    std::thread thread_;
};

// Blocks until the thread has started capturing or failed to.
TransportResult<LoopbackCapture> spawn_loopback_capture(graph::SharedInputCapture capture, std::uint32_t rate,
                                                        std::uint16_t first_channel, std::uint16_t count,
                                                        std::shared_ptr<std::atomic<bool>> failed);

// One packet of interleaved stereo f32 frames into the ring: stereo takes (channel 0, channel 1),
// mono takes the source channel (0 when `first_channel` is 0, else 1) for both sides.
void capture_loopback_frames(graph::InputCapture& capture, std::span<const float> packet, std::uint16_t first_channel,
                             std::uint16_t count, CaptureScratch& scratch);

std::string format_loopback_error(std::string_view step, std::string_view error);

}  // namespace daw::engine
