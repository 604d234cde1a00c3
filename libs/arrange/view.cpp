#include "arrange/view.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "arrange/drops.hpp"
#include "arrange/identities.hpp"
#include "arrange/menu_entries.hpp"
#include "arrange/menu_pieces.hpp"
#include "arrange/recording.hpp"
#include "arrange/release.hpp"
#include "arrange/scroll_zoom.hpp"
#include "arrange/selection.hpp"
#include "arrange/time_labels.hpp"
#include "arrange/track_menu.hpp"
#include "arrange/video_rows.hpp"
#include "arrange/waveform.hpp"
#include "arrange/waveform_size.hpp"
#include "core/white_space.hpp"
#include "graph/window_shapes.hpp"
#include "gui/text.hpp"
#include "model/queries.hpp"
#include "remote/arrange_utils.hpp"
#include "shell/a11y.hpp"
#include "shell/bar_item_texts.hpp"
#include "shell/display_names.hpp"
#include "shell/drag_payloads.hpp"
#include "shell/pointer.hpp"
#include "shell/editor_tabs.hpp"
#include "shell/file_drop.hpp"
#include "shell/fonts.hpp"
#include "shell/paint.hpp"
#include "shell/screen_paint.hpp"
#include "shell/input_queue.hpp"
#include "shell/shortcut_keys.hpp"
#include "shell/small_panels.hpp"
#include "shell/view_host.hpp"
#include "shell/widgets.hpp"
#include "shell/window_state.hpp"

namespace daw::arrange {

namespace cmd = gui::cmd;
using shell::Colour;
using shell::Role;

namespace {

constexpr float kBarSize = 16.0f;  // the scroll bars at the right and bottom

ImU32 col(const Colour& c, float f = 1.0f) { return shell::scale_colour(c, f).packed(); }

Colour track_colour(const shell::ThemePalette& pal, const model::Track& t, std::size_t index) {
    if (t.color) return Colour{t.color->red, t.color->green, t.color->blue, 255};
    return pal.channel_colour(index);
}

Colour clip_colour(const shell::ThemePalette& pal, const model::Project& p, model::ClipId id, const model::Track& t,
                   std::size_t index, bool muted, const Colour& fallback) {
    if (muted) return pal.text_faint;
    if (auto it = p.clip_colors.find(id); it != p.clip_colors.end()) return {it->second.red, it->second.green, it->second.blue, 255};
    if (t.color) return track_colour(pal, t, index);
    return fallback;
}

struct Frame {
    ArrangeFrame& f;
    ArrangeState& s;
    const model::Project& p;
    const shell::ThemePalette& pal;
    ImDrawList* dl;
    TimelineGeometry g;
    TimeMap map;
    std::vector<Row> rows;
    Rect lanes;        // the lanes' clip rectangle
    Rect area;         // the whole arrange area
    float ruler = 40, list = 190, rows_total = 0;
    Meter meter;
    GridSettings grid;
    // The scissors' cut line while they point at a clip: x, the y range, the box's x range.
    struct CutLine {
        float x = 0, top = 0, bottom = 0, box_left = 0, box_right = 0;
    };
    std::optional<CutLine> cut_line;

    void region(const Rect& r, Target t) { s.regions.push_back({r, t}); }
    // A region that the accessibility tree lists under the target's identity.
    void region(const Rect& r, Target t, Role role, std::string_view name, std::string_view value = {}) {
        region(r, t);
        publish(role, target_identity(t), name, r, value);
    }
    void publish(Role role, const std::string& key, std::string_view name, const Rect& r, std::string_view value = {},
                 std::uint32_t state = 0) {
        if (!f.a11y) return;
        const Rect v = r.intersect(area);
        if (v.empty()) return;
        f.a11y->publish(role, key, name,
                        shell::NodeRect{float(v.left), float(v.top), float(v.width()), float(v.height())}, value, state);
    }
    void text(ImVec2 at, const Colour& c, std::string_view t, float size = 12.0f) {
        dl->AddText(ImGui::GetFont(), size, at, col(c), t.data(), t.data() + t.size());
    }
    bool selected(model::ClipId id) const { return is_selected(f.selected_clips, id); }
    // The pointer rests on this handle (last frame's pointer; nothing while a gesture runs).
    bool hovers(Target::Kind kind, model::ClipId clip, FadeKind fade = FadeKind::In) const {
        return !s.press && s.hovered.kind == kind && s.hovered.clip == clip && (kind != Target::Kind::Fade || s.hovered.fade == fade);
    }
    std::optional<double> step(bool ctrl) const { return grid_step_secs(grid, ctrl, meter, map.pixels_per_second); }
    double one_sample() const { return p.sample_rate > 0 ? 1.0 / p.sample_rate : 1.0 / 48000; }
};

float take_lane_height(const ArrangeState& s, model::TrackId track) {
    auto it = s.take_lane_heights.find(track);
    return it == s.take_lane_heights.end() ? kDefaultTakeLaneHeight : it->second;
}

// ---- clip bodies

Rect draw_clip_box(Frame& fr, const Rect& box, std::string_view name, const Colour& colour, bool selected, float opacity) {
    const Rect v = box.intersect(fr.lanes);
    if (v.empty()) return {};
    fr.dl->AddRectFilled({float(box.left), float(box.top)}, {float(box.right), float(box.bottom)}, col(colour, 0.28f * opacity), 6.0f);
    fr.dl->AddRectFilled({float(box.left), float(box.top)}, {float(box.right), float(box.top + kNameStrip)},
                         col(colour, 0.55f * opacity), 6.0f, ImDrawFlags_RoundCornersTop);
    fr.dl->AddRect({float(box.left), float(box.top)}, {float(box.right), float(box.bottom)},
                   selected ? col(fr.pal.accent, opacity) : col(colour, 0.8f * opacity), 6.0f, 0, selected ? 2.0f : 1.0f);
    if (box.width() > 24) {
        fr.dl->PushClipRect({float(std::max(box.left, v.left)), float(box.top)}, {float(std::min(box.right, v.right)), float(box.bottom)}, true);
        fr.text({float(std::max(box.left, fr.lanes.left)) + 6, float(box.top) + 1}, fr.pal.text, name, 11.0f);
        fr.dl->PopClipRect();
    }
    return {box.left, box.top + kNameStrip, box.right, box.bottom};
}

graph::SharedOverview peaks_of(const gui::GuiUpdate& u, const model::Clip& clip, bool& own_audio) {
    own_audio = false;
    if (u.prepared_tracks)
        if (auto it = u.prepared_tracks->find(clip.id); it != u.prepared_tracks->end() && it->second) {
            own_audio = true;
            return it->second;
        }
    if (u.waveforms)
        if (auto it = u.waveforms->find(clip.source_id); it != u.waveforms->end() && it->second) return it->second;
    return nullptr;
}

void draw_audio_clip_body(Frame& fr, const model::Clip& clip, const model::Track& track, std::size_t index,
                          const Rect& box, const std::vector<model::TimeSpan>& heard) {
    const bool muted = track.muted || clip.muted;
    const Colour colour = clip_colour(fr.pal, fr.p, clip.id, track, index, muted, track_colour(fr.pal, track, index));
    const bool selected = fr.selected(clip.id);
    bool own_audio = false;
    const graph::SharedOverview cache = peaks_of(fr.f.update, clip, own_audio);
    const double gain = fr.s.gain_drag && fr.s.gain_drag->clip == clip.id ? fr.s.gain_drag->live : clip.gain_db;
    const double scale = waveform_scale(gain, fr.f.settings.wave_zoom);
    const Colour light = lighten_for_waveform(colour);
    static thread_local std::vector<WaveColumn> columns;
    for (const BodyPart& part : clip_body_parts(box.left, box.right, clip.timeline_start_sec, fr.map.pixels_per_second,
                                                heard, fr.f.settings.overlap_opacity)) {
        if (!(part.opacity > 0)) continue;
        const Rect piece{part.left, box.top, part.right, box.bottom};
        if (piece.intersect(fr.lanes).empty()) continue;
        const Rect inner = draw_clip_box(fr, piece, clip.name, colour, selected, part.opacity);
        if (inner.empty()) continue;
        const Rect clip_to = inner.intersect(fr.lanes);
        fr.dl->PushClipRect({float(clip_to.left), float(clip_to.top)}, {float(clip_to.right), float(clip_to.bottom)}, true);
        const bool two = split_stereo_lanes(cache.get(), inner.height());
        for (int lane = 0; lane < (two ? 2 : 1); ++lane) {
            const double top = two ? (lane == 0 ? inner.top : (inner.top + inner.bottom) / 2 + 0.5) : inner.top;
            const double bottom = two ? (lane == 0 ? (inner.top + inner.bottom) / 2 - 0.5 : inner.bottom) : inner.bottom;
            const float mid = float((top + bottom) / 2);
            fr.dl->AddLine({float(box.left), mid}, {float(box.right), mid}, col(light, 0.3f * part.opacity));
            if (!cache) continue;
            WaveformPlacement wp;
            wp.offset_sec = own_audio ? 0.0 : clip.source_offset_sec;
            wp.clip_left = box.left;
            wp.clip_right = box.right;
            wp.span_left = std::max(piece.left, clip_to.left);
            wp.span_right = std::min(piece.right, clip_to.right);
            wp.pixels_per_second = fr.map.pixels_per_second;
            wp.centre_y = mid;
            wp.half_height = float(std::max((bottom - top) / 2 - 1, 0.0) * scale);
            wp.one_channel = two;
            wp.channel = std::size_t(lane);
            const ImU32 wave = col(light, part.opacity);
            if (draws_samples(*cache, wp.pixels_per_second)) {
                for (const auto& line : waveform_samples(*cache, wp))
                    for (std::size_t i = 0; i < line.size(); ++i) {
                        fr.dl->AddCircleFilled({line[i].x, line[i].y}, 1.5f, wave, 6);
                        if (i + 1 < line.size()) fr.dl->AddLine({line[i].x, line[i].y}, {line[i + 1].x, line[i + 1].y}, wave);
                    }
            } else {
                // Every part of the clip reads the columns of its whole visible width, kept
                // between frames.
                WaveformPlacement visible = wp;
                visible.span_left = fr.lanes.left;
                visible.span_right = fr.lanes.right;
                const ColumnRun run = fr.s.waves.columns(clip.id.value, two ? lane : 2, cache, visible);
                columns.clear();
                run_columns(run, wp.span_left, wp.span_right, wp.centre_y, wp.half_height, columns);
                fr.dl->PrimReserve(int(columns.size()) * 6, int(columns.size()) * 4);
                for (const WaveColumn& c : columns)
                    fr.dl->PrimRect({c.x, std::min(c.top, c.bottom)}, {c.x + 1, std::max(c.top, c.bottom) + 1}, wave);
            }
        }
        fr.dl->PopClipRect();
    }
}

// ---- one row's clips

// With scissors, mute or colour the clip's visible box takes a click; the scissors also show
// where they would cut. False with the other tools, so the caller registers the clip's zones.
bool clip_tool_press(Frame& fr, const Target& clip, const Rect& box) {
    if (!tool_takes_clips(fr.f.tool)) return false;
    const Rect shown = box.intersect(fr.lanes);
    if (shown.empty()) return true;
    const Target tool{Target::Kind::ClipTool, clip.track, clip.clip};
    fr.region(shown, tool, Role::Button, shell::edit_tool_hover(fr.f.tool));
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    if (fr.f.tool == kToolScissors && shown.contains(mouse.x, mouse.y)) {
        shell::set_pointer(shell::Pointer::Crosshair);
        const double at = time_at_x_snapped(mouse.x, fr.map, fr.step(ImGui::GetIO().KeyCtrl));
        fr.cut_line = Frame::CutLine{float(fr.map.clamped_x(at)), float(box.top), float(box.bottom), float(box.left),
                                     float(box.right)};
    } else if (shown.contains(mouse.x, mouse.y)) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    return true;
}

// The pointer's shape over what it would grab: moving (copying with Alt) a clip, resizing an
// edge, a fade or a row, raising a gain.
void pointer_shape(Frame& fr, const Target& t, bool alt) {
    using K = Target::Kind;
    switch (t.kind) {
    case K::Clip:
    case K::MidiClip:
    case K::VideoClip:
        if (t.zone != Zone::Body) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        else ImGui::SetMouseCursor(alt ? ImGuiMouseCursor_ResizeAll : ImGuiMouseCursor_Hand);
        break;
    case K::Fade:
    case K::Locator:
    case K::Marker:
    case K::ListEdge: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW); break;
    case K::Gain:
    case K::HeaderGrip:
    case K::TakesEdge:
    case K::RulerGrip:
    case K::LaneCurve: ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS); break;
    case K::TrackName: ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput); break;
    case K::FolderToggle:
    case K::TrackPin:
    case K::LaneMenu:
    case K::LaneHide:
    case K::HeaderButton:
    case K::Take:
    case K::AddMarker: ImGui::SetMouseCursor(ImGuiMouseCursor_Hand); break;
    default: (void)fr; break;
    }
}

constexpr const char* kMenuPopup = "arrange-menu";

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

const gui::ParamRecords* param_records(const Frame& fr) { return fr.f.update.param_records.get(); }

// A shown lane as the last frame laid it out: its target, range, mappings and points.
struct ShownLane {
    LaneTarget target;
    LaneRange range;
    LaneMapping m;
    std::vector<model::AutomationPoint> points;
    double step = 0;  // the snap step, 0 when nothing snaps
    double value_at(double y) const { return lane_value_at(range, m.top, m.bottom, y); }
    // The value at a height before it is held to the range and rounded: what a move adds.
    double raw_value_at(double y) const {
        const double height = m.bottom - m.top;
        return range.min + (range.max - range.min) * (height > 0 ? std::clamp((m.bottom - y) / height, 0.0, 1.0) : 0.0);
    }
    double time_at(double x) const { return std::max(0.0, (x - m.origin_x) / m.pixels_per_second + m.view_start); }
    double snapped_time(double x) const { return step > 0 ? std::max(snap_time(time_at(x), step), 0.0) : time_at(x); }
    // Within 6 points of the line at the pointer's time; flat beyond the first and last point.
    bool line_hit(double x, double y) const {
        if (points.empty()) return false;
        return std::abs(m.y(lane_value_at_time(points, time_at(x), range.stepped)) - y) <= 6.0;
    }
    // A new straight point at the pointer, on the grid unless Ctrl is held, after the points of
    // its time: the new list and the point's index in it.
    std::pair<std::vector<model::AutomationPoint>, std::size_t> point_added(double x, double y) const {
        const double at = snapped_time(x);
        return {add_point(points, at, value_at(y)), remote::points_at_or_before(points, at)};
    }
    // The first segment whose curve handle lies within 7 points of (x, y), inside the plot.
    std::optional<std::size_t> handle_hit(double x, double y) const {
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
            const auto h = curve_handle_at(points, i, range.stepped, m);
            if (h && h->first >= m.left && h->first <= m.right && h->second >= m.top && h->second <= m.bottom &&
                std::hypot(h->first - x, h->second - y) <= 7.0)
                return i;
        }
        return std::nullopt;
    }
};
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

// The hover text of what the pointer rests on, for the parts whose text does not depend on a
// value being dragged (the clip handles give their own).
void hover_tip(Frame& fr, const Target& t) {
    using K = Target::Kind;
    std::string text;
    const model::Track* track = t.track.value != 0 ? model::project_track_by_id(fr.p, t.track) : nullptr;
    switch (t.kind) {
    case K::HeaderButton:
        if (!track) return;
        switch (t.button) {
        case HeaderButton::Read: text = gui::tr("Read: the track's automation plays (off: its controls keep their own values)"); break;
        case HeaderButton::Write: text = gui::tr("Write: moving the track's controls while playing writes automation"); break;
        case HeaderButton::Lane: text = gui::tr("Show or hide the automation lane under the track"); break;
        case HeaderButton::Mono:
            text = gui::tr(track->mono ? "Mono track: records one input channel, plays stereo clips summed. Click for stereo"
                                       : "Stereo track: records a pair, plays clips as they are. Click for mono");
            break;
        case HeaderButton::Takes: {
            const std::size_t lanes = model::clip_take_lanes(*track).count;
            text = lanes >= 2 ? gui::tr_format("Takes: {} lanes. Click to show them; double-click a take to hear it", lanes)
                              : gui::tr("Takes: one lane (record over a clip to make another take)");
            break;
        }
        default: return;
        }
        break;
    case K::FolderToggle: text = gui::tr("Open / close the folder"); break;
    case K::TrackPin: text = gui::tr("Pinned to the top: click to unpin"); break;
    case K::TrackName: {
        if (!track) return;
        text = gui::tr("Click to rename");
        // A name cut short shows whole above the hint.
        const float width = fr.f.fonts ? shell::Painter{fr.dl, *fr.f.fonts}.measure(shell::FontFamily::Proportional, 13, track->name).x
                                       : ImGui::GetFont()->CalcTextSizeA(13.0f, 1e9f, 0, track->name.c_str()).x;
        const auto region = std::find_if(fr.s.regions.rbegin(), fr.s.regions.rend(), [&](const HitRegion& r) {
            return r.target.kind == K::TrackName && r.target.track == t.track;
        });
        if (region != fr.s.regions.rend() && width > region->rect.width() - 4.5) text = track->name + "\n" + text;
        break;
    }
    case K::Take: text = gui::tr("Double-click: this take plays (it goes on top)"); break;
    case K::TakesEdge: text = gui::tr("Drag to make the takes taller or lower"); break;
    case K::Locator: text = gui::tr(t.left ? "Left locator: drag to move" : "Right locator: drag to move"); break;
    case K::Marker: text = gui::tr("Marker: click to go here · drag to move · double-click to rename · right-click: menu"); break;
    case K::AddMarker: text = gui::tr("Add a marker at the playhead: it divides the song into parts · Insert"); break;
    case K::RulerGrip: text = gui::tr("Drag to make the ruler taller or lower"); break;
    case K::LaneMenu: text = gui::tr("What the lane shows and edits"); break;
    case K::LaneHide: text = gui::tr("Hide the lane (the automation stays)"); break;
    case K::LanePoint: {
        // The point's time and value, as the lane shows them.
        const auto lane = lane_at(fr, t.track);
        if (!lane || t.index >= lane->points.size()) return;
        const model::AutomationPoint& point = lane->points[t.index];
        text = fmt::format("{:.3f} s \u00b7 {}", point.time_sec, lane_value_text(lane->target, lane->range, point.value));
        break;
    }
    default: return;
    }
    ImGui::SetTooltip("%s", text.c_str());
}

// A clip's fades over its box and the two handles that drag them (audio and video clips alike).
void fade_handles(Frame& fr, model::TrackId track, model::ClipId clip, const Rect& box, Fades stored) {
    if (shows_fades(box)) {
        const bool dragged = fr.s.fade_drag && fr.s.fade_drag->clip == clip;
        const Fades shown = dragged ? fr.s.fade_drag->live : stored;
        const float strip = float(box.top + kNameStrip), bottom = float(box.bottom);
        const double pps = fr.map.pixels_per_second;
        if (shown.in > 0) {
            const float x = float(box.left + shown.in * pps);
            fr.dl->AddTriangleFilled({float(box.left), strip}, {x, strip}, {float(box.left), bottom}, col(fr.pal.canvas, 0.45f));
            fr.dl->AddLine({float(box.left), bottom}, {x, strip}, col(fr.pal.text, 0.75f), 1.2f);
        }
        if (shown.out > 0) {
            const float x = float(box.right - shown.out * pps);
            fr.dl->AddTriangleFilled({float(box.right), strip}, {x, strip}, {float(box.right), bottom}, col(fr.pal.canvas, 0.45f));
            fr.dl->AddLine({float(box.right), bottom}, {x, strip}, col(fr.pal.text, 0.75f), 1.2f);
        }
        for (FadeKind kind : {FadeKind::In, FadeKind::Out}) {
            const auto [hx, hy] = fade_handle_centre(kind, shown, box, pps);
            const Rect hit{hx - 7, hy - 7, hx + 7, hy + 7};
            if (hit.intersect(fr.lanes).empty()) continue;
            const double length = kind == FadeKind::In ? shown.in : shown.out;
            fr.region(hit, {Target::Kind::Fade, track, clip, Zone::Body, kind});
            const bool active = (dragged && fr.s.fade_drag->kind == kind) || fr.hovers(Target::Kind::Fade, clip, kind);
            if (fr.hovers(Target::Kind::Fade, clip, kind))
                ImGui::SetTooltip("%s", gui::tr_format(kind == FadeKind::In ? "Fade in {} s: drag sideways, double-click removes it"
                                                                            : "Fade out {} s: drag sideways, double-click removes it",
                                                       fmt::format("{:.3f}", length))
                                            .c_str());
            fr.dl->AddRectFilled({float(hx) - 4, float(hy) - 4}, {float(hx) + 4, float(hy) + 4},
                                 length > 0 || active ? col(fr.pal.accent, 0.85f) : col(fr.pal.deep, 0.8f), 2.0f);
            fr.dl->AddRect({float(hx) - 4, float(hy) - 4}, {float(hx) + 4, float(hy) + 4},
                           active ? col(fr.pal.accent) : col(fr.pal.text, 0.6f), 2.0f);
            fr.publish(Role::Button, target_identity({Target::Kind::Fade, track, clip, Zone::Body, kind}),
                       kind == FadeKind::In ? "Fade in" : "Fade out", hit, fmt::format("{:.3f} s", length));
        }
    }
}

void audio_clips(Frame& fr, const model::Track& track, std::size_t index, const Row& row) {
    const auto heard = model::clip_visible_spans(track);
    const bool gate = fr.f.commands_caught_up;
    for (std::size_t k = 0; k < track.clips.size(); ++k) {
        const model::Clip& clip = track.clips[k];
        const Rect box = clip_box(fr.map, row, fr.g.rows_top, clip.timeline_start_sec, clip.duration_sec);
        if (box.right < fr.lanes.left || box.left >= fr.lanes.right) continue;
        if (gate && !clip_tool_press(fr, {Target::Kind::Clip, track.id, clip.id}, box))
            for (const ZoneSpan& z : audio_clip_zones(box, audio_clip_has_edges(clip, (fr.f.tool == kToolStretch)), fr.lanes)) {
                Target t{Target::Kind::Clip, track.id, clip.id, z.zone};
                fr.region({z.left, box.top, z.right, box.bottom}, t);
            }
        draw_audio_clip_body(fr, clip, track, index, box, k < heard.size() ? heard[k] : std::vector<model::TimeSpan>{});
        fr.publish(Role::Clip, fmt::format("clip-{}", clip.id.value), clip.name, box,
                   fmt::format("{:.3f} s, {:.3f} s", clip.timeline_start_sec, clip.duration_sec),
                   fr.selected(clip.id) ? shell::node_state::kSelected : 0);

        // The gain handle.
        if (shows_gain_handle(box)) {
            const float cx = float(box.left + 10), cy = float(box.bottom - 9);
            const Rect hit{cx - 8.0, cy - 8.0, cx + 8.0, cy + 8.0};
            if (hit.intersect(fr.lanes) == hit) {
                const bool dragged = fr.s.gain_drag && fr.s.gain_drag->clip == clip.id;
                const double shown = dragged ? fr.s.gain_drag->live : clip.gain_db;
                fr.region(hit, {Target::Kind::Gain, track.id, clip.id});
                const bool hovered = fr.hovers(Target::Kind::Gain, clip.id);
                const bool active = dragged || hovered;
                if (hovered)
                    ImGui::SetTooltip("%s", gui::tr_format("Clip volume {} dB: drag up or down (Shift: finer), double-click for 0 dB",
                                                           signed_one_decimal(shown))
                                                .c_str());
                fr.dl->AddCircleFilled({cx, cy}, active ? 5.0f : 4.0f, active ? col(fr.pal.accent) : col(fr.pal.text, 0.7f));
                fr.dl->AddCircle({cx, cy}, active ? 5.0f : 4.0f,
                                 std::abs(shown) >= 0.05 ? col(fr.pal.accent, 0.8f) : col(fr.pal.deep), 0, 1.2f);
                if (active || std::abs(shown) >= 0.05) {
                    const std::string label = fmt::format("{} dB", signed_one_decimal(shown));
                    const ImVec2 size = ImGui::GetFont()->CalcTextSizeA(9.5f, 1e9f, 0.0f, label.c_str());
                    const float lx = float(box.left) + 19, ly = cy - size.y / 2;
                    fr.dl->AddRectFilled({lx - 2, ly - 1}, {lx + size.x + 2, ly + size.y + 1}, col(fr.pal.canvas, 0.75f), 3.0f);
                    fr.text({lx, ly}, fr.pal.text, label, 9.5f);
                }
                fr.publish(Role::Button, target_identity({Target::Kind::Gain, track.id, clip.id}), "Clip volume", hit,
                           signed_one_decimal(shown) + " dB");
            }
        }
        fade_handles(fr, track.id, clip.id, box, {clip.fade_in_sec, clip.fade_out_sec});
    }
}

void midi_clips(Frame& fr, const model::Track& track, std::size_t index, const Row& row) {
    for (const model::MidiClip& clip : track.midi_clips) {
        const Rect box = clip_box(fr.map, row, fr.g.rows_top, clip.timeline_start_sec, clip.duration_sec);
        if (box.right < fr.lanes.left || box.left >= fr.lanes.right) continue;
        if (fr.f.commands_caught_up && !clip_tool_press(fr, {Target::Kind::MidiClip, track.id, clip.id}, box))
            for (const ZoneSpan& z : midi_clip_zones(box, fr.lanes))
                fr.region({z.left, box.top, z.right, box.bottom}, {Target::Kind::MidiClip, track.id, clip.id, z.zone});
        const Colour colour = clip_colour(fr.pal, fr.p, clip.id, track, index, track.muted || clip.muted, fr.pal.violet);
        draw_clip_box(fr, box, clip.name, colour, fr.selected(clip.id), 1.0f);
        if (!clip.notes.empty()) {
            int lo = 127, hi = 0;
            for (const model::MidiNote& n : clip.notes) lo = std::min<int>(lo, n.key), hi = std::max<int>(hi, n.key);
            const double area_top = box.top + 17, area_bottom = box.bottom - 3, h = area_bottom - area_top;
            const int rows = std::max(std::max(hi - lo, 0), 11) + 1;
            const double n = std::clamp(h / rows, 1.5, 5.0);
            for (const model::MidiNote& note : clip.notes) {
                const double left = box.left + note.start_sec * fr.map.pixels_per_second;
                if (left > fr.lanes.right) break;
                const double right = std::max(left + 1.5, std::min(box.left + (note.start_sec + note.duration_sec) * fr.map.pixels_per_second, box.right));
                if (left >= box.right || right < fr.lanes.left) continue;
                const double top = area_bottom - (note.key - lo + 1) * (h - n) / rows;
                fr.dl->AddRectFilled({float(left), float(top)}, {float(right), float(top + n)},
                                     col(colour, 0.45f + 0.55f * note.velocity), 1.0f);
            }
        }
        fr.publish(Role::Clip, target_identity({Target::Kind::MidiClip, track.id, clip.id}), clip.name, box,
                   fmt::format("{:.3f} s, {:.3f} s", clip.timeline_start_sec, clip.duration_sec),
                   fr.selected(clip.id) ? shell::node_state::kSelected : 0);
    }
}

// One picture tile: the frame once the thumbnail worker has it, a placeholder until then.
bool video_picture(Frame& fr, const model::VideoSource& source, const VideoTile& tile, bool muted) {
    const remote::OverviewLookup found = remote::cached_overview_at(fr.s.thumbnails, source, tile.source_time);
    if (const auto* texture = std::get_if<remote::TextureHandle>(&found)) {
        fr.dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(*texture)),
                        {float(tile.box.left), float(tile.box.top)}, {float(tile.box.right), float(tile.box.bottom)}, {0, 0},
                        {1, 1}, muted ? IM_COL32(90, 90, 90, 255) : IM_COL32_WHITE);
        return true;
    }
    fr.dl->AddRectFilled({float(tile.box.left) + 1, float(tile.box.top) + 1}, {float(tile.box.right) - 1, float(tile.box.bottom) - 1},
                         col(fr.pal.deep, 0.6f), 2.0f);
    return false;
}

// A video track's clips: boxes filled with pictures of the video, one per tile across the clip.
void video_clips(Frame& fr, const model::Track& track, std::size_t index, const Row& row) {
    const std::optional<VideoDrag>& drag = fr.s.video_drag;
    for (const ShownVideoClip& v : shown_video_clips(fr.p, track.id, drag)) {
        const model::VideoClip& clip = *v.clip;
        const Rect box = clip_box(fr.map, row, fr.g.rows_top, v.start, v.length);
        if (box.right < fr.lanes.left || box.left >= fr.lanes.right) continue;
        if (fr.f.commands_caught_up && !clip_tool_press(fr, {Target::Kind::VideoClip, track.id, clip.id}, box))
            for (const ZoneSpan& z : audio_clip_zones(box, true, fr.lanes))
                fr.region({z.left, box.top, z.right, box.bottom}, {Target::Kind::VideoClip, track.id, clip.id, z.zone});
        const bool muted = track.muted || clip.muted;
        const Colour colour = clip_colour(fr.pal, fr.p, clip.id, track, index, muted, fr.pal.blue);
        const Rect content = draw_clip_box(fr, box, clip.name, colour, fr.selected(clip.id), 1.0f);
        const Rect shown = content.intersect(fr.lanes);
        if (!shown.empty()) {
            fr.dl->PushClipRect({float(shown.left), float(shown.top)}, {float(shown.right), float(shown.bottom)}, true);
            std::size_t tiles = 0, ready = 0;
            for (const VideoTile& tile : video_tiles(content, shown.left, shown.right, v.source->width, v.source->height,
                                                     v.offset, fr.map.pixels_per_second)) {
                ++tiles;
                ready += video_picture(fr, *v.source, tile, muted) ? 1 : 0;
            }
            fr.dl->PopClipRect();
            fr.publish(Role::Image, fmt::format("video-pictures-{}", clip.id.value), "Video pictures", shown,
                       fmt::format("{} of {}", ready, tiles));
        }
        if (plays_original_file(*v.source)) {
            const std::string mark = gui::tr("original");
            const float w = ImGui::GetFont()->CalcTextSizeA(9.0f, 1e9f, 0, mark.data(), mark.data() + mark.size()).x;
            fr.text({float(box.right) - 6 - w, float(box.top) + 7.5f - 5.5f}, colour, mark, 9.0f);
        }
        fade_handles(fr, track.id, clip.id, box, {clip.fade_in_sec, clip.fade_out_sec});
        fr.publish(Role::Clip, target_identity({Target::Kind::VideoClip, track.id, clip.id}), clip.name, box,
                   fmt::format("{:.3f} s, {:.3f} s", v.start, v.length), fr.selected(clip.id) ? shell::node_state::kSelected : 0);
    }
    // The copy an Alt-drag would make.
    if (drag && drag->mode == VideoDrag::Mode::Copy && drag->target == track.id) {
        const Rect ghost = clip_box(fr.map, row, fr.g.rows_top, drag->new_start, drag->new_length);
        fr.dl->AddRect({float(ghost.left), float(ghost.top)}, {float(ghost.right), float(ghost.bottom)}, col(fr.pal.accent), 6.0f, 0, 1.5f);
    }
}

// The take being recorded on this track: a box from where recording began to the playhead, with
// the waveform of the peaks the recorder has delivered so far.
void recording_overlay(Frame& fr, const model::Track& track, const Row& row) {
    const auto& rec = fr.f.update.recording;
    if (!rec || rec->track != track.id || !rec->preview) return;
    std::lock_guard guard(rec->preview->lock);  // held only while drawing
    const std::vector<LivePeak>& peaks = rec->preview->peaks;
    const auto span = recording_span(rec->start_sec, peaks.size(), fr.p.sample_rate, fr.f.playhead_sec);
    if (!span) return;
    const Rect box = clip_box(fr.map, row, fr.g.rows_top, span->start, span->end - span->start);
    if (box.intersect(fr.lanes).empty()) return;
    const std::string name = gui::tr("Recording…");
    const Rect inner = draw_clip_box(fr, box, name, fr.pal.error, false, 1.0f);
    fr.publish(Role::Clip, "recording", name, box, fmt::format("{:.3f} s, {:.3f} s", span->start, span->end - span->start));
    const Rect clip_to = inner.intersect(fr.lanes);
    if (clip_to.empty()) return;
    const Colour& e = fr.pal.error;
    auto lighter = [](std::uint8_t c) { return std::uint8_t(std::lround(c + (255 - c) * 0.25)); };
    const ImU32 wave = col(Colour{lighter(e.r), lighter(e.g), lighter(e.b), e.a});
    const bool two = live_two_lanes(rec->channels, inner.height());
    static thread_local std::vector<WaveColumn> columns;
    columns.clear();
    for (int lane = 0; lane < (two ? 2 : 1); ++lane) {
        const double mid_y = (inner.top + inner.bottom) / 2;
        const double top = two && lane == 1 ? mid_y + 0.5 : inner.top;
        const double bottom = two && lane == 0 ? mid_y - 0.5 : inner.bottom;
        const float half = float(std::max((bottom - top) / 2 - 1, 0.0) * fr.f.settings.wave_zoom);
        live_wave_columns(peaks, two ? (lane == 0 ? LiveLane::First : LiveLane::Second) : LiveLane::Both, rec->start_sec,
                          fr.p.sample_rate, fr.map, clip_to.left, clip_to.right, float((top + bottom) / 2), half, columns);
    }
    fr.dl->PushClipRect({float(clip_to.left), float(clip_to.top)}, {float(clip_to.right), float(clip_to.bottom)}, true);
    for (const WaveColumn& c : columns)
        fr.dl->AddRectFilled({c.x, std::min(c.top, c.bottom)}, {c.x + 1, std::max(c.top, c.bottom) + 1}, wave);
    fr.dl->PopClipRect();
}

// A folder's own row holds no clips: one thin band per track inside it, a bar per clip.
void folder_summary(Frame& fr, const model::Track& folder, const Row& row) {
    const double top = clip_box(fr.map, row, fr.g.rows_top, 0, 0).top, bottom = fr.g.rows_top + row.top + row.height - 3;
    const double L = fr.lanes.left, R = fr.lanes.right;
    if (!(R > L) || !(bottom > top)) return;
    fr.dl->AddRectFilled({float(L), float(top)}, {float(R), float(bottom)}, col(fr.pal.accent, 0.035f), 6.0f);
    std::vector<std::size_t> inside;
    for (std::size_t i = 0; i < fr.p.tracks.size(); ++i) {
        const auto above = model::folder_ancestors(fr.p, fr.p.tracks[i]);
        if (std::any_of(above.begin(), above.end(), [&](const model::Track* a) { return a->id == folder.id; })) inside.push_back(i);
    }
    if (inside.empty()) {
        const std::string hint = gui::tr("Empty folder: drag tracks onto its header");
        fr.text({float(L) + 10, float((top + bottom) / 2) - 6.5f}, fr.pal.text_weak, hint, 11.0f);
        fr.publish(Role::Label, fmt::format("folder-{}", folder.id.value), hint, Rect{L, top, R, bottom});
        return;
    }
    const double band = (bottom - top - 8) / double(inside.size()), bar = std::max(band - 1, 1.0);
    for (std::size_t k = 0; k < inside.size(); ++k) {
        const model::Track& t = fr.p.tracks[inside[k]];
        const ImU32 colour = col(track_colour(fr.pal, t, inside[k]), 0.7f);
        const double y = top + 4 + double(k) * band;
        auto draw_bar = [&](double start, double length) {
            const double x0 = fr.map.clamped_x(start), x1 = fr.map.clamped_x(start + length);
            if (x1 < L || x0 > R) return;
            fr.dl->AddRectFilled({float(std::max(x0, L)), float(y)}, {float(std::max(std::min(x1, R), x0 + 2)), float(y + bar)},
                                 colour, 1.0f);
        };
        for (const model::Clip& c : t.clips) draw_bar(c.timeline_start_sec, c.duration_sec);
        for (const model::MidiClip& c : t.midi_clips) draw_bar(c.timeline_start_sec, c.duration_sec);
    }
}

// ---- track header

std::string_view button_name(HeaderButton b, const model::Track& t) {
    switch (b) {
    case HeaderButton::Mute: return t.video ? "Picture hidden" : "Muted";
    case HeaderButton::Solo: return "Solo";
    case HeaderButton::Read: return "Read automation";
    case HeaderButton::Write: return "Write automation";
    case HeaderButton::Lane: return "Automation lane";
    case HeaderButton::Mono: return t.mono ? "Mono track" : "Stereo track";
    case HeaderButton::Takes: return "Takes";
    }
    return "";
}

bool button_on(const Frame& fr, HeaderButton b, const model::Track& t) {
    switch (b) {
    case HeaderButton::Mute: return t.muted;
    case HeaderButton::Solo: return t.soloed;
    case HeaderButton::Read: return model::automation_enabled(fr.p, t.id);
    case HeaderButton::Write: return model::automation_write_armed(fr.p, t.id);
    case HeaderButton::Lane: return fr.s.automation.shown_lanes.contains(t.id);
    case HeaderButton::Mono: return false;
    case HeaderButton::Takes: return fr.s.shown_takes.contains(t.id);
    }
    return false;
}

const Colour& button_on_colour(const shell::ThemePalette& pal, HeaderButton b) {
    switch (b) {
    case HeaderButton::Mute: return pal.warning;
    case HeaderButton::Solo: return pal.accent;
    case HeaderButton::Read: return pal.teal;
    case HeaderButton::Write: return pal.error;
    case HeaderButton::Lane: return pal.accent;
    case HeaderButton::Mono: return pal.blue;
    case HeaderButton::Takes: return pal.violet;
    }
    return pal.accent;
}

// The track whose header is being dragged to a new place in the list.
std::optional<model::TrackId> dragged_header(const Frame& fr) {
    if (fr.s.press && fr.s.press->dragging && !fr.s.press->cancelled && fr.s.press->target.kind == Target::Kind::Header)
        return fr.s.press->target.track;
    return std::nullopt;
}

void centred_text(Frame& fr, const shell::Fonts* fonts, shell::FontFamily family, float size, ImVec2 centre,
                  const Colour& colour, std::string_view text, float align = 0.5f);

// The pointer over any part of a track's header, its buttons and grip included; while a gesture
// runs only the header it started on counts, so a dragged clip or header lights nothing it passes.
bool header_pointed(const ArrangeState& s, model::TrackId track) {
    const auto in_header = [track](const Target& t) {
        using K = Target::Kind;
        const bool kind = t.kind == K::Header || t.kind == K::HeaderButton || t.kind == K::HeaderGrip ||
                          t.kind == K::FolderToggle || t.kind == K::TrackName || t.kind == K::TrackPin;
        return kind && t.track == track;
    };
    return in_header(s.hovered) && (!s.press || in_header(s.press->target));
}

// The header's hover fraction this frame, moving toward whether the pointer is over it.
float header_hover(Frame& fr, model::TrackId track) {
    const auto id = static_cast<ImGuiID>(std::hash<std::uint64_t>{}(track.value));
    return fr.s.header_hover.step(id, header_pointed(fr.s, track), ImGui::GetIO().DeltaTime);
}

void header(Frame& fr, const model::Track& track, std::size_t index, float top, float bottom) {
    const float left = fr.g.view_left, right = fr.g.lanes_left;
    const Colour tc = track_colour(fr.pal, track, index);
    const bool selected = fr.f.selected_track == track.id;
    fr.region({left, top, right, bottom}, {Target::Kind::Header, track.id});
    fr.dl->AddRectFilled({left, top}, {right, bottom}, col(fr.pal.canvas));
    const float depth = float(model::folder_depth(fr.p, track));
    const float x0 = left + 6 + 14 * depth, x1 = right - 6, ct = top + 3, cb = bottom - 3;
    if (cb - ct < 4) return;
    fr.dl->AddRectFilled({x0, ct}, {x1, cb}, col(header_card_fill(fr.pal, selected, header_hover(fr, track.id))), 9.0f);
    fr.dl->AddRect({x0, ct}, {x1, cb}, selected ? col(tc, 0.55f) : col(fr.pal.border), 9.0f);
    const float m = std::min((cb - ct) * 0.25f, 8.0f);
    fr.dl->AddRectFilled({x0 + 6, ct + m}, {x0 + 9, cb - m}, col(tc), 1.5f);
    if (const auto dragged = dragged_header(fr); dragged && *dragged != track.id) {
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        if (Rect{left, top, right, bottom}.contains(mouse.x, mouse.y)) {
            fr.dl->AddRect({x0, ct}, {x1, cb}, col(fr.pal.accent), 9.0f, 0, 2.0f);
            fr.publish(Role::Label, "header-drop", "Drop onto", Rect{x0, ct, x1, cb}, track.name);
        }
    }
    const float yc = std::min(top + 18, (ct + cb) / 2);
    std::string badge = track.bus ? (*track.bus == model::BusKind::Group ? "GR" : "FX") : track_number_text(index);
    if (track.folder) {
        fr.region({x0 + 12, yc - 10, x0 + 32, yc + 10}, {Target::Kind::FolderToggle, track.id}, Role::Button,
                  gui::tr("Open / close the folder"), fr.s.view.closed_folders.contains(track.id) ? "closed" : "open");
        const bool hovered = !fr.s.press && fr.s.hovered.kind == Target::Kind::FolderToggle && fr.s.hovered.track == track.id;
        const ImU32 c = col(hovered ? fr.pal.text : fr.pal.accent);
        const ImVec2 o{x0 + 22, yc};
        if (fr.s.view.closed_folders.contains(track.id))
            fr.dl->AddTriangleFilled({o.x - 2.5f, o.y - 5}, {o.x + 3.5f, o.y}, {o.x - 2.5f, o.y + 5}, c);
        else
            fr.dl->AddTriangleFilled({o.x - 5, o.y - 2.5f}, {o.x + 5, o.y - 2.5f}, {o.x, o.y + 3.5f}, c);
    } else {
        fr.text({x0 + 16, yc - 7}, fr.pal.text_faint, badge, 10.5f);
    }
    // The kind glyph of a regular track: a screen, a note, or a short waveform in the track colour.
    if (!track.folder && !track.bus) {
        const ImVec2 g{x1 - 24, std::min(ct + 15, (ct + cb) / 2)};
        if (track.video) {
            fr.dl->AddRect({g.x - 7, g.y - 5.5f}, {g.x + 7, g.y + 5.5f}, col(fr.pal.text_weak), 1.5f, 0, 1.5f);
        } else if (track.instrument || !track.midi_clips.empty()) {
            centred_text(fr, fr.f.fonts, shell::FontFamily::Proportional, 14, g, fr.pal.text_weak, "\u266A");
        } else {
            constexpr float kHalf[5] = {2.0f, 4.5f, 6.5f, 4.0f, 2.0f};
            for (int i = 0; i < 5; ++i)
                fr.dl->AddLine({g.x + 3.0f * float(i - 2), g.y - kHalf[i]}, {g.x + 3.0f * float(i - 2), g.y + kHalf[i]}, col(tc), 1.6f);
        }
    }
    // A pinned track's pin: a click unpins it.
    const bool pinned = std::find(fr.s.view.pinned_tracks.begin(), fr.s.view.pinned_tracks.end(), track.id) != fr.s.view.pinned_tracks.end();
    if (pinned) {
        fr.region({x1 - 47, yc - 9, x1 - 33, yc + 9}, {Target::Kind::TrackPin, track.id}, Role::Button,
                  gui::tr("Pinned to the top: click to unpin"));
        const bool hovered = !fr.s.press && fr.s.hovered.kind == Target::Kind::TrackPin && fr.s.hovered.track == track.id;
        const ImU32 c = col(hovered ? fr.pal.text : fr.pal.accent);
        fr.dl->AddCircleFilled({x1 - 40, yc - 3}, 3.2f, c);
        fr.dl->AddLine({x1 - 40, yc - 1}, {x1 - 40, yc + 6}, c, 1.5f);
    }
    // The name, or the field renaming it; a click on the name starts the rename.
    const float name_right = std::max(x1 - (pinned ? 50.0f : 34.0f), x0 + 58);
    if (fr.s.header_rename && fr.s.header_rename->track == track.id) {
        fr.s.header_rename->rect = Rect{x0 + 36.0, yc - 10.0, name_right, yc + 10.0};
    } else {
        float name_width = 0;
        if (fr.f.fonts) {
            const shell::Painter paint{fr.dl, *fr.f.fonts};
            paint.text(x0 + 38, yc, shell::FontFamily::Proportional, 13, fr.pal.text, track.name, shell::Align::Left, name_right);
            name_width = std::min(paint.measure(shell::FontFamily::Proportional, 13, track.name).x, name_right - (x0 + 38));
        } else {
            fr.dl->PushClipRect({x0 + 38, ct}, {name_right, cb}, true);
            fr.text({x0 + 38, yc - 8}, fr.pal.text, track.name, 13.0f);
            fr.dl->PopClipRect();
            name_width = std::min(ImGui::GetFont()->CalcTextSizeA(13.0f, 1e9f, 0, track.name.c_str()).x, name_right - (x0 + 38));
        }
        fr.region({x0 + 36.0, yc - 10.0, x0 + 40.0 + name_width, yc + 10.0}, {Target::Kind::TrackName, track.id});
    }
    fr.publish(Role::Track, fmt::format("track-{}", track.id.value), track.name, Rect{left, top, right, bottom},
               fmt::format("{} of {}", index + 1, fr.p.tracks.size()), selected ? shell::node_state::kSelected : 0);

    const ButtonLayout layout = layout_header_buttons(header_buttons(track), x0, right, ct, cb);
    for (const ButtonSlot& slot : layout.slots) {
        const bool on = button_on(fr, slot.button, track);
        const Rect r{slot.x, slot.y, slot.x + 20.0, slot.y + 20.0};
        fr.region(r, {Target::Kind::HeaderButton, track.id, {}, Zone::Body, FadeKind::In, slot.button});
        fr.dl->AddRectFilled({slot.x, slot.y}, {slot.x + 20, slot.y + 20},
                             on ? col(button_on_colour(fr.pal, slot.button)) : col(fr.pal.control), 4.0f);
        fr.dl->AddRect({slot.x, slot.y}, {slot.x + 20, slot.y + 20}, col(fr.pal.border), 4.0f);
        const char* letter = slot.button == HeaderButton::Mute    ? "M"
                             : slot.button == HeaderButton::Solo  ? "S"
                             : slot.button == HeaderButton::Read  ? "R"
                             : slot.button == HeaderButton::Write ? "W"
                                                                  : "";
        if (*letter) fr.text({slot.x + 6, slot.y + 3}, on ? fr.pal.on_accent : fr.pal.text_weak, letter, 12.0f);
        const ImVec2 c{slot.x + 10, slot.y + 10};
        const ImU32 icon = on ? col(fr.pal.on_accent) : col(fr.pal.text_weak);
        if (slot.button == HeaderButton::Lane) {
            const ImVec2 pts[] = {{c.x - 6, c.y + 3}, {c.x - 2, c.y - 3}, {c.x + 2, c.y + 2}, {c.x + 6, c.y - 4}};
            fr.dl->AddPolyline(pts, 4, icon, 0, 1.4f);
        } else if (slot.button == HeaderButton::Mono) {
            if (track.mono) fr.dl->AddCircle(c, 4.5f, icon, 0, 1.3f);
            else fr.dl->AddCircle({c.x - 3, c.y}, 4.5f, icon, 0, 1.3f), fr.dl->AddCircle({c.x + 3, c.y}, 4.5f, icon, 0, 1.3f);
        } else if (slot.button == HeaderButton::Takes) {
            for (float dy : {6.0f, 10.0f, 14.0f}) fr.dl->AddLine({slot.x + 7, slot.y + dy}, {slot.x + 13, slot.y + dy}, icon, 1.5f);
        }
        fr.publish(Role::CheckBox, target_identity({Target::Kind::HeaderButton, track.id, {}, Zone::Body, FadeKind::In, slot.button}),
                   button_name(slot.button, track), r, on ? "on" : "off", on ? shell::node_state::kChecked : 0);
    }
    if (!layout.slots.empty() && !layout.wrapped && !track.folder && !track.video && cb - ct >= 52) {
        const float sx = layout.next_x + 4, line = layout.slots.front().y + 4;
        ImFont* mono = fr.f.fonts ? fr.f.fonts->font(shell::FontFamily::Monospace, 11) : ImGui::GetFont();
        const float px = fr.f.fonts ? fr.f.fonts->pixel_size(shell::FontFamily::Monospace, 11) : 11.0f;
        if (sx + 52 <= right - 51) fr.dl->AddText(mono, px, {sx, line}, col(fr.pal.text_weak), volume_text(track.gain_db).c_str());
        if (sx <= right - 51) {
            const std::string pan = pan_text(track.pan);
            const float w = mono->CalcTextSizeA(px, 1e9f, 0, pan.c_str()).x;
            fr.dl->AddText(mono, px, {right - 21 - w, line}, col(fr.pal.text_faint), pan.c_str());
        }
    }
    fr.region({left, bottom - 5, right, bottom + 1}, {Target::Kind::HeaderGrip, track.id}, Role::Slider, "Row height: " + track.name,
              fmt::format("{:g}", bottom - top));
    const bool grip_dragged = fr.s.height_drag && fr.s.height_drag->track == track.id;
    const bool grip_hovered = !fr.s.press && fr.s.hovered.kind == Target::Kind::HeaderGrip && fr.s.hovered.track == track.id;
    if (grip_dragged || grip_hovered) fr.dl->AddLine({left + 6, bottom - 1}, {right - 6, bottom - 1}, col(fr.pal.accent), 2.0f);
}

// ---- take lanes under a row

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

// ---- automation lane under a row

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
        const float h = ImGui::GetFont()->CalcTextSizeA(size, 1e9f, 0, std::string(text).c_str()).y;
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
        fr.publish(Role::Group, target_identity({Target::Kind::Lane, track.id}), "Automation lane", box.lane,
                   lane_label(fr.p, param_records(fr), track, target));
        return;
    }
    const LaneMapping m = lane_mapping(fr, *range, top);
    fr.region(box.lane, {Target::Kind::Lane, track.id});
    const std::string name = lane_label(fr.p, param_records(fr), track, target);
    fr.publish(Role::Group, target_identity({Target::Kind::Lane, track.id}), "Automation lane", box.lane, name);
    const bool dragged = fr.s.point_drag && fr.s.point_drag->lane == ArrangeState::LaneKey{track.id, target};
    const std::vector<model::AutomationPoint> points = dragged ? fr.s.point_drag->live : lane_points(fr.p, track.id, target);
    // The curve fades while the track's automation is switched off; it still edits.
    const float strength = model::automation_enabled(fr.p, track.id) ? 1.0f : 0.35f;
    const ImU32 line_colour = col(fr.pal.accent, strength);
    if (points.empty()) {
        const float h = ImGui::GetFont()->CalcTextSizeA(10.5f, 1e9f, 0, "A").y;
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
            fr.publish(Role::Slider, fmt::format("curve-{}-{}", track.id.value, i), "Curve handle", hit,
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
            fr.publish(Role::Button, fmt::format("point-{}-{}", track.id.value, i), "Automation point", hit,
                       fmt::format("{:.3f} s \u00b7 {}", points[i].time_sec, lane_value_text(target, *range, points[i].value)));
        }
    }
    fr.text({L + 8, T + 1}, shell::scale_colour(fr.pal.accent, 0.7f), name, 10.5f);
}

// ---- the ruler

void ruler(Frame& fr, const std::vector<GridLine>& bars, const std::vector<GridLine>& secs, double sec_step,
           const std::vector<double>& fine) {
    const float T = fr.g.view_top, R = T + fr.ruler;
    const float k = fr.ruler / 40.0f, sk = std::sqrt(k);
    const float bottom = fr.g.view_bottom;
    const std::vector<model::SongPart> sorted = sorted_parts(fr.p.parts);
    auto marker_time = [&](std::size_t i) {
        return fr.s.marker_drag && fr.s.marker_drag->index == i ? fr.s.marker_drag->live : sorted[i].start_sec;
    };
    // Over the rows: the locators' range and the markers' lines, under the ruler's own drawing.
    fr.dl->PushClipRect({fr.g.lanes_left, R}, {fr.g.view_right, bottom}, true);
    if (fr.f.locators.active) {
        const float xl = float(std::clamp(fr.map.x(fr.f.locators.left), -1e7, 1e7));
        const float xr = float(std::clamp(fr.map.x(fr.f.locators.right), -1e7, 1e7));
        fr.dl->AddRectFilled({std::max(xl, fr.g.lanes_left), R}, {std::min(xr, fr.g.view_right), bottom}, col(fr.pal.accent, 0.035f));
    }
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const float x = float(std::clamp(fr.map.x(marker_time(i)), -1e7, 1e7));
        const bool dragged = fr.s.marker_drag && fr.s.marker_drag->index == i;
        fr.dl->AddLine({x, R}, {x, bottom}, col(fr.pal.accent, dragged ? 0.5f : 0.18f));
    }
    fr.dl->PopClipRect();
    if (fr.f.locators.active) {
        fr.dl->PushClipRect({fr.g.lanes_left, T}, {fr.g.view_right, bottom}, true);
        for (double t : {fr.f.locators.left, fr.f.locators.right}) {
            const float x = float(std::clamp(fr.map.x(t), -1e7, 1e7));
            fr.dl->AddLine({x, T}, {x, bottom}, col(fr.pal.accent, 0.55f));
        }
        fr.dl->PopClipRect();
    }
    fr.dl->AddRectFilled({fr.g.lanes_left, T}, {fr.g.view_right, R}, col(fr.pal.canvas));
    fr.dl->AddLine({fr.g.lanes_left, R}, {fr.g.view_right, R}, col(fr.pal.window_border));
    fr.dl->PushClipRect({fr.g.lanes_left, T}, {fr.g.view_right, R}, true);
    for (const model::SongPart& part : fr.p.parts) {
        const float xs = float(fr.map.clamped_x(part.start_sec)), xe = float(fr.map.clamped_x(part.end_sec));
        if (xe < fr.g.lanes_left || xs > fr.g.view_right) continue;
        fr.dl->AddRectFilled({xs + 1, T + 27 * k}, {xe - 1, R - 1}, col(fr.pal.accent, 0.12f), 2.0f);
        fr.text({std::max(xs, fr.g.lanes_left) + 4, T + 27 * k + 0.5f}, fr.pal.accent, part.name, 9.5f * sk);
    }
    // The engine's loop, while it loops.
    if (fr.f.engine_loop) {
        const float xs = float(std::clamp(fr.map.x(fr.f.engine_loop->first), -1e7, 1000002.0));
        const float xe = float(std::clamp(fr.map.x(fr.f.engine_loop->second), -1e7, 1000002.0));
        fr.dl->AddRectFilled({xs, R - 6}, {xe, R - 2}, col(fr.pal.accent, 0.45f), 2.0f);
    }
    const double origin = fr.map.origin_x - fr.map.view_start * fr.map.pixels_per_second;
    const bool bars_up = fr.grid.time_base == TimeBase::Bars;
    for (double pts : fine) fr.dl->AddLine({float(origin + pts), R - 5}, {float(origin + pts), R}, col(fr.pal.window_border));
    for (const GridLine& l : bars_up ? bars : secs)
        fr.dl->AddLine({float(origin + l.points), R - 11}, {float(origin + l.points), R}, col(fr.pal.text_weak, 0.6f));
    // Two rows of labels, bars above times or times above bars by the time base, each with its tick.
    ImFont* mono = fr.f.fonts ? fr.f.fonts->font(shell::FontFamily::Monospace, 10.5f * sk) : ImGui::GetFont();
    auto tick_label = [&](float x, bool upper, const std::string& text) {
        const float top = T + (upper ? 3 : 15) * k, size = (upper ? 10.5f : 9.0f) * sk;
        const Colour& c = upper ? fr.pal.text_weak : fr.pal.text_faint;
        fr.dl->AddLine({x, top + 1}, {x, top + 1 + size}, col(c, 0.5f));
        const float px = fr.f.fonts ? fr.f.fonts->pixel_size(shell::FontFamily::Monospace, size) : size;
        fr.dl->AddText(mono, px, {x + 4, top}, col(c), text.c_str());
    };
    for (const GridLine& l : bars) tick_label(float(origin + l.points), bars_up, fmt::format("{}", l.index + 1));
    for (const GridLine& l : secs)
        tick_label(float(origin + l.points), !bars_up, format_time_position(double(l.index) * sec_step, sec_step));
    // Locators.
    if (fr.f.locators.active) {
        const float xl = float(std::clamp(fr.map.x(fr.f.locators.left), -1e7, 1e7));
        const float xr = float(std::clamp(fr.map.x(fr.f.locators.right), -1e7, 1e7));
        fr.dl->AddRectFilled({std::max(xl, fr.g.lanes_left), T}, {std::min(xr, fr.g.view_right), R},
                             col(fr.pal.accent, fr.f.engine_loops ? 0.22f : 0.13f));
        fr.dl->AddTriangleFilled({xl, T}, {xl + 8, T}, {xl, T + 8}, col(fr.pal.accent));
        fr.dl->AddTriangleFilled({xr, T}, {xr - 8, T}, {xr, T + 8}, col(fr.pal.accent));
    }
    // Markers, over the ruler's seek area.
    fr.region({fr.g.lanes_left, T, fr.g.view_right, R}, {Target::Kind::RulerSeek});
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const float x = float(std::clamp(fr.map.x(marker_time(i)), -1e7, 1e7));
        if (x < fr.lanes.left - 300 || x > fr.lanes.right) continue;
        fr.dl->AddLine({x, T}, {x, R}, col(fr.pal.accent), 1.5f);
        const float w = ImGui::GetFont()->CalcTextSizeA(9.5f * sk, 1e9f, 0, sorted[i].name.c_str()).x;
        const Rect hit{std::max(x - 4.0f, fr.g.lanes_left), T + 27 * k, std::min(x + std::max(w + 10, 12.0f), fr.g.view_right), R};
        fr.region(hit, {Target::Kind::Marker, {}, {}, Zone::Body, FadeKind::In, HeaderButton::Mute, i}, Role::Button,
                  sorted[i].name);
    }
    // Playhead flag.
    const float px = float(fr.map.clamped_x(fr.f.playhead_sec));
    fr.dl->AddLine({px, T}, {px, R}, col(fr.pal.accent), 1.5f);
    fr.dl->AddTriangleFilled({px - 6, R - 12}, {px + 6, R - 12}, {px, R - 2}, col(fr.pal.accent));
    fr.dl->PopClipRect();

    const Rect seek{fr.g.lanes_left, T, fr.g.view_right, R};
    fr.publish(Role::Slider, target_identity({Target::Kind::RulerSeek}), "Ruler", seek, fmt::format("{:.3f}", fr.f.playhead_sec));
    if (fr.f.locators.active) {
        for (bool left : {true, false}) {
            const double x = std::clamp(fr.map.x(left ? fr.f.locators.left : fr.f.locators.right), -1e7, 1e7);
            const Rect handle{std::max(x - 5, fr.lanes.left), T, std::min(x + 5, fr.lanes.right), R};
            if (handle.empty()) continue;
            Target t{Target::Kind::Locator};
            t.left = left;
            fr.region(handle, t);
            fr.publish(Role::Button, left ? "locator-left" : "locator-right", left ? "Left locator" : "Right locator", handle,
                       fmt::format("{:.3f}", left ? fr.f.locators.left : fr.f.locators.right));
        }
    }
    // Header cell.
    fr.dl->AddRectFilled({fr.g.view_left, T}, {fr.g.lanes_left, R}, col(fr.pal.canvas));
    fr.dl->AddLine({fr.g.view_left, R}, {fr.g.lanes_left, R}, col(fr.pal.window_border));
    fr.text({fr.g.view_left + 14, T + fr.ruler / 2 - 6}, fr.pal.text_faint, std::string(gui::tr("TRACKS")), 10.0f);
    const Rect add{fr.g.lanes_left - 92.0, T + fr.ruler / 2 - 11.0, fr.g.lanes_left - 8.0, T + fr.ruler / 2 + 11.0};
    fr.dl->AddRectFilled({float(add.left), float(add.top)}, {float(add.right), float(add.bottom)}, col(fr.pal.control), 6.0f);
    const std::string label = gui::tr("+ Marker");
    fr.text({float(add.left) + 10, float(add.top) + 4}, fr.pal.text, label, 12.0f);
    fr.region(add, {Target::Kind::AddMarker});
    fr.publish(Role::Button, "add-marker", label, add);
    fr.region({fr.g.view_left, R - 3.0, fr.lanes.right, R + 3.0}, {Target::Kind::RulerGrip}, Role::Slider,
              gui::tr("Drag to make the ruler taller or lower"), fmt::format("{:g}", fr.ruler));
    const bool grip = fr.s.press ? fr.s.press->target.kind == Target::Kind::RulerGrip : fr.s.hovered.kind == Target::Kind::RulerGrip;
    if (grip) fr.dl->AddLine({fr.g.view_left, R}, {float(fr.lanes.right), R}, col(fr.pal.accent), 2.0f);
}

// ---- gestures

const model::Clip* audio_clip_by_id(const model::Project& p, model::ClipId id, std::size_t* track_index = nullptr) {
    for (std::size_t i = 0; i < p.tracks.size(); ++i)
        for (const model::Clip& c : p.tracks[i].clips)
            if (c.id == id) {
                if (track_index) *track_index = i;
                return &c;
            }
    return nullptr;
}

const model::MidiClip* midi_clip_by_id(const model::Project& p, model::ClipId id) {
    for (const model::Track& t : p.tracks)
        for (const model::MidiClip& c : t.midi_clips)
            if (c.id == id) return &c;
    return nullptr;
}

// An audio or video clip's fades, where it lies and its track's row.
struct FadedClip {
    Fades fades;
    double start = 0, length = 0;
    std::size_t track_index = 0;
};
std::optional<FadedClip> faded_clip(const model::Project& p, model::ClipId id) {
    std::size_t index = 0;
    if (const model::Clip* c = audio_clip_by_id(p, id, &index))
        return FadedClip{{c->fade_in_sec, c->fade_out_sec}, c->timeline_start_sec, c->duration_sec, index};
    for (std::size_t i = 0; i < p.tracks.size(); ++i)
        for (const model::VideoClip& c : p.tracks[i].video_clips)
            if (c.id == id) return FadedClip{{c.fade_in_sec, c.fade_out_sec}, c.timeline_start_sec, c.duration_sec, i};
    return std::nullopt;
}

double source_length(const model::Project& p, const model::Clip& clip) {
    for (const model::AudioSource& s : p.audio_sources)
        if (s.id == clip.source_id && s.sample_rate > 0) return double(s.duration_frames) / s.sample_rate;
    return clip.source_offset_sec + clip.duration_sec;
}


std::optional<std::size_t> row_under(const Frame& fr, float y) {
    return track_index_at(fr.s.view, fr.p, fr.rows, y - fr.g.rows_top);
}

// The project's view with the window's locators, and the pinned tracks when they change.
void send_view(Frame& fr, std::optional<std::vector<model::TrackId>> pinned = std::nullopt) {
    model::ProjectView view = fr.p.view;
    view.locators = fr.f.locators.active ? std::optional{std::pair{fr.f.locators.left, fr.f.locators.right}} : std::nullopt;
    if (pinned) view.pinned = std::move(*pinned);
    fr.f.send(cmd::SetProjectView{std::move(view)});
}

void send_lane(Frame& fr, model::TrackId track, const LaneTarget& target, std::vector<model::AutomationPoint> points) {
    fr.f.send(lane_command(track, target, std::move(points)));
}

void select_track(Frame& fr, model::TrackId track) { fr.f.selected_track = track; }

// A click in a lane focuses it and selects the point hit (toggled with Shift or Ctrl); a click
// beside every point clears the selection.
void click_lane(Frame& fr, model::TrackId track, std::optional<std::size_t> hit, bool modifier) {
    const auto lane = lane_at(fr, track);
    if (!lane) return;
    fr.s.lane_focus = ArrangeState::LaneKey{track, lane->target};
    fr.s.lane_focus_at = std::chrono::steady_clock::now();
    const std::set<std::size_t>* selected = lane_selected(fr.s, track, lane->target);
    fr.s.lane_selection = ArrangeState::LaneSelection{
        track, lane->target, clicked_selection(selected ? *selected : std::set<std::size_t>{}, hit, modifier)};
}

// The focused lane's selected points that still exist.
std::set<std::size_t> focused_selection(const ArrangeState& s, std::size_t count) {
    std::set<std::size_t> out;
    if (!s.lane_focus) return out;
    if (const std::set<std::size_t>* selected = lane_selected(s, s.lane_focus->track, s.lane_focus->target))
        for (std::size_t i : *selected)
            if (i < count) out.insert(i);
    return out;
}

// The focused lane's keys, each edit one command: Delete or Backspace removes the selected points,
// Ctrl+C copies them, Ctrl+X cuts them, Ctrl+V pastes the copied points with the first of them at
// the playhead (on the grid), keeping their spacing, and selects them.
void lane_keys(Frame& fr) {
    ArrangeState& s = fr.s;
    const bool remove = std::exchange(s.lane_remove, false), copy = std::exchange(s.lane_copy, false);
    const bool cut = std::exchange(s.lane_cut, false), paste = std::exchange(s.lane_paste, false);
    if (!s.lane_focus) return;
    const auto shown = s.automation.shown_lanes.find(s.lane_focus->track);
    if (shown == s.automation.shown_lanes.end() || !(shown->second == s.lane_focus->target)) {
        s.lane_focus.reset();  // the track no longer shows that lane
        return;
    }
    const auto lane = lane_at(fr, s.lane_focus->track);
    if (!lane) return;
    const model::TrackId track = s.lane_focus->track;
    const std::set<std::size_t> selected = focused_selection(s, lane->points.size());
    if ((copy || cut) && !selected.empty()) s.lane_clipboard = copy_selected_points(lane->points, selected);
    if ((remove || cut) && !selected.empty()) {
        send_lane(fr, track, lane->target, remove_points(lane->points, selected));
        s.lane_selection.reset();
    } else if (paste && !s.lane_clipboard.empty()) {
        const double at = std::max(snap_time(fr.f.playhead_sec, fr.step(false)), 0.0);
        PastedPoints pasted = paste_lane_points(lane->points, s.lane_clipboard, at, lane->range);
        send_lane(fr, track, lane->target, std::move(pasted.points));
        s.lane_selection = ArrangeState::LaneSelection{track, lane->target, std::move(pasted.pasted)};
    }
}

void on_press(Frame& fr, const Target& t, bool modifier) {
    switch (t.kind) {
    case Target::Kind::Clip:
    case Target::Kind::MidiClip:
    case Target::Kind::VideoClip:
        select_track(fr, t.track);
        fr.f.focused_clip = t.clip;
        if (t.zone != Zone::Body) fr.f.selected_clips.assign(1, t.clip);
        else if (modifier || !fr.selected(t.clip)) clip_click_select(fr.f.selected_clips, t.clip, SelectPress::Click, modifier);
        break;
    case Target::Kind::Header:
    case Target::Kind::TrackName:
        select_track(fr, t.track);
        fr.f.selected_clips.clear();
        break;
    case Target::Kind::Take:
        select_track(fr, t.track);
        fr.f.focused_clip = t.clip;
        fr.f.selected_clips.assign(1, t.clip);
        if (fr.f.window) fr.f.window->header_focus = false;
        break;
    default: break;
    }
}

void on_click(Frame& fr, const Target& t, float x, float y, bool modifier) {
    switch (t.kind) {
    case Target::Kind::Clip:
    case Target::Kind::MidiClip:
    case Target::Kind::VideoClip:
        fr.s.lane_focus.reset();
        if (!modifier && t.zone == Zone::Body) fr.f.selected_clips.assign(1, t.clip);
        break;
    case Target::Kind::LanePoint: click_lane(fr, t.track, t.index, modifier); break;
    case Target::Kind::LaneCurve: click_lane(fr, t.track, std::nullopt, modifier); break;
    case Target::Kind::ClipTool: {
        const double at = time_at_x_snapped(x, fr.map, fr.step(ImGui::GetIO().KeyCtrl));
        if (auto sent = clip_tool_command(fr.p, fr.f.selected_clips, fr.f.tool, t.clip, at, fr.s.paint_colour))
            fr.f.send(std::move(*sent));
        break;
    }
    case Target::Kind::TrackName:
        if (const model::Track* track = model::project_track_by_id(fr.p, t.track))
            fr.s.header_rename = ArrangeState::HeaderRename{track->id, track->name, true, {}};
        break;
    case Target::Kind::TrackPin: {
        std::vector<model::TrackId> pins = fr.s.view.pinned_tracks;
        std::erase(pins, t.track);
        send_view(fr, std::move(pins));
        break;
    }
    case Target::Kind::HeaderButton: {
        const model::Track* track = model::project_track_by_id(fr.p, t.track);
        if (!track) break;
        switch (t.button) {
        case HeaderButton::Mute: fr.f.send(cmd::SetTrackMuted{track->id, !track->muted}); break;
        case HeaderButton::Solo: fr.f.send(cmd::SetTrackSoloed{track->id, !track->soloed}); break;
        case HeaderButton::Read:
            fr.f.send(cmd::SetAutomationModes{track->id, !model::automation_enabled(fr.p, track->id),
                                              model::automation_write_armed(fr.p, track->id)});
            break;
        case HeaderButton::Write:
            fr.f.send(cmd::SetAutomationModes{track->id, model::automation_enabled(fr.p, track->id),
                                              !model::automation_write_armed(fr.p, track->id)});
            break;
        case HeaderButton::Lane: toggle_lane(fr.s.automation, *track); break;
        case HeaderButton::Mono: fr.f.send(cmd::SetTrackMono{track->id, !track->mono}); break;
        case HeaderButton::Takes:
            if (!fr.s.shown_takes.erase(track->id)) fr.s.shown_takes.insert(track->id);
            break;
        }
        break;
    }
    case Target::Kind::FolderToggle:
        if (!fr.s.view.closed_folders.erase(t.track)) fr.s.view.closed_folders.insert(t.track);
        break;
    case Target::Kind::RulerSeek: {
        const double at = seek_time(x, fr.map, project_end_sec(fr.p));
        fr.f.idle_position = at;
        fr.f.send(cmd::SeekPlayhead{at});
        break;
    }
    case Target::Kind::Marker: {
        const auto sorted = sorted_parts(fr.p.parts);
        if (t.index >= sorted.size()) break;
        fr.f.idle_position = sorted[t.index].start_sec;
        fr.f.send(cmd::SeekPlayhead{sorted[t.index].start_sec});
        break;
    }
    case Target::Kind::AddMarker:
        fr.f.send(cmd::AddPartMarker{gui::tr_format("Part {}", fr.p.parts.size() + 1), std::max(fr.f.playhead_sec, 0.0),
                                     project_end_sec(fr.p)});
        break;
    case Target::Kind::Lanes:
        if (!modifier) {
            fr.f.selected_clips.clear();
            fr.f.focused_clip.reset();
        }
        if (auto i = row_under(fr, y)) select_track(fr, fr.p.tracks[*i].id);
        break;
    case Target::Kind::Lane:
        // A click on the line adds a point there.
        // (Not the second click of a double-click, which adds its own point.)
        if (const auto lane = lane_at(fr, t.track); lane && lane->line_hit(x, y) && ImGui::GetIO().MouseClickedLastCount[0] < 2) {
            auto [points, index] = lane->point_added(x, y);
            send_lane(fr, t.track, lane->target, std::move(points));
            click_lane(fr, t.track, index, false);
        } else {
            click_lane(fr, t.track, std::nullopt, modifier);
        }
        break;
    case Target::Kind::LaneMenu:
        fr.s.menu = ArrangeState::Menu{ArrangeState::Menu::Kind::LaneChooser, t.track, {}, 0};
        ImGui::OpenPopup(kMenuPopup);
        break;
    case Target::Kind::LaneHide:
        if (const model::Track* track = model::project_track_by_id(fr.p, t.track)) toggle_lane(fr.s.automation, *track);
        break;
    default: break;
    }
}

void on_double_click(Frame& fr, const Target& t, float x, float y, bool ctrl) {
    switch (t.kind) {
    case Target::Kind::Gain:
        if (const model::Clip* c = audio_clip_by_id(fr.p, t.clip); c && c->gain_db != 0)
            fr.f.send(cmd::SetClipsGain{{c->id}, 0.0});
        break;
    case Target::Kind::Fade:
        if (const auto c = faded_clip(fr.p, t.clip)) {
            if (t.fade == FadeKind::In && c->fades.in > 0) fr.f.send(cmd::SetClipFades{t.clip, 0.0, c->fades.out});
            if (t.fade == FadeKind::Out && c->fades.out > 0) fr.f.send(cmd::SetClipFades{t.clip, c->fades.in, 0.0});
        }
        break;
    case Target::Kind::Lanes:
    case Target::Kind::TracksEmpty:
        if (y - fr.g.rows_top >= fr.rows_total) fr.f.send(cmd::AddNumberedTrack{ctrl});
        break;
    case Target::Kind::Clip:
    case Target::Kind::MidiClip:
        // The clip opens in its editor tab (or that tab's own window comes to the front).
        fr.f.focused_clip = t.clip;
        if (fr.f.window)
            fr.f.window->open_editor_tab = t.kind == Target::Kind::Clip ? shell::kTabAudioEditor : shell::kTabMidiEditor;
        break;
    case Target::Kind::Marker: {
        const auto sorted = sorted_parts(fr.p.parts);
        if (t.index < sorted.size()) fr.s.part_rename = ArrangeState::PartRename{sorted[t.index].name, sorted[t.index].name, true};
        break;
    }
    case Target::Kind::Take: fr.f.send(cmd::BringClipToFront{t.clip}); break;  // also when it is on top already
    case Target::Kind::VideoClip:
        if (fr.f.window) fr.f.window->set_window_open(shell::kVideoWindow, true);
        break;
    case Target::Kind::Lane:
        // Away from the points and the line (a click there already added one): a new point.
        if (const auto lane = lane_at(fr, t.track); lane && !lane->line_hit(x, y)) {
            auto [points, index] = lane->point_added(x, y);
            send_lane(fr, t.track, lane->target, std::move(points));
            click_lane(fr, t.track, index, false);
        }
        break;
    default: break;
    }
}

// A drag in a lane, from where it was pressed: with Alt it draws; on a point it moves the
// selection (taking the point in); on a curve handle it bends that segment; on the line it adds a
// point there and moves it; elsewhere it boxes points in.
void lane_drag_start(Frame& fr, const Target& t, float x, float y) {
    const auto lane = lane_at(fr, t.track);
    if (!lane) return;
    using Mode = ArrangeState::PointDrag::Mode;
    const ArrangeState::LaneKey key{t.track, lane->target};
    fr.s.lane_focus = key;
    fr.s.lane_focus_at = std::chrono::steady_clock::now();
    ArrangeState::PointDrag d{key, Mode::Move, t.index, lane->points, lane->points, {}, 0.0, {}};
    const ImGuiIO& io = ImGui::GetIO();
    if (io.KeyAlt) {
        d.mode = Mode::Draw;
        d.stroke = {{lane->time_at(x), lane->value_at(y), 0.0}};
    } else if (t.kind == Target::Kind::LanePoint && t.index < lane->points.size()) {
        // A selected point takes the whole selection along; another one joins it with Shift or
        // Ctrl, or else moves alone.
        const std::set<std::size_t>* selected = lane_selected(fr.s, t.track, lane->target);
        d.moved = {t.index};
        if (selected && (selected->contains(t.index) || io.KeyShift || io.KeyCtrl))
            d.moved.insert(selected->begin(), selected->end());
        d.grabbed_time = lane->points[t.index].time_sec;
        fr.s.lane_selection = ArrangeState::LaneSelection{t.track, lane->target, d.moved};
    } else if (t.kind == Target::Kind::LaneCurve) {
        d.mode = Mode::Curve;
    } else if (lane->line_hit(x, y)) {
        std::tie(d.start, d.index) = lane->point_added(x, y);
        d.live = d.start;
        d.moved = {d.index};
        d.grabbed_time = d.start[d.index].time_sec;
        fr.s.lane_selection = ArrangeState::LaneSelection{t.track, lane->target, d.moved};
    } else {
        fr.s.lane_box_drag = ArrangeState::LaneBoxDrag{t.track, x, y};
        return;
    }
    fr.s.point_drag = std::move(d);
}

// One frame of a lane drag, always from the data of its start.
void lane_drag(Frame& fr, ArrangeState::PointDrag& d, const ArrangeState::Press& press, float x, float y) {
    const auto lane = lane_at(fr, d.lane.track);
    if (!lane || !(lane->target == d.lane.target)) return;
    using Mode = ArrangeState::PointDrag::Mode;
    switch (d.mode) {
    case Mode::Move: {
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
            d.live = lane->points;
            d.live[d.index].curve = *c;
        }
        break;
    case Mode::Draw:
        d.stroke = extend_stroke(std::move(d.stroke), {lane->time_at(x), lane->value_at(y), 0.0});
        d.live = merge_drawn_points(lane->points, thin_automation_points(d.stroke));
        break;
    }
}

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
        fr.s.locator_drag = {LocatorDrag::Mode::NewRange, time_at_x_snapped(press.x, fr.map, fr.step(ImGui::GetIO().KeyCtrl))};
        break;
    case Target::Kind::Locator: fr.s.locator_drag.mode = t.left ? LocatorDrag::Mode::Left : LocatorDrag::Mode::Right; break;
    case Target::Kind::Marker: {
        const auto sorted = sorted_parts(fr.p.parts);
        if (t.index < sorted.size()) fr.s.marker_drag = ArrangeState::MarkerDrag{t.index, sorted[t.index].start_sec};
        break;
    }
    case Target::Kind::HeaderGrip:
        fr.s.height_drag = ArrangeState::HeightDrag{t.track, track_height(fr.s.view, t.track), press.y};
        break;
    case Target::Kind::Lanes: fr.s.rubber_start = std::pair{press.x, press.y}; break;
    case Target::Kind::Lane:
    case Target::Kind::LanePoint:
    case Target::Kind::LaneCurve: lane_drag_start(fr, t, press.x, press.y); break;
    default: break;
    }
}

void on_drag(Frame& fr, const ArrangeState::Press& press, float x, float y) {
    const ImGuiIO& io = ImGui::GetIO();
    const double pps = fr.map.pixels_per_second;
    if (fr.s.audio_drag) {
        AudioDrag& d = *fr.s.audio_drag;
        const double step = fr.step(io.KeyCtrl).value_or(fr.one_sample());
        audio_clip_drag_update(d, (x - d.press_x) / pps, step, source_length(fr.p, d.clip), fr.one_sample());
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
        for (const ShownVideoClip& v : shown_video_clips(fr.p, d.origin, std::nullopt))
            if (v.clip->id == d.clip) source_length = v.source->duration_sec;
        video_drag_update(d, (x - d.press_x) / pps, fr.step(io.KeyCtrl), source_length);
        if (d.zone == Zone::Body) {
            d.mode = io.KeyAlt ? VideoDrag::Mode::Copy : VideoDrag::Mode::Move;
            if (auto i = row_under(fr, y); i && fr.p.tracks[*i].video) d.target = fr.p.tracks[*i].id;
        }
    }
    if (fr.s.gain_drag) fr.s.gain_drag->live = gain_drag_step(fr.s.gain_drag->live, io.MouseDelta.y, io.KeyShift);
    if (fr.s.fade_drag) {
        if (const auto c = faded_clip(fr.p, fr.s.fade_drag->clip); c && c->track_index < fr.rows.size()) {
            const Rect box = clip_box(fr.map, fr.rows[c->track_index], fr.g.rows_top, c->start, c->length);
            fr.s.fade_drag->live = fade_drag(fr.s.fade_drag->kind, fr.s.fade_drag->live, x, box, pps, c->length);
        }
    }
    if (fr.s.locator_drag.mode != LocatorDrag::Mode::None)
        locator_drag_frame(fr.s.locator_drag, fr.f.locators, time_at_x_snapped(x, fr.map, fr.step(io.KeyCtrl)), false,
                           fr.f.engine_loops);
    if (fr.s.marker_drag)
        fr.s.marker_drag->live = marker_drag_time(sorted_parts(fr.p.parts), fr.s.marker_drag->index,
                                                  time_at_x_snapped(x, fr.map, fr.step(io.KeyCtrl)));
    if (fr.s.height_drag) {
        const float h = std::clamp(fr.s.height_drag->start_height + y - fr.s.height_drag->start_y, kMinTrackHeight, kMaxTrackHeight);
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

void on_release(Frame& fr, const ArrangeState::Press& press, float x, float y) {
    const ImGuiIO& io = ImGui::GetIO();
    if (fr.s.audio_drag) {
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
        const LocatorRelease r = locator_drag_frame(fr.s.locator_drag, fr.f.locators,
                                                    time_at_x_snapped(x, fr.map, fr.step(io.KeyCtrl)), true, fr.f.engine_loops);
        if (r.send_view) send_view(fr);
        if (r.loop_range) fr.f.send(cmd::SetLoop{r.loop_range->first, r.loop_range->second});
        if (r.loop_whole_project) fr.f.send(cmd::LoopWholeProject{true});
    }
    if (fr.s.marker_drag) {
        const auto sorted = sorted_parts(fr.p.parts);
        const auto d = *fr.s.marker_drag;
        if (d.index < sorted.size() && d.live != sorted[d.index].start_sec)
            fr.f.send(cmd::SetSongParts{parts_with_marker_moved(sorted, d.index, d.live)});
        fr.s.marker_drag.reset();
    }
    if (press.target.kind == Target::Kind::Header) {
        // Onto a header (or any of its controls), or onto the empty list below the last row.
        for (auto it = fr.s.regions.rbegin(); it != fr.s.regions.rend(); ++it) {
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
    fr.s.height_drag.reset();
    if (press.target.kind == Target::Kind::RulerGrip || press.target.kind == Target::Kind::ListEdge)
        shell::save_settings(fr.f.settings);
    if (fr.s.lane_box_drag) {
        if (const auto lane = lane_at(fr, fr.s.lane_box_drag->track)) {
            std::set<std::size_t> chosen = points_in_box(lane->points, lane->m, fr.s.lane_box_drag->x, fr.s.lane_box_drag->y, x, y);
            const std::set<std::size_t>* selected = lane_selected(fr.s, fr.s.lane_box_drag->track, lane->target);
            if ((io.KeyShift || io.KeyCtrl) && selected) chosen.insert(selected->begin(), selected->end());
            fr.s.lane_selection = ArrangeState::LaneSelection{fr.s.lane_box_drag->track, lane->target, std::move(chosen)};
        }
        fr.s.lane_box_drag.reset();
    }
    if (fr.s.rubber_start) {
        const auto [sx, sy] = *fr.s.rubber_start;
        const Rect band{std::min(sx, x), std::min(sy, y), std::max(sx, x), std::max(sy, y)};
        const auto ids = clips_in_rect(band, clip_entries(fr.p), fr.p, fr.rows, fr.g.rows_top, fr.map);
        if (!io.KeyShift && !io.KeyCtrl) fr.f.selected_clips.clear();
        for (model::ClipId id : ids)
            if (!is_selected(fr.f.selected_clips, id)) fr.f.selected_clips.push_back(id);
        fr.s.rubber_start.reset();
    }
    if (fr.s.point_drag) {
        // The lane's new points, unless the drag left them as they were; a drawn stroke leaves
        // nothing selected.
        const ArrangeState::PointDrag d = std::move(*fr.s.point_drag);
        fr.s.point_drag.reset();
        if (d.live != lane_points(fr.p, d.lane.track, d.lane.target)) send_lane(fr, d.lane.track, d.lane.target, d.live);
        if (d.mode == ArrangeState::PointDrag::Mode::Draw) fr.s.lane_selection.reset();
    }
}

// ---- context menus

namespace ui = shell::ui;
constexpr const char* kExportWindowId = "export";  // the export window, opened by the ruler menu

void menu_separator() {
    ImGui::Dummy({0, 3});
    ImGui::Separator();
    ImGui::Dummy({0, 3});
}

void hover_text(std::string_view english) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", gui::tr(english).c_str());
}

void add_track_of_kind(Frame& fr, TrackKind kind, bool anchored, std::optional<model::TrackId> track) {
    const bool sent = fr.f.send(add_track_of_kind_command(fr.p, kind, anchored ? track : fr.f.selected_track));
    // Once the worker has made it, the frame selects the new instrument track and opens the picker.
    if (sent && kind == TrackKind::Instrument && fr.f.window) fr.f.window->select_newest_after = fr.f.window->commands_sent;
}

// One insert's parameters in a lane menu, in the plug-in's order: a scrolling list at most 360
// points high and as wide as its longest name. Hidden parameters are left out, automated ones
// end in " ●", the lane's current one is ticked. The parameter clicked, if any.
std::optional<LaneTarget> plugin_param_submenu(Frame& fr, const model::PluginInsert& insert, const LaneTarget* current) {
    const gui::ParamRecords* records = param_records(fr);
    const auto reported = records ? records->find(insert.id) : gui::ParamRecords::const_iterator{};
    if (!records || reported == records->end()) {
        ImGui::PushStyleColor(ImGuiCol_Text, col(fr.pal.text_faint));
        ImGui::TextUnformatted(gui::tr("Waiting for the plugin…").c_str());
        ImGui::PopStyleColor();
        ui::publish_last_item(Role::Label, gui::tr("Waiting for the plugin…"));
        return std::nullopt;
    }
    const std::vector<AutomationParamEntry> entries = automation_param_entries(insert, reported->second);
    const ImGuiStyle& style = ImGui::GetStyle();
    float widest = 0;
    for (const AutomationParamEntry& e : entries) widest = std::max(widest, ImGui::CalcTextSize(e.label.c_str()).x);
    const float content = entries.empty() ? 0.0f : float(entries.size()) * ImGui::GetTextLineHeightWithSpacing() - style.ItemSpacing.y;
    const float height = std::min(content, 360.0f);
    // Room for the tick of the current parameter, and for the scroll bar once the list scrolls.
    const float width = widest + ImGui::GetFontSize() * 1.2f + style.ItemSpacing.x * 2 + style.ItemInnerSpacing.x +
                        (content > height ? style.ScrollbarSize : 0.0f);
    std::optional<LaneTarget> chosen;
    if (ImGui::BeginChild(fmt::format("params-{}", insert.id.value).c_str(), {width, std::max(height, 1.0f)}, false)) {
        for (const AutomationParamEntry& param : entries) {
            const LaneTarget target = PluginParamTarget{insert.id, param.param};
            if (ui::menu_item(fmt::format("{}##lane-param-{}", param.label, param.param), {}, current && *current == target))
                chosen = target;
        }
    }
    ImGui::EndChild();
    return chosen;
}

// The lane targets of a track; the shown one is marked, and choosing it again hides it. As the
// lane header's chooser (`choose`) a click shows the target in the lane instead.
void automation_menu(Frame& fr, const model::Track& track, bool choose = false) {
    const auto pick = [&](const LaneTarget& target) {
        if (choose) fr.s.automation.shown_lanes[track.id] = target;
        else toggle_lane_visible(fr.s.automation, track.id, target);
        if (choose) ImGui::CloseCurrentPopup();
    };
    ImGui::Dummy({220.0f, 0.0f});  // wide enough that parameter names read whole
    // Looked up afresh for each entry: a pick can hide the lane, which ends the map's entry.
    const auto shown = [&]() -> const LaneTarget* {
        const auto it = fr.s.automation.shown_lanes.find(track.id);
        return it == fr.s.automation.shown_lanes.end() ? nullptr : &it->second;
    };
    for (const AutomationEntry& e : automation_entries(fr.p, track)) {
        const LaneTarget* current = shown();
        const bool is_shown = current && *current == LaneTarget{e.target};
        if (ui::menu_item(e.label + "##lane-" + std::to_string(int(e.target.kind)) + "-" + std::to_string(e.target.send_target.value),
                          {}, is_shown))
            pick(e.target);
    }
    // Each plug-in's parameters in a submenu of its own, listed once the plug-in has reported them.
    for (const AutomationPluginEntry& plugin : automation_plugin_entries(track)) {
        const model::PluginInsert* insert = track.instrument && track.instrument->id == plugin.insert ? &*track.instrument : nullptr;
        for (const model::PluginInsert& i : track.inserts)
            if (i.id == plugin.insert) insert = &i;
        if (!insert) continue;
        ImGui::Dummy({0, 3});
        ImGui::Separator();
        ImGui::Dummy({0, 3});
        if (!ui::begin_menu(fmt::format("{}##lane-plugin-{}", plugin.label, plugin.insert.value))) continue;
        if (fr.f.window) fr.f.window->wanted_parameters.push_back(plugin.insert);
        if (const auto target = plugin_param_submenu(fr, *insert, shown())) {
            pick(*target);
            if (!choose) ImGui::CloseCurrentPopup();  // a submenu entry closes the whole menu
        }
        ui::end_menu();
    }
}

void role_items(Frame& fr, const model::Track& track, const std::optional<std::string>& part) {
    for (const RoleItem& item : kRoleItems) {
        model::TrackRole role{model::role_by_key(item.key), part};
        const bool has = std::find(track.roles.begin(), track.roles.end(), role) != track.roles.end();
        std::string label = item.key == "di" ? std::string(item.label) : gui::tr(item.label);
        if (has) label += " ●";
        if (ui::menu_item(label + "##role-" + std::string(item.key))) fr.f.send(cmd::ToggleTrackRole{std::move(role), track.id});
    }
}

void track_menu(Frame& fr, bool anchored, std::optional<model::TrackId> id) {
    const model::Track* track = anchored && id ? model::project_track_by_id(fr.p, *id) : nullptr;
    for (const MenuItem& item : track_menu_items(fr.p, track ? std::optional{track->id} : std::nullopt, fr.s.view.pinned_tracks)) {
        const std::string label = gui::tr(item.label);
        switch (item.kind) {
        case MenuItem::Kind::AddTrack:
            if (ui::menu_item(label)) add_track_of_kind(fr, item.add_kind, anchored, id);
            break;
        case MenuItem::Kind::Separator: menu_separator(); break;
        case MenuItem::Kind::Pin:
        case MenuItem::Kind::Unpin:
            if (ui::menu_item(label, {}, false, item.enabled)) {
                std::vector<model::TrackId> pins = fr.s.view.pinned_tracks;
                if (item.kind == MenuItem::Kind::Unpin) std::erase(pins, track->id);
                else if (pins.size() < kMaxPinnedTracks) pins.push_back(track->id);
                send_view(fr, std::move(pins));
            }
            if (!item.enabled) hover_text(item.hover);
            break;
        case MenuItem::Kind::Colour:
            if (const ColourChoice c = colour_submenu(fr.pal, label); c.chosen())
                fr.f.send(cmd::SetTrackColor{track->id, c.value()});
            break;
        case MenuItem::Kind::MoveIntoFolder:
            if (ui::begin_menu(label, item.enabled)) {
                for (model::TrackId folder : item.folders)
                    if (const model::Track* f = model::project_track_by_id(fr.p, folder))
                        if (ui::menu_item(fmt::format("{}##folder-{}", f->name, folder.value)))
                            fr.f.send(cmd::SetTrackFolder{folder, track->id});
                ui::end_menu();
            }
            break;
        case MenuItem::Kind::TakeOutOfFolder:
            if (ui::menu_item(label)) fr.f.send(cmd::SetTrackFolder{std::nullopt, track->id});
            break;
        case MenuItem::Kind::Role:
            if (ui::begin_menu(label)) {
                role_items(fr, *track, std::nullopt);
                if (!fr.p.parts.empty()) menu_separator();
                for (const model::SongPart& part : fr.p.parts)
                    if (ui::begin_menu(gui::tr_format("In part {}", part.name))) {
                        role_items(fr, *track, part.name);
                        ui::end_menu();
                    }
                ui::end_menu();
            }
            break;
        case MenuItem::Kind::Automation:
            if (ui::begin_menu(label)) {
                automation_menu(fr, *track);
                ui::end_menu();
            }
            break;
        case MenuItem::Kind::Delete:
            if (ui::menu_item(label)) fr.f.send(cmd::DeleteTrack{track->id});
            break;
        }
    }
}

void marker_menu(Frame& fr, std::size_t index) {
    const std::vector<model::SongPart> sorted = sorted_parts(fr.p.parts);
    if (index >= sorted.size()) return;
    const model::SongPart& part = sorted[index];
    if (ui::menu_item(gui::tr("Go to the marker"))) {
        fr.f.idle_position = part.start_sec;
        fr.f.send(cmd::SeekPlayhead{part.start_sec});
    }
    if (ui::menu_item(gui::tr("Rename the part…"))) fr.s.part_rename = ArrangeState::PartRename{part.name, part.name, true};
    if (ui::menu_item(gui::tr("Remove the marker"))) fr.f.send(cmd::SetSongParts{parts_without_marker(sorted, index)});
    hover_text("The part joins the one before it");
}

// The ruler's menu: what the locators do (cycle, render, remove), then the timeline's units.
void ruler_menu(Frame& fr) {
    Locators& l = fr.f.locators;
    const Colour weak = fr.pal.colour(14);
    if (l.active) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(col(fr.pal.colour(13))));
        ImGui::TextUnformatted(gui::tr_format("Locators {} – {}", format_time_position(l.left, 0.001),
                                              format_time_position(l.right, 0.001)).c_str());
        ImGui::PopStyleColor();
        if (ui::menu_item(gui::tr(fr.f.engine_loops ? "Stop cycling" : "Cycle between the locators"))) {
            if (fr.f.engine_loops) fr.f.send(cmd::LoopWholeProject{false});
            else fr.f.send(cmd::SetLoop{l.left, l.right});
        }
        if (ui::menu_item(gui::tr("Render between the locators…")) && fr.f.window) {
            fr.f.window->export_between_locators = true;
            fr.f.window->set_window_open(kExportWindowId, true);
        }
        if (ui::menu_item(gui::tr("Remove the locators"))) {
            l = Locators{};
            send_view(fr);
            // The cycle goes on over the whole song.
            if (fr.f.engine_loops) fr.f.send(cmd::LoopWholeProject{true});
        }
        ImGui::Spacing();
        ImGui::Separator();
        ImGui::Spacing();
    } else {
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(col(weak)));
        ImGui::TextUnformatted(gui::tr("Drag along the ruler to set the locators (P: around the selection)").c_str());
        ImGui::PopStyleColor();
    }
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(col(fr.pal.colour(13))));
    ImGui::TextUnformatted(gui::tr("Timeline").c_str());
    ImGui::PopStyleColor();
    bool seconds = fr.f.settings.time_in_seconds;
    if (ui::menu_item(gui::tr("Bars and beats"), {}, !seconds)) seconds = false;
    if (ui::menu_item(gui::tr("Seconds"), {}, seconds)) seconds = true;
    if (seconds != fr.f.settings.time_in_seconds) {
        fr.f.settings.time_in_seconds = seconds;
        shell::save_settings(fr.f.settings);
        ImGui::CloseCurrentPopup();
    }
}

void midi_clip_menu(Frame& fr, model::ClipId clip) {
    if (!midi_clip_by_id(fr.p, clip)) return;
    if (fr.f.window) choose_clip_colour(*fr.f.window, fr.pal, clip);
    if (ui::menu_item(gui::tr("Edit notes…"))) {
        fr.f.focused_clip = clip;
        if (fr.f.window) fr.f.window->open_editor_tab = shell::kTabMidiEditor;
    }
    if (ui::menu_item(gui::tr("Delete clip"))) fr.f.send(cmd::RemoveMidiClip{clip.value});
}

void video_clip_menu(Frame& fr, model::TrackId track, model::ClipId clip) {
    for (const ShownVideoClip& v : shown_video_clips(fr.p, track, std::nullopt)) {
        if (v.clip->id != clip) continue;
        for (VideoMenuEntry entry : video_clip_menu_entries(*v.source)) {
            const std::string label = gui::tr(video_menu_label(entry));
            std::optional<gui::GuiCommand> sent;
            if (entry == VideoMenuEntry::Colour) {
                sent = video_clip_menu_command(entry, fr.f.selected_clips, *v.clip, colour_submenu(fr.pal, label));
            } else {
                const bool chosen = ui::menu_item(label);
                if (const std::string_view hover = video_menu_hover(entry); !hover.empty()) hover_text(hover);
                if (!chosen) continue;
                sent = video_clip_menu_command(entry, fr.f.selected_clips, *v.clip);
                if (entry == VideoMenuEntry::VideoWindow && fr.f.window) {
                    fr.f.window->set_window_open(shell::kVideoWindow, true);
                    fr.f.window->focus_window = shell::kVideoWindow;
                }
            }
            if (sent) fr.f.send(std::move(*sent));
        }
        return;
    }
}

// A secondary click opens the menu of what it hit: a track's header, the empty area below the
// tracks, a marker, an audio, MIDI or video clip, or a take.
void open_menu(Frame& fr, const Target& t, float y) {
    using Kind = ArrangeState::Menu::Kind;
    ArrangeState::Menu menu;
    switch (t.kind) {
    case Target::Kind::LanePoint:
        // A right-click removes the point, or the whole selection when the point is in it.
        if (const auto lane = lane_at(fr, t.track); lane && t.index < lane->points.size()) {
            const std::set<std::size_t>* selected = lane_selected(fr.s, t.track, lane->target);
            send_lane(fr, t.track, lane->target,
                      delete_lane_points(lane->points, selected ? *selected : std::set<std::size_t>{}, t.index));
            fr.s.lane_selection.reset();
        }
        return;
    case Target::Kind::Header:
    case Target::Kind::HeaderGrip:
    case Target::Kind::FolderToggle:
        menu.kind = Kind::Track;
        menu.track = t.track;
        break;
    case Target::Kind::TracksEmpty: menu.kind = Kind::Empty; break;
    case Target::Kind::Lanes:
        if (y - fr.g.rows_top < fr.rows_total) return;
        menu.kind = Kind::Empty;
        break;
    case Target::Kind::Marker:
        menu.kind = Kind::Marker;
        menu.index = t.index;
        break;
    case Target::Kind::Clip:
        if (!fr.f.window) return;
        menu.kind = Kind::Clip;
        menu.clip = t.clip;
        break;
    case Target::Kind::MidiClip:
        menu.kind = Kind::MidiClip;
        menu.clip = t.clip;
        break;
    case Target::Kind::Take:
        menu.kind = Kind::Take;
        menu.clip = t.clip;
        break;
    case Target::Kind::RulerSeek:
    case Target::Kind::Locator: menu.kind = Kind::Ruler; break;
    case Target::Kind::VideoClip:
        menu.kind = Kind::VideoClip;
        menu.track = t.track;
        menu.clip = t.clip;
        break;
    default: return;
    }
    fr.s.menu = menu;
    ImGui::OpenPopup(kMenuPopup);
}

void draw_menu(Frame& fr) {
    if (!fr.s.menu) return;
    ImGui::SetNextWindowSizeConstraints({190, 0}, {FLT_MAX, FLT_MAX});
    if (!ImGui::BeginPopup(kMenuPopup)) {
        fr.s.menu.reset();
        return;
    }
    const ArrangeState::Menu m = *fr.s.menu;
    switch (m.kind) {
    case ArrangeState::Menu::Kind::Track: track_menu(fr, true, m.track); break;
    case ArrangeState::Menu::Kind::Empty: track_menu(fr, false, std::nullopt); break;
    case ArrangeState::Menu::Kind::Marker: marker_menu(fr, m.index); break;
    case ArrangeState::Menu::Kind::MidiClip: midi_clip_menu(fr, m.clip); break;
    case ArrangeState::Menu::Kind::Clip:
        if (fr.f.window) clip_menu_body(*fr.f.window, fr.pal, m.clip);
        break;
    case ArrangeState::Menu::Kind::Take:
        if (fr.f.window) take_menu_body(*fr.f.window, m.clip);
        break;
    case ArrangeState::Menu::Kind::VideoClip: video_clip_menu(fr, m.track, m.clip); break;
    case ArrangeState::Menu::Kind::Ruler: ruler_menu(fr); break;
    case ArrangeState::Menu::Kind::LaneChooser:
        if (const model::Track* track = model::project_track_by_id(fr.p, m.track)) automation_menu(fr, *track, true);
        break;
    }
    ImGui::EndPopup();
}

// The "Part" window: the new name of a song part; OK or Enter sends it, Cancel or Escape closes.
// The field over a header's name: it commits when it loses the focus, unless Escape was pressed or
// the trimmed name is empty or unchanged.
void header_rename_field(Frame& fr) {
    if (!fr.s.header_rename) return;
    ArrangeState::HeaderRename& r = *fr.s.header_rename;
    const model::Track* track = model::project_track_by_id(fr.p, r.track);
    if (!track || r.rect.empty()) {  // the track went, or its row is out of sight
        fr.s.header_rename.reset();
        return;
    }
    ImGui::SetCursorScreenPos({float(r.rect.left), float(r.rect.top)});
    ImGui::SetNextItemWidth(float(r.rect.width()));
    const bool focus = r.focus;
    if (focus) ImGui::SetKeyboardFocusHere();
    r.focus = false;
    ImGui::InputText(fmt::format("##header-rename-{}", r.track.value).c_str(), &r.text);
    fr.publish(Role::TextField, "header-rename", "Rename track", r.rect, r.text, ImGui::IsItemActive() ? shell::node_state::kFocused : 0);
    const bool escape = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape));
    if (ImGui::IsItemDeactivated() || (!focus && !ImGui::IsItemActive())) {
        const std::string name{core::trim_white_space(r.text)};
        const model::TrackId id = r.track;
        fr.s.header_rename.reset();
        if (escape || name.empty() || name == track->name) return;
        fr.f.send(cmd::RenameTrack{name, id});
        if (fr.f.window && fr.f.selected_track == id) fr.f.window->rename_buffer = fr.f.window->rename_committed = name;
    }
    r.rect = {};  // the header sets it again while the row is drawn
}

void part_rename_window(Frame& fr) {
    if (!fr.s.part_rename) return;
    ArrangeState::PartRename& r = *fr.s.part_rename;
    // The old name identifies the part: once no part has it (removed, undone, renamed elsewhere)
    // there is nothing left to rename.
    if (std::none_of(fr.p.parts.begin(), fr.p.parts.end(), [&](const model::SongPart& p) { return p.name == r.old_name; })) {
        fr.s.part_rename.reset();
        return;
    }
    using shell::DialogAnswer;
    bool open = true;
    DialogAnswer answer = DialogAnswer::Open;
    ImGui::SetNextWindowSize({320, 0}, ImGuiCond_Appearing);
    if (ui::begin_window(gui::tr("Part") + "##part-rename", &open, ImGuiWindowFlags_NoCollapse)) {
        if (r.focus) ImGui::SetKeyboardFocusHere();
        r.focus = false;
        const std::string hint = gui::tr("Part name");
        ImGui::SetNextItemWidth(220);
        if (ImGui::InputTextWithHint("##part-name", hint.c_str(), &r.buffer, ImGuiInputTextFlags_EnterReturnsTrue))
            answer = DialogAnswer::Ok;
        shell::ui::publish_last_item(Role::TextField, hint, r.buffer, ImGui::IsItemActive() ? shell::node_state::kFocused : 0);
        shell::ok_cancel_row(fr.pal, answer);
        // Escape is read after Enter, so it wins when both come in one frame.
        if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) answer = DialogAnswer::Cancel;
    }
    ui::end_window();
    if (!open) answer = DialogAnswer::Cancel;
    if (answer == DialogAnswer::Ok)
        if (auto name = part_rename_result(r.old_name, r.buffer)) fr.f.send(cmd::RenamePart{r.old_name, std::move(*name)});
    if (answer != DialogAnswer::Open) fr.s.part_rename.reset();
}

// ---- around the rows

// The edge between the track list and the lanes: dragged, it widens or narrows the list.
void list_edge(Frame& fr, ImVec2 mouse) {
    const Rect edge{fr.g.lanes_left - 3.0, fr.g.view_top, fr.g.lanes_left + 3.0, fr.g.view_bottom};
    fr.region(edge, {Target::Kind::ListEdge});
    const bool dragged = fr.s.press && fr.s.press->dragging && fr.s.press->target.kind == Target::Kind::ListEdge;
    const bool hovered = edge.contains(mouse.x, mouse.y) && ImGui::IsWindowHovered();
    if (dragged || hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
        if (!dragged) ImGui::SetTooltip("%s", gui::tr("Drag to widen or narrow the track list").c_str());
    }
    fr.dl->AddLine({fr.g.lanes_left, fr.g.view_top}, {fr.g.lanes_left, fr.g.view_bottom},
                   col(dragged || hovered ? fr.pal.accent : fr.pal.border), dragged || hovered ? 2.0f : 1.0f);
    fr.publish(Role::Slider, "track-list-edge", "Track list width", edge, fmt::format("{:g}", fr.list));
}

void centred_text(Frame& fr, const shell::Fonts* fonts, shell::FontFamily family, float size, ImVec2 centre,
                  const Colour& colour, std::string_view text, float align) {
    ImFont* font = fonts ? fonts->font(family, size) : ImGui::GetFont();
    const float px = fonts ? fonts->pixel_size(family, size) : size;
    const ImVec2 extent = font->CalcTextSizeA(px, 1e9f, 0, text.data(), text.data() + text.size());
    fr.dl->AddText(font, px, {centre.x - extent.x * align, centre.y - extent.y / 2}, col(colour), text.data(),
                   text.data() + text.size());
}

// A project without tracks: how to begin.
void empty_project_hint(Frame& fr) {
    using shell::FontFamily;
    const ImVec2 c{(fr.g.view_left + fr.g.view_right) / 2 + fr.list / 2, (fr.g.view_top + fr.g.view_bottom) / 2};
    shell::paint_glow(fr.dl, c.x, c.y - 40, 190, shell::scale_colour(fr.pal.accent, 0.08f));
    shell::paint_brand_mark(fr.dl, shell::ScreenRect{c.x - 75, c.y - 167, c.x + 75, c.y - 17});
    const std::string title = gui::tr("Your next session starts here");
    const std::string line = gui::tr("Drop in some audio or open a saved project");
    centred_text(fr, fr.f.fonts, FontFamily::Display, 22, {c.x, c.y + 6}, fr.pal.text, title);
    centred_text(fr, fr.f.fonts, FontFamily::Proportional, 14, {c.x, c.y + 38}, fr.pal.text_weak, line);
    fr.publish(Role::Label, "empty-hint", title, Rect{c.x - 200.0, c.y - 10.0, c.x + 200.0, c.y + 50.0}, line);
    const std::pair<const char*, const char*> cards[] = {{"Ctrl+I", "Import audio"}, {"Ctrl+O", "Open project"}};
    for (int k = 0; k < 2; ++k) {
        const ImVec2 mid{c.x + (k == 0 ? -86.0f : 86.0f), c.y + 80};
        const ImVec2 a{mid.x - 80, mid.y - 15}, b{mid.x + 80, mid.y + 15};
        fr.dl->AddRectFilled(a, b, col(fr.pal.control, 0.6f), 15.0f);
        fr.dl->AddRect(a, b, col(fr.pal.border), 15.0f);
        centred_text(fr, fr.f.fonts, FontFamily::Monospace, 11, {a.x + 14, mid.y}, fr.pal.accent, cards[k].first, 0.0f);
        centred_text(fr, fr.f.fonts, FontFamily::Proportional, 12, {b.x - 14, mid.y}, fr.pal.text_weak,
                     gui::tr(cards[k].second), 1.0f);
    }
}

// Files dropped from the desktop land by this frame's rows and time scale (read in the next frame).
void publish_drop_geometry(const Frame& fr, shell::WindowState& window) {
    shell::DropGeometry d;
    d.lanes_left = fr.g.lanes_left;
    d.view_right = fr.g.view_right;
    d.view_top = fr.g.view_top;
    d.ruler_height = fr.g.ruler_height;
    d.view_bottom = fr.g.view_bottom;
    d.rows_top = fr.g.rows_top;
    d.time_origin_x = fr.g.time_origin_x;
    d.view_start_sec = fr.s.view.view_start_sec;
    d.pixels_per_second = fr.s.view.pixels_per_second;
    d.snap = fr.grid.snap;
    d.grid_step_sec = fr.step(false).value_or(0.0);
    for (std::size_t i = 0; i < fr.rows.size() && i < fr.p.tracks.size(); ++i) {
        d.row_tops.push_back(fr.rows[i].top);
        d.row_bottoms.push_back(fr.rows[i].top + fr.rows[i].height);
        d.track_ids.push_back(fr.p.tracks[i].id.value);
    }
    window.ext<shell::DropTimeline>() = {std::move(d), window.frame};
}

// A file from the audio browser released over a track row is imported at the drop time.
void browser_drop(Frame& fr, ImVec2 mouse) {
    if (!fr.f.commands_caught_up || fr.f.project_action_waits) return;
    const std::optional<std::size_t> row = fr.lanes.contains(mouse.x, mouse.y) && mouse.y >= fr.g.view_top + fr.ruler
                                               ? row_under(fr, mouse.y)
                                               : std::nullopt;
    if (!row) return;
    const ImRect spot{mouse.x, mouse.y, mouse.x + 1, mouse.y + 1};
    if (!ImGui::BeginDragDropTargetCustom(spot, ImGui::GetID("audio-drop"))) return;
    if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(shell::kBrowserFilePayload)) {
        const std::string path(static_cast<const char*>(payload->Data), std::size_t(payload->DataSize));
        const double at = drop_time(fr.map.time(mouse.x), fr.grid.snap ? fr.step(false) : std::nullopt, fr.p.sample_rate);
        fr.f.send(browser_drop_command(fr.p, fr.p.tracks[*row].id, std::filesystem::path(path), at));
    }
    ImGui::EndDragDropTarget();
}

// The scroll and zoom bars below and at the right of the area: they scroll the view and zoom the
// time (around the lanes' middle) or every track's height (keeping the top row).
void scroll_bars(Frame& fr, float aw, float ah) {
    ArrangeState& s = fr.s;
    const TimelineGeometry& g = fr.g;
    const std::string pps = fmt::format("{:g} px/s", s.view.pixels_per_second);
    const ScrollZoomResult h = scroll_zoom_bar(
        "time-bar", {g.view_left, g.view_bottom, g.view_right, g.view_bottom + kBarSize}, g.content_width, aw,
        s.scroll_x, float(time_zoom_position(s.view.pixels_per_second)), fr.pal, fr.f.a11y, {"Horizontal", "Time zoom", pps});
    if (h.scrolled) s.view.scroll_request_x = h.start;
    if (h.zoomed) time_zoom_bar_moved(s.view, fr.p, h.zoom);
    const std::string height = fmt::format("{:.0f}", s.view.default_track_height);
    const ScrollZoomResult v = scroll_zoom_bar(
        "rows-bar", {g.view_right, g.view_top + fr.ruler, g.view_right + kBarSize, g.view_bottom}, g.content_height, ah,
        s.scroll_y, float(height_zoom_position(s.view.default_track_height)), fr.pal, fr.f.a11y,
        {"Vertical", "Track height", height});
    if (v.scrolled) s.view.scroll_request_y = v.start;
    if (v.zoomed) height_zoom_bar_moved(s.view, fr.p, v.zoom, s.scroll_y);

    // Above the right bar, beside the ruler: the waveform size. The settings record takes each
    // value at once; the file is written once the pointer lets go of a changed value.
    shell::Settings& settings = fr.f.settings;
    if (!s.saved_wave_zoom) s.saved_wave_zoom = settings.wave_zoom;
    const WaveSizeResult wave = waveform_size_slider({g.view_right, g.view_top, g.view_right + kBarSize, g.view_top + fr.ruler},
                                                     settings.wave_zoom, 64.0f, fr.pal, fr.f.a11y);
    if (wave.changed) settings.wave_zoom = wave.value;
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left) && settings.wave_zoom != *s.saved_wave_zoom) {
        s.saved_wave_zoom = settings.wave_zoom;
        shell::save_settings(settings);
    }
}

void cancel_drags(ArrangeState& s) {
    s.audio_drag.reset();
    s.video_drag.reset();
    if (s.press) s.press->cancelled = true;
}

}  // namespace

// Where the window over a long timeline starts: typed or dragged, or at the playhead or the one
// selected clip. The scroll area then starts at the window's left edge.
void window_start_row(Frame& fr, double max_start) {
    TimelineView& view = fr.s.view;
    double start = std::min(view.view_start_sec, max_start);
    const double before = start;
    ImGui::AlignTextToFramePadding();
    ui::label(gui::tr("Window start (s)"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(260);
    const double low = 0.0;
    ImGui::SliderScalar("##window-start", ImGuiDataType_Double, &start, &low, &max_start, "%.3f");
    ui::publish_last_item(Role::Slider, gui::tr("Window start (s)"), fmt::format("{:.3f}", start));
    ImGui::SameLine();
    if (ImGui::SmallButton(gui::tr("At cursor").c_str())) start = window_start_at(fr.f.playhead_sec, max_start);
    ui::publish_last_item(Role::Button, gui::tr("At cursor"));
    ImGui::SameLine();
    if (ImGui::SmallButton(gui::tr("At clip").c_str()))
        start = window_start_at_clip(fr.p, fr.f.selected_clips, max_start).value_or(start);
    ui::publish_last_item(Role::Button, gui::tr("At clip"));
    if (start != before) {
        view.view_start_sec = start;
        view.scroll_request_x = 0.0f;
    }
}

void draw_arrange(ArrangeFrame& f) {
    ArrangeState& s = f.state;
    const model::Project& p = f.project;
    const ImGuiIO& io = ImGui::GetIO();
    Frame fr{f, s, p, f.palette, ImGui::GetWindowDrawList(), {}, {}, {}, {}, {}, 40, 190, 0, {}, {}, {}};
    fr.list = std::clamp(f.settings.track_list, 150.0f, 640.0f);
    fr.ruler = std::clamp(f.settings.ruler_height, kMinRulerHeight, kMaxRulerHeight);
    fr.meter = Meter{p.tempo_bpm > 0 ? p.tempo_bpm : 120.0, p.time_signature.numerator, p.time_signature.denominator};
    fr.grid = GridSettings{f.settings.time_in_seconds ? TimeBase::Seconds : TimeBase::Bars, f.settings.grid, f.snap};

    // The view's state follows the project.
    refresh_folders(s.view, p);
    if (f.commands_caught_up) {
        s.view.pinned_tracks.clear();
        for (model::TrackId id : p.view.pinned)
            if (model::project_track_by_id(p, id)) s.view.pinned_tracks.push_back(id);
    }
    remote::keep_lane_tracks(s.shown_takes, p);
    const std::map<model::TrackId, float> takes =
        remote::take_lane_row_heights(s.shown_takes, s.view.folded_tracks, p, s.take_lane_heights);
    s.view.lane_heights = lane_heights(s.automation, p, takes, s.view.folded_tracks);

    if (f.escape && (s.audio_drag || s.video_drag)) cancel_drags(s);
    if (f.zoom_key) {
        ZoomContext zc;
        zc.playhead_sec = f.playhead_sec;
        zc.selected_track = f.selected_track;
        zc.focused_clip = f.focused_clip;
        zc.selected_clips = &f.selected_clips;
        apply_zoom_key(s.view, p, *f.zoom_key, zc);
    }
    if (f.settings.follow && f.update.playback && f.update.playback->playing) follow_playhead(s.view, p, f.playhead_sec);

    // A timeline longer than the scroll area can hold gets the row that moves the window over it.
    if (const double max_start = max_window_start(s.view, p); max_start > 0.0) window_start_row(fr, max_start);

    // Layout of this frame.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float aw = std::max(avail.x - kBarSize, 200.0f), ah = std::max(avail.y - kBarSize, 120.0f);
    fr.rows_total = rows_total_height(s.view, p);
    const double content_w =
        std::max(double(aw - fr.list), std::min((timeline_length_sec(p) - s.view.view_start_sec) * s.view.pixels_per_second, kMaxScrollWidth));
    const double content_h = std::max(double(fr.rows_total + fr.ruler + s.view.default_track_height), double(ah));
    if (s.view.scroll_request_x) s.scroll_x = *s.view.scroll_request_x;
    if (s.view.scroll_request_y) s.scroll_y = *s.view.scroll_request_y;
    s.view.scroll_request_x.reset();
    s.view.scroll_request_y.reset();

    ImGui::SetCursorScreenPos(origin);
    ImGui::InvisibleButton("##arrange", {aw, ah}, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    const bool hovered = ImGui::IsItemHovered();
    if (hovered && io.MouseWheel != 0.0f) {
        if (io.KeyCtrl) {
            if (s.view.geometry)
                zoom_time_at(s.view, p, s.view.geometry->lanes_left, s.view.geometry->time_origin_x,
                             s.view.pixels_per_second * std::pow(1.15, io.MouseWheel), std::max(io.MousePos.x, s.view.geometry->lanes_left));
            if (s.view.scroll_request_x) s.scroll_x = *s.view.scroll_request_x;
            s.view.scroll_request_x.reset();
        } else if (io.KeyShift) {
            s.scroll_x -= io.MouseWheel * 60.0f;
        } else {
            s.scroll_y -= io.MouseWheel * 60.0f;
        }
    }
    if (hovered && io.MouseWheelH != 0.0f) s.scroll_x -= io.MouseWheelH * 60.0f;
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
    g.time_origin_x = origin.x - s.scroll_x + fr.list;
    g.rows_top = origin.y - s.scroll_y + fr.ruler;
    g.ruler_height = fr.ruler;
    s.view.geometry = g;
    fr.rows = track_row_layout(s.view, p);
    fr.map = TimeMap{g.time_origin_x, s.view.view_start_sec, s.view.pixels_per_second};
    if (f.window) publish_drop_geometry(fr, *f.window);
    fr.area = Rect{g.view_left, g.view_top, g.view_right, g.view_bottom};
    fr.lanes = Rect{g.lanes_left, g.view_top, g.view_right, g.view_bottom};
    s.regions.clear();

    ImDrawList* dl = fr.dl;
    dl->PushClipRect({g.view_left, g.view_top}, {g.view_right, g.view_bottom}, true);
    dl->AddRectFilled({g.view_left, g.view_top}, {g.view_right, g.view_bottom}, col(f.palette.canvas));
    if (f.a11y)
        f.a11y->push(Role::Group, "arrange", "Arrange",
                     shell::NodeRect{g.view_left, g.view_top, g.view_right - g.view_left, g.view_bottom - g.view_top});
    fr.region(fr.lanes, {Target::Kind::Lanes});
    fr.publish(Role::Label, "zoom", "Zoom", fr.lanes, fmt::format("{:g} px/s", s.view.pixels_per_second));

    // Grid.
    const GridSpan span{s.view.pixels_per_second, s.view.view_start_sec * s.view.pixels_per_second + s.scroll_x, aw - fr.list};
    const std::vector<GridLine> bars = bar_lines(fr.meter, span);
    const std::vector<GridLine> secs = seconds_lines(span);
    const double sec_step = ruler_tick_step(s.view.pixels_per_second, 64.0);
    const GridSteps steps = grid_steps(fr.grid, fr.meter, s.view.pixels_per_second);
    const double zero_x = fr.map.origin_x - fr.map.view_start * fr.map.pixels_per_second;
    dl->PushClipRect({g.lanes_left, g.view_top}, {g.view_right, g.view_bottom}, true);
    const std::vector<double> fine = fine_lines(steps.fine_secs, steps.major_secs, span);
    for (double pts : fine)
        dl->AddLine({float(zero_x + pts), g.view_top}, {float(zero_x + pts), g.view_bottom}, col(f.palette.border, 0.45f));
    for (const GridLine& l : fr.grid.time_base == TimeBase::Bars ? bars : secs)
        dl->AddLine({float(zero_x + l.points), g.view_top}, {float(zero_x + l.points), g.view_bottom}, col(f.palette.window_border, 0.7f));
    dl->PopClipRect();

    // The video rows' pictures: made by their worker, taken in here once a frame.
    if (std::any_of(p.tracks.begin(), p.tracks.end(), [](const model::Track& t) { return !t.video_clips.empty(); })) {
        static const remote::OverviewContext pictures{
            [](const std::string&, const video::VideoPicture& picture) -> remote::TextureHandle {
                return shell::make_texture(picture.pixels.data(), int(picture.width), int(picture.height));
            },
            [](remote::TextureHandle texture) { shell::delete_texture(unsigned(texture)); },
            [] {}};  // the frame asks for repaints while pictures are pending
        remote::start_overview_worker(s.thumbnails, pictures);
        remote::drain_channel_results(s.thumbnails, pictures);
    }

    // Rows: pinned rows last, so they cover what scrolls beneath them.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < p.tracks.size(); ++i)
        if (std::find(s.view.pinned_tracks.begin(), s.view.pinned_tracks.end(), p.tracks[i].id) == s.view.pinned_tracks.end())
            order.push_back(i);
    for (std::size_t i = 0; i < p.tracks.size(); ++i)
        if (std::find(s.view.pinned_tracks.begin(), s.view.pinned_tracks.end(), p.tracks[i].id) != s.view.pinned_tracks.end())
            order.push_back(i);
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
        if (row.height <= 0) continue;
        const bool moved = row.top != natural_tops[i];
        auto lane = s.view.lane_heights.find(track.id);
        const float extra = moved || lane == s.view.lane_heights.end() ? 0.0f : lane->second;
        const float top = g.rows_top + row.top, bottom = top + row.height;
        if (bottom + extra < g.view_top || top > g.view_bottom) continue;
        if (moved) {
            dl->AddRectFilled({g.view_left, top}, {g.view_right, bottom}, col(f.palette.canvas));
            dl->AddLine({g.view_left, bottom}, {g.view_right, bottom}, col(f.palette.accent, 0.35f), 2.0f);
        } else if (f.selected_track == track.id) {
            dl->AddRectFilled({g.view_left, top}, {g.view_right, bottom}, col(track_colour(f.palette, track, i), 0.035f));
        } else if (i % 2 == 0) {
            dl->AddRectFilled({g.lanes_left, top}, {g.view_right, bottom}, col(f.palette.panel, 0.35f));
        }
        dl->AddLine({g.lanes_left, bottom}, {g.view_right, bottom}, col(f.palette.border));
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
        if (extra > 0) {
            dl->PushClipRect({g.view_left, g.view_top + fr.ruler}, {g.view_right, g.view_bottom}, true);
            if (s.shown_takes.contains(track.id) && !s.view.folded_tracks.contains(track.id))
                take_lanes(fr, track, i, bottom,
                           extra - (s.automation.shown_lanes.contains(track.id) ? kAutomationLaneHeight : 0.0f));
            automation_lane(fr, track, bottom + extra - kAutomationLaneHeight);
            dl->PopClipRect();
        }
    }
    if (fr.cut_line && fr.cut_line->x >= fr.cut_line->box_left && fr.cut_line->x <= fr.cut_line->box_right) {
        dl->PushClipRect({g.lanes_left, g.view_top + fr.ruler}, {g.view_right, g.view_bottom}, true);
        dl->AddLine({fr.cut_line->x, fr.cut_line->top}, {fr.cut_line->x, fr.cut_line->bottom}, col(f.palette.text), 1.5f);
        dl->PopClipRect();
        fr.publish(Role::Label, "cut-line", "Cut line",
                   Rect{fr.cut_line->x - 1.0, fr.cut_line->top, fr.cut_line->x + 1.0, fr.cut_line->bottom},
                   fmt::format("{:.3f}", fr.map.time(fr.cut_line->x)));
    }
    // Below the last row of the track list.
    const float end_y = g.rows_top + fr.rows_total;
    if (end_y < g.view_bottom)
        fr.region({g.view_left, end_y, g.lanes_left, g.view_bottom}, {Target::Kind::TracksEmpty}, Role::Group, "Below the tracks");

    // Ghost of an audio clip drag; below the last track, the row that offers a new track.
    const auto drop_row = [&](double start, double length) {
        if (s.new_track_row)
            s.new_track_row(f.palette, DropRowPlace{{g.lanes_left, g.view_top + fr.ruler, g.view_right, g.view_bottom},
                                                               end_y, s.view.default_track_height, fr.map, start, length});
    };
    if (s.midi_drag && s.midi_drag->state == MidiDrag::State::BelowLastTrack) drop_row(s.midi_drag->new_start, s.midi_drag->new_length);
    if (s.audio_drag) {
        const AudioDrag& d = *s.audio_drag;
        if (d.below_last_track) drop_row(d.new_start, d.new_length);
        auto ti = model::project_track_index(p, d.target);
        if (!d.below_last_track && ti && *ti < fr.rows.size()) {
            const Rect ghost = clip_box(fr.map, fr.rows[*ti], g.rows_top, d.new_start, d.new_length);
            dl->AddRectFilled({float(ghost.left), float(ghost.top)}, {float(ghost.right), float(ghost.bottom)}, col(f.palette.accent, 0.15f), 7.0f);
            dl->AddRect({float(ghost.left), float(ghost.top)}, {float(ghost.right), float(ghost.bottom)}, col(f.palette.accent), 7.0f, 0, 2.0f);
            std::string label = fmt::format("{:.5f}s · {:.5f}s", d.new_start, d.new_length);
            if (d.stretch && d.clip.duration_sec > 0) label += fmt::format(" · ×{:.3f}", d.new_length / d.clip.duration_sec);
            ImFont* mono = f.fonts ? f.fonts->font(shell::FontFamily::Monospace, 11) : ImGui::GetFont();
            const float px = f.fonts ? f.fonts->pixel_size(shell::FontFamily::Monospace, 11) : 11.0f;
            dl->AddText(mono, px, {float(ghost.left) + 8, float(ghost.top) + 4}, col(f.palette.text), label.c_str());
        }
    }
    // The time-stretch tool's badge follows the pointer over the lanes: a small clock.
    if (f.tool == kToolStretch && fr.lanes.contains(io.MousePos.x, io.MousePos.y)) {
        ImDrawList* fg = ImGui::GetForegroundDrawList();
        const ImVec2 c{io.MousePos.x + 16, io.MousePos.y + 16};
        fg->AddCircleFilled(c, 9.0f, col(f.palette.canvas, 0.9f));
        fg->AddCircle(c, 7.0f, col(f.palette.accent), 0, 1.54f);
        fg->AddLine(c, {c.x, c.y - 4.34f}, col(f.palette.accent), 1.54f);
        fg->AddLine(c, {c.x + 3.36f, c.y + 0.7f}, col(f.palette.accent), 1.54f);
    }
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
    // Playhead over the rows, then the ruler above them.
    const float px = float(fr.map.clamped_x(f.playhead_sec));
    if (px >= g.lanes_left && px <= g.view_right) {
        dl->AddRectFilled({px - 3.5f, g.view_top}, {px + 3.5f, g.view_bottom}, col(f.palette.accent, 0.08f));
        dl->AddLine({px, g.view_top}, {px, g.view_bottom}, col(f.palette.accent), 1.5f);
    }
    fr.publish(Role::Label, "playhead", "Playhead", Rect{px - 1.0, g.view_top, px + 1.0, g.view_bottom},
               fmt::format("{:.3f}", f.playhead_sec));
    ruler(fr, bars, secs, sec_step, fine);
    list_edge(fr, io.MousePos);
    if (p.tracks.empty()) empty_project_hint(fr);
    dl->PopClipRect();
    browser_drop(fr, io.MousePos);
    // The scroll and zoom bars at the right and the bottom, and the corner between them.
    dl->AddRectFilled({g.view_right, g.view_bottom}, {g.view_right + kBarSize, g.view_bottom + kBarSize}, col(f.palette.canvas));
    scroll_bars(fr, aw, ah);
    if (f.a11y) f.a11y->pop();

    // The pointer, against the regions laid out above (the topmost last).
    const float mx = io.MousePos.x, my = io.MousePos.y;
    auto target_at = [&](float x, float y) {
        for (auto it = s.regions.rbegin(); it != s.regions.rend(); ++it)
            if (it->rect.contains(x, y)) return lane_target(fr, it->target, x, y);
        return Target{};
    };
    s.hovered = hovered ? target_at(mx, my) : Target{};
    pointer_shape(fr, s.press ? s.press->target : s.hovered, io.KeyAlt);
    lane_pencil(fr, mx, my);
    if (!s.press && !s.menu) hover_tip(fr, s.hovered);
    const bool modifier = io.KeyShift || io.KeyCtrl;
    if (hovered && ImGui::IsMouseClicked(0)) {
        s.press = ArrangeState::Press{target_at(mx, my), mx, my};
        on_press(fr, s.press->target, modifier);
    }
    if (hovered && ImGui::IsMouseDoubleClicked(0)) on_double_click(fr, target_at(mx, my), mx, my, io.KeyCtrl);
    if (hovered && ImGui::IsMouseClicked(1) && !s.press) open_menu(fr, target_at(mx, my), my);
    lane_keys(fr);
    draw_menu(fr);
    part_rename_window(fr);
    header_rename_field(fr);
    if (s.press && !s.press->cancelled) {
        if (!s.press->dragging && ImGui::IsMouseDragging(0, 3.0f)) {
            s.press->dragging = true;
            if (s.press->target.kind == Target::Kind::TrackName) s.press->target.kind = Target::Kind::Header;  // the name moves its track too
            on_drag_start(fr, *s.press);
        }
        if (s.press->dragging) on_drag(fr, *s.press, mx, my);
    }
    if (s.press && ImGui::IsMouseReleased(0)) {
        const ArrangeState::Press press = *s.press;
        s.press.reset();
        if (!press.cancelled) {
            if (press.dragging) on_release(fr, press, mx, my);
            else on_click(fr, press.target, mx, my, modifier);
        }
    }
    ImGui::SetCursorScreenPos({origin.x, origin.y + ah + kBarSize});
    s.waves.end_frame();
}

namespace {

// Where a touch lands, and whether the track records touches now (playing, writing automation).
double touch_time(const shell::WindowState& state) { return state.edit_cursor ? *state.edit_cursor : state.display_position; }
bool touch_recording(const shell::WindowState& state, const model::Project& project, model::TrackId track) {
    return state.update.playback && state.update.playback->playing && model::automation_write_armed(project, track);
}

}  // namespace

void write_level_automation(shell::WindowState& state, const model::ValueTarget& target, double value) {
    const model::Project* shown = shell::shown_project(state);
    if (!shown) return;
    if (auto live = live_level(state.ext<ArrangeState>().automation, target, value, touch_time(state), Clock::now(),
                               touch_recording(state, *shown, target.track)))
        shell::send_command(state, std::move(*live));
}

void write_param_automation(shell::WindowState& state, model::TrackId track, model::InsertId insert, std::uint32_t param,
                            double value) {
    const model::Project* shown = shell::shown_project(state);
    if (!shown) return;
    touch_automation(state.ext<ArrangeState>().automation, track, PluginParamTarget{insert, param}, value,
                     touch_time(state), Clock::now(), touch_recording(state, *shown, track));
}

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
                const model::Project* shown = shell::shown_project(state);
                if (!shown) return;
                const auto touch = touch_of(*shown, command);
                if (!touch) return;
                touch_automation(state.ext<ArrangeState>().automation, touch->track, touch->target, touch->value,
                                 touch_time(state), Clock::now(), touch_recording(state, *shown, touch->track));
            };
        for (LaneEdit& edit : commit_touch_passes(s.automation, *project, playing, Clock::now()))
            ctx.send(lane_command(edit.track, edit.target, std::move(edit.points)));
        shell::Settings& settings = w.settings;
        const bool typing = ImGui::GetIO().WantTextInput;
        std::optional<ZoomKey> key;
        bool escape = false;
        if (!typing) {
            using shell::KeyChord;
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
                if (e.consumed || e.kind != shell::InputEvent::Kind::Char || key) continue;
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
            if (s.audio_drag || s.video_drag) escape = ctx.input.take_key(KeyChord{256, 0});  // Escape
        }
        Locators locators{w.locators_active, w.locator_left, w.locator_right};
        const gui::GuiUpdate& u = w.update;
        double playhead = w.idle_position;
        if (w.edit_cursor) playhead = *w.edit_cursor;
        else if (u.playback && u.playback->playing) playhead = w.display_position;
        else if (u.playback && u.playback->sample_rate > 0) playhead = double(u.playback->frame) / u.playback->sample_rate;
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
        if (frame.engine_loops) {
            const double rate = std::max<double>(u.playback->sample_rate, 1.0);
            frame.engine_loop = std::pair{double(u.playback->loop_start) / rate, double(u.playback->loop_end) / rate};
        }
        if (w.info_line_shown) {
            draw_info_line(frame);
            ImGui::Dummy({0, 6});
        }
        draw_arrange(frame);
        w.locators_active = locators.active;
        w.locator_left = locators.left;
        w.locator_right = locators.right;
        std::sort(w.selected_clips.begin(), w.selected_clips.end());
        w.dragging = s.audio_drag || s.midi_drag || s.video_drag;  // Escape then cancels the drag, not the tool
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
        if ((host.editor_keys_current(ctx, shell::kEditorTabAudio) || host.editor_keys_current(ctx, shell::kEditorTabMidi)) &&
            s.lane_focus_at <= w.note_editor_press_at)
            return;
        const std::set<std::size_t>* selected = lane_selected(s, s.lane_focus->track, s.lane_focus->target);
        const shell::ClipboardKeys keys =
            shell::clipboard_keys(ctx.input, selected && !selected->empty(), !s.lane_clipboard.empty());
        s.lane_remove = s.lane_remove || keys.remove;
        s.lane_copy = s.lane_copy || keys.copy;
        s.lane_cut = s.lane_cut || keys.cut;
        s.lane_paste = s.lane_paste || keys.paste;
    });
    host.add_action(shell::kActionAddVideoTrack, [](shell::FrameContext& ctx) {
        if (const model::Project* project = ctx.project())
            ctx.send(add_track_of_kind_command(*project, TrackKind::Video, ctx.state.selected_track));
    });
}

}  // namespace daw::arrange
