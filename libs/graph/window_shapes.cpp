/*
 * Pure calculations on their arguments: one returns a moved copy of automation points, the others
 * sample a curve at a range of indices. Because each curve point depends only on its own index, a
 * caller can ask for any part of a series and get the same points as in the full one.
 */
#include "graph/window_shapes.hpp"

#include <cmath>
#include <numbers>

namespace daw::graph {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

}  // namespace

std::vector<model::AutomationPoint> drag_automation_points(const std::vector<model::AutomationPoint>& points,
                                                           const std::set<std::size_t>& selection,
                                                           double time_offset, double value_offset, double lower,
                                                           double upper, bool stepped) {
    std::vector<model::AutomationPoint> out = points;
    for (std::size_t k : selection) {
        // Indices beyond the lane are skipped, so an outdated selection does no harm to memory.
        if (k >= out.size()) continue;
        model::AutomationPoint& p = out[k];
        // Points keep their index even when dragged past a neighbour; nothing is sorted here.
        p.time_sec += time_offset;
        double v = p.value + value_offset;
        if (v < lower) v = lower;
        if (v > upper) v = upper;
        p.value = stepped ? std::round(v) : v;
    }
    return out;
}

std::vector<PointF> arc_points(float start_angle, float end_angle, std::uint64_t segments, PointF centre, float radius,
                               std::uint64_t first, std::uint64_t last) {
    std::vector<PointF> out;
    // Used as the divisor below, so segments must be above zero.
    const float n = static_cast<float>(segments);
    for (std::uint64_t i = first; i <= last; ++i) {
        // From 0 to pi in 4 segments, index 1 lies at pi / 4 and index 4 at the end angle.
        const float angle = start_angle + (end_angle - start_angle) * static_cast<float>(i) / n;
        out.push_back({centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)});
        if (i == last) break;  // last may be the largest index
    }
    return out;
}

std::vector<PointF> sine_stroke_points(PointF origin, float scale, float start_x, float end_x, float mid_y,
                                       float amplitude, std::int32_t first, std::int32_t last) {
    std::vector<PointF> out;
    // The counter is wider than the bounds, so it can step past the largest 32-bit index and end
    // the loop.
    for (std::int64_t i = first; i <= last; ++i) {
        const float t = static_cast<float>(i) / 10.0f;
        out.push_back({(start_x + (end_x - start_x) * t) * scale + origin.x,
                       (std::sin(3.0f * kPi * t) * amplitude + mid_y) * scale + origin.y});
    }
    return out;
}

std::vector<PointF> start_wave_points(const RectF& rect, float wave, float base_y, std::int32_t first,
                                      std::int32_t last) {
    std::vector<PointF> out;
    const float p = wave;
    for (std::int64_t i = first; i <= last; ++i) {
        const float t = static_cast<float>(i) / 180.0f;
        const float x = rect.min.x + (rect.max.x - rect.min.x) * t;
        // The float pi is slightly above the real one, so the sine at t = 1 comes out just below
        // zero, and raising a negative number to 1.5 gives NaN. The floor at zero prevents that.
        const float envelope = std::pow(std::max(std::sin(kPi * t), 0.0f), 1.5f);
        const float s = 0.6f * std::sin(1.7f * p + (9.0f + 2.3f * p) * t) + 0.4f * std::sin((23.0f - 3.1f * p) * t + p);
        out.push_back({x, (34.0f - 8.0f * p) * s * envelope + 14.0f * p + base_y});
    }
    return out;
}

}  // namespace daw::graph
