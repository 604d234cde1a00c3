#pragma once
// Live audio input between threads without locks. The input device's capture callback writes
// frames into a monitor ring of 16384 stereo frames; the block processor takes one block per
// graph block for monitoring through the live target track and, while recording is armed and the
// transport plays, copies the same frames into a record buffer of 524288 stereo frames that the
// control side drains into a file. Both are single-producer, single-consumer rings: the writer
// stores the frames and then publishes its count (release); the reader loads the count (acquire).
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "graph/node_processor.hpp"

namespace daw::graph {

inline constexpr std::uint64_t kMonitorFrames = 16384;
inline constexpr std::uint64_t kRecordFrames = 524288;

struct RecorderStatus {
    std::int64_t record_start = 0;
    std::uint32_t lag = 0;
    bool discontinuous = false;
    bool overflowed = false;
    bool operator==(const RecorderStatus&) const = default;
};

class InputCapture final : public LiveInputLink {
public:
    InputCapture();

    // LiveInputLink: the block processor's side.
    void capture_block(bool playing, std::uint64_t position, std::span<float> left,
                       std::span<float> right) noexcept override;
    void peek_block(std::uint64_t offset, std::span<float> left, std::span<float> right) noexcept override;
    void owe_recorded(std::uint64_t frames) noexcept override;
    bool monitoring() const noexcept override { return monitoring_.load(std::memory_order_relaxed); }
    std::uint32_t channels() const noexcept override { return channels_.load(std::memory_order_relaxed); }

    std::uint64_t written() const { return written_.load(std::memory_order_acquire); }
    std::uint64_t read_position() const { return read_position_.load(std::memory_order_acquire); }
    std::uint32_t capture_period() const { return capture_period_.load(std::memory_order_relaxed); }
    float input_peak() const;
    // The peak since the last take; taking it starts the next from 0.
    float take_input_peak();
    bool primed() const { return primed_; }

private:
    friend void write_input_sample(InputCapture&, std::size_t, float, float);
    friend void write_captured_frames(InputCapture&, std::span<const float>, std::span<const float>);
    friend void capture_input_block(InputCapture&, bool, std::uint64_t, std::span<float>, std::span<float>);
    friend std::uint64_t drain_input_capture(InputCapture&, std::vector<float>&);
    friend void start_recording(InputCapture&);
    friend void stop_recording(InputCapture&);
    friend std::optional<RecorderStatus> recorder_status(const InputCapture&);
    friend void set_input_latency(InputCapture&, std::uint32_t);
    friend std::uint32_t input_latency(const InputCapture&);
    friend void set_input_channels(InputCapture&, std::uint16_t);
    friend void set_input_monitoring_flag(InputCapture&, bool);

    // Records `n` frames of the take at `position` (empty spans: silence); `lag`, the frames
    // waiting in the ring, is kept when the take starts there.
    void record(std::uint64_t position, std::span<const float> left, std::span<const float> right, std::uint64_t n,
                std::uint64_t lag) noexcept;
    void record_silence() noexcept;

    std::unique_ptr<float[]> monitor_ring_;  // 2 × kMonitorFrames, interleaved
    std::unique_ptr<float[]> record_buffer_; // 2 × kRecordFrames, interleaved
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> read_position_{0};
    std::atomic<std::uint64_t> recorded_{0};
    std::atomic<std::uint64_t> drained_{0};
    std::atomic<std::int64_t> record_start_{-1};
    std::atomic<std::int64_t> next_position_{-1};
    std::atomic<std::uint32_t> capture_period_{0};
    std::atomic<std::uint32_t> channels_{2};
    std::atomic<std::uint32_t> input_peak_{0};
    std::atomic<std::uint32_t> latency_{0};
    std::atomic<std::uint32_t> lag_{0};
    bool primed_ = false;  // the block processor's own
    std::uint64_t owed_ = 0;  // the block processor's own: frames the take is still to be given
    std::atomic<bool> monitoring_{true};
    std::atomic<bool> recording_{false};
    std::atomic<bool> discontinuous_{false};
    std::atomic<bool> overflowed_{false};
};
using SharedInputCapture = std::shared_ptr<InputCapture>;

SharedInputCapture new_input_capture();

// Capture side: stores one frame at monitor-ring slot `slot` (already reduced modulo 16384;
// a slot outside the ring is ignored).
void write_input_sample(InputCapture& capture, std::size_t slot, float left, float right);
// Capture side, once per capture callback: stores as many delivered frames as the ring has room
// for (an empty `right` repeats the left channel), raises the input peak and publishes them.
void write_captured_frames(InputCapture& capture, std::span<const float> left, std::span<const float> right);

// Block processor only: fills both buffers with the next monitored frames (zeros while waiting
// for the safety margin) and, when `playing` and recording is armed, records them.
void capture_input_block(InputCapture& capture, bool playing, std::uint64_t position, std::span<float> left,
                         std::span<float> right);

// Control side: appends the recorded frames not yet drained as interleaved (left, right) pairs.
std::uint64_t drain_input_capture(InputCapture& capture, std::vector<float>& out);
void start_recording(InputCapture& capture);
void stop_recording(InputCapture& capture);
std::optional<RecorderStatus> recorder_status(const InputCapture& capture);

void set_input_latency(InputCapture& capture, std::uint32_t frames);
std::uint32_t input_latency(const InputCapture& capture);
// 0 becomes 1, anything above 2 becomes 2.
void set_input_channels(InputCapture& capture, std::uint16_t channels);
std::uint32_t input_channels(const InputCapture& capture);
void set_input_monitoring_flag(InputCapture& capture, bool monitoring);
bool input_monitoring_flag(const InputCapture& capture);

}  // namespace daw::graph
