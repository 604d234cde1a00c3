#pragma once
// The records through which a render is observed while it runs: chain probes (level, peak and
// compressor action per time window after every stage of one chain), track taps (a track's final
// output block by block), capture buffers (a track's output stored for reuse, or played in its
// place) and the per-track peak meters every graph carries.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "model/ids.hpp"

namespace daw::graph {

struct ProbeTarget {
    enum class Kind { Track, Master };
    Kind kind = Kind::Master;
    std::uint64_t track = 0;  // Track only

    static ProbeTarget master() { return {Kind::Master, 0}; }
    static ProbeTarget of_track(std::uint64_t id) { return {Kind::Track, id}; }
    bool operator==(const ProbeTarget&) const = default;
};

struct ProbeRow {
    std::vector<double> sums;           // sum of L² + R² per window
    std::vector<std::uint32_t> counts;  // measured frames per window
    std::vector<float> peaks;           // largest |sample| of either channel per window
};

// Track probe rows: 0 after signal preparation, 1 after filters and EQ, 2 after the compressor,
// 3 + i after insert i. Master probe rows: 0 on the master input, 1 + i after master insert i.
struct ChainProbe {
    ProbeTarget target;
    std::vector<ProbeRow> rows;
    std::vector<double> gr_sum;  // compressor gain change summed over each window (dB, track probes)
    std::vector<float> gr_min;   // lowest compressor gain change per window (dB, track probes)
    std::uint64_t start = 0;     // project frame where window 0 begins
    std::uint64_t window = 1;    // frames per window

    std::size_t window_count() const { return gr_sum.size(); }
    // Adds one block measured at one point; frames before `start` or past the last window and
    // rows the probe lacks are ignored.
    void accumulate(std::size_t row, std::uint64_t position, std::span<const float> left,
                    std::span<const float> right);
    // The same with a signed block position (chain stages may lie before frame 0).
    void accumulate_at(std::size_t row, std::int64_t position, std::span<const float> left,
                       std::span<const float> right);
    // Records one frame's compressor gain change at a signed project frame.
    void add_gain_reduction(std::int64_t frame, double gain_db);
};

ChainProbe new_chain_probe(ProbeTarget target, std::size_t insert_count, std::uint64_t start,
                           std::uint64_t frames, std::uint32_t sample_rate, double window_seconds);

// Mean square of both channels of one window in dB (full-scale square wave: 0 dB, silence
// -300 dB); absent for a window outside the row or never measured.
std::optional<double> probe_level_db(const ProbeRow& row, std::size_t window);

// Receives the final output of one track block by block (after mute and fader).
class TrackTap {
public:
    virtual ~TrackTap() = default;
    virtual void push(std::uint64_t position, std::span<const float> left, std::span<const float> right) = 0;
};
using SharedTrackTap = std::shared_ptr<TrackTap>;

// Largest absolute sample values since the last read, held as the bit patterns of
// non-negative floats (their integer order is their value order).
struct TrackPeakMeter {
    std::uint64_t track = 0;
    std::atomic<std::uint32_t> left{0};
    std::atomic<std::uint32_t> right{0};
};

class TrackPeakMeters {
public:
    explicit TrackPeakMeters(std::span<const std::uint64_t> track_ids);
    std::size_t size() const { return count_; }
    TrackPeakMeter& operator[](std::size_t i) { return meters_[i]; }
    const TrackPeakMeter& operator[](std::size_t i) const { return meters_[i]; }

private:
    std::unique_ptr<TrackPeakMeter[]> meters_;
    std::size_t count_ = 0;
};
using SharedTrackPeakMeters = std::shared_ptr<TrackPeakMeters>;

SharedTrackPeakMeters new_track_peak_meters(std::span<const std::uint64_t> track_ids);

// Raises a cell to `peak` (non-negative, finite or infinite; NaN is ignored) by compare-and-swap.
void raise_peak_cell(std::atomic<std::uint32_t>& cell, float peak);

// (track ID, left bits, right bits) of every meter in order; both cells are cleared.
std::vector<std::tuple<std::uint64_t, std::uint32_t, std::uint32_t>> take_track_peaks(TrackPeakMeters& meters);

struct CaptureBuffer {
    std::vector<float> left;
    std::vector<float> right;
    std::uint64_t start = 0;  // project frame of the first sample (may stand for a negative frame, modulo 2^64)
};

CaptureBuffer new_capture_buffer(std::uint64_t start, std::uint64_t frames);

// Per graph track (graph index order): a stored output to play instead of the track, and a
// buffer that receives the track's output during the render.
struct TrackCaptureSet {
    std::vector<std::shared_ptr<const CaptureBuffer>> cached;
    std::vector<std::optional<CaptureBuffer>> capture;
};

TrackCaptureSet new_track_capture_set(std::size_t track_count);

}  // namespace daw::graph
