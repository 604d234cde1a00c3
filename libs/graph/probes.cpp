/*
 * Builds the records a render is observed through and folds sample blocks into them. A probe's
 * vectors get their full size at creation; measuring then only adds to existing windows, mapping a
 * project frame to a window by (frame - start) / window and dropping what falls outside. Probe
 * updates take no lock and use plain fields, whereas the peak meters are atomic cells, so one
 * thread may raise them while another reads and clears them.
 */
#include "graph/probes.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "core/float_cast.hpp"

namespace daw::graph {

ChainProbe new_chain_probe(ProbeTarget target, std::size_t insert_count, std::uint64_t start,
                           std::uint64_t frames, std::uint32_t sample_rate, double window_seconds) {
    ChainProbe probe;
    probe.target = target;
    probe.start = start;
    const double w = std::round(static_cast<double>(sample_rate) * window_seconds);
    // At least one frame, since the window length is a divisor here and in every later lookup.
    probe.window = std::max<std::uint64_t>(core::saturating_cast<std::uint64_t>(w), 1);
    // Rounds up so a partial last window is kept: 10000 frames in windows of 4800 give 3.
    std::uint64_t windows = frames / probe.window + (frames % probe.window != 0 ? 1 : 0);
    windows = std::max<std::uint64_t>(windows, 1);
    const std::size_t row_count = insert_count + (target.kind == ProbeTarget::Kind::Track ? 3 : 1);
    probe.rows.resize(row_count);
    for (ProbeRow& row : probe.rows) {
        row.sums.assign(windows, 0.0);
        row.counts.assign(windows, 0);
        row.peaks.assign(windows, 0.0f);
    }
    // The size of gr_sum is what window_count() reports, so it must stay equal to the length of
    // each row's vectors.
    probe.gr_sum.assign(windows, 0.0);
    probe.gr_min.assign(windows, 0.0f);
    return probe;
}

void ChainProbe::accumulate(std::size_t row, std::uint64_t position, std::span<const float> left,
                            std::span<const float> right) {
    if (row >= rows.size()) return;
    const std::size_t n = std::min(left.size(), right.size());
    if (n == 0) return;
    ProbeRow& r = rows[row];
    const std::size_t windows = window_count();
    std::size_t i = 0;
    // Skips the part of the block before window 0. With start 100, window 50 and a block of 80
    // frames at 90, i begins at 10; the loop then takes frames 10 to 59 into window 0 and 60 to 79
    // into window 1.
    if (position < start) {
        const std::uint64_t skip = start - position;
        if (skip >= n) return;
        i = static_cast<std::size_t>(skip);
    }
    while (i < n) {
        const std::uint64_t frame = position + i;
        const std::uint64_t index = (frame - start) / window;
        // Window numbers only grow along the block, so nothing after this frame can fit either.
        if (index >= windows) return;
        const std::uint64_t window_end = start + (index + 1) * window;
        const std::size_t stop = static_cast<std::size_t>(std::min<std::uint64_t>(n, window_end - position));
        double sum = 0.0;
        // Carries on from the stored peak, as a window may be filled by several blocks.
        float peak = r.peaks[index];
        for (std::size_t k = i; k < stop; ++k) {
            const double l = left[k], rr = right[k];
            sum += l * l + rr * rr;
            const float al = std::fabs(left[k]), ar = std::fabs(right[k]);
            if (al > peak) peak = al;
            if (ar > peak) peak = ar;
        }
        r.sums[index] += sum;
        r.counts[index] += static_cast<std::uint32_t>(stop - i);
        r.peaks[index] = peak;
        i = stop;
    }
}

void ChainProbe::accumulate_at(std::size_t row, std::int64_t position, std::span<const float> left,
                               std::span<const float> right) {
    if (position >= 0) {
        accumulate(row, static_cast<std::uint64_t>(position), left, right);
        return;
    }
    // Frames before 0 lie before any window start.
    const std::uint64_t skip = static_cast<std::uint64_t>(-(position + 1)) + 1;
    // The skip is worked out as -(position + 1) + 1 because negating the lowest int64 directly
    // would overflow; -3 gives 3.
    const std::size_t n = std::min(left.size(), right.size());
    if (skip >= n) return;
    accumulate(row, 0, left.subspan(skip, n - skip), right.subspan(skip, n - skip));
}

void ChainProbe::add_gain_reduction(std::int64_t frame, double gain_db) {
    if (frame < 0) return;
    const auto f = static_cast<std::uint64_t>(frame);
    if (f < start) return;
    const std::uint64_t index = (f - start) / window;
    if (index >= window_count()) return;
    gr_sum[index] += gain_db;
    // Cells begin at 0, so a window with no reduction, or only positive gain, reads 0.
    gr_min[index] = std::min(gr_min[index], static_cast<float>(gain_db));
}

std::optional<double> probe_level_db(const ProbeRow& row, std::size_t window) {
    if (window >= row.counts.size() || row.counts[window] == 0) return std::nullopt;
    // Each counted frame added two squares, one per channel, hence the 2. A mean of 0.5 gives
    // about -3 dB.
    const double mean = row.sums[window] / (2.0 * static_cast<double>(row.counts[window]));
    return 10.0 * std::log10(std::max(mean, 1e-30));
}

// The meters hold atomics, which can't be moved, so they live in one array whose size is fixed
// here.
TrackPeakMeters::TrackPeakMeters(std::span<const std::uint64_t> track_ids)
    : meters_(std::make_unique<TrackPeakMeter[]>(track_ids.size())), count_(track_ids.size()) {
    for (std::size_t i = 0; i < count_; ++i) meters_[i].track = track_ids[i];
}

SharedTrackPeakMeters new_track_peak_meters(std::span<const std::uint64_t> track_ids) {
    return std::make_shared<TrackPeakMeters>(track_ids);
}

void raise_peak_cell(std::atomic<std::uint32_t>& cell, float peak) {
    // Written as a negation so that NaN, which fails every comparison, is turned away along with
    // values below zero.
    if (!(peak >= 0.0f)) return;
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(peak);
    std::uint32_t current = cell.load(std::memory_order_relaxed);
    // A failed exchange reloads `current`, so the loop also ends once another thread has stored a
    // peak as high.
    while (current < bits && !cell.compare_exchange_weak(current, bits, std::memory_order_relaxed)) {
    }
}

std::vector<std::tuple<std::uint64_t, std::uint32_t, std::uint32_t>> take_track_peaks(TrackPeakMeters& meters) {
    std::vector<std::tuple<std::uint64_t, std::uint32_t, std::uint32_t>> out;
    out.reserve(meters.size());
    for (std::size_t i = 0; i < meters.size(); ++i) {
        // Exchanging reads and clears in one step, so a peak raised meanwhile lands either in this
        // reading or the next. Left and right are taken separately and may differ by a moment.
        const std::uint32_t l = meters[i].left.exchange(0, std::memory_order_relaxed);
        const std::uint32_t r = meters[i].right.exchange(0, std::memory_order_relaxed);
        out.emplace_back(meters[i].track, l, r);
    }
    return out;
}

CaptureBuffer new_capture_buffer(std::uint64_t start, std::uint64_t frames) {
    CaptureBuffer buffer;
    buffer.left.assign(frames, 0.0f);
    buffer.right.assign(frames, 0.0f);
    buffer.start = start;
    return buffer;
}

TrackCaptureSet new_track_capture_set(std::size_t track_count) {
    TrackCaptureSet set;
    // Every slot starts empty: a null stored output and no capture buffer, until the caller fills
    // in those it wants.
    set.cached.resize(track_count);
    set.capture.resize(track_count);
    return set;
}

}  // namespace daw::graph
