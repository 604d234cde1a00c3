#include "editors/warp_edit.hpp"

#include <algorithm>
#include <cmath>

namespace daw::editors {

bool warp_points_valid(std::span<const WarpPoint> points) {
    if (points.empty()) return false;
    if (!(std::isfinite(points.back().timeline_sec) && points.back().timeline_sec > 0.0)) return false;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const WarpPoint& p = points[i];
        if (!std::isfinite(p.source_sec) || !std::isfinite(p.timeline_sec) || p.source_sec < 0.0 ||
            p.timeline_sec < 0.0)
            return false;
        if (i > 0 && !(p.source_sec > points[i - 1].source_sec && p.timeline_sec > points[i - 1].timeline_sec))
            return false;
    }
    return true;
}

bool clips_equal(const model::Clip& a, const model::Clip& b) { return a == b; }

bool warp_commit_due(const WarpCommitState& s) {
    if (!s.idle || !s.caught_up) return false;
    const bool same_points = std::ranges::equal(s.points, s.clip_points);
    if (same_points && s.algorithm == s.clip_algorithm) return false;
    if (!warp_points_valid(s.points)) return false;
    return !(s.sent && std::ranges::equal(s.sent->first, s.points) && s.sent->second == s.algorithm);
}

std::optional<TimeLimits> marker_time_limits(std::span<const WarpPoint> points, std::size_t index) {
    if (index == 0 || index + 1 >= points.size()) return std::nullopt;
    const WarpPoint& p = points[index - 1];
    const WarpPoint& c = points[index];
    const WarpPoint& n = points[index + 1];
    const double high = std::min(n.timeline_sec - 0.5 * (n.source_sec - c.source_sec),
                                 p.timeline_sec + 2.0 * (c.source_sec - p.source_sec));
    const double low = std::max(n.timeline_sec - 2.0 * (n.source_sec - c.source_sec),
                                p.timeline_sec + 0.5 * (c.source_sec - p.source_sec));
    if (high < low) return std::nullopt;
    return TimeLimits{low, high};
}

bool drag_warp_marker(std::vector<WarpPoint>& points, std::size_t index, double target, double step) {
    const double t = step > 0.0 ? std::round(target / step) * step : target;
    if (!std::isfinite(t)) return false;
    const auto limits = marker_time_limits(points, index);
    if (!limits) return false;
    points[index].timeline_sec = std::clamp(t, limits->low, limits->high);
    return true;
}

std::optional<std::size_t> warp_insert_point(std::vector<WarpPoint>& points, double t) {
    const std::size_t n = points.size();
    if (n == 0 || n > kMaxWarpPoints) return std::nullopt;
    std::size_t i = 0;
    while (i < n && points[i].timeline_sec < t) ++i;
    if (i == 0 || i >= n) return std::nullopt;
    const WarpPoint& a = points[i - 1];
    const WarpPoint& b = points[i];
    const double f = (t - a.timeline_sec) / (b.timeline_sec - a.timeline_sec);
    if (!(f >= 0.000001 && f <= 0.999999)) return std::nullopt;
    points.insert(points.begin() + static_cast<std::ptrdiff_t>(i),
                  WarpPoint{a.source_sec + f * (b.source_sec - a.source_sec), t});
    return i;
}

std::optional<std::size_t> add_warp_marker(std::vector<WarpPoint>& points) {
    if (points.size() < 2 || !warp_points_valid(points)) return std::nullopt;
    std::size_t longest = 0;
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        const double span = points[i + 1].timeline_sec - points[i].timeline_sec;
        if (span >= points[longest + 1].timeline_sec - points[longest].timeline_sec) longest = i;
    }
    return warp_insert_point(points, 0.5 * (points[longest].timeline_sec + points[longest + 1].timeline_sec));
}

std::optional<std::size_t> remove_warp_marker(std::vector<WarpPoint>& points, std::size_t index) {
    if (index == 0 || index + 1 >= points.size()) return std::nullopt;
    points.erase(points.begin() + static_cast<std::ptrdiff_t>(index));
    return index - 1;
}

void reset_warp_timing(std::vector<WarpPoint>& points) {
    const double s = points.empty() ? 0.0 : points.back().source_sec;
    points = {WarpPoint{0.0, 0.0}, WarpPoint{s, s}};
}

double ruler_tick_step(double px_per_sec, double min_px) {
    static constexpr double kSteps[] = {0.001, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.2, 0.25, 0.5, 1,
                                        2,     5,     10,    15,   30,   60,   120, 300, 600, 1200};
    for (double step : kSteps)
        if (step * px_per_sec >= min_px) return step;
    return 3600.0;
}

double editor_grid_step(bool time_in_seconds, std::uint8_t grid, const Meter& meter, double px_per_sec) {
    return time_in_seconds ? ruler_tick_step(px_per_sec, 24.0) : grid_step_sec(grid, meter, px_per_sec);
}

double warp_snap_step(const SnapContext& context) {
    double step = 0.0;
    if (context.snap && !context.shift_held)
        step = editor_grid_step(context.time_in_seconds, context.grid, context.meter, context.px_per_sec);
    if (!(step > 0.0)) step = 1.0 / static_cast<double>(std::max<std::uint32_t>(context.sample_rate, 1));
    return step;
}

}  // namespace daw::editors
