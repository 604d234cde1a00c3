// The arrange view's drags from press to release: clips, fades, gains, headers, locators,
// markers, lane points and the rows' edges.
#include "arrange/view_parts.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

#include <fmt/format.h>
#include <imgui.h>

#include "arrange/drops.hpp"
#include "arrange/menu_entries.hpp"
#include "arrange/release.hpp"
#include "arrange/selection.hpp"
#include "arrange/track_menu.hpp"
#include "arrange/video_rows.hpp"
#include "graph/window_shapes.hpp"
#include "model/queries.hpp"
#include "remote/arrange_utils.hpp"
#include "shell/a11y.hpp"
#include "shell/display_names.hpp"
#include "shell/pointer.hpp"
#include "shell/file_drop.hpp"
#include "shell/fonts.hpp"
#include "shell/screen_paint.hpp"
#include "shell/input_queue.hpp"
#include "shell/view_host.hpp"
#include "shell/window_state.hpp"

namespace daw::arrange::view_parts {

namespace {

// A drag in a lane, from where it was pressed: with Alt it draws; on a point it moves the
// selection (taking the point in); on a curve handle it bends that segment; on the line it adds a
// point there and moves it; elsewhere it boxes points in.
void lane_drag_start(Frame& fr, const Target& t, float x, float y) {
    // Without a lane on this track there is nothing to drag, and no state is set.
    const auto lane = lane_at(fr, t.track);
    if (!lane) return;
    using Mode = ArrangeState::PointDrag::Mode;
    // The key holds the target as well as the track, so that lane_drag can tell when the track has
    // come to show another target.
    const ArrangeState::LaneKey key{t.track, lane->target};
    fr.s.lane_focus = key;
    fr.s.lane_focus_at = std::chrono::steady_clock::now();
    // `start` and `live` both begin as the lane's present points. A drag that changes nothing thus
    // ends with equal points, and on_release sends nothing for it.
    ArrangeState::PointDrag d{key, Mode::Move, t.index, lane->points, lane->points, {}, 0.0, {}};
    const ImGuiIO& io = ImGui::GetIO();
    // Alt is tested first, so drawing also starts on top of a point, a curve handle or the line.
    if (io.KeyAlt) {
        d.mode = Mode::Draw;
        d.stroke = {{lane->time_at(x), lane->value_at(y), 0.0}};
    } else if (t.kind == Target::Kind::LanePoint && t.index < lane->points.size()) {
        // A selected point takes the whole selection along; another one joins it with Shift or
        // Ctrl, or else moves alone.
        const std::set<std::size_t>* selected = lane_selected(fr.s, t.track, lane->target);
        // With points 2 and 5 selected, pressing 5 moves 2 and 5, pressing 7 with Shift moves 2, 5
        // and 7, and pressing 7 alone moves only 7. The result then becomes the lane's selection.
        d.moved = {t.index};
        if (selected && (selected->contains(t.index) || io.KeyShift || io.KeyCtrl))
            d.moved.insert(selected->begin(), selected->end());
        // This is the point's own time and not the pointer's, so that the snapping can go by the
        // point even when it was grabbed a little off its centre.
        d.grabbed_time = lane->points[t.index].time_sec;
        fr.s.lane_selection = ArrangeState::LaneSelection{t.track, lane->target, d.moved};
    } else if (t.kind == Target::Kind::LaneCurve) {
        d.mode = Mode::Curve;
    } else if (lane->line_hit(x, y)) {
        // The new point goes into `start` itself, and `index` says where it landed. Since the
        // project does not have it yet, on_release finds a difference and sends the points even if
        // the new one was never moved.
        std::tie(d.start, d.index) = lane->point_added(x, y);
        d.live = d.start;
        d.moved = {d.index};
        d.grabbed_time = d.start[d.index].time_sec;
        fr.s.lane_selection = ArrangeState::LaneSelection{t.track, lane->target, d.moved};
    } else {
        // Boxing keeps only the corner where it began and makes no point drag; on_release works
        // out which points lie inside.
        fr.s.lane_box_drag = ArrangeState::LaneBoxDrag{t.track, x, y};
        return;
    }
    fr.s.point_drag = std::move(d);
}

// One frame of a lane drag, always from the data of its start.
void lane_drag(Frame& fr, ArrangeState::PointDrag& d, const ArrangeState::Press& press, float x, float y) {
    const auto lane = lane_at(fr, d.lane.track);
    // When the lane is gone or shows another target, the frame is skipped and `live` keeps its
    // last state, since the pointer's values would be read on the wrong scale.
    if (!lane || !(lane->target == d.lane.target)) return;
    using Mode = ArrangeState::PointDrag::Mode;
    switch (d.mode) {
    case Mode::Move: {
        // Both shifts are measured from the press to the present pointer and applied to `start`,
        // so rounding in one frame does not add up over the next ones.
        const double shift = snapped_point_shift(d.start, d.moved, d.grabbed_time,
                                                 lane->time_at(x) - lane->time_at(press.x), lane->step);
        const double dv = lane->raw_value_at(y) - lane->raw_value_at(press.y);
        d.live = graph::drag_automation_points(d.start, d.moved, shift, dv, lane->range.min, lane->range.max,
                                               lane->range.stepped);
        break;
    }
    case Mode::Curve:
        // The middle of the segment follows the pointer's value, while the segment exists.
        if (const auto c = curve_through(lane->points, d.index, lane->value_at(y))) {
            // The points are taken afresh before the one curve is set, so earlier frames leave no
            // trace. If no curve fits, `live` stays as the last frame left it.
            d.live = lane->points;
            d.live[d.index].curve = *c;
        }
        break;
    case Mode::Draw:
        // The stroke itself is kept in full from frame to frame, and only the copy that is merged
        // is thinned. The merge starts from the lane's own points each time, not from the last
        // merged result.
        d.stroke = extend_stroke(std::move(d.stroke), {lane->time_at(x), lane->value_at(y), 0.0});
        d.live = merge_drawn_points(lane->points, thin_automation_points(d.stroke));
        break;
    }
}

}  // namespace

// Turns a press into the state of one drag, which on_drag then updates and on_release ends.
// Objects are looked up by id or index first, and if they are gone no drag begins.
void on_drag_start(Frame& fr, const ArrangeState::Press& press) {
    const Target& t = press.target;
    switch (t.kind) {
    case Target::Kind::Clip:
        if (const model::Clip* c = audio_clip_by_id(fr.p, t.clip))
            fr.s.audio_drag = audio_drag_start(*c, t.track, t.zone, (fr.f.tool == kToolStretch), press.x);
        break;
    case Target::Kind::MidiClip:
        if (const model::MidiClip* c = midi_clip_by_id(fr.p, t.clip)) {
            MidiDrag d;
            d.clip = c->id;
            // The new values start out equal to the old ones and the target equal to the origin,
            // so the drag describes an unmoved clip until on_drag has run.
            d.origin = d.target = t.track;
            d.start = d.new_start = c->timeline_start_sec;
            d.length = d.new_length = c->duration_sec;
            d.press_x = press.x;
            d.zone = t.zone;
            fr.s.midi_drag = d;
        }
        break;
    case Target::Kind::VideoClip:
        for (const ShownVideoClip& v : shown_video_clips(fr.p, t.track, std::nullopt))
            if (v.clip->id == t.clip) {
                VideoDrag d;
                d.clip = t.clip;
                d.origin = d.target = t.track;
                d.start = d.new_start = v.start;
                d.offset = d.new_offset = v.offset;
                d.length = d.new_length = v.length;
                d.press_x = press.x;
                d.zone = t.zone;
                fr.s.video_drag = d;
            }
        break;
    case Target::Kind::Gain:
        if (const model::Clip* c = audio_clip_by_id(fr.p, t.clip)) fr.s.gain_drag = ArrangeState::GainDrag{c->id, c->gain_db};
        break;
    case Target::Kind::Fade:
        if (const auto c = faded_clip(fr.p, t.clip)) fr.s.fade_drag = ArrangeState::FadeDrag{t.clip, t.fade, c->fades};
        break;
    case Target::Kind::RulerSeek:
        // The range is anchored where the button went down and not where the pointer is by now;
        // that time is snapped as well.
        fr.s.locator_drag = {LocatorDrag::Mode::NewRange, time_at_x_snapped(press.x, fr.map, fr.step(ImGui::GetIO().KeyCtrl))};
        break;
    case Target::Kind::Locator: fr.s.locator_drag.mode = t.left ? LocatorDrag::Mode::Left : LocatorDrag::Mode::Right; break;
    case Target::Kind::Marker: {
        const auto sorted = sorted_parts(fr.p.parts);
        // The index counts in sorted_parts, as it does in the marker menu. The part's start is
        // stored as the live time, which lets on_release recognise a marker that has not moved.
        if (t.index < sorted.size()) fr.s.marker_drag = ArrangeState::MarkerDrag{t.index, sorted[t.index].start_sec};
        break;
    }
    case Target::Kind::HeaderGrip:
        // The height at the press and the pointer's y are both kept, so that each frame can work
        // from the whole distance.
        fr.s.height_drag = ArrangeState::HeightDrag{t.track, track_height(fr.s.view, t.track), press.y};
        break;
    // Only the starting corner is needed; the clips in the band are looked for on release.
    case Target::Kind::Lanes: fr.s.rubber_start = std::pair{press.x, press.y}; break;
    case Target::Kind::Lane:
    case Target::Kind::LanePoint:
    case Target::Kind::LaneCurve: lane_drag_start(fr, t, press.x, press.y); break;
    default: break;
    }
}

// Updates whichever drag is under way and sends nothing to the project. The ruler's grip, the
// takes' edge and the list's edge have no drag state, so they are recognised by the press target
// and write their new size at once.
void on_drag(Frame& fr, const ArrangeState::Press& press, float x, float y) {
    const ImGuiIO& io = ImGui::GetIO();
    const double pps = fr.map.pixels_per_second;
    if (fr.s.audio_drag) {
        AudioDrag& d = *fr.s.audio_drag;
        // An audio clip always gets a step, one sample when there is no grid. The MIDI and video
        // drags pass the step on as it is, even when empty.
        const double step = fr.step(io.KeyCtrl).value_or(fr.one_sample());
        // Pixels become seconds here: 120 pixels at 60 pixels per second move by 2 seconds.
        audio_clip_drag_update(d, (x - d.press_x) / pps, step, source_length(fr.p, d.clip), fr.one_sample());
        // Only a drag by the body can change tracks. Over a row that cannot hold audio, `target`
        // keeps the last track that could.
        if (d.zone == Zone::Body) {
            const float yr = y - fr.g.rows_top;
            d.below_last_track = fr.rows_total <= yr;
            if (auto i = track_index_at(fr.s.view, fr.p, fr.rows, yr); i && track_holds_audio(fr.p.tracks[*i]))
                d.target = fr.p.tracks[*i].id;
        }
    }
    if (fr.s.midi_drag) {
        MidiDrag& d = *fr.s.midi_drag;
        midi_drag_update(d, (x - d.press_x) / pps, fr.step(io.KeyCtrl));
        if (d.zone == Zone::Body) {
            // The copy flag is read anew in each frame, so Alt can be pressed or let go during the
            // drag.
            d.copy = io.KeyAlt;
            const float yr = y - fr.g.rows_top;
            d.state = yr >= fr.rows_total ? MidiDrag::State::BelowLastTrack : MidiDrag::State::Dragging;
            if (auto i = track_index_at(fr.s.view, fr.p, fr.rows, yr); i && track_holds_midi(fr.p.tracks[*i]))
                d.target = fr.p.tracks[*i].id;
        }
    }
    if (fr.s.video_drag) {
        VideoDrag& d = *fr.s.video_drag;
        double source_length = 0;
        // The clip is searched on its origin track, because the project still has it there until
        // the release. If it is not found the length passed on is 0.
        for (const ShownVideoClip& v : shown_video_clips(fr.p, d.origin, std::nullopt))
            if (v.clip->id == d.clip) source_length = v.source->duration_sec;
        video_drag_update(d, (x - d.press_x) / pps, fr.step(io.KeyCtrl), source_length);
        if (d.zone == Zone::Body) {
            d.mode = io.KeyAlt ? VideoDrag::Mode::Copy : VideoDrag::Mode::Move;
            if (auto i = row_under(fr, y); i && fr.p.tracks[*i].video) d.target = fr.p.tracks[*i].id;
        }
    }
    // This drag adds up the pointer's movement frame by frame instead of measuring from the press.
    // Pressing Shift halfway therefore affects only the movement that follows.
    if (fr.s.gain_drag) fr.s.gain_drag->live = gain_drag_step(fr.s.gain_drag->live, io.MouseDelta.y, io.KeyShift);
    if (fr.s.fade_drag) {
        // The track index is tested against the rows before it is used, as the clip's box is taken
        // from its row.
        if (const auto c = faded_clip(fr.p, fr.s.fade_drag->clip); c && c->track_index < fr.rows.size()) {
            const Rect box = clip_box(fr.map, fr.rows[c->track_index], fr.g.rows_top, c->start, c->length);
            fr.s.fade_drag->live = fade_drag(fr.s.fade_drag->kind, fr.s.fade_drag->live, x, box, pps, c->length);
        }
    }
    // on_release calls the same function with `true` in place of `false`; here the drag is still
    // going on.
    if (fr.s.locator_drag.mode != LocatorDrag::Mode::None)
        locator_drag_frame(fr.s.locator_drag, fr.f.locators, time_at_x_snapped(x, fr.map, fr.step(io.KeyCtrl)), false,
                           fr.f.engine_loops);
    if (fr.s.marker_drag)
        fr.s.marker_drag->live = marker_drag_time(sorted_parts(fr.p.parts), fr.s.marker_drag->index,
                                                  time_at_x_snapped(x, fr.map, fr.step(io.KeyCtrl)));
    if (fr.s.height_drag) {
        // A track 80 points high, gripped at y 300 and pulled to 340, becomes 120 before the
        // limits are applied.
        const float h = std::clamp(fr.s.height_drag->start_height + y - fr.s.height_drag->start_y, kMinTrackHeight, kMaxTrackHeight);
        // With Ctrl the height becomes the default for all tracks, so the individual heights have
        // to be cleared or they would still override it.
        if (io.KeyCtrl) {
            fr.s.view.track_heights.clear();
            fr.s.view.default_track_height = h;
        } else {
            fr.s.view.track_heights[fr.s.height_drag->track] = h;
        }
    }
    if (press.target.kind == Target::Kind::RulerGrip)
        fr.f.settings.ruler_height = ruler_height_after(fr.f.settings.ruler_height, io.MouseDelta.y);
    if (press.target.kind == Target::Kind::TakesEdge)
        if (const model::Track* t = model::project_track_by_id(fr.p, press.target.track))
            fr.s.take_lane_heights[t->id] = take_lane_height_after(take_lane_height(fr.s, t->id), io.MouseDelta.y,
                                                                   model::clip_take_lanes(*t).count);
    if (press.target.kind == Target::Kind::ListEdge)
        fr.f.settings.track_list = std::clamp(fr.f.settings.track_list + io.MouseDelta.x, 150.0f, 640.0f);
    if (fr.s.point_drag) lane_drag(fr, *fr.s.point_drag, press, x, y);
}

// Ends the drags and sends their results. Most states are reset whether or not a command came of
// them, as a state left behind would go on with the next drag.
void on_release(Frame& fr, const ArrangeState::Press& press, float x, float y) {
    const ImGuiIO& io = ImGui::GetIO();
    if (fr.s.audio_drag) {
        // Both tests are needed: the pointer has to be within the lanes' area, and there has to be
        // a row at its height.
        const bool over_row = fr.lanes.contains(x, y) && row_under(fr, y).has_value();
        if (auto sent = audio_drag_release(fr.p, fr.f.selected_clips, *fr.s.audio_drag, over_row, io.KeyAlt)) fr.f.send(std::move(*sent));
        fr.s.audio_drag.reset();
    }
    if (fr.s.midi_drag) {
        if (auto sent = midi_drag_release(fr.p, fr.f.selected_clips, *fr.s.midi_drag, io.KeyAlt)) fr.f.send(std::move(*sent));
        fr.s.midi_drag.reset();
    }
    if (fr.s.video_drag) {
        if (auto sent = video_drag_release(fr.p, fr.f.selected_clips, *fr.s.video_drag)) fr.f.send(std::move(*sent));
        fr.s.video_drag.reset();
    }
    if (fr.s.gain_drag) {
        // The gain is compared with the clip's present one, and a clip that has gone in the
        // meantime gets no command.
        if (const model::Clip* c = audio_clip_by_id(fr.p, fr.s.gain_drag->clip))
            if (auto v = gain_release(fr.s.gain_drag->live, c->gain_db)) fr.f.send(cmd::SetClipsGain{{c->id}, *v});
        fr.s.gain_drag.reset();
    }
    if (fr.s.fade_drag) {
        if (const auto c = faded_clip(fr.p, fr.s.fade_drag->clip))
            if (auto v = fade_release(fr.s.fade_drag->live, c->fades)) fr.f.send(cmd::SetClipFades{fr.s.fade_drag->clip, v->in, v->out});
        fr.s.fade_drag.reset();
    }
    if (fr.s.locator_drag.mode != LocatorDrag::Mode::None) {
        // The result says separately whether the view, a loop range or a loop over the whole
        // project has to be sent.
        const LocatorRelease r = locator_drag_frame(fr.s.locator_drag, fr.f.locators,
                                                    time_at_x_snapped(x, fr.map, fr.step(io.KeyCtrl)), true, fr.f.engine_loops);
        if (r.send_view) send_view(fr);
        if (r.loop_range) fr.f.send(cmd::SetLoop{r.loop_range->first, r.loop_range->second});
        if (r.loop_whole_project) fr.f.send(cmd::LoopWholeProject{true});
    }
    if (fr.s.marker_drag) {
        const auto sorted = sorted_parts(fr.p.parts);
        const auto d = *fr.s.marker_drag;
        // The exact comparison works because the live time began as this very start. The index is
        // tested again, since the parts may have changed during the drag.
        if (d.index < sorted.size() && d.live != sorted[d.index].start_sec)
            fr.f.send(cmd::SetSongParts{parts_with_marker_moved(sorted, d.index, d.live)});
        fr.s.marker_drag.reset();
    }
    // Dragging a header keeps no state of its own; the press tells which track is meant and the
    // pointer where it was dropped.
    if (press.target.kind == Target::Kind::Header) {
        // Onto a header (or any of its controls), or onto the empty list below the last row.
        for (auto it = fr.s.regions.rbegin(); it != fr.s.regions.rend(); ++it) {
            // The regions are searched from the last to the first, and the first one under the
            // pointer decides. The loop ends there even if that region takes no drop, so nothing
            // beneath it is tried.
            if (!it->rect.contains(x, y)) continue;
            using K = Target::Kind;
            const K k = it->target.kind;
            std::optional<gui::GuiCommand> sent;
            if (k == K::Header || k == K::HeaderButton || k == K::HeaderGrip || k == K::FolderToggle)
                sent = header_drop_command(fr.p, press.target.track, it->target.track);
            else if (k == K::TracksEmpty)
                sent = header_drop_command(fr.p, press.target.track, std::nullopt);
            if (sent) fr.f.send(std::move(*sent));
            break;
        }
    }
    // Nothing is left to apply: on_drag has already written the height into the view.
    fr.s.height_drag.reset();
    // The sizes changed in each frame of the drag, but the settings are written only once, at its
    // end.
    if (press.target.kind == Target::Kind::RulerGrip || press.target.kind == Target::Kind::ListEdge)
        shell::save_settings(fr.f.settings);
    if (fr.s.lane_box_drag) {
        if (const auto lane = lane_at(fr, fr.s.lane_box_drag->track)) {
            std::set<std::size_t> chosen = points_in_box(lane->points, lane->m, fr.s.lane_box_drag->x, fr.s.lane_box_drag->y, x, y);
            const std::set<std::size_t>* selected = lane_selected(fr.s, fr.s.lane_box_drag->track, lane->target);
            // With Shift or Ctrl the earlier selection is added to the boxed points. Otherwise the
            // box replaces it, so an empty box leaves nothing selected.
            if ((io.KeyShift || io.KeyCtrl) && selected) chosen.insert(selected->begin(), selected->end());
            fr.s.lane_selection = ArrangeState::LaneSelection{fr.s.lane_box_drag->track, lane->target, std::move(chosen)};
        }
        fr.s.lane_box_drag.reset();
    }
    if (fr.s.rubber_start) {
        const auto [sx, sy] = *fr.s.rubber_start;
        // The corners are sorted so that the band can be drawn in any direction: from (300, 200)
        // to (100, 250) it becomes 100, 200, 300, 250.
        const Rect band{std::min(sx, x), std::min(sy, y), std::max(sx, x), std::max(sy, y)};
        const auto ids = clips_in_rect(band, clip_entries(fr.p), fr.p, fr.rows, fr.g.rows_top, fr.map);
        if (!io.KeyShift && !io.KeyCtrl) fr.f.selected_clips.clear();
        // Each id is looked up before it is added, so a clip that was already selected is not
        // listed twice.
        for (model::ClipId id : ids)
            if (!is_selected(fr.f.selected_clips, id)) fr.f.selected_clips.push_back(id);
        fr.s.rubber_start.reset();
    }
    if (fr.s.point_drag) {
        // The lane's new points, unless the drag left them as they were; a drawn stroke leaves
        // nothing selected.
        const ArrangeState::PointDrag d = std::move(*fr.s.point_drag);
        // The drag has been moved into a local by now, as the lines below still need it after the
        // stored one is gone.
        fr.s.point_drag.reset();
        // The comparison uses the target the drag began with, not the one the lane shows now, so
        // the points go back to where they came from.
        if (d.live != lane_points(fr.p, d.lane.track, d.lane.target)) send_lane(fr, d.lane.track, d.lane.target, d.live);
        if (d.mode == ArrangeState::PointDrag::Mode::Draw) fr.s.lane_selection.reset();
    }
}

}  // namespace daw::arrange::view_parts
