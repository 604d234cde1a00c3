#include "analysis/align_warp.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/align_path.hpp"

namespace daw::analysis {
namespace {

struct Point {
    double x;
    double y;
};

enum class Outcome { Done, PointLimit, Failed };

constexpr double kPaceWindowMs = 500.0;
constexpr double kFastestPace = 1.3;

// Whether the path's pace over the frames `half` either side of frame i lies within 1:1.5..1.5:1.
bool steady_pace(std::span<const double> path, std::size_t i, std::size_t half) {
    const std::size_t from = i > half ? i - half : 0;
    const std::size_t to = std::min(path.size() - 1, i + half);
    if (to <= from) return true;
    const double pace = (path[to] - path[from]) / static_cast<double>(to - from);
    return pace >= 1.0 / kFastestPace && pace <= kFastestPace;
}

struct MappingPoints {
    Outcome outcome = Outcome::Failed;
    std::vector<std::pair<std::int64_t, std::int64_t>> integers;
    double tolerance_frames = 0.0;
};

std::vector<std::size_t> simplify(const std::vector<double>& q, double tolerance) {
    const std::size_t f = q.size();
    std::vector<bool> vertex(f, false);
    vertex[0] = true;
    vertex[f - 1] = true;
    std::vector<std::pair<std::size_t, std::size_t>> stack = {{0, f - 1}};
    while (!stack.empty()) {
        const auto [a, b] = stack.back();
        stack.pop_back();
        if (b <= a + 1) continue;
        std::size_t far = a + 1;
        double far_distance = -1.0;
        for (std::size_t i = a + 1; i < b; ++i) {
            const double line = q[a] + static_cast<double>(i - a) * (q[b] - q[a]) / static_cast<double>(b - a);
            const double dist = std::abs(q[i] - line);
            if (dist > far_distance) {
                far_distance = dist;
                far = i;
            }
        }
        if (far_distance > tolerance) {
            vertex[far] = true;
            stack.emplace_back(a, far);
            stack.emplace_back(far, b);
        }
    }
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < f; ++i) {
        if (vertex[i]) out.push_back(i);
    }
    return out;
}

MappingPoints mapping_points(const std::vector<double>& q, double hop, double tolerance_frames,
                             std::uint64_t guide_samples, std::uint64_t max_points) {
    MappingPoints out;
    const auto [lo_it, hi_it] = std::minmax_element(q.begin(), q.end());
    const double range = *hi_it - *lo_it + 1.0;
    if (!std::isfinite(range)) return out;
    double r = tolerance_frames;
    std::vector<Point> points;
    for (;;) {
        std::vector<Point> raw;
        for (std::size_t i : simplify(q, r)) raw.push_back({static_cast<double>(i) * hop, q[i] * hop});
        const Point last = raw.back();
        const double n = static_cast<double>(guide_samples);
        raw.push_back({n, last.y + n - last.x});
        points.clear();
        for (const Point& z : raw) {
            if (points.size() >= 2) {
                const Point& p1 = points[points.size() - 2];
                const Point& p2 = points.back();
                if (std::abs((p2.y - p1.y) * (z.x - p2.x) - (p2.x - p1.x) * (z.y - p2.y)) < 1e-6) points.pop_back();
            }
            points.push_back(z);
        }
        if (points.size() <= max_points) break;
        if (r > range) {
            out.outcome = Outcome::PointLimit;
            return out;
        }
        r *= 1.25;
    }
    out.tolerance_frames = r;
    if (points.front().x != 0.0 || points.front().y != 0.0) return out;

    out.integers.emplace_back(0, 0);
    for (std::size_t i = 1; i < points.size(); ++i) {
        const Point& prev = points[i - 1];
        const Point& z = points[i];
        const auto [px, py] = out.integers.back();
        const double ddx = z.x - prev.x;
        const double ddy = z.y - prev.y;
        if (!(ddx >= 1.0 && ddy >= 1.0)) return out;
        const double slope = ddy / ddx;
        if (!(slope >= 0.499999999 && slope <= 2.000000001)) return out;
        const double xr = std::round(z.x);
        const double yr = std::round(z.y);
        if (!(std::abs(xr) < 9e15 && std::abs(yr) < 9e15)) return out;
        const auto xi = static_cast<std::int64_t>(xr);
        const std::int64_t dx = xi - px;
        if (dx < 1) return out;
        const std::int64_t lo = std::max(static_cast<std::int64_t>(std::ceil(0.51 * static_cast<double>(dx))), dx / 2 + 1);
        const std::int64_t hi = std::min(static_cast<std::int64_t>(std::floor(1.99 * static_cast<double>(dx))), 2 * dx - 1);
        if (lo > hi) return out;
        const std::int64_t yi = std::clamp(static_cast<std::int64_t>(yr), py + lo, py + hi);
        out.integers.emplace_back(xi, yi);
    }
    out.outcome = Outcome::Done;
    return out;
}

}  // namespace

std::expected<WarpPointsResult, AlignError> alignment_warp_points(const AlignmentFeatures& guide,
                                                                  const AlignmentFeatures& dub,
                                                                  std::span<const double> path,
                                                                  std::uint64_t guide_samples,
                                                                  const AlignOptions& options) {
    if (!align_options_valid(options)) return std::unexpected(AlignError::Parameters);
    const std::size_t frames = guide.frame_count();
    if (guide_samples == 0 || frames == 0 || path.size() != frames || !alignment_features_consistent(guide) ||
        !alignment_features_consistent(dub)) {
        return std::unexpected(AlignError::InvalidBuffer);
    }
    const double hop = static_cast<double>(guide.hop_frames);
    const double rate = guide.sample_rate;
    if (!(hop > 0.0 && rate > 0.0)) return std::unexpected(AlignError::SampleRate);

    const auto pace_half = static_cast<std::size_t>(std::max(1.0, std::round(kPaceWindowMs / 2.0 / options.hop_ms)));
    // Trusted frames: both sides active, a match no worse than twice the median, and a path that
    // keeps a performer's pace around it. A path that runs at twice or half the pace for half a
    // second is consuming material the other recording lacks, as at a take's unmatched end.
    std::vector<std::size_t> active;
    std::vector<double> costs;
    for (std::size_t i = 0; i < frames; ++i) {
        if (guide.activity[i] < 0.75f) continue;
        const double at = std::round(static_cast<double>(dub.start_offset) + path[i]);
        if (!(at >= 0.0 && at < static_cast<double>(dub.frame_count()))) continue;
        const auto x = static_cast<std::size_t>(at);
        if (dub.activity[x] < 0.75f) continue;
        if (!steady_pace(path, i, pace_half)) continue;
        active.push_back(i);
        costs.push_back(alignment_frame_distance(guide, i, dub, x, options.onset_weight));
    }
    const double limit = active.empty() ? std::numeric_limits<double>::infinity() : 2.0 * alignment_rank_percentile(costs, 0.5);
    std::vector<std::size_t> anchors;
    for (std::size_t k = 0; k < active.size(); ++k) {
        if (costs[k] <= limit) anchors.push_back(active[k]);
    }
    if (anchors.empty()) return std::unexpected(AlignError::NoCommonMaterial);

    std::vector<double> w(path.begin(), path.end());
    const auto interpolate = [&w](std::size_t from, std::size_t to) {
        for (std::size_t i = from + 1; i < to; ++i) {
            w[i] = w[from] + (w[to] - w[from]) * static_cast<double>(i - from) / static_cast<double>(to - from);
        }
    };
    const std::size_t first = anchors.front();
    const std::size_t last = anchors.back();
    if (first > 0) {
        const double ratio = w[first] / static_cast<double>(first);
        if (ratio >= 0.5 && ratio <= 2.0) {
            w[0] = 0.0;
            interpolate(0, first);
        } else {
            for (std::size_t i = 0; i < first; ++i) w[i] = w[first] - static_cast<double>(first - i);
        }
    }
    for (std::size_t k = 1; k < anchors.size(); ++k) interpolate(anchors[k - 1], anchors[k]);
    for (std::size_t i = last + 1; i < frames; ++i) w[i] = w[last] + static_cast<double>(i - last);

    const auto half = static_cast<std::size_t>(std::round(options.smoothing_ms / options.hop_ms / 2.0));
    std::vector<double> s(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const std::size_t c = std::min({half, i, frames - 1 - i});
        double sum = 0.0;
        for (std::size_t k = i - c; k <= i + c; ++k) sum += w[k];
        s[i] = sum / static_cast<double>(2 * c + 1);
    }

    const double shift = std::round(options.timing * w[0] * hop);
    const auto mapping = [&](const std::vector<double>& p) {
        std::vector<double> m(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            const double fi = static_cast<double>(i);
            m[i] = fi + options.timing * (p[i] - fi) - shift / hop;
        }
        m[0] = 0.0;
        return m;
    };
    const std::vector<double> smooth_map = mapping(s);

    double max_shift = 0.0, sum_shift = 0.0;
    for (std::size_t i : anchors) {
        const double correction = std::abs((smooth_map[i] - static_cast<double>(i)) * hop + shift);
        max_shift = std::max(max_shift, correction);
        sum_shift += correction;
    }
    const double mean_shift = sum_shift / static_cast<double>(anchors.size());

    const double tolerance_frames = options.tolerance_ms * rate / 1000.0 / hop;
    bool hit_limit = false;
    for (const auto& q : {smooth_map, mapping(w)}) {
        const MappingPoints mp = mapping_points(q, hop, tolerance_frames, guide_samples, options.max_points);
        if (mp.outcome == Outcome::PointLimit) hit_limit = true;
        if (mp.outcome != Outcome::Done) continue;
        WarpPointsResult out;
        for (const auto& [x, y] : mp.integers) out.points.emplace_back(static_cast<double>(x) / rate, static_cast<double>(y) / rate);
        out.tolerance_ms = mp.tolerance_frames * hop * 1000.0 / rate;
        out.mean_shift_ms = mean_shift * 1000.0 / rate;
        out.max_shift_ms = max_shift * 1000.0 / rate;
        out.start_shift_sec = shift / rate;
        return out;
    }
    return std::unexpected(hit_limit ? AlignError::Limit : AlignError::Parameters);
}

}  // namespace daw::analysis
