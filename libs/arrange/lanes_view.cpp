// The lanes under a track's row: the take lanes and the automation lane with its header, and
// what the pointer meets there.
#include "arrange/view_parts.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "arrange/menu_entries.hpp"
#include "arrange/track_menu.hpp"
#include "arrange/video_rows.hpp"
#include "arrange/waveform_size.hpp"
#include "gui/text.hpp"
#include "model/queries.hpp"
#include "remote/arrange_utils.hpp"
#include "shell/a11y.hpp"
#include "shell/display_names.hpp"
#include "shell/editor_tabs.hpp"
#include "shell/file_drop.hpp"
#include "shell/screen_paint.hpp"
#include "shell/input_queue.hpp"
#include "shell/view_host.hpp"
#include "shell/widgets.hpp"
#include "shell/window_state.hpp"

namespace daw::arrange::view_parts {

namespace {

// The lane's body inside its 72-point row: the row less 3 points above and below; the plot below
// the 16-point band of its name.
struct LaneBox {
    Rect lane, plot;
};

LaneBox lane_box(const Frame& fr, float top) {
    const Rect lane{fr.g.lanes_left, top + 3.0, fr.lanes.right, top + kAutomationLaneHeight - 3.0};
    return {lane, Rect{lane.left, lane.top + 16.0, lane.right, lane.bottom - 3.0}};
}

LaneMapping lane_mapping(const Frame& fr, const LaneRange& range, float top) {
    const LaneBox box = lane_box(fr, top);
    LaneMapping m;
    m.left = box.plot.left;
    m.right = box.plot.right;
    m.origin_x = fr.map.origin_x;
    m.view_start = fr.map.view_start;
    m.pixels_per_second = fr.map.pixels_per_second;
    m.top = box.plot.top;
    m.bottom = box.plot.bottom;
    m.min_value = range.min;
    m.max_value = range.max;
    return m;
}

// The lane's pencil with its tip at `tip`, slanting up to the right: a body outlined in the text
// colour, its point filled with it.
void paint_pencil_cursor(ImDrawList* dl, ImVec2 tip, const shell::ThemePalette& pal) {
    const ImVec2 d{0.7071f, -0.7071f}, n{0.7071f * 3.0f, 0.7071f * 3.0f};
    const ImVec2 base{tip.x + d.x * 6, tip.y + d.y * 6}, end{base.x + d.x * 13, base.y + d.y * 13};
    const ImVec2 body[4] = {{base.x - n.x, base.y - n.y}, {end.x - n.x, end.y - n.y}, {end.x + n.x, end.y + n.y},
                            {base.x + n.x, base.y + n.y}};
    dl->AddConvexPolyFilled(body, 4, col(pal.canvas));
    dl->AddPolyline(body, 4, col(pal.text), ImDrawFlags_Closed, 1.3f);
    dl->AddTriangleFilled(tip, body[0], body[3], col(pal.text));
    dl->AddLine({end.x - n.x + d.x * -3, end.y - n.y + d.y * -3}, {end.x + n.x + d.x * -3, end.y + n.y + d.y * -3},
                col(pal.text_weak), 1.2f);
}

// The header beside the lane: a card holding the menu button that names the lane and chooses
// another target, and "×", which hides the lane.
void lane_header(Frame& fr, const model::Track& track, const LaneTarget& target, float top) {
    const float x0 = fr.g.view_left, x1 = fr.g.lanes_left, bottom = top + kAutomationLaneHeight;
    if (x1 <= x0) return;
    fr.dl->AddRectFilled({x0, top}, {x1, bottom}, col(fr.pal.colour(2)));
    fr.dl->AddRectFilled({x0 + 6, top + 3}, {x1 - 6, bottom - 3}, col(fr.pal.colour(4)), 6.0f);
    fr.dl->AddRect({x0 + 6, top + 3}, {x1 - 6, bottom - 3}, col(fr.pal.colour(11)), 6.0f);
    const std::string name = lane_label(fr.p, param_records(fr), track, target);
    const std::string shown = shell::shorten_label(name, 22) + " \u25be";
    const float row_top = top + 9, row_bottom = top + 31;
    const float hide_w = 22;
    const Rect hide{x1 - 12 - hide_w, row_top, x1 - 12, row_bottom};
    const Rect menu{x0 + 12, row_top, std::max(x0 + 12, float(hide.left) - 4), row_bottom};
    auto button = [&](const Rect& r, Target::Kind kind, std::string_view text, float size) {
        const bool over = !fr.s.press && fr.s.hovered.kind == kind && fr.s.hovered.track == track.id;
        fr.dl->AddRectFilled({float(r.left), float(r.top)}, {float(r.right), float(r.bottom)},
                             col(over ? fr.pal.control_hover : fr.pal.control), 4.0f);
        fr.dl->PushClipRect({float(r.left), float(r.top)}, {float(r.right), float(r.bottom)}, true);
        const float h = fr.text_extent(text, size).y;
        fr.text({float(r.left) + 6, float(r.top + (r.height() - h) / 2)}, fr.pal.text, text, size);
        fr.dl->PopClipRect();
        fr.region(r, {kind, track.id});
    };
    button(menu, Target::Kind::LaneMenu, shown, 11.5f);
    button(hide, Target::Kind::LaneHide, "\u00d7", 12.0f);
    fr.publish(Role::ComboBox, fmt::format("lane-menu-{}", track.id.value), gui::tr_format("{}: {}", gui::tr("Automation"), name),
               menu, name);
    fr.publish(Role::Button, fmt::format("lane-hide-{}", track.id.value), gui::tr("Hide the lane (the automation stays)"), hide);
}

}  // namespace

const gui::ParamRecords* param_records(const Frame& fr) { return fr.f.update.param_records.get(); }

std::optional<ShownLane> lane_at(const Frame& fr, model::TrackId track) {
    auto shown = fr.s.automation.shown_lanes.find(track);
    if (shown == fr.s.automation.shown_lanes.end()) return std::nullopt;
    const std::optional<LaneRange> range = lane_range(shown->second, param_records(fr));
    if (!range) return std::nullopt;
    for (const HitRegion& r : fr.s.regions)
        if (r.target.kind == Target::Kind::Lane && r.target.track == track)
            return ShownLane{shown->second, *range, lane_mapping(fr, *range, float(r.rect.top - 3)),
                             lane_points(fr.p, track, shown->second), fr.step(ImGui::GetIO().KeyCtrl).value_or(0.0)};
    return std::nullopt;
}

// What the pointer meets in a lane: the nearest point within 7 points, else a curve handle within
// 7 points, else the lane's body (its line is hit there or not).
Target lane_target(const Frame& fr, Target t, float x, float y) {
    using K = Target::Kind;
    if (t.kind != K::Lane && t.kind != K::LanePoint && t.kind != K::LaneCurve) return t;
    const auto lane = lane_at(fr, t.track);
    if (!lane) return t;
    if (const auto point = nearest_lane_point(lane->points, lane->m, x, y)) {
        t.kind = K::LanePoint;
        t.index = *point;
    } else if (const auto segment = lane->handle_hit(x, y)) {
        t.kind = K::LaneCurve;
        t.index = *segment;
    } else {
        t.kind = K::Lane;
    }
    return t;
}

// Over a lane with no drag running, Alt, or the line away from points and handles, shows the
// pencil in place of the pointer: a drag or a click there draws or adds points.
void lane_pencil(Frame& fr, float x, float y) {
    using K = Target::Kind;
    const Target& t = fr.s.hovered;
    if (fr.s.point_drag || fr.s.lane_box_drag || (fr.s.press && fr.s.press->dragging)) return;
    if (t.kind != K::Lane && t.kind != K::LanePoint && t.kind != K::LaneCurve) return;
    if (!ImGui::GetIO().KeyAlt) {
        const auto lane = t.kind == K::Lane ? lane_at(fr, t.track) : std::nullopt;
        if (!lane || !lane->line_hit(x, y)) return;
    }
    ImGui::SetMouseCursor(ImGuiMouseCursor_None);
    paint_pencil_cursor(ImGui::GetForegroundDrawList(), {x, y}, fr.pal);
}

// The track's audio clips one take to a lane in the area B ... B + A below its row, with a label
// column in the track list and a grip along the bottom that sets the lanes' height.
void take_lanes(Frame& fr, const model::Track& track, std::size_t index, float B, float A) {
    if (A <= 0) return;
    const float h = take_lane_height(fr.s, track.id);
    const model::ClipLanes lanes = model::clip_take_lanes(track);
    const std::size_t n = std::max<std::size_t>(lanes.count, 1);
    const float L = fr.g.lanes_left, R = float(fr.lanes.right), left = fr.g.view_left;
    fr.dl->AddRectFilled({L, B}, {R, B + A}, col(fr.pal.deep, 0.55f));
    for (std::size_t k = 1; k < n; ++k) {
        const float y = B + 4 + float(k) * h;
        fr.dl->AddLine({L, y}, {R, y}, col(fr.pal.border, 0.6f));
    }
    const auto heard = model::clip_visible_spans(track);
    fr.dl->PushClipRect({L, B}, {R, B + A}, true);
    for (std::size_t c = 0; c < track.clips.size() && c < lanes.lanes.size(); ++c) {
        const model::Clip& clip = track.clips[c];
        const double top = B + 4 + double(lanes.lanes[c]) * h + 2;
        const double x = fr.map.clamped_x(clip.timeline_start_sec);
        const Rect box{x, top, x + std::max(std::min(clip.duration_sec * fr.map.pixels_per_second, 1e12), 2.0), top + h - 4};
        const Rect shown = box.intersect(fr.lanes);
        if (shown.empty()) continue;
        draw_audio_clip_body(fr, clip, track, index, box, c < heard.size() ? heard[c] : std::vector<model::TimeSpan>{});
        fr.region(shown, {Target::Kind::Take, track.id, clip.id});
        fr.publish(Role::Button, fmt::format("take-{}", clip.id.value), gui::tr_format("Take {}", lanes.lanes[c] + 1), shown,
                   clip.name, fr.selected(clip.id) ? shell::node_state::kSelected : 0);
    }
    fr.dl->PopClipRect();
    // The label column.
    const Colour tc = track_colour(fr.pal, track, index);
    fr.dl->PushClipRect({left, B}, {L, B + A}, true);
    fr.dl->AddRectFilled({left, B}, {L, B + A}, col(fr.pal.canvas));
    for (std::size_t k = 0; k < n; ++k) {
        const float top = B + 4 + float(k) * h, bottom = top + h;
        fr.dl->AddRectFilled({left + 12, top + 2}, {L - 8, bottom - 2}, col(fr.pal.window, 0.7f), 6.0f);
        fr.dl->AddRect({left + 12, top + 2}, {L - 8, bottom - 2}, col(fr.pal.border), 6.0f);
        fr.dl->AddRectFilled({left + 17, top + 8}, {left + 19, bottom - 8}, col(tc, 0.6f), 1.0f);
        fr.text({left + 26, (top + bottom) / 2 - 6.5f}, fr.pal.text_faint, gui::tr_format("Take {}", k + 1), 11.0f);
    }
    fr.dl->PopClipRect();
    // The grip.
    const Rect grip{left, B + A - 4.0, R, B + A + 2.0};
    fr.region(grip, {Target::Kind::TakesEdge, track.id}, Role::Slider, gui::tr("Drag to make the takes taller or lower"));
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const bool dragged = fr.s.press && fr.s.press->dragging && fr.s.press->target.kind == Target::Kind::TakesEdge &&
                         fr.s.press->target.track == track.id;
    if (dragged || grip.contains(mouse.x, mouse.y)) fr.dl->AddLine({left, B + A - 1}, {R, B + A - 1}, col(fr.pal.accent), 2.0f);
}

// The selected points of a lane, when the selection belongs to it.
const std::set<std::size_t>* lane_selected(const ArrangeState& s, model::TrackId track, const LaneTarget& target) {
    if (!s.lane_selection || s.lane_selection->track != track || !(s.lane_selection->target == target)) return nullptr;
    return &s.lane_selection->points;
}

void automation_lane(Frame& fr, const model::Track& track, float top) {
    auto shown = fr.s.automation.shown_lanes.find(track.id);
    if (shown == fr.s.automation.shown_lanes.end()) return;
    const LaneTarget& target = shown->second;
    // A plug-in's lane keeps its parameters reported.
    if (const auto* param = std::get_if<PluginParamTarget>(&target); param && fr.f.window)
        fr.f.window->wanted_parameters.push_back(param->insert);
    lane_header(fr, track, target, top);
    const LaneBox box = lane_box(fr, top);
    const float L = float(box.lane.left), R = float(box.lane.right), T = float(box.lane.top), B = float(box.lane.bottom);
    // A plug-in that left the track: only the header. One that has not reported the parameter yet:
    // the waiting text, and no editing.
    const model::PluginInsert* insert = nullptr;
    if (const auto* param = std::get_if<PluginParamTarget>(&target)) {
        for (const model::PluginInsert* i : model::track_plugins(track))
            if (i->id == param->insert) insert = i;
        if (!insert) return;
    }
    fr.dl->AddRectFilled({L, T}, {R, B}, col(fr.pal.colour(2), 0.45f), 4.0f);
    const std::optional<LaneRange> range = lane_range(target, param_records(fr));
    if (!range) {
        fr.text({L + 8, T + 2}, fr.pal.text_faint, gui::tr_format("Automation of {} · waiting for the plugin", insert->plugin.name), 10.5f);
        fr.publish(Role::Group, target_identity({Target::Kind::Lane, track.id}), gui::tr("Automation lane"), box.lane,
                   lane_label(fr.p, param_records(fr), track, target));
        return;
    }
    const LaneMapping m = lane_mapping(fr, *range, top);
    fr.region(box.lane, {Target::Kind::Lane, track.id});
    const std::string name = lane_label(fr.p, param_records(fr), track, target);
    fr.publish(Role::Group, target_identity({Target::Kind::Lane, track.id}), gui::tr("Automation lane"), box.lane, name);
    const bool dragged = fr.s.point_drag && fr.s.point_drag->lane == ArrangeState::LaneKey{track.id, target};
    const std::vector<model::AutomationPoint> points = dragged ? fr.s.point_drag->live : lane_points(fr.p, track.id, target);
    // The curve fades while the track's automation is switched off; it still edits.
    const float strength = model::automation_enabled(fr.p, track.id) ? 1.0f : 0.35f;
    const ImU32 line_colour = col(fr.pal.accent, strength);
    if (points.empty()) {
        const float h = fr.text_extent("A", 10.5f).y;
        fr.text({float(m.left) + 8, float((m.top + m.bottom) / 2 + 6 - h / 2)}, fr.pal.text_faint,
                gui::tr("Double-click adds a point · Alt draws · a box selects"), 10.5f);
    } else {
        const std::vector<LanePoint> line = lane_curve(points, range->stepped, m);
        std::vector<ImVec2> pts;
        for (const LanePoint& q : line) pts.push_back({float(q.x), float(q.y)});
        if (pts.size() >= 2) {
            // The area under the line, down to the plot's bottom, tinted in the line's colour.
            const float bottom = float(m.bottom);
            const ImDrawListFlags flags = fr.dl->Flags;
            fr.dl->Flags &= ~ImDrawListFlags_AntiAliasedFill;  // no seams between the strips
            for (std::size_t k = 0; k + 1 < pts.size(); ++k)
                if (pts[k + 1].x > pts[k].x)
                    fr.dl->AddQuadFilled(pts[k], pts[k + 1], {pts[k + 1].x, bottom}, {pts[k].x, bottom},
                                         col(fr.pal.accent, 0.16f * strength));
            fr.dl->Flags = flags;
            fr.dl->AddPolyline(pts.data(), int(pts.size()), line_colour, 0, 1.6f);
        }
        // Each bendable segment's handle, dragged up or down to curve it.
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
            const auto handle = curve_handle_at(points, i, range->stepped, m);
            if (!handle || !box.plot.contains(handle->first, handle->second)) continue;
            const ImVec2 c{float(handle->first), float(handle->second)};
            fr.dl->AddCircleFilled(c, 3.0f, col(fr.pal.colour(2)));
            fr.dl->AddCircle(c, 3.0f, col(fr.pal.text, 0.8f * strength), 0, 1.2f);
            const Rect hit{c.x - 7.0, c.y - 7.0, c.x + 7.0, c.y + 7.0};
            fr.region(hit.intersect(box.lane), {Target::Kind::LaneCurve, track.id, {}, Zone::Body, FadeKind::In, HeaderButton::Mute, i});
            fr.publish(Role::Slider, fmt::format("curve-{}-{}", track.id.value, i), gui::tr("Curve handle"), hit,
                       fmt::format("{:.2f}", points[i].curve));
        }
        const std::set<std::size_t>* selected = lane_selected(fr.s, track.id, target);
        for (std::size_t i = 0; i < points.size(); ++i) {
            const float x = float(m.x(points[i].time_sec)), y = float(m.y(points[i].value));
            if (x < m.left - 4 || x > m.right + 4) continue;
            const Rect hit{x - kLanePointHitRadius, y - kLanePointHitRadius, x + kLanePointHitRadius, y + kLanePointHitRadius};
            fr.region(hit.intersect(box.lane), {Target::Kind::LanePoint, track.id, {}, Zone::Body, FadeKind::In, HeaderButton::Mute, i});
            fr.dl->AddCircleFilled({x, y}, 3.5f, selected && selected->contains(i) ? line_colour : col(fr.pal.colour(2)));
            fr.dl->AddCircle({x, y}, 3.5f, line_colour, 0, 1.5f);
            fr.publish(Role::Button, fmt::format("point-{}-{}", track.id.value, i), gui::tr("Automation point"), hit,
                       gui::tr_format("{:.3f} s \u00b7 {}", points[i].time_sec, lane_value_text(target, *range, points[i].value)));
        }
    }
    fr.text({L + 8, T + 1}, shell::scale_colour(fr.pal.accent, 0.7f), name, 10.5f);
}

}  // namespace daw::arrange::view_parts
