#pragma once
// Automation lanes in the window: which lane each track shows and the height it adds, touch
// passes recorded while a control moves during playback and their merge into the lane, and the
// point operations of the lane editor (thinning, copying, drag limits, adding, the drawn curve).
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <variant>
#include <vector>

#include "gui/backend.hpp"
#include "gui/gui_command.hpp"
#include "model/project.hpp"

namespace daw::arrange {

using model::AutomationPoint;
using model::TrackId;

struct PluginParamTarget {
    model::InsertId insert;
    std::uint32_t param = 0;
    bool operator==(const PluginParamTarget&) const = default;
};
// A mixer control of the track, or one parameter of one of its plug-ins.
using LaneTarget = std::variant<model::MixerParam, PluginParamTarget>;

inline constexpr float kAutomationLaneHeight = 72.0f;

using Clock = std::chrono::steady_clock;

struct TouchPass {
    std::vector<AutomationPoint> points;
    LaneTarget target;
    Clock::time_point last_touch;
    TrackId track;
};

struct AutomationState {
    std::vector<TouchPass> touch_passes;
    std::map<TrackId, LaneTarget> shown_lanes;
    std::map<TrackId, LaneTarget> remembered_lanes;
    std::optional<Clock::time_point> last_live_fader_send;
};

// Records one touch at `pass_time` when `recording` (playing and the track writing automation).
// A pass restarts when the time went back before its last point.
bool touch_automation(AutomationState& state, TrackId track, const LaneTarget& target, double value,
                      double pass_time, Clock::time_point now, bool recording);
// Whether a live fader value may be sent now (one every 40 ms); stamps the send when it may.
bool live_fader_send_due(AutomationState& state, Clock::time_point now);
// A track's volume (dB) or pan, or the master's volume, while its control is dragged: the track's
// recorded as a touch when `recording`, and the uncounted command that moves the control at once
// (at most one every 40 ms). Other targets record and move nothing.
std::optional<gui::GuiCommand> live_level(AutomationState& state, const model::ValueTarget& target, double value,
                                          double pass_time, Clock::time_point now, bool recording);
// The same for the level (dB) of a track's send to `bus` while its control is dragged: a touch of
// the send's lane, and the uncounted command that sets the level.
std::optional<gui::GuiCommand> live_send_level(AutomationState& state, TrackId track, TrackId bus, double level_db,
                                               bool pre_fader, double pass_time, Clock::time_point now, bool recording);
// The same for a plug-in parameter's value while its control is dragged: the moves go straight
// to the running plug-in, and the one edit is the value set where the drag is let go.
std::optional<gui::GuiCommand> live_param(AutomationState& state, TrackId track, model::InsertId insert, std::uint32_t param,
                                          double value, double pass_time, Clock::time_point now, bool recording);

// The lane edit that commits a pass: its track, target and the lane's new points.
struct LaneEdit {
    TrackId track;
    LaneTarget target;
    std::vector<AutomationPoint> points;
};
// The passes due now (all while stopped; those let go for 0.5 s while playing), oldest first,
// each merged into the lane's current points. Passes of deleted tracks and empty passes are
// dropped. Each committed lane becomes the track's shown lane.
std::vector<LaneEdit> commit_touch_passes(AutomationState& state, const model::Project& project, bool playing,
                                          Clock::time_point now);

// The control a command sent from the window moves, and the value its lane records (mute as 1 or
// 0): track volume and pan, mute, send levels and plug-in parameters; none for other commands.
struct Touch {
    TrackId track;
    LaneTarget target;
    double value = 0;
};
std::optional<Touch> touch_of(const model::Project& project, const gui::GuiCommand& command);

// The command that replaces a lane's points.
gui::GuiCommand lane_command(TrackId track, const LaneTarget& target, std::vector<AutomationPoint> points);

// Points of a target on a track (empty when it has none).
std::vector<AutomationPoint> lane_points(const model::Project& project, TrackId track, const LaneTarget& target);

// Drops points that repeat the last kept value within 0.02 s (never the last point) and points
// on the straight line between their neighbours.
std::vector<AutomationPoint> thin_automation_points(const std::vector<AutomationPoint>& points);
// The lane's points outside the stroke's span (widened by 1e-9 s), then the stroke, stably sorted
// by time: a drawn stroke, a touch pass or pasted points replace what lay under them.
std::vector<AutomationPoint> merge_drawn_points(const std::vector<AutomationPoint>& lane,
                                                const std::vector<AutomationPoint>& stroke);
// The stroke of a drawing gesture after the pointer reached `point`: the points drawn before its
// time, then the point (moving back in time rubs the later part out).
std::vector<AutomationPoint> extend_stroke(std::vector<AutomationPoint> stroke, AutomationPoint point);
// Selected points with times relative to the first of them; indices past the list are ignored.
std::vector<AutomationPoint> copy_selected_points(const std::vector<AutomationPoint>& points,
                                                  const std::set<std::size_t>& selected);
// The delta a drag of the selected points may move: never before 0 s, never past an unselected
// neighbour; 0 when the bounds cross.
double clamp_point_shift(const std::vector<AutomationPoint>& points, const std::set<std::size_t>& selected,
                         double delta);
// The shift of a dragged selection: the grabbed point follows the pointer (`moved`: the pointer's
// travel in seconds) and lands on the grid when `step` is above 0, never before 0 s; the other
// selected points keep their distance to it, all between their unselected neighbours.
double snapped_point_shift(const std::vector<AutomationPoint>& points, const std::set<std::size_t>& selected,
                           double grabbed_time, double moved, double step);

// The points left when the selected ones go; indices past the list are ignored.
std::vector<AutomationPoint> remove_points(std::span<const AutomationPoint> points, const std::set<std::size_t>& selection);
// A right-click on point `hit`: the whole selection goes when the point is in it, else the point.
std::vector<AutomationPoint> delete_lane_points(std::span<const AutomationPoint> points,
                                                const std::set<std::size_t>& selection, std::size_t hit);
// The selection after a click: the hit point toggled with Shift or Ctrl, else alone; a click that
// hits no point clears it.
std::set<std::size_t> clicked_selection(const std::set<std::size_t>& selection, std::optional<std::size_t> hit,
                                        bool toggle);
std::vector<AutomationPoint> drop_points_from(const std::vector<AutomationPoint>& points, double time);
// A new straight point at its place in time order (after points of the same time).
std::vector<AutomationPoint> add_point(std::vector<AutomationPoint> points, double time, double value);

// Shows or hides a track's lane (bringing back the remembered target, else a default), and the
// menu's choice of a target (choosing the shown one hides it).
void toggle_lane(AutomationState& state, const model::Track& track);
void toggle_lane_visible(AutomationState& state, TrackId track, const LaneTarget& target);
// The extra height below each row: take lanes (`take_heights`) plus 72 for a shown automation
// lane of a track that is not folded away. Shown lanes of deleted tracks are dropped.
std::map<TrackId, float> lane_heights(AutomationState& state, const model::Project& project,
                                      const std::map<TrackId, float>& take_heights,
                                      const std::set<TrackId>& folded_tracks);

// What a lane's values are: their range, whether they are decibels and whether they step (whole
// numbers only, drawn as steps).
struct LaneRange {
    double min = 0.0, max = 1.0;
    bool decibels = false, stepped = false;
    bool operator==(const LaneRange&) const = default;
};
// Volume and sends -60 ... 12 dB, pan -1 ... 1, mute 0 or 1; a plug-in parameter as the plug-in
// reported it, none while it has not (`params`: the reported parameters of every insert).
std::optional<LaneRange> lane_range(const LaneTarget& target, const gui::ParamRecords* params);
// The lane's value at time t: flat before the first and after the last point, held when stepped.
double lane_value_at_time(std::span<const AutomationPoint> points, double t, bool stepped);
// The curve that makes the middle of segment i pass through `value`; none when the segment is gone.
std::optional<double> curve_through(std::span<const AutomationPoint> points, std::size_t segment, double value);
// Where segment i's curve handle lies (the middle of the segment, on its curve): none past the
// last point, for a segment under 24 points wide or between equal values, and on a stepped lane.
struct LaneMapping;
std::optional<std::pair<double, double>> curve_handle_at(std::span<const AutomationPoint> points, std::size_t segment,
                                                          bool stepped, const LaneMapping& map);
// Points copied from a lane (times relative to the first) pasted with the first at `at`: they
// replace the lane's points over their span, their values held to this lane's range (whole when
// it steps: points copied from a volume lane land on a mute lane as 0 or 1). The new list and the
// pasted points' indices in it.
struct PastedPoints {
    std::vector<AutomationPoint> points;
    std::set<std::size_t> pasted;
};
PastedPoints paste_lane_points(const std::vector<AutomationPoint>& lane, const std::vector<AutomationPoint>& copied,
                               double at, const LaneRange& range);
// The value at a height of the plot (the fraction held to it), rounded when the lane steps.
double lane_value_at(const LaneRange& range, double plot_top, double plot_bottom, double y);
// "Volume", "Pan", "Mute" or "Send → {track}" ("?" for a track that is gone), translated.
std::string automation_target_name(const model::Project& project, const model::MixerParam& param);
// The lane's name: the mixer target's, or "{parameter} · {plug-in}" ("#{id}" while the plug-in
// has not reported the parameter, an empty plug-in part once it left the track).
std::string lane_label(const model::Project& project, const gui::ParamRecords* params, const model::Track& track,
                       const LaneTarget& target);
// A point's value as its tooltip shows it: "C", "L30", "R100"; "Muted" or "Sounds"; "+3.0 dB";
// a plug-in value with no decimals when stepped, else three.
std::string lane_value_text(const LaneTarget& target, const LaneRange& range, double value);

// The polyline of a lane: from the rect's left at the first value, through the points (steps with
// `hold`, curved segments in up to 48 pieces), to the rect's right at the last value.
struct LanePoint {
    double x = 0, y = 0;
};
struct LaneMapping {
    double left = 0, right = 0;
    double origin_x = 0, view_start = 0, pixels_per_second = 24;
    double top = 0, bottom = 0, min_value = 0, max_value = 1;
    double x(double t) const { return origin_x + (t - view_start) * pixels_per_second; }
    double y(double v) const;
};
// The point nearest to (x, y) on screen when it lies within 7 points; the lower index on ties.
inline constexpr double kLanePointHitRadius = 7.0;
std::optional<std::size_t> nearest_lane_point(std::span<const AutomationPoint> points, const LaneMapping& map, double x,
                                              double y);
// The points whose screen position lies in the box spanned by two corners, edges included.
std::set<std::size_t> points_in_box(std::span<const AutomationPoint> points, const LaneMapping& map, double x0, double y0,
                                    double x1, double y1);
std::vector<LanePoint> lane_curve(const std::vector<AutomationPoint>& points, bool hold, const LaneMapping& map);

}  // namespace daw::arrange
