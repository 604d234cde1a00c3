#pragma once
// The timeline's view state and the mapping between time and screen x: time zoom, the window
// start of long projects, track heights and rows (pinned rows held at the top), and the zoom
// gestures that change them. The scroll area's content is at most 1,000,000 points wide; a
// longer project at the current zoom is reached through `view_start_sec` (two-level scrolling).
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "gui/window_utils.hpp"
#include "model/project.hpp"

namespace daw::arrange {

using model::ClipId;
using model::TrackId;

inline constexpr double kMinZoom = 0.25, kMaxZoom = 1'536'000.0;
inline constexpr float kMinTrackHeight = 22.0f, kMaxTrackHeight = 1200.0f;
inline constexpr double kMaxScrollWidth = 1'000'000.0;

// The arrange area as drawn in the last frame, in screen points.
struct TimelineGeometry {
    float view_left = 0, view_top = 0, view_right = 0, view_bottom = 0;
    float scroll_x = 0, scroll_y = 0;
    float content_width = 0, content_height = 0;
    float lanes_left = 0;
    float time_origin_x = 0;  // x of view_start_sec
    float rows_top = 0;       // y of the first row's top
    float ruler_height = 40;
};

struct TimelineView {
    double pixels_per_second = 24.0;
    double view_start_sec = 0.0;
    float default_track_height = 62.0f;
    std::map<TrackId, float> track_heights;
    std::set<TrackId> closed_folders;
    std::set<TrackId> folded_tracks;         // inside a closed folder; rebuilt every frame
    std::map<TrackId, float> lane_heights;   // take lanes and the automation lane below a row
    std::vector<TrackId> pinned_tracks;
    std::optional<float> scroll_request_x, scroll_request_y;
    std::optional<TimelineGeometry> geometry;
};

// x = origin + (t − view start) × zoom, and back.
struct TimeMap {
    double origin_x = 0.0, view_start = 0.0, pixels_per_second = 24.0;
    double x(double t) const { return origin_x + (t - view_start) * pixels_per_second; }
    double time(double x) const { return (x - origin_x) / pixels_per_second + view_start; }
    // The offset from the origin clamped to ±10^12, so huge times stay drawable.
    double clamped_x(double t) const;
};

using Row = gui::TrackRow;

// The latest end over all clips (0 without clips); the timeline's length (at least 26 s); the
// time that fits into the largest scrollable width.
double project_end_sec(const model::Project& project);
double timeline_length_sec(const model::Project& project);
double window_sec(const TimelineView& view);

// The window start row, shown while the timeline is longer than the window: starts run from 0 to
// the timeline's length less the window, and its two jumps land within them. "At clip" goes to
// the one selected clip's start; with none or several selected, or one that is gone, nowhere.
double max_window_start(const TimelineView& view, const model::Project& project);
double window_start_at(double time, double max_start);
std::optional<double> window_start_at_clip(const model::Project& project, const std::vector<ClipId>& selected,
                                           double max_start);

// Closed folders lose tracks that are gone or no longer folders; folded tracks are rebuilt.
void refresh_folders(TimelineView& view, const model::Project& project);

float track_height(const TimelineView& view, TrackId track);
// One row per track in project order, relative to the first row. Pinned rows scrolled above
// `scroll_y` stack at the top of the view in project order.
std::vector<Row> track_row_layout(const TimelineView& view, const model::Project& project);
// The bottom of the last row plus its extra height.
float rows_total_height(const TimelineView& view, const model::Project& project);
// The track under a y relative to the first row: pinned rows first, then all rows.
std::optional<std::size_t> track_index_at(const TimelineView& view, const model::Project& project,
                                          const std::vector<Row>& rows, float y_rows);

// Time zoom that keeps the time under `anchor_x` in place.
void zoom_time_at(TimelineView& view, const model::Project& project, float lanes_left, float time_origin_x,
                  double new_pixels_per_second, float anchor_x);
// Multiplies every track height, keeping the content under `anchor_y` (rows' coordinates) in place.
void zoom_heights_at(TimelineView& view, const model::Project& project, float scroll_y, float factor, float anchor_y);

enum class ZoomKey { In, Out, TallerTracks, LowerTracks, TallerSelected, LowerSelected, Fit, ToSelectedClip };

struct ZoomContext {
    double playhead_sec = 0.0;
    std::optional<TrackId> selected_track;
    // The window's clip selection; zooming to the selected clip takes its first clip in track order.
    const std::vector<ClipId>* selected_clips = nullptr;
    std::optional<ClipId> focused_clip;
};
// The effect of a zoom key; needs the geometry of the last frame.
void apply_zoom_key(TimelineView& view, const model::Project& project, ZoomKey key, const ZoomContext& context);

// Jumps the view so that a playhead outside the right half of the lanes sits in the middle.
void follow_playhead(TimelineView& view, const model::Project& project, double playhead_sec);

// The horizontal scroll bar's zoom position 0 ... 1 and its inverse; the same for track heights.
double time_zoom_position(double pixels_per_second);
double time_zoom_from_position(double p);
double height_zoom_position(float default_track_height);
float height_from_position(double p);
// The bars' zoom moved to position p: the time zoom around the middle of the lanes (nothing before
// the first frame's geometry), or every track height keeping the top of the view.
void time_zoom_bar_moved(TimelineView& view, const model::Project& project, double p);
void height_zoom_bar_moved(TimelineView& view, const model::Project& project, double p, float scroll_y);

}  // namespace daw::arrange
