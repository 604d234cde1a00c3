#pragma once
// The pieces one frame of the arrange view is drawn from: the frame's layout and inputs, shared
// by the files that draw the clips, headers, lanes and ruler, take the gestures and open the menus.
#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "arrange/identities.hpp"
#include "arrange/view.hpp"
#include "model/queries.hpp"
#include "shell/a11y.hpp"
#include "shell/fonts.hpp"
#include "shell/paint.hpp"
#include "shell/pixel_text.hpp"
#include "shell/widgets.hpp"

namespace daw::arrange::view_parts {

namespace cmd = gui::cmd;
using shell::Colour;
using shell::Role;
namespace ui = shell::ui;

constexpr float kBarSize = 16.0f;  // the scroll bars at the right and bottom

inline ImU32 col(const Colour& c, float f = 1.0f) { return shell::scale_colour(c, f).packed(); }

inline Colour track_colour(const shell::ThemePalette& pal, const model::Track& t, std::size_t index) {
    if (t.color) return Colour{t.color->red, t.color->green, t.color->blue, 255};
    return pal.channel_colour(index);
}

inline Colour clip_colour(const shell::ThemePalette& pal, const model::Project& p, model::ClipId id, const model::Track& t,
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
        shell::pixel_text(f.fonts, size).draw(dl, at, col(c), t);
    }
    ImVec2 text_extent(std::string_view t, float size = 12.0f) const { return shell::pixel_text(f.fonts, size).extent(t); }
    bool selected(model::ClipId id) const { return is_selected(f.selected_clips, id); }
    // The pointer rests on this handle (last frame's pointer; nothing while a gesture runs).
    bool hovers(Target::Kind kind, model::ClipId clip, FadeKind fade = FadeKind::In) const {
        return !s.press && s.hovered.kind == kind && s.hovered.clip == clip && (kind != Target::Kind::Fade || s.hovered.fade == fade);
    }
    std::optional<double> step(bool ctrl) const { return grid_step_secs(grid, ctrl, meter, map.pixels_per_second); }
    double one_sample() const { return p.sample_rate > 0 ? 1.0 / p.sample_rate : 1.0 / 48000; }
};

inline float take_lane_height(const ArrangeState& s, model::TrackId track) {
    auto it = s.take_lane_heights.find(track);
    return it == s.take_lane_heights.end() ? kDefaultTakeLaneHeight : it->second;
}

inline constexpr const char* kMenuPopup = "arrange-menu";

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

// An audio or video clip's fades, where it lies and its track's row.
struct FadedClip {
    Fades fades;
    double start = 0, length = 0;
    std::size_t track_index = 0;
};

// The clips of one row (clips_view.cpp).
void draw_audio_clip_body(Frame& fr, const model::Clip& clip, const model::Track& track, std::size_t index,
                          const Rect& box, const std::vector<model::TimeSpan>& heard);
void audio_clips(Frame& fr, const model::Track& track, std::size_t index, const Row& row);
void midi_clips(Frame& fr, const model::Track& track, std::size_t index, const Row& row);
void video_clips(Frame& fr, const model::Track& track, std::size_t index, const Row& row);
void recording_overlay(Frame& fr, const model::Track& track, const Row& row);
void folder_summary(Frame& fr, const model::Track& folder, const Row& row);

// The pointer's shape and hover text (pointer_hints.cpp).
void pointer_shape(Frame& fr, const Target& t, bool alt);
void hover_tip(Frame& fr, const Target& t);

// The take and automation lanes (lanes_view.cpp).
const gui::ParamRecords* param_records(const Frame& fr);
std::optional<ShownLane> lane_at(const Frame& fr, model::TrackId track);
Target lane_target(const Frame& fr, Target t, float x, float y);
void lane_pencil(Frame& fr, float x, float y);
void take_lanes(Frame& fr, const model::Track& track, std::size_t index, float B, float A);
const std::set<std::size_t>* lane_selected(const ArrangeState& s, model::TrackId track, const LaneTarget& target);
void automation_lane(Frame& fr, const model::Track& track, float top);

// A track's header (header_view.cpp).
void header(Frame& fr, const model::Track& track, std::size_t index, float top, float bottom);

// The ruler (ruler_view.cpp).
void ruler(Frame& fr, const std::vector<GridLine>& bars, const std::vector<GridLine>& secs, double sec_step,
           const std::vector<double>& fine);

// Presses, clicks and the focused lane's keys (gestures.cpp).
const model::Clip* audio_clip_by_id(const model::Project& p, model::ClipId id, std::size_t* track_index = nullptr);
const model::MidiClip* midi_clip_by_id(const model::Project& p, model::ClipId id);
std::optional<FadedClip> faded_clip(const model::Project& p, model::ClipId id);
double source_length(const model::Project& p, const model::Clip& clip);
std::optional<std::size_t> row_under(const Frame& fr, float y);
void send_view(Frame& fr, std::optional<std::vector<model::TrackId>> pinned = std::nullopt);
void send_lane(Frame& fr, model::TrackId track, const LaneTarget& target, std::vector<model::AutomationPoint> points);
void lane_keys(Frame& fr);
void on_press(Frame& fr, const Target& t, bool modifier);
void on_click(Frame& fr, const Target& t, float x, float y, bool modifier);
void on_double_click(Frame& fr, const Target& t, float x, float y, bool ctrl);

// Drags (drags.cpp).
void on_drag_start(Frame& fr, const ArrangeState::Press& press);
void on_drag(Frame& fr, const ArrangeState::Press& press, float x, float y);
void on_release(Frame& fr, const ArrangeState::Press& press, float x, float y);

// The context menus (context_menus.cpp).
void open_menu(Frame& fr, const Target& t, float y);
void draw_menu(Frame& fr);

// The rename fields (rename_fields.cpp).
void header_rename_field(Frame& fr);
void part_rename_window(Frame& fr);

// Around the rows (around_rows.cpp).
void list_edge(Frame& fr, ImVec2 mouse);
void centred_text(Frame& fr, const shell::Fonts* fonts, shell::FontFamily family, float size, ImVec2 centre,
                  const Colour& colour, std::string_view text, float align = 0.5f);
void empty_project_hint(Frame& fr);
void publish_drop_geometry(const Frame& fr, shell::WindowState& window);
void browser_drop(Frame& fr, ImVec2 mouse);
void scroll_bars(Frame& fr, float aw, float ah);
void cancel_drags(ArrangeState& s);

}  // namespace daw::arrange::view_parts
