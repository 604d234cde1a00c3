/*
 * Carries live input from a capture callback into the graph's blocks, and from there into a take,
 * through two rings without locks. write_captured_frames fills the monitor ring,
 * capture_input_block empties it into a block and passes the same samples to record, and
 * drain_input_capture empties the record buffer. The frame counters only grow, each written by one
 * side, so the difference of two is a ring's fill and the remainder by its size is the slot.
 */
#include "graph/live_input.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

namespace daw::graph {
namespace {

std::unique_ptr<float[]> zeroed(std::size_t count) { return std::make_unique<float[]>(count); }

}  // namespace

InputCapture::InputCapture() : monitor_ring_(zeroed(2 * kMonitorFrames)), record_buffer_(zeroed(2 * kRecordFrames)) {}

float InputCapture::input_peak() const { return std::bit_cast<float>(input_peak_.load(std::memory_order_relaxed)); }
float InputCapture::take_input_peak() { return std::bit_cast<float>(input_peak_.exchange(0, std::memory_order_relaxed)); }

SharedInputCapture new_input_capture() { return std::make_shared<InputCapture>(); }

void write_input_sample(InputCapture& capture, std::size_t slot, float left, float right) {
    if (slot >= kMonitorFrames) return;
    capture.monitor_ring_[2 * slot] = left;
    capture.monitor_ring_[2 * slot + 1] = right;
}

void write_captured_frames(InputCapture& capture, std::span<const float> left, std::span<const float> right) {
    const std::size_t delivered = right.empty() ? left.size() : std::min(left.size(), right.size());
    capture.capture_period_.store(static_cast<std::uint32_t>(std::min<std::uint64_t>(delivered, kMonitorFrames)),
                                  std::memory_order_relaxed);
    const std::uint64_t written = capture.written_.load(std::memory_order_relaxed);
    const std::uint64_t read = capture.read_position_.load(std::memory_order_acquire);
    const std::uint64_t waiting = written >= read ? written - read : 0;
    if (waiting >= kMonitorFrames) return;
    // A full ring drops the newest frames, not the oldest: with 16300 waiting, 84 of 256 delivered
    // frames are stored. Only the reading side moves read_position_, so the writer cannot make
    // room itself.
    const std::uint64_t stored = std::min<std::uint64_t>(delivered, kMonitorFrames - waiting);
    float peak = 0.0f;
    for (std::uint64_t i = 0; i < stored; ++i) {
        const float l = left[i];
        const float r = right.empty() ? l : right[i];
        write_input_sample(capture, (written + i) % kMonitorFrames, l, r);
        peak = std::max({peak, std::fabs(l), std::fabs(r)});  // NaN never wins a comparison
    }
    if (std::isfinite(peak)) {
        // For floats from zero up, the bit patterns sort like the values (0.5 is 0x3F000000, 1.0
        // is 0x3F800000), so comparing integers finds the louder one. A failed exchange reloads
        // `old`, and the loop ends once a peak at least as high is stored.
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(peak);
        std::uint32_t old = capture.input_peak_.load(std::memory_order_relaxed);
        while (old < bits && !capture.input_peak_.compare_exchange_weak(old, bits, std::memory_order_relaxed)) {
        }
    }
    capture.written_.store(written + stored, std::memory_order_release);
}

void InputCapture::capture_block(bool playing, std::uint64_t position, std::span<float> left,
                                 std::span<float> right) noexcept {
    capture_input_block(*this, playing, position, left, right);
}

// Looks `offset` frames past the read position without taking anything: neither read_position_ nor
// primed_ changes. Once primed, with 600 frames waiting, an offset of 512 and a block of 256, 88
// frames are copied and 168 are zero.
void InputCapture::peek_block(std::uint64_t offset, std::span<float> left, std::span<float> right) noexcept {
    const std::uint64_t n = std::min(left.size(), right.size());
    const std::uint64_t written = written_.load(std::memory_order_acquire);
    const std::uint64_t read = read_position_.load(std::memory_order_relaxed) + offset;
    // Unprimed, the next block waits for the margin and hears none of them.
    const std::uint64_t count = primed_ && written > read ? std::min(n, written - read) : 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t slot = (read + i) % kMonitorFrames;
        left[i] = monitor_ring_[2 * slot];
        right[i] = monitor_ring_[2 * slot + 1];
    }
    std::fill(left.begin() + static_cast<std::ptrdiff_t>(count), left.end(), 0.0f);
    std::fill(right.begin() + static_cast<std::ptrdiff_t>(count), right.end(), 0.0f);
}

void capture_input_block(InputCapture& capture, bool playing, std::uint64_t position, std::span<float> left,
                         std::span<float> right) {
    const std::uint64_t n = std::min(left.size(), right.size());
    // The margin is the larger of the last delivery and this block, so that a delivery arriving
    // somewhat late does not leave a block short.
    const std::uint64_t lead = std::max<std::uint64_t>(capture.capture_period_.load(std::memory_order_relaxed), n);
    const std::uint64_t written = capture.written_.load(std::memory_order_acquire);
    std::uint64_t read = capture.read_position_.load(std::memory_order_relaxed);
    std::uint64_t available = written >= read ? written - read : 0;
    // With blocks of 256 and deliveries of 512, `lead` is 512 and the limit 2304 frames. If 3000
    // are waiting, the read position jumps so that 768 remain, 512 of them after this block.
    if (available > n + 2 * lead + 1024) {
        // Far behind (the callback stalled): keep only the newest block plus the margin.
        read = written - (n + lead);
        available = n + lead;
    }
    // Reading starts only with a block and the margin waiting, then goes on while whole blocks can
    // be filled. A short block plays what is there, ends in zeros and clears primed_, so the
    // margin builds up again first.
    const bool allowed = available >= n + lead || capture.primed_;
    const std::uint64_t count = allowed ? std::min(n, available) : 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t slot = (read + i) % kMonitorFrames;
        left[i] = capture.monitor_ring_[2 * slot];
        right[i] = capture.monitor_ring_[2 * slot + 1];
    }
    std::fill(left.begin() + static_cast<std::ptrdiff_t>(count), left.end(), 0.0f);
    std::fill(right.begin() + static_cast<std::ptrdiff_t>(count), right.end(), 0.0f);
    capture.primed_ = allowed && count == n;
    capture.read_position_.store(read + count, std::memory_order_release);

    // Monitoring above runs whether or not a take is armed. The acquire pairs with the release in
    // start_recording, so the reset take fields are seen along with the flag.
    if (!capture.recording_.load(std::memory_order_acquire)) return;
    if (!playing) {
        // The frames a pause's fade moved the place on by come in now: the take gets them.
        const std::uint64_t owed = std::min(n, capture.owed_);
        if (owed > 0) capture.record(static_cast<std::uint64_t>(capture.next_position_.load()), left, right, owed, 0);
        capture.owed_ -= owed;
        return;
    }
    if (capture.owed_ > 0) capture.record_silence();  // playing resumed before they all came
    capture.record(position, left, right, n, available);
}

// The first block of a take fixes its start, and each later one must begin where the last ended.
// After 256 frames at 48000, a block at 48512 instead of 48256 sets discontinuous_, and nothing
// more is stored until start_recording clears it.
void InputCapture::record(std::uint64_t position, std::span<const float> left, std::span<const float> right,
                          std::uint64_t n, std::uint64_t lag) noexcept {
    InputCapture& capture = *this;
    const auto block_position = static_cast<std::int64_t>(position);
    if (capture.next_position_.load(std::memory_order_relaxed) == -1) {
        capture.record_start_.store(block_position, std::memory_order_relaxed);
        capture.lag_.store(static_cast<std::uint32_t>(std::min<std::uint64_t>(lag, 0xFFFFFFFFu)),
                           std::memory_order_relaxed);
    } else if (block_position != capture.next_position_.load(std::memory_order_relaxed)) {
        capture.discontinuous_.store(true, std::memory_order_relaxed);
    }
    if (capture.discontinuous_.load(std::memory_order_relaxed)) return;
    capture.next_position_.store(static_cast<std::int64_t>(position + n), std::memory_order_relaxed);
    const std::uint64_t recorded = capture.recorded_.load(std::memory_order_relaxed);
    const std::uint64_t drained = capture.drained_.load(std::memory_order_acquire);
    const std::uint64_t pending = recorded - drained;
    // Frames that do not fit are dropped and flagged, though next_position_ has moved on by the
    // whole block: with 524200 pending and 256 coming, 88 are stored.
    if (pending + n > kRecordFrames) capture.overflowed_.store(true, std::memory_order_relaxed);
    const std::uint64_t copy = std::min(n, kRecordFrames - std::min(pending, kRecordFrames));
    for (std::uint64_t i = 0; i < copy; ++i) {
        const std::uint64_t slot = (recorded + i) % kRecordFrames;
        capture.record_buffer_[2 * slot] = left.empty() ? 0.0f : left[i];
        capture.record_buffer_[2 * slot + 1] = right.empty() ? 0.0f : right[i];
    }
    capture.recorded_.store(recorded + copy, std::memory_order_release);
}

void InputCapture::record_silence() noexcept {
    const std::uint64_t owed = std::exchange(owed_, 0);
    record(static_cast<std::uint64_t>(next_position_.load()), {}, {}, owed, 0);
}

// Frames are owed only once the take has its first block, as they are later recorded at
// next_position_, which is -1 until then.
void InputCapture::owe_recorded(std::uint64_t frames) noexcept {
    if (recording_.load(std::memory_order_acquire) && next_position_.load(std::memory_order_relaxed) != -1)
        owed_ += frames;
}

std::uint64_t drain_input_capture(InputCapture& capture, std::vector<float>& out) {
    const std::uint64_t recorded = capture.recorded_.load(std::memory_order_acquire);
    const std::uint64_t drained = capture.drained_.load(std::memory_order_relaxed);
    for (std::uint64_t k = drained; k < recorded; ++k) {
        const std::uint64_t slot = k % kRecordFrames;
        out.push_back(capture.record_buffer_[2 * slot]);
        out.push_back(capture.record_buffer_[2 * slot + 1]);
    }
    // Slots are given back only after they are copied. The result counts frames, half the number
    // of floats appended.
    capture.drained_.store(recorded, std::memory_order_release);
    return recorded - drained;
}

// Disarmed first and armed last, so that a block which sees the flag set also sees the cleared
// fields. Frames not yet drained are discarded here, so an earlier take must be drained before
// this call.
void start_recording(InputCapture& capture) {
    capture.recording_.store(false, std::memory_order_release);
    capture.drained_.store(capture.recorded_.load(std::memory_order_acquire), std::memory_order_release);
    capture.record_start_.store(-1, std::memory_order_relaxed);
    capture.next_position_.store(-1, std::memory_order_relaxed);
    capture.discontinuous_.store(false, std::memory_order_relaxed);
    capture.overflowed_.store(false, std::memory_order_relaxed);
    capture.recording_.store(true, std::memory_order_release);
}

// Leaves the counters and status alone, so the rest of the take can still be drained and its flags
// read.
void stop_recording(InputCapture& capture) { capture.recording_.store(false, std::memory_order_release); }

// None until the armed take has its first block. The fields are loaded one by one, so during a
// take they may stem from different moments.
std::optional<RecorderStatus> recorder_status(const InputCapture& capture) {
    const std::int64_t start = capture.record_start_.load(std::memory_order_relaxed);
    if (start == -1) return std::nullopt;
    return RecorderStatus{start, capture.lag_.load(std::memory_order_relaxed),
                          capture.discontinuous_.load(std::memory_order_relaxed),
                          capture.overflowed_.load(std::memory_order_relaxed)};
}

void set_input_latency(InputCapture& capture, std::uint32_t frames) {
    capture.latency_.store(frames, std::memory_order_relaxed);
}
std::uint32_t input_latency(const InputCapture& capture) { return capture.latency_.load(std::memory_order_relaxed); }

void set_input_channels(InputCapture& capture, std::uint16_t channels) {
    const std::uint32_t c = channels == 0 ? 1u : (channels > 2 ? 2u : channels);
    capture.channels_.store(c, std::memory_order_relaxed);
}
std::uint32_t input_channels(const InputCapture& capture) { return capture.channels(); }

void set_input_monitoring_flag(InputCapture& capture, bool monitoring) {
    capture.monitoring_.store(monitoring, std::memory_order_relaxed);
}
bool input_monitoring_flag(const InputCapture& capture) { return capture.monitoring(); }

}  // namespace daw::graph
