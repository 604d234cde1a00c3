#pragma once
// A one-second 440 Hz beep on one channel of an output device, so that a user hears which speaker
// a channel reaches. Independent of the transport: its own thread "sonavel-test-tone" opens a
// stream, plays the burst with every other channel silent and closes the stream after 1.15 s or
// as soon as the handle is released.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/audio_host.hpp"
#include "engine/transport_error.hpp"

namespace daw::engine {

// Releasing the handle stops the tone within one poll interval (20 ms); it does not wait.
class TestToneHandle {
public:
    explicit TestToneHandle(std::shared_ptr<std::atomic<bool>> stop) : stop_(std::move(stop)) {}
    TestToneHandle(TestToneHandle&&) noexcept = default;
    TestToneHandle& operator=(TestToneHandle&& other) noexcept {
        if (this != &other) {
            release();
            stop_ = std::move(other.stop_);
        }
        return *this;
    }
    ~TestToneHandle() { release(); }

private:
    void release() {
        if (stop_) stop_->store(true, std::memory_order_relaxed);
    }
    std::shared_ptr<std::atomic<bool>> stop_;
};

// What the tone stream's data callback owns.
struct ToneState {
    std::uint32_t channels = 1;
    std::uint32_t tone_channel = 0;
    double sample_rate = 48000.0;
    std::uint64_t frame = 0;
};

inline constexpr double kToneOmega = 2764.601535159018;  // 2 pi 440

// The tone value at frame counter `frame` (before conversion to the stream's format).
float tone_value(std::uint64_t frame, double sample_rate);
// One device buffer: whole frames only; a trailing partial frame is left as it is.
template <class T>
void tone_data_callback(ToneState& state, std::span<T> buffer);

inline constexpr std::chrono::milliseconds kTestToneLife{1150};

// `device`: an index into the output list, or the default output device. Blocks until the tone
// plays or fails to start. The stream closes after `life` unless the handle is released first.
TransportResult<TestToneHandle> start_test_tone(std::optional<std::uint64_t> device, std::uint16_t channel,
                                                std::uint32_t sample_rate,
                                                std::chrono::milliseconds life = kTestToneLife);
TransportResult<StreamBox> open_tone_stream(std::optional<std::uint64_t> device, std::uint16_t channel,
                                            std::uint32_t sample_rate);

}  // namespace daw::engine
