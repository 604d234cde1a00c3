#include "editors/automation_edit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/time_curves.hpp"

namespace daw::editors {

double lane_time_at(const LaneGeometry& lane, double x) {
    return lane.view_start + (x - lane.left) / (lane.px_per_sec != 0.0 ? lane.px_per_sec : 1.0);
}

double lane_value_at_y(const LaneGeometry& lane, double y) {
    const double height = lane.bottom - lane.top;
    const double fraction = height > 0.0 ? std::clamp((lane.bottom - y) / height, 0.0, 1.0) : 0.0;
    return lane.min + fraction * (lane.max - lane.min);
}

bool line_hit(std::span<const AutomationPoint> points, const LaneGeometry& lane, bool stepped, ScreenPoint pointer) {
    if (points.empty()) return false;
    const double value = lane_value_at_time(points, lane_time_at(lane, pointer.x), stepped);
    const double y = lane_point_position(AutomationPoint{0.0, value, 0.0}, lane).y;
    return std::abs(y - pointer.y) <= kLineHitPx;
}

std::pair<std::vector<AutomationPoint>, std::size_t> insert_lane_point(std::span<const AutomationPoint> points,
                                                                       AutomationPoint point) {
    std::vector<AutomationPoint> out(points.begin(), points.end());
    auto at = std::upper_bound(out.begin(), out.end(), point.time_sec,
                               [](double t, const AutomationPoint& p) { return t < p.time_sec; });
    const auto index = static_cast<std::size_t>(at - out.begin());
    out.insert(at, point);
    return {std::move(out), index};
}

double clamp_point_shift(std::span<const AutomationPoint> points, const PointSelection& selection, double shift) {
    double low = -std::numeric_limits<double>::infinity(), high = std::numeric_limits<double>::infinity();
    for (std::size_t i : selection) {
        if (i >= points.size()) continue;
        const double t = points[i].time_sec;
        low = std::max(low, -t);
        // The nearest unselected neighbours bound the move.
        for (std::size_t j = i; j-- > 0;)
            if (!selection.contains(j)) {
                low = std::max(low, points[j].time_sec - t);
                break;
            }
        for (std::size_t j = i + 1; j < points.size(); ++j)
            if (!selection.contains(j)) {
                high = std::min(high, points[j].time_sec - t);
                break;
            }
    }
    if (low > high) return 0.0;
    return std::clamp(shift, low, high);
}

PointSelection box_selection(std::span<const AutomationPoint> points, const LaneGeometry& lane, const Rect& box) {
    const Rect r{std::min(box.x0, box.x1), std::min(box.y0, box.y1), std::max(box.x0, box.x1), std::max(box.y0, box.y1)};
    PointSelection out;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const ScreenPoint p = lane_point_position(points[i], lane);
        if (r.contains(p.x, p.y)) out.insert(i);
    }
    return out;
}

std::vector<AutomationPoint> merge_drawn_points(std::span<const AutomationPoint> points,
                                                std::span<const AutomationPoint> stroke) {
    if (stroke.empty()) return {points.begin(), points.end()};
    const double from = stroke.front().time_sec - 1e-9, to = stroke.back().time_sec + 1e-9;
    std::vector<AutomationPoint> out;
    for (const AutomationPoint& p : points)
        if (p.time_sec < from || p.time_sec > to) out.push_back(p);
    out.insert(out.end(), stroke.begin(), stroke.end());
    std::stable_sort(out.begin(), out.end(),
                     [](const AutomationPoint& a, const AutomationPoint& b) { return a.time_sec < b.time_sec; });
    return out;
}

}  // namespace daw::editors
