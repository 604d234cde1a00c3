/*
 * Places a running recording in time and turns its peak entries into vertical lines, one per pixel
 * column. Both calculations put entry i at record_start + i × 256 / sample_rate, so the box and
 * its waveform line up. Columns are appended to the caller's vector, which is not cleared here.
 */
#include "arrange/recording.hpp"

#include <algorithm>
#include <cmath>

namespace daw::arrange {

std::optional<TimeSpanSec> recording_span(double record_start, std::size_t entries, double sample_rate, double playhead) {
    const double block = sample_rate > 0 ? kLivePeakFrames / sample_rate : 0.0;
    const double recorded_end = record_start + double(entries) * block;
    const TimeSpanSec span{std::max(record_start, 0.0), std::max(recorded_end, playhead)};
    // Negated so that a NaN start gives no span either.
    if (!(span.start < span.end)) return std::nullopt;
    return span;
}

bool live_two_lanes(std::uint16_t channels, double content_height) { return channels == 2 && content_height >= 24.0; }

void live_wave_columns(std::span<const LivePeak> peaks, LiveLane lane, double record_start, double sample_rate,
                       const TimeMap& map, double left, double right, float centre_y, float half_height,
                       std::vector<WaveColumn>& out) {
    if (peaks.empty() || !(sample_rate > 0) || !(map.pixels_per_second > 0)) return;
    const double block = kLivePeakFrames / sample_rate;
    const auto n = std::int64_t(peaks.size());
    for (double x = std::floor(left); x < right; x += 1.0) {
        const double t0 = map.time(x), t1 = t0 + 1.0 / map.pixels_per_second;
        // At 48000 Hz an entry lasts 5.33 ms; at 100 pixels per second, a column 20 to 30 ms into
        // the take gives f = 3 and l = 5, so entries 3 and 4. Entry 5 is left to the next column.
        const double f = std::floor((t0 - record_start) / block), l = std::floor((t1 - record_start) / block);
        if (!std::isfinite(f) || !std::isfinite(l) || f >= double(n)) continue;
        const auto first = std::int64_t(std::max(f, 0.0));
        // Zoomed in, l equals f, and f + 1 still gives the column one entry. Before the take both
        // ends clamp to 0 and the column is skipped.
        const auto last = std::int64_t(std::clamp(std::max(l, f + 1.0), 0.0, double(n)));
        if (first >= last) continue;
        float lo = 0.0f, hi = 0.0f;
        for (std::int64_t i = first; i < last; ++i) {
            const LivePeak& p = peaks[std::size_t(i)];
            if (lane != LiveLane::Second) lo = std::min(lo, p[0]), hi = std::max(hi, p[1]);
            if (lane != LiveLane::First) lo = std::min(lo, p[2]), hi = std::max(hi, p[3]);
        }
        out.push_back({float(x), centre_y - hi * half_height, centre_y - lo * half_height});
    }
}

}  // namespace daw::arrange
