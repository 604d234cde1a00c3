#include "arrange/timeline.hpp"

#include <algorithm>
#include <cmath>

#include "remote/arrange_utils.hpp"
#include "model/queries.hpp"

namespace daw::arrange {

double TimeMap::clamped_x(double t) const {
    return origin_x + std::clamp((t - view_start) * pixels_per_second, -1e12, 1e12);
}

double project_end_sec(const model::Project& project) { return gui::content_end_seconds(project.tracks, 0.0); }

double timeline_length_sec(const model::Project& project) {
    if (project.tracks.empty()) return 26.0;
    return std::max(project_end_sec(project), 24.0) + 2.0;
}

double window_sec(const TimelineView& view) { return kMaxScrollWidth / view.pixels_per_second; }

double max_window_start(const TimelineView& view, const model::Project& project) {
    return std::max(timeline_length_sec(project) - window_sec(view), 0.0);
}

double window_start_at(double time, double max_start) {
    if (std::isnan(time)) return 0.0;
    return std::clamp(time, 0.0, std::max(max_start, 0.0));
}

std::optional<double> window_start_at_clip(const model::Project& project, const std::vector<ClipId>& selected,
                                           double max_start) {
    if (selected.size() != 1) return std::nullopt;
    for (const gui::TrackClipSpan& span : gui::all_clip_spans(project.tracks))
        if (span.clip == selected.front()) return window_start_at(span.start, max_start);
    return std::nullopt;
}

void refresh_folders(TimelineView& view, const model::Project& project) {
    remote::keep_collapsed_folders(view.closed_folders, project);
    view.folded_tracks.clear();
    for (const model::Track& track : project.tracks) {
        for (const model::Track* folder : model::folder_ancestors(project, track))
            if (view.closed_folders.contains(folder->id)) {
                view.folded_tracks.insert(track.id);
                break;
            }
    }
}

float track_height(const TimelineView& view, TrackId track) {
    if (view.folded_tracks.contains(track)) return 0.0f;
    if (auto it = view.track_heights.find(track); it != view.track_heights.end()) return it->second;
    return view.default_track_height;
}

namespace {

float lane_height(const TimelineView& view, TrackId track) {
    auto it = view.lane_heights.find(track);
    return it == view.lane_heights.end() ? 0.0f : it->second;
}

bool is_pinned(const TimelineView& view, TrackId id) {
    return std::find(view.pinned_tracks.begin(), view.pinned_tracks.end(), id) != view.pinned_tracks.end();
}

}  // namespace

std::vector<Row> track_row_layout(const TimelineView& view, const model::Project& project) {
    std::vector<Row> rows;
    rows.reserve(project.tracks.size());
    gui::track_rows_layout(project.tracks, {view.folded_tracks, view.track_heights, view.default_track_height, view.lane_heights},
                           0.0f, rows);
    if (view.pinned_tracks.empty()) return rows;
    float edge = view.geometry ? view.geometry->scroll_y : 0.0f;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!is_pinned(view, project.tracks[i].id) || rows[i].height <= 0.0f || !(rows[i].top < edge)) continue;
        rows[i].top = edge;
        edge += rows[i].height;
    }
    return rows;
}

float rows_total_height(const TimelineView& view, const model::Project& project) {
    float y = 0.0f;
    for (const model::Track& track : project.tracks) y += track_height(view, track.id) + lane_height(view, track.id);
    return y;
}

std::optional<std::size_t> track_index_at(const TimelineView& view, const model::Project& project,
                                          const std::vector<Row>& rows, float y_rows) {
    if (y_rows < 0.0f) return std::nullopt;
    auto hit = [&](std::size_t i) { return rows[i].top <= y_rows && y_rows < rows[i].top + rows[i].height; };
    const std::size_t n = std::min(rows.size(), project.tracks.size());
    for (std::size_t i = 0; i < n; ++i)
        if (is_pinned(view, project.tracks[i].id) && hit(i)) return i;
    for (std::size_t i = 0; i < n; ++i)
        if (hit(i)) return i;
    return std::nullopt;
}

void zoom_time_at(TimelineView& view, const model::Project& project, float lanes_left, float time_origin_x,
                  double new_pixels_per_second, float anchor_x) {
    const double zoom = std::clamp(new_pixels_per_second, kMinZoom, kMaxZoom);
    const double anchor_time = (anchor_x - time_origin_x) / view.pixels_per_second + view.view_start_sec;
    const double anchor_offset = anchor_x - lanes_left;
    const double length = timeline_length_sec(project);
    if (length > kMaxScrollWidth / zoom)
        view.view_start_sec = std::min(length - kMaxScrollWidth / zoom, std::max(anchor_time - anchor_offset / zoom, 0.0));
    else
        view.view_start_sec = 0.0;
    view.pixels_per_second = zoom;
    view.scroll_request_x = static_cast<float>(std::max((anchor_time - view.view_start_sec) * zoom - anchor_offset, 0.0));
}

void zoom_heights_at(TimelineView& view, const model::Project& project, float scroll_y, float factor, float anchor_y) {
    const std::vector<Row> before = track_row_layout(view, project);
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < before.size(); ++i)
        if (anchor_y < before[i].bottom()) {
            found = i;
            break;
        }
    view.default_track_height = std::clamp(view.default_track_height * factor, kMinTrackHeight, kMaxTrackHeight);
    for (auto& [id, h] : view.track_heights) h = std::clamp(h * factor, kMinTrackHeight, kMaxTrackHeight);
    const std::vector<Row> after = track_row_layout(view, project);
    float new_anchor = 0.0f;
    if (found) {
        const Row& b = before[*found];
        const float fraction = b.height > 0.0f ? std::clamp((anchor_y - b.top) / b.height, 0.0f, 1.0f) : 0.0f;
        new_anchor = after[*found].top + fraction * after[*found].height;
    } else if (!after.empty()) {
        new_anchor = after.back().bottom();
    }
    view.scroll_request_y = std::max(scroll_y + new_anchor - anchor_y, 0.0f);
}

namespace {

// The view start that puts `left_time` at the scroll area's left edge, and the scroll offset
// that shows `time` at `offset` points into the lanes.
void jump_to(TimelineView& view, const model::Project& project, double left_time, double time, double offset) {
    const double length = timeline_length_sec(project);
    const double window = window_sec(view);
    view.view_start_sec = length > window ? std::min(length - window, left_time) : 0.0;
    view.scroll_request_x = static_cast<float>(std::max((time - view.view_start_sec) * view.pixels_per_second - offset, 0.0));
}

}  // namespace

void apply_zoom_key(TimelineView& view, const model::Project& project, ZoomKey key, const ZoomContext& context) {
    if (!view.geometry) return;
    const TimelineGeometry g = *view.geometry;
    const double width = std::max(double(g.view_right) - g.lanes_left, 1.0);
    switch (key) {
    case ZoomKey::In:
    case ZoomKey::Out: {
        const double factor = key == ZoomKey::In ? 1.25 : 0.8;
        const double playhead_x = TimeMap{g.time_origin_x, view.view_start_sec, view.pixels_per_second}.x(context.playhead_sec);
        const float anchor = playhead_x >= g.lanes_left && playhead_x <= g.view_right
                                 ? static_cast<float>(playhead_x)
                                 : g.lanes_left + (g.view_right - g.lanes_left) / 2;
        zoom_time_at(view, project, g.lanes_left, g.time_origin_x, factor * view.pixels_per_second, anchor);
        break;
    }
    case ZoomKey::TallerTracks:
    case ZoomKey::LowerTracks:
        zoom_heights_at(view, project, g.scroll_y, key == ZoomKey::TallerTracks ? 1.25f : 0.8f, g.scroll_y);
        break;
    case ZoomKey::TallerSelected:
    case ZoomKey::LowerSelected:
        if (context.selected_track) {
            const float factor = key == ZoomKey::TallerSelected ? 1.25f : 0.8f;
            view.track_heights[*context.selected_track] =
                std::clamp(track_height(view, *context.selected_track) * factor, kMinTrackHeight, kMaxTrackHeight);
        }
        break;
    case ZoomKey::Fit:
        view.pixels_per_second =
            std::clamp(width / std::max(std::max(project_end_sec(project), 1.0) * 1.03, 0.0001), kMinZoom, kMaxZoom);
        view.view_start_sec = 0.0;
        view.scroll_request_x = 0.0f;
        break;
    case ZoomKey::ToSelectedClip: {
        const std::optional<gui::ClipSpan> clip =
            gui::first_selected_clip(project.tracks, {context.selected_clips, context.focused_clip, std::nullopt});
        if (!clip) break;
        const double margin = 0.05 * clip->duration;
        const double left = std::max(clip->start - margin, 0.0);
        view.pixels_per_second = std::clamp(width / std::max(clip->duration + 2 * margin, 0.0001), kMinZoom, kMaxZoom);
        jump_to(view, project, left, left, 0.0);
        break;
    }
    }
}

void follow_playhead(TimelineView& view, const model::Project& project, double playhead_sec) {
    if (!view.geometry) return;
    const TimelineGeometry& g = *view.geometry;
    const double x = TimeMap{g.time_origin_x, view.view_start_sec, view.pixels_per_second}.x(playhead_sec);
    const double half = (double(g.view_right) - g.lanes_left) / 2;
    if (!(x - g.lanes_left > half + 0.5) && !(x < g.lanes_left)) return;
    const double zoom = std::clamp(view.pixels_per_second, kMinZoom, kMaxZoom);
    jump_to(view, project, std::max(playhead_sec - half / zoom, 0.0), playhead_sec, half);
}

double time_zoom_position(double pixels_per_second) {
    return std::clamp(std::log(4.0 * pixels_per_second) / std::log(6'144'000.0), 0.0, 1.0);
}
double time_zoom_from_position(double p) { return 0.25 * std::pow(6'144'000.0, p); }
double height_zoom_position(float default_track_height) {
    return std::clamp(std::log(default_track_height / 22.0) / std::log(1200.0 / 22.0), 0.0, 1.0);
}
float height_from_position(double p) { return static_cast<float>(22.0 * std::pow(1200.0 / 22.0, p)); }

void time_zoom_bar_moved(TimelineView& view, const model::Project& project, double p) {
    if (!view.geometry) return;
    const TimelineGeometry& g = *view.geometry;
    zoom_time_at(view, project, g.lanes_left, g.time_origin_x, time_zoom_from_position(p),
                 g.lanes_left + (g.view_right - g.lanes_left) / 2);
}

void height_zoom_bar_moved(TimelineView& view, const model::Project& project, double p, float scroll_y) {
    zoom_heights_at(view, project, scroll_y, height_from_position(p) / view.default_track_height, scroll_y);
}

}  // namespace daw::arrange
