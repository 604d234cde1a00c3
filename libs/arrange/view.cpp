/*
 * Draws the timeline for one frame and turns wheel, keys and pointer into scrolling, zooming and
 * edits. The panel installed by register_arrange gathers the window's state into an ArrangeFrame,
 * and draw_arrange then follows the project, settles the scroll position, fixes the geometry and
 * paints from back to front. Painting also fills the list of regions, so the pointer is handled
 * last, against what this frame has just laid out. ArrangeState carries scroll, drags, the press
 * and the geometry from one frame to the next, while Frame holds one frame's working values.
 * Level, send and parameter changes made elsewhere enter through the write functions, which share
 * the same automation state.
 */
#include "arrange/view.hpp"
#include "arrange/view_parts.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "arrange/menu_entries.hpp"
#include "arrange/time_labels.hpp"
#include "arrange/track_menu.hpp"
#include "arrange/waveform.hpp"
#include "gui/text.hpp"
#include "model/queries.hpp"
#include "remote/arrange_utils.hpp"
#include "shell/a11y.hpp"
#include "shell/display_names.hpp"
#include "shell/file_drop.hpp"
#include "shell/fonts.hpp"
#include "shell/paint.hpp"
#include "shell/screen_paint.hpp"
#include "shell/input_queue.hpp"
#include "shell/shortcut_keys.hpp"
#include "shell/view_host.hpp"
#include "shell/widgets.hpp"
#include "shell/window_state.hpp"

namespace daw::arrange {

using namespace view_parts;

namespace {

// Where the window over a long timeline starts: typed or dragged, or at the playhead or the one
// selected clip. The scroll area then starts at the window's left edge.
void window_start_row(Frame& fr, double max_start) {
    TimelineView& view = fr.s.view;
    // The stored start can lie past the limit once the project gets shorter or the zoom changes.
    // The limit is applied before the old value is noted, so holding the start back does not count
    // as a change by the user.
    double start = std::min(view.view_start_sec, max_start);
    const double before = start;
    ImGui::AlignTextToFramePadding();
    ui::label(gui::tr("Window start (s)"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(260);
    // The slider takes its bounds by pointer, so zero needs a variable of its own.
    const double low = 0.0;
    ImGui::SliderScalar("##window-start", ImGuiDataType_Double, &start, &low, &max_start, "%.3f");
    ui::publish_last_item(Role::Slider, gui::tr("Window start (s)"), fmt::format("{:.3f}", start));
    ImGui::SameLine();
    // A button press replaces whatever the slider gave in this frame, as it is read later.
    if (ImGui::SmallButton(gui::tr("At cursor").c_str())) start = window_start_at(fr.f.playhead_sec, max_start);
    ui::publish_last_item(Role::Button, gui::tr("At cursor"));
    ImGui::SameLine();
    // Without a fitting clip the result is empty and the start stays as it was.
    if (ImGui::SmallButton(gui::tr("At clip").c_str()))
        start = window_start_at_clip(fr.p, fr.f.selected_clips, max_start).value_or(start);
    ui::publish_last_item(Role::Button, gui::tr("At clip"));
    // Both are set together: the scroll is measured from the window's start, so an old scroll
    // would show a place beyond the one asked for. The request lands in this same frame, because
    // scroll_extent runs after this row.
    if (start != before) {
        view.view_start_sec = start;
        view.scroll_request_x = 0.0f;
    }
}

// The view's state follows the project, the zoom keys and the playhead.
void follow_project(Frame& fr) {
    ArrangeFrame& f = fr.f;
    ArrangeState& s = fr.s;
    const model::Project& p = fr.p;
    refresh_folders(s.view, p);
    // Until sent commands are caught up, the view keeps its own list, so a project that does not
    // yet hold a fresh pin cannot take it off the screen. Ids whose track is gone are dropped
    // while copying.
    if (f.commands_caught_up) {
        s.view.pinned_tracks.clear();
        for (model::TrackId id : p.view.pinned)
            if (model::project_track_by_id(p, id)) s.view.pinned_tracks.push_back(id);
    }
    remote::keep_lane_tracks(s.shown_takes, p);
    // The take lanes' heights go into lane_heights, so they must be known first. The map then
    // holds one figure per track for all that hangs below its row, and track_rows splits it again
    // into takes and automation.
    const std::map<model::TrackId, float> takes =
        remote::take_lane_row_heights(s.shown_takes, s.view.folded_tracks, p, s.take_lane_heights);
    s.view.lane_heights = lane_heights(s.automation, p, takes, s.view.folded_tracks);

    if (f.escape && (s.audio_drag || s.video_drag)) cancel_drags(s);
    if (f.zoom_key) {
        // The context only points at the selection, which has to outlive the call.
        ZoomContext zc;
        zc.playhead_sec = f.playhead_sec;
        zc.selected_track = f.selected_track;
        zc.focused_clip = f.focused_clip;
        zc.selected_clips = &f.selected_clips;
        apply_zoom_key(s.view, p, *f.zoom_key, zc);
    }
    // Comes after the zoom key, so the playhead is followed at the scale the key has set.
    if (f.settings.follow && f.update.playback && f.update.playback->playing) follow_playhead(s.view, p, f.playhead_sec);
}

// The size of the area less its bars and of what scrolls inside it; a scroll asked for lands.
struct Extent {
    // The visible area without the two bars, track list and ruler included.
    float aw = 0, ah = 0;
    // The width counts the lanes alone, without the track list, while the height includes the
    // ruler. lay_out therefore adds the list to the width but nothing to the height.
    double content_w = 0, content_h = 0;
};
// Must run after window_start_row and follow_project, which can leave scroll requests, and before
// lay_out, which holds the position inside the limits. The width is what is left of the timeline
// from the window's start: 600 s starting at 100 s with 80 points a second gives 40000 points, cut
// at kMaxScrollWidth and never less than the lanes' visible width.
Extent scroll_extent(Frame& fr, ImVec2 avail) {
    ArrangeState& s = fr.s;
    const model::Project& p = fr.p;
    // The lower limits keep the area at a workable size in a tiny panel: 150 points of width still
    // give an area of 200.
    const float aw = std::max(avail.x - kBarSize, 200.0f), ah = std::max(avail.y - kBarSize, 120.0f);
    fr.rows_total = rows_total_height(s.view, p);
    const double content_w =
        std::max(double(aw - fr.list), std::min((timeline_length_sec(p) - s.view.view_start_sec) * s.view.pixels_per_second, kMaxScrollWidth));
    // One default track's height is left free under the last row, which gives a clip dragged below
    // the tracks a place to land.
    const double content_h = std::max(double(fr.rows_total + fr.ruler + s.view.default_track_height), double(ah));
    // A request replaces the position and is then cleared; kept, it would pull the view back on
    // the next frame and undo the user's own scrolling.
    if (s.view.scroll_request_x) s.scroll_x = *s.view.scroll_request_x;
    if (s.view.scroll_request_y) s.scroll_y = *s.view.scroll_request_y;
    s.view.scroll_request_x.reset();
    s.view.scroll_request_y.reset();
    return {aw, ah, content_w, content_h};
}

// The wheel over the area: with Ctrl it zooms the time at the pointer, with Shift (or sideways) it
// scrolls the time, else the rows.
void wheel(ArrangeState& s, const model::Project& p, const ImGuiIO& io) {
    if (io.MouseWheel != 0.0f) {
        if (io.KeyCtrl) {
            // This is the previous frame's geometry, since lay_out comes after the wheel, and it
            // is empty before the first layout. Each notch multiplies the scale by 1.15: 100
            // points a second become 115 one notch up and about 87 one notch down. A pointer over
            // the track list counts as being at the lanes' left edge.
            if (s.view.geometry)
                zoom_time_at(s.view, p, s.view.geometry->lanes_left, s.view.geometry->time_origin_x,
                             s.view.pixels_per_second * std::pow(1.15, io.MouseWheel), std::max(io.MousePos.x, s.view.geometry->lanes_left));
            // scroll_extent has already taken this frame's requests, so the one left by the zoom
            // is taken here. Left until the next frame, the new scale would be drawn for one frame
            // at the old scroll position.
            if (s.view.scroll_request_x) s.scroll_x = *s.view.scroll_request_x;
            s.view.scroll_request_x.reset();
        } else if (io.KeyShift) {
            // Turning the wheel up gives a positive value and goes towards the start, 60 points a
            // notch.
            s.scroll_x -= io.MouseWheel * 60.0f;
        } else {
            s.scroll_y -= io.MouseWheel * 60.0f;
        }
    }
    // Sideways movement is applied whatever modifier is held, and in addition to the vertical
    // wheel.
    if (io.MouseWheelH != 0.0f) s.scroll_x -= io.MouseWheelH * 60.0f;
}

// This frame's geometry from the scroll position held inside what scrolls.
void lay_out(Frame& fr, ImVec2 origin, const Extent& e) {
    ArrangeFrame& f = fr.f;
    ArrangeState& s = fr.s;
    const model::Project& p = fr.p;
    const auto [aw, ah, content_w, content_h] = e;
    // Wheel and requests may have left the position outside the content, so it is held here before
    // anything is placed by it. The track list takes part of the visible width: with a list of
    // 200, lanes of 5000 and an area of 1000 points, the furthest scroll is 4200.
    s.scroll_x = std::clamp(s.scroll_x, 0.0f, float(std::max(0.0, fr.list + content_w - aw)));
    s.scroll_y = std::clamp(s.scroll_y, 0.0f, float(std::max(0.0, content_h - ah)));

    TimelineGeometry& g = fr.g;
    g.view_left = origin.x;
    g.view_top = origin.y;
    g.view_right = origin.x + aw;
    g.view_bottom = origin.y + ah;
    g.scroll_x = s.scroll_x;
    g.scroll_y = s.scroll_y;
    g.content_width = float(fr.list + content_w);
    g.content_height = float(content_h);
    g.lanes_left = origin.x + fr.list;
    // The screen x of view_start_sec, not of time zero. It moves left as the view scrolls and can
    // lie far left of the lanes, whereas lanes_left stays put.
    g.time_origin_x = origin.x - s.scroll_x + fr.list;
    // The screen y of the first row's unscrolled place, just under the ruler at scroll 0 and above
    // it once scrolled.
    g.rows_top = origin.y - s.scroll_y + fr.ruler;
    g.ruler_height = fr.ruler;
    // Kept in the state because the wheel of the next frame needs it before that frame has a
    // layout.
    s.view.geometry = g;
    fr.rows = track_row_layout(s.view, p);
    fr.map = TimeMap{g.time_origin_x, s.view.view_start_sec, s.view.pixels_per_second};
    if (f.window) publish_drop_geometry(fr, *f.window);
    fr.area = Rect{g.view_left, g.view_top, g.view_right, g.view_bottom};
    fr.lanes = Rect{g.lanes_left, g.view_top, g.view_right, g.view_bottom};
    // Cleared before the first region of the frame is added; leftovers would let the pointer hit
    // things that have moved or gone.
    s.regions.clear();
}

// The lines of the bars or seconds across the lanes, and what the ruler writes over them.
struct GridMarks {
    // Both kinds are kept, whichever the lanes show, because the ruler is handed both.
    std::vector<GridLine> bars, secs;
    double sec_step = 0;
    // Distances in points from time zero, as in GridLine, not screen positions.
    std::vector<double> fine;
};
GridMarks grid_lines(Frame& fr, float aw) {
    const ArrangeState& s = fr.s;
    const TimelineGeometry& g = fr.g;
    ImDrawList* dl = fr.dl;
    // The span begins at the lanes' left edge, counted in points from time zero: a window starting
    // at 10 s with 100 points a second, scrolled by 50, begins at 1050.
    const GridSpan span{s.view.pixels_per_second, s.view.view_start_sec * s.view.pixels_per_second + s.scroll_x, aw - fr.list};
    const std::vector<GridLine> bars = bar_lines(fr.meter, span);
    const std::vector<GridLine> secs = seconds_lines(span);
    const double sec_step = ruler_tick_step(s.view.pixels_per_second, 64.0);
    const GridSteps steps = grid_steps(fr.grid, fr.meter, s.view.pixels_per_second);
    // Where time zero would fall on the screen. With lanes starting at x 200 in the case above,
    // the origin is 150 and zero lies at -850, so a line at 1050 points lands on 200, the lanes'
    // edge. The sum is made in double and narrowed afterwards, which keeps lines exact far along a
    // timeline.
    const double zero_x = fr.map.origin_x - fr.map.view_start * fr.map.pixels_per_second;
    dl->PushClipRect({g.lanes_left, g.view_top}, {g.view_right, g.view_bottom}, true);
    const std::vector<double> fine = fine_lines(steps.fine_secs, steps.major_secs, span);
    for (double pts : fine)
        dl->AddLine({float(zero_x + pts), g.view_top}, {float(zero_x + pts), g.view_bottom}, col(fr.pal.border, 0.45f));
    // Drawn after the fine lines, so a main line covers a fine one at the same place.
    for (const GridLine& l : fr.grid.time_base == TimeBase::Bars ? bars : secs)
        dl->AddLine({float(zero_x + l.points), g.view_top}, {float(zero_x + l.points), g.view_bottom}, col(fr.pal.window_border, 0.7f));
    dl->PopClipRect();
    return {bars, secs, sec_step, fine};
}

// The video rows' pictures: made by their worker, taken in here once a frame.
void take_pictures(ArrangeState& s, const model::Project& p) {
    // A project without video clips starts no worker.
    if (std::any_of(p.tracks.begin(), p.tracks.end(), [](const model::Track& t) { return !t.video_clips.empty(); })) {
        // Made once and shared by later calls, which works because its functions capture nothing.
        static const remote::OverviewContext pictures{
            [](const std::string&, const video::VideoPicture& picture) -> remote::TextureHandle {
                return shell::make_texture(picture.pixels.data(), int(picture.width), int(picture.height));
            },
            [](remote::TextureHandle texture) { shell::delete_texture(unsigned(texture)); },
            [] {}};  // the frame asks for repaints while pictures are pending
        remote::start_overview_worker(s.thumbnails, pictures);
        remote::drain_channel_results(s.thumbnails, pictures);
    }
}

// Rows: pinned rows last, so they cover what scrolls beneath them.
void track_rows(Frame& fr) {
    ArrangeFrame& f = fr.f;
    ArrangeState& s = fr.s;
    const model::Project& p = fr.p;
    const TimelineGeometry& g = fr.g;
    ImDrawList* dl = fr.dl;
    // Track indexes in drawing order, first the unpinned and then the pinned, each group in
    // project order. The index itself remains the project's, since rows, track colours and the
    // striping go by it.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < p.tracks.size(); ++i)
        if (std::find(s.view.pinned_tracks.begin(), s.view.pinned_tracks.end(), p.tracks[i].id) == s.view.pinned_tracks.end())
            order.push_back(i);
    for (std::size_t i = 0; i < p.tracks.size(); ++i)
        if (std::find(s.view.pinned_tracks.begin(), s.view.pinned_tracks.end(), p.tracks[i].id) != s.view.pinned_tracks.end())
            order.push_back(i);
    // Where each row would start if none were held in place: the sum of the heights and lanes
    // before it. Tracks of 70, 70 and 70 points with a lane of 40 under the first start at 0, 110
    // and 180.
    float natural = 0.0f;
    std::vector<float> natural_tops(p.tracks.size());
    for (std::size_t i = 0; i < p.tracks.size(); ++i) {
        natural_tops[i] = natural;
        auto lane = s.view.lane_heights.find(p.tracks[i].id);
        natural += track_height(s.view, p.tracks[i].id) + (lane == s.view.lane_heights.end() ? 0.0f : lane->second);
    }
    for (std::size_t i : order) {
        if (i >= fr.rows.size()) break;
        const model::Track& track = p.tracks[i];
        const Row& row = fr.rows[i];
        // A row without height is passed over whole, so it leaves no region for the pointer
        // either.
        if (row.height <= 0) continue;
        // A top that differs from the plain sum means the layout has shifted the row. The
        // comparison is exact, so the sum above has to add the same heights in the same order as
        // track_row_layout; a mere rounding difference would make a row count as moved.
        const bool moved = row.top != natural_tops[i];
        auto lane = s.view.lane_heights.find(track.id);
        // A moved row is drawn without its lanes.
        const float extra = moved || lane == s.view.lane_heights.end() ? 0.0f : lane->second;
        const float top = g.rows_top + row.top, bottom = top + row.height;
        // The lanes count towards what is visible, so a row scrolled off the top is still handled
        // while its lanes show.
        if (bottom + extra < g.view_top || top > g.view_bottom) continue;
        // The moved row gets an opaque ground across the full width, or the rows scrolling beneath
        // would show through. This goes before the tint of the selected track and the striping, so
        // a pinned row shows neither.
        if (moved) {
            dl->AddRectFilled({g.view_left, top}, {g.view_right, bottom}, col(f.palette.canvas));
            dl->AddLine({g.view_left, bottom}, {g.view_right, bottom}, col(f.palette.accent, 0.35f), 2.0f);
        } else if (f.selected_track == track.id) {
            dl->AddRectFilled({g.view_left, top}, {g.view_right, bottom}, col(track_colour(f.palette, track, i), 0.035f));
        } else if (i % 2 == 0) {
            dl->AddRectFilled({g.lanes_left, top}, {g.view_right, bottom}, col(f.palette.panel, 0.35f));
        }
        dl->AddLine({g.lanes_left, bottom}, {g.view_right, bottom}, col(f.palette.border));
        // Clips are cut at the ruler and at the track list, and the header below has its own cut,
        // so neither can paint over the other when scrolled.
        dl->PushClipRect({g.lanes_left, g.view_top + fr.ruler}, {g.view_right, g.view_bottom}, true);
        audio_clips(fr, track, i, row);
        recording_overlay(fr, track, row);
        if (track.video) video_clips(fr, track, i, row);
        if (track.folder) folder_summary(fr, track, row);
        midi_clips(fr, track, i, row);
        dl->PopClipRect();
        dl->PushClipRect({g.view_left, g.view_top + fr.ruler}, {g.lanes_left, g.view_bottom}, true);
        header(fr, track, i, top, bottom);
        dl->PopClipRect();
        // Takes come first under the row and the automation lane fills the bottom. If
        // kAutomationLaneHeight were 60 and the extra height 150, the takes would get 90 with
        // automation shown and 150 without.
        if (extra > 0) {
            dl->PushClipRect({g.view_left, g.view_top + fr.ruler}, {g.view_right, g.view_bottom}, true);
            if (s.shown_takes.contains(track.id) && !s.view.folded_tracks.contains(track.id))
                take_lanes(fr, track, i, bottom,
                           extra - (s.automation.shown_lanes.contains(track.id) ? kAutomationLaneHeight : 0.0f));
            automation_lane(fr, track, bottom + extra - kAutomationLaneHeight);
            dl->PopClipRect();
        }
    }
}

// Where the scissors would cut the clip they point at.
void cut_line(Frame& fr) {
    const TimelineGeometry& g = fr.g;
    ImDrawList* dl = fr.dl;
    // Called after the rows, so the line lies over the clips. A cut outside the clip's box is not
    // shown; one exactly on its edge is.
    if (fr.cut_line && fr.cut_line->x >= fr.cut_line->box_left && fr.cut_line->x <= fr.cut_line->box_right) {
        dl->PushClipRect({g.lanes_left, g.view_top + fr.ruler}, {g.view_right, g.view_bottom}, true);
        dl->AddLine({fr.cut_line->x, fr.cut_line->top}, {fr.cut_line->x, fr.cut_line->bottom}, col(fr.pal.text), 1.5f);
        dl->PopClipRect();
        // A line has no width, so its published box reaches one point to either side.
        fr.publish(Role::Label, "cut-line", gui::tr("Cut line"),
                   Rect{fr.cut_line->x - 1.0, fr.cut_line->top, fr.cut_line->x + 1.0, fr.cut_line->bottom},
                   fmt::format("{:.3f}", fr.map.time(fr.cut_line->x)));
    }
}

// Ghost of an audio clip drag; below the last track, the row that offers a new track.
void drag_ghosts(Frame& fr, float end_y) {
    ArrangeFrame& f = fr.f;
    ArrangeState& s = fr.s;
    const model::Project& p = fr.p;
    const TimelineGeometry& g = fr.g;
    ImDrawList* dl = fr.dl;
    // Draws the offered row only if the state has been given a function for it; start and length
    // are those the drop would have.
    const auto drop_row = [&](double start, double length) {
        if (s.new_track_row)
            s.new_track_row(f.palette, DropRowPlace{{g.lanes_left, g.view_top + fr.ruler, g.view_right, g.view_bottom},
                                                               end_y, s.view.default_track_height, fr.map, start, length, f.fonts});
    };
    if (s.midi_drag && s.midi_drag->state == MidiDrag::State::BelowLastTrack) drop_row(s.midi_drag->new_start, s.midi_drag->new_length);
    if (s.audio_drag) {
        const AudioDrag& d = *s.audio_drag;
        if (d.below_last_track) drop_row(d.new_start, d.new_length);
        // The target is looked up by id in every frame of the drag, and no ghost is drawn if its
        // track has gone or has no row.
        auto ti = model::project_track_index(p, d.target);
        if (!d.below_last_track && ti && *ti < fr.rows.size()) {
            const Rect ghost = clip_box(fr.map, fr.rows[*ti], g.rows_top, d.new_start, d.new_length);
            dl->AddRectFilled({float(ghost.left), float(ghost.top)}, {float(ghost.right), float(ghost.bottom)}, col(f.palette.accent, 0.15f), 7.0f);
            dl->AddRect({float(ghost.left), float(ghost.top)}, {float(ghost.right), float(ghost.bottom)}, col(f.palette.accent), 7.0f, 0, 2.0f);
            std::string label = gui::tr_format("{:.5f}s · {:.5f}s", d.new_start, d.new_length);
            // The stretch factor is the new length over the old: a 2 s clip pulled to 3 s reads
            // ×1.500. A clip without length gets no factor, which avoids dividing by zero.
            if (d.stretch && d.clip.duration_sec > 0) label += fmt::format(" · ×{:.3f}", d.new_length / d.clip.duration_sec);
            // Without the shell's fonts the current ImGui font is used at 11 points.
            ImFont* mono = f.fonts ? f.fonts->font(shell::FontFamily::Monospace, 11) : ImGui::GetFont();
            const float px = f.fonts ? f.fonts->pixel_size(shell::FontFamily::Monospace, 11) : 11.0f;
            dl->AddText(mono, px, {float(ghost.left) + 8, float(ghost.top) + 4}, col(f.palette.text), label.c_str());
        }
    }
}

// What follows the pointer: the time-stretch tool's badge, the box over a lane's points and the
// rubber band over the clips.
void pointer_marks(Frame& fr, const ImGuiIO& io) {
    ArrangeFrame& f = fr.f;
    ArrangeState& s = fr.s;
    ImDrawList* dl = fr.dl;
    if (f.tool == kToolStretch && fr.lanes.contains(io.MousePos.x, io.MousePos.y)) {
        // The foreground list is drawn over all windows, so the badge is not cut off at the area's
        // edge.
        ImDrawList* fg = ImGui::GetForegroundDrawList();
        const ImVec2 c{io.MousePos.x + 16, io.MousePos.y + 16};
        // A small clock: a filled ground, a ring and two hands, set 16 points off the pointer so
        // as not to hide what it points at.
        fg->AddCircleFilled(c, 9.0f, col(f.palette.canvas, 0.9f));
        fg->AddCircle(c, 7.0f, col(f.palette.accent), 0, 1.54f);
        fg->AddLine(c, {c.x, c.y - 4.34f}, col(f.palette.accent), 1.54f);
        fg->AddLine(c, {c.x + 3.36f, c.y + 0.7f}, col(f.palette.accent), 1.54f);
    }
    // The corner where the drag began is fixed and the pointer gives the opposite one, so the box
    // may run in any direction. The button is checked because the stored start alone does not show
    // that it is still held.
    if (s.lane_box_drag && ImGui::IsMouseDown(0)) {
        const ImVec2 start{s.lane_box_drag->x, s.lane_box_drag->y};
        dl->AddRectFilled(start, io.MousePos, col(f.palette.accent, 0.08f), 2.0f);
        dl->AddRect(start, io.MousePos, col(f.palette.accent, 0.6f), 2.0f);
    }
    if (s.rubber_start && ImGui::IsMouseDown(0)) {
        const auto [sx, sy] = *s.rubber_start;
        dl->AddRectFilled({sx, sy}, io.MousePos, col(f.palette.accent, 0.07f));
        dl->AddRect({sx, sy}, io.MousePos, col(f.palette.accent, 0.8f));
    }
}

// Draws a soft band of 7 points with the line in its middle, when it falls inside the lanes. The
// label is handed on outside that test, so its time can still be read when the line itself is not
// drawn.
void playhead(Frame& fr) {
    ArrangeFrame& f = fr.f;
    const TimelineGeometry& g = fr.g;
    ImDrawList* dl = fr.dl;
    const float px = float(fr.map.clamped_x(f.playhead_sec));
    if (px >= g.lanes_left && px <= g.view_right) {
        dl->AddRectFilled({px - 3.5f, g.view_top}, {px + 3.5f, g.view_bottom}, col(f.palette.accent, 0.08f));
        dl->AddLine({px, g.view_top}, {px, g.view_bottom}, col(f.palette.accent), 1.5f);
    }
    fr.publish(Role::Label, "playhead", gui::tr("Playhead"), Rect{px - 1.0, g.view_top, px + 1.0, g.view_bottom},
               fmt::format("{:.3f}", f.playhead_sec));
}

// The pointer, against the regions laid out above (the topmost last): what it hovers, presses,
// clicks, drags and releases, the menus and the rename fields.
void pointer_input(Frame& fr, bool hovered) {
    ArrangeState& s = fr.s;
    const ImGuiIO& io = ImGui::GetIO();
    const float mx = io.MousePos.x, my = io.MousePos.y;
    // Searches from the last region to the first, because what was laid out later lies on top.
    // lane_target then refines the hit by the exact point; with no hit the target is empty.
    auto target_at = [&](float x, float y) {
        for (auto it = s.regions.rbegin(); it != s.regions.rend(); ++it)
            if (it->rect.contains(x, y)) return lane_target(fr, it->target, x, y);
        return Target{};
    };
    s.hovered = hovered ? target_at(mx, my) : Target{};
    // While a button is held the shape goes by what was pressed, so it does not flicker as a drag
    // crosses other things.
    pointer_shape(fr, s.press ? s.press->target : s.hovered, io.KeyAlt);
    lane_pencil(fr, mx, my);
    if (!s.press && !s.menu) hover_tip(fr, s.hovered);
    const bool modifier = io.KeyShift || io.KeyCtrl;
    if (hovered && ImGui::IsMouseClicked(0)) {
        // Stored before on_press is called, which works on the stored target. The position is kept
        // with it.
        s.press = ArrangeState::Press{target_at(mx, my), mx, my};
        on_press(fr, s.press->target, modifier);
    }
    // ImGui reports the second click of a double click as a click too, so on_press has already run
    // for it.
    if (hovered && ImGui::IsMouseDoubleClicked(0)) on_double_click(fr, target_at(mx, my), mx, my, io.KeyCtrl);
    // A right click during a left press is ignored, so no menu opens in the middle of a drag.
    if (hovered && ImGui::IsMouseClicked(1) && !s.press) open_menu(fr, target_at(mx, my), my);
    lane_keys(fr);
    // Drawn after the clicks, so a menu opened in this frame shows at once.
    draw_menu(fr);
    part_rename_window(fr);
    header_rename_field(fr);
    // A cancelled press stays stored until the button is released, but does nothing more.
    // Otherwise it becomes a drag once the pointer has moved 3 points, and on_drag runs in that
    // same frame; a press that moves less ends as a click.
    if (s.press && !s.press->cancelled) {
        if (!s.press->dragging && ImGui::IsMouseDragging(0, 3.0f)) {
            s.press->dragging = true;
            if (s.press->target.kind == Target::Kind::TrackName) s.press->target.kind = Target::Kind::Header;  // the name moves its track too
            on_drag_start(fr, *s.press);
        }
        if (s.press->dragging) on_drag(fr, *s.press, mx, my);
    }
    // Does not ask for hover, so a drag let go outside the area still ends properly. The press is
    // copied and cleared first, since the handlers below would otherwise find a press still under
    // way.
    if (s.press && ImGui::IsMouseReleased(0)) {
        const ArrangeState::Press press = *s.press;
        s.press.reset();
        if (!press.cancelled) {
            if (press.dragging) on_release(fr, press, mx, my);
            else on_click(fr, press.target, mx, my, modifier);
        }
    }
}

}  // namespace

void draw_arrange(ArrangeFrame& f) {
    ArrangeState& s = f.state;
    const model::Project& p = f.project;
    const ImGuiIO& io = ImGui::GetIO();
    // The values follow the order of Frame's fields. List width, ruler height, meter and grid are
    // filled in directly below, before any of the steps use them.
    Frame fr{f, s, p, f.palette, ImGui::GetWindowDrawList(), {}, {}, {}, {}, {}, 40, 190, 0, {}, {}, {}};
    fr.list = std::clamp(f.settings.track_list, 150.0f, 640.0f);
    fr.ruler = std::clamp(f.settings.ruler_height, kMinRulerHeight, kMaxRulerHeight);
    // A tempo of zero or less counts as 120, so a bar has a finite, positive length.
    fr.meter = Meter{p.tempo_bpm > 0 ? p.tempo_bpm : 120.0, p.time_signature.numerator, p.time_signature.denominator};
    fr.grid = GridSettings{f.settings.time_in_seconds ? TimeBase::Seconds : TimeBase::Bars, f.settings.grid, f.snap};

    // The order from here to lay_out matters: this step and the window row may ask for a scroll,
    // scroll_extent takes it, the wheel adds to it and lay_out holds the result inside the
    // content.
    follow_project(fr);
    // A timeline longer than the scroll area can hold gets the row that moves the window over it.
    if (const double max_start = max_window_start(s.view, p); max_start > 0.0) window_start_row(fr, max_start);

    // Read after the window row has been placed, so the area starts beneath it when there is one.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const Extent extent = scroll_extent(fr, ImGui::GetContentRegionAvail());
    const float aw = extent.aw, ah = extent.ah;
    ImGui::SetCursorScreenPos(origin);
    // One invisible item covers the whole area, so ImGui reports hover for it and does not take a
    // press there as dragging the window. What lies inside is told apart by the regions instead.
    ImGui::InvisibleButton("##arrange", {aw, ah}, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) wheel(s, p, io);
    lay_out(fr, origin, extent);

    const TimelineGeometry& g = fr.g;
    ImDrawList* dl = fr.dl;
    dl->PushClipRect({g.view_left, g.view_top}, {g.view_right, g.view_bottom}, true);
    dl->AddRectFilled({g.view_left, g.view_top}, {g.view_right, g.view_bottom}, col(f.palette.canvas));
    // Opens the group that the labels published from here on belong to. It needs the matching pop
    // near the end, under the same condition.
    if (f.a11y)
        f.a11y->push(Role::Group, "arrange", gui::tr("Arrange"),
                     shell::NodeRect{g.view_left, g.view_top, g.view_right - g.view_left, g.view_bottom - g.view_top});
    // The lanes are the first region, so anything added later wins over them and they catch what
    // is left.
    fr.region(fr.lanes, {Target::Kind::Lanes});
    fr.publish(Role::Label, "zoom", gui::tr("Zoom"), fr.lanes, gui::tr_format("{:g} px/s", s.view.pixels_per_second));

    const GridMarks marks = grid_lines(fr, aw);
    take_pictures(s, p);
    track_rows(fr);
    cut_line(fr);
    // Below the last row of the track list.
    const float end_y = g.rows_top + fr.rows_total;
    if (end_y < g.view_bottom)
        fr.region({g.view_left, end_y, g.lanes_left, g.view_bottom}, {Target::Kind::TracksEmpty}, Role::Group, gui::tr("Below the tracks"));
    drag_ghosts(fr, end_y);
    pointer_marks(fr, io);
    // Playhead over the rows, then the ruler above them.
    playhead(fr);
    // The lines were worked out before the rows but are written only now, so clips scrolled
    // upwards cannot cover the ruler.
    ruler(fr, marks.bars, marks.secs, marks.sec_step, marks.fine);
    list_edge(fr, io.MousePos);
    if (p.tracks.empty()) empty_project_hint(fr);
    dl->PopClipRect();
    browser_drop(fr, io.MousePos);
    // The scroll and zoom bars at the right and the bottom, and the corner between them.
    dl->AddRectFilled({g.view_right, g.view_bottom}, {g.view_right + kBarSize, g.view_bottom + kBarSize}, col(f.palette.canvas));
    scroll_bars(fr, aw, ah);
    if (f.a11y) f.a11y->pop();

    // Must stay behind all the drawing above, which adds the regions it searches.
    pointer_input(fr, hovered);
    // Puts the ImGui cursor under the bottom bar, so whatever follows in the panel does not
    // overlap the area.
    ImGui::SetCursorScreenPos({origin.x, origin.y + ah + kBarSize});
    s.waves.end_frame();
}
namespace {

// Where a touch lands, and whether the track records touches now (playing, writing automation).
double touch_time(const shell::WindowState& state) { return state.edit_cursor ? *state.edit_cursor : state.display_position; }
// Used by the three write functions and by the hook on sent commands, so they agree on when a
// movement counts as recorded.
bool touch_recording(const shell::WindowState& state, const model::Project& project, model::TrackId track) {
    return state.update.playback && state.update.playback->playing && model::automation_write_armed(project, track);
}

}  // namespace

// Hands a changed value to live_level together with the time it lands at and whether the track is
// recording. A command comes back only if one is due, and it is sent at once. With no project
// shown nothing happens.
void write_level_automation(shell::WindowState& state, const model::ValueTarget& target, double value) {
    const model::Project* shown = shell::shown_project(state);
    if (!shown) return;
    if (auto live = live_level(state.ext<ArrangeState>().automation, target, value, touch_time(state), Clock::now(),
                               touch_recording(state, *shown, target.track)))
        shell::send_command(state, std::move(*live));
}

// The same path for a send's level, told apart by its track and bus. Whether it records depends on
// the sending track, not on the bus.
void write_send_automation(shell::WindowState& state, model::TrackId track, model::TrackId bus, double level_db,
                           bool pre_fader) {
    const model::Project* shown = shell::shown_project(state);
    if (!shown) return;
    if (auto live = live_send_level(state.ext<ArrangeState>().automation, track, bus, level_db, pre_fader, touch_time(state),
                                    Clock::now(), touch_recording(state, *shown, track)))
        shell::send_command(state, std::move(*live));
}

// The same path for one parameter of an insert; the insert's track decides whether it records.
void write_param_automation(shell::WindowState& state, model::TrackId track, model::InsertId insert, std::uint32_t param,
                            double value) {
    const model::Project* shown = shell::shown_project(state);
    if (!shown) return;
    if (auto live = live_param(state.ext<ArrangeState>().automation, track, insert, param, value, touch_time(state),
                               Clock::now(), touch_recording(state, *shown, track)))
        shell::send_command(state, std::move(*live));
}

// Adds three things to the host: the panel with its drawing, a frame hook that claims the
// clipboard keys for a focused lane, and the action that adds a video track. The hook only sets
// flags in ArrangeState; the lane code reads them during the draw.
void register_arrange(shell::ViewHost& host) {
    shell::PanelView panel;
    panel.id = "arrange";
    panel.side = shell::PanelSide::Centre;
    panel.draw = [](shell::FrameContext& ctx) {
        const model::Project* project = ctx.project();
        if (!project) return;
        shell::WindowState& w = ctx.state;
        ArrangeState& s = w.ext<ArrangeState>();
        const bool playing = w.update.playback && w.update.playback->playing;
        // Controls moved while playing on a track that writes automation are recorded as touch
        // passes; a pass let go (or every pass, once stopped) becomes one lane edit.
        if (!w.before_send)
            w.before_send = [](shell::WindowState& state, const gui::GuiCommand& command) {
                // Installed once per window and captures nothing, working on the state it is
                // handed. It reads the command without changing it, and commands that are not a
                // touch of an automated control fall through at touch_of.
                const model::Project* shown = shell::shown_project(state);
                if (!shown) return;
                const auto touch = touch_of(*shown, command);
                if (!touch) return;
                touch_automation(state.ext<ArrangeState>().automation, touch->track, touch->target, touch->value,
                                 touch_time(state), Clock::now(), touch_recording(state, *shown, touch->track));
            };
        // Runs in each frame that has a project, playing or not, because finished passes turn into
        // lane edits here and not when the control is released.
        for (LaneEdit& edit : commit_touch_passes(s.automation, *project, playing, Clock::now()))
            ctx.send(lane_command(edit.track, edit.target, std::move(edit.points)));
        shell::Settings& settings = w.settings;
        // While a text field has the keyboard, G, H and the rest are typing, not zoom keys.
        const bool typing = ImGui::GetIO().WantTextInput;
        std::optional<ZoomKey> key;
        bool escape = false;
        if (!typing) {
            using shell::KeyChord;
            // The chain stops at the first key found, so at most one zoom key is taken per frame.
            auto take = [&](int glfw_key, int mods) { return ctx.input.take_key(KeyChord{glfw_key, mods}); };
            if (take('H', shell::kModShift)) key = ZoomKey::TallerTracks;
            else if (take('G', shell::kModShift)) key = ZoomKey::LowerTracks;
            else if (take('H', 0)) key = ZoomKey::In;
            else if (take('G', 0)) key = ZoomKey::Out;
            else if (take(264, shell::kModCtrl)) key = ZoomKey::TallerSelected;  // Down
            else if (take(265, shell::kModCtrl)) key = ZoomKey::LowerSelected;   // Up
            else if (take('F', shell::kModShift)) key = ZoomKey::Fit;
            else if (take('S', shell::kModAlt)) key = ZoomKey::ToSelectedClip;
            // The same keys on a Russian layout arrive as their letters.
            for (shell::InputEvent& e : ctx.input.events()) {
                // Once a zoom key has been found the letters are left alone, so one press cannot
                // zoom twice.
                if (e.consumed || e.kind != shell::InputEvent::Kind::Char || key) continue;
                // These are the letters on the same physical keys: р on H, п on G and А on F. A
                // capital stands for Shift, so П lowers the tracks as Shift+G does. Other letters
                // stay unconsumed for whoever reads them next.
                switch (e.codepoint) {
                case U'р': key = ZoomKey::In; break;
                case U'п': key = ZoomKey::Out; break;
                case U'Р': key = ZoomKey::TallerTracks; break;
                case U'П': key = ZoomKey::LowerTracks; break;
                case U'А': key = ZoomKey::Fit; break;
                default: continue;
                }
                e.consumed = true;
            }
            // Taken only while there is an audio or video drag to cancel; otherwise Escape remains
            // for others.
            if (s.audio_drag || s.video_drag) escape = ctx.input.take_key(KeyChord{256, 0});  // Escape
        }
        // A working copy for the draw; the result is written back to the window afterwards.
        Locators locators{w.locators_active, w.locator_left, w.locator_right};
        const gui::GuiUpdate& u = w.update;
        // The first that applies wins: the edit cursor, the display position while playing, the
        // engine's frame when stopped, then the idle position. A frame of 96000 at 48000 a second
        // gives 2 s; a sample rate of zero skips that step.
        double playhead = w.idle_position;
        if (w.edit_cursor) playhead = *w.edit_cursor;
        else if (u.playback && u.playback->playing) playhead = w.display_position;
        else if (u.playback && u.playback->sample_rate > 0) playhead = double(u.playback->frame) / u.playback->sample_rate;
        // Filled by position, with the remaining fields set by name below. The send function
        // refers to ctx, so the frame must not outlive this call.
        ArrangeFrame frame{s, *project, u, settings, ctx.palette, &ctx.a11y,
                           [&ctx](gui::GuiCommand c) { return ctx.send(std::move(c)); },
                           w.selected_track, w.focused_clip, w.selected_clips, w.idle_position, locators,
                           false, true, true, 0.0, std::nullopt, false, 0};
        frame.snap = w.snap;
        frame.commands_caught_up = shell::worker_caught_up(w);
        frame.playhead_sec = playhead;
        frame.zoom_key = key;
        frame.escape = escape;
        frame.tool = w.tool;
        frame.window = &w;
        frame.fonts = &ctx.fonts;
        frame.project_action_waits = w.prompt.has_value();
        frame.engine_loops = u.playback && u.playback->loop_enabled;
        // The flag is true only if there is playback, which makes reading it below valid. Loop
        // ends are counted in samples: 48000 and 96000 at 48000 a second become 1 s and 2 s. The
        // rate is held at 1 or more to avoid dividing by zero.
        if (frame.engine_loops) {
            const double rate = std::max<double>(u.playback->sample_rate, 1.0);
            frame.engine_loop = std::pair{double(u.playback->loop_start) / rate, double(u.playback->loop_end) / rate};
        }
        // Drawn first, so the timeline takes the height that is left below it.
        if (w.info_line_shown) {
            draw_info_line(frame);
            ImGui::Dummy({0, 6});
        }
        draw_arrange(frame);
        w.locators_active = locators.active;
        w.locator_left = locators.left;
        w.locator_right = locators.right;
        // The draw may have changed the selection; sorting makes its order independent of the
        // order of clicks.
        std::sort(w.selected_clips.begin(), w.selected_clips.end());
        w.dragging = s.audio_drag || s.midi_drag || s.video_drag;  // Escape then cancels the drag, not the tool
        // Asks for the next frame in about 16 ms while something is moving or still being
        // prepared. Pictures asked for count too, which is why the repaint function given to their
        // worker can be empty.
        if (s.header_hover.take_moving() || s.press || s.audio_drag || s.video_drag || u.recording ||
            !s.thumbnails.asked.empty() || s.waves.drafts_left())
            w.repaint_after(std::chrono::milliseconds(16));
    };
    host.add_panel(std::move(panel));
    // The focused lane's keys go before the window's shortcuts (Delete there removes the selected
    // clips) and the panels; while a note editor has the keyboard too, the one pressed last takes them.
    host.add_frame_hook([&host](shell::FrameContext& ctx) {
        shell::WindowState& w = ctx.state;
        ArrangeState& s = w.ext<ArrangeState>();
        if (!s.lane_focus || w.screen != shell::Screen::Project || w.prompt || ImGui::GetIO().WantTextInput) return;
        // With a note editor active, the later press decides, and a tie goes to the editor.
        if ((host.editor_keys_current(ctx, shell::kEditorTabAudio) || host.editor_keys_current(ctx, shell::kEditorTabMidi)) &&
            s.lane_focus_at <= w.note_editor_press_at)
            return;
        // May be null when the lane has no selection, hence the check before asking whether it is
        // empty.
        const std::set<std::size_t>* selected = lane_selected(s, s.lane_focus->track, s.lane_focus->target);
        const shell::ClipboardKeys keys =
            shell::clipboard_keys(ctx.input, selected && !selected->empty(), !s.lane_clipboard.empty());
        // Each flag is added to the stored one, so a frame without the key does not wipe a request
        // that has not been dealt with yet.
        s.lane_remove = s.lane_remove || keys.remove;
        s.lane_copy = s.lane_copy || keys.copy;
        s.lane_cut = s.lane_cut || keys.cut;
        s.lane_paste = s.lane_paste || keys.paste;
    });
    // Does nothing without a project. The selected track is passed along with the kind of track to
    // add.
    host.add_action(shell::kActionAddVideoTrack, [](shell::FrameContext& ctx) {
        if (const model::Project* project = ctx.project())
            ctx.send(add_track_of_kind_command(*project, TrackKind::Video, ctx.state.selected_track));
    });
}

}  // namespace daw::arrange
