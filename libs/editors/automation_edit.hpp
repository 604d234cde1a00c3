#pragma once
// The pointer edits of an automation lane: hit tests of the line, new points on it, moving a
// selection between its neighbours, bending a segment through the pointer, box selection,
// deleting, and merging a drawn stroke into the lane.
#include <cstddef>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "arrange/automation.hpp"
#include "editors/note_rules.hpp"
#include "editors/pitch_notes.hpp"
#include "model/plugin.hpp"

namespace daw::editors {

using model::AutomationPoint;
using PointSelection = std::set<std::size_t>;

inline constexpr double kLineHitPx = 6.0;

double lane_time_at(const LaneGeometry& lane, double x);
// The value at a pointer height, the fraction clamped to the lane; rounded when the lane steps.
double lane_value_at_y(const LaneGeometry& lane, double y);
using arrange::lane_value_at_time;
bool line_hit(std::span<const AutomationPoint> points, const LaneGeometry& lane, bool stepped, ScreenPoint pointer);

// The point inserted after every point of equal or earlier time; its index in the new list.
std::pair<std::vector<AutomationPoint>, std::size_t> insert_lane_point(std::span<const AutomationPoint> points,
                                                                       AutomationPoint point);
// How far the selection may move in time: never past an unselected neighbour, never before 0 s.
double clamp_point_shift(std::span<const AutomationPoint> points, const PointSelection& selection, double shift);
using arrange::moved_points;
using arrange::curve_through;
PointSelection box_selection(std::span<const AutomationPoint> points, const LaneGeometry& lane, const Rect& box);
using arrange::delete_lane_points;
// The project points outside the stroke's span (widened by 1e-9 s) together with the stroke.
std::vector<AutomationPoint> merge_drawn_points(std::span<const AutomationPoint> points,
                                                std::span<const AutomationPoint> stroke);

}  // namespace daw::editors
