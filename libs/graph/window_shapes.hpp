#pragma once
// Small routines the window calls that draw on nothing but numbers: moving dragged automation
// points, and the point series of the drawn icons and of the start page artwork. Points are in
// the window's logical pixels, x to the right and y downwards; everything is 32-bit float.
#include <cstdint>
#include <set>
#include <vector>

#include "model/plugin.hpp"

namespace daw::graph {

struct PointF {
    float x = 0.0f;
    float y = 0.0f;
    bool operator==(const PointF&) const = default;
};

struct RectF {
    PointF min;  // top left
    PointF max;  // bottom right
};

// The lane's points with the selected ones moved: time by `time_offset` (unlimited), value by
// `value_offset` limited to [lower, upper] and then, for a stepped parameter, rounded (halves
// away from zero). Unselected points are copied unchanged.
std::vector<model::AutomationPoint> drag_automation_points(const std::vector<model::AutomationPoint>& points,
                                                           const std::set<std::size_t>& selection,
                                                           double time_offset, double value_offset, double lower,
                                                           double upper, bool stepped);

// One point per index first..=last on the arc from `start_angle` to `end_angle` (radians) cut
// into `segments` pieces; growing angles turn clockwise on the screen. None when first > last.
std::vector<PointF> arc_points(float start_angle, float end_angle, std::uint64_t segments, PointF centre, float radius,
                               std::uint64_t first, std::uint64_t last);

// A stroke of one and a half sine periods over indices 0..=10: t = i / 10, from start_x to end_x
// around the mid-line, all in units of `scale` from `origin`.
std::vector<PointF> sine_stroke_points(PointF origin, float scale, float start_x, float end_x, float mid_y,
                                       float amplitude, std::int32_t first, std::int32_t last);

// Wave `wave` (0, 1, 2) of the start page across the rectangle's width over indices 0..=180,
// with its base line at 14 x wave pixels below `base_y` and zero at both ends.
std::vector<PointF> start_wave_points(const RectF& rect, float wave, float base_y, std::int32_t first,
                                      std::int32_t last);

}  // namespace daw::graph
