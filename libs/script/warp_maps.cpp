/*
 * Checks warp maps and reads positions out of them. Both public checks bound the point count first
 * and then run the same segment loop, over the whole map or just around an edit, so the two cannot
 * drift apart in their rule. The lookup checks nothing itself and relies on times that rise from
 * point to point.
 */
#include "script/warp_maps.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace daw::script {

namespace {

template <class Points>
AppResult<void> size_checked(const Points& points) {
    // Must pass before a caller computes points.size() - 1, which would wrap around on an empty
    // map.
    if (points.size() < 2 || points.size() > kMaxWarpPoints)
        return std::unexpected(
            AppError::invalid(fmt::format("warp needs 2..{} points including both endpoints", kMaxWarpPoints)));
    return {};
}

// The segments that end at points first..last.
template <class Points>
AppResult<void> segments_checked(const Points& points, std::uint32_t sample_rate, std::size_t first, std::size_t last) {
    const double rate = static_cast<double>(sample_rate);
    // Each point's frames are rounded once, for the segments on both sides of it.
    double source_frame = std::round(points[first - 1].source_sec * rate);
    double timeline_frame = std::round(points[first - 1].timeline_sec * rate);
    for (std::size_t i = first; i <= last; ++i) {
        const model::WarpPoint& a = points[i - 1];
        const model::WarpPoint& b = points[i];
        const double next_source = std::round(b.source_sec * rate);
        const double next_timeline = std::round(b.timeline_sec * rate);
        const double stretch = (b.timeline_sec - a.timeline_sec) / (b.source_sec - a.source_sec);
        // Written as what must hold, so a NaN stretch from two identical points fails too. The
        // frame tests catch points that rise yet round together: at 48000 Hz, 0 s and 0.00001 s
        // (0.48 frames) both give frame 0.
        const bool ok = b.source_sec > a.source_sec && stretch >= 0.5 && stretch <= 2.0 && next_source > source_frame &&
                        next_timeline > timeline_frame;
        if (!ok) return std::unexpected(AppError::invalid("warp segments need distinct source/output frames and stretch 0.5..2"));
        source_frame = next_source;
        timeline_frame = next_timeline;
    }
    return {};
}

}  // namespace

AppResult<void> check_warp_map(std::span<const model::WarpPoint> points, std::uint32_t sample_rate) {
    if (auto sized = size_checked(points); !sized) return sized;
    return segments_checked(points, sample_rate, 1, points.size() - 1);
}

AppResult<void> check_warp_map_around(const model::CowSeq<model::WarpPoint>& points, std::uint32_t sample_rate,
                                      std::size_t first, std::size_t last) {
    if (auto sized = size_checked(points); !sized) return sized;
    const std::size_t end = points.size() - 1;
    // A changed point ends one segment and starts the next, hence last + 1. With five points,
    // changing point 2 checks the segments ending at 2 and 3; a removal passed as first 2, last 1
    // checks only the one ending at 2.
    return segments_checked(points, sample_rate, std::clamp<std::size_t>(first, 1, end),
                            std::clamp<std::size_t>(last + 1, 1, end));
}

double warp_lookup(std::span<const model::WarpPoint> points, double x, WarpColumn wanted) {
    const bool by_source = wanted == WarpColumn::Timeline;
    const auto key = [by_source](const model::WarpPoint& p) { return by_source ? p.source_sec : p.timeline_sec; };
    const auto value = [by_source](const model::WarpPoint& p) { return by_source ? p.timeline_sec : p.source_sec; };
    // The first point whose key is not below x closes the segment; the end segments reach past the ends.
    const auto it = std::partition_point(points.begin(), points.end(),
                                         [&](const model::WarpPoint& p) { return key(p) < x; });
    // Index 0 (x at or before the first key) becomes 1, and one past the end becomes the last
    // point, so i - 1 and i both exist.
    const std::size_t i = std::clamp<std::size_t>(static_cast<std::size_t>(it - points.begin()), 1, points.size() - 1);
    const model::WarpPoint& a = points[i - 1];
    const model::WarpPoint& b = points[i];
    return value(a) + (value(b) - value(a)) * (x - key(a)) / (key(b) - key(a));
}

}  // namespace daw::script
