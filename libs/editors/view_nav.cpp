#include "editors/view_nav.hpp"

#include <algorithm>
#include <cmath>

namespace daw::editors {

namespace {

double shortest_view(double clip_len) { return std::min(clip_len, 0.05); }

}  // namespace

ViewRange resolved_view(const EditorView& view, double clip_len) {
    if (!(std::isfinite(clip_len) && clip_len > 0.0)) return {0.0, 1.0};
    const double len = (view.view_len > 0.0 && view.view_len < clip_len) ? view.view_len : clip_len;
    return {std::clamp(view.view_start, 0.0, clip_len - len), len};
}

namespace {
void store_length(EditorView& view, double clip_len, double length, double start) {
    if (length >= 0.999 * clip_len) {
        view.view_start = 0.0;
        view.view_len = 0.0;
        return;
    }
    view.view_len = length;
    view.view_start = std::clamp(start, 0.0, clip_len - length);
}
}  // namespace

void zoom_view_to(EditorView& view, double clip_len, double new_len, double start, double len) {
    const double length = std::clamp(new_len, shortest_view(clip_len), clip_len);
    store_length(view, clip_len, length, start + len / 2.0 - length / 2.0);
}

ViewRange editor_follow_playhead(EditorView& view, std::uint64_t clip, double clip_len, ViewRange shown,
                                 const FollowContext& context) {
    if (!view.in_use || view.clip != clip) {
        view = EditorView{};
        view.in_use = true;
        view.clip = clip;
        return resolved_view(view, clip_len);
    }
    if (!(context.follow && context.playing && clip_len > shown.len)) return shown;
    const double p = context.playhead - context.clip_timeline_start;
    if (!(p >= 0.0 && p <= clip_len && (p > shown.start + 0.5 * shown.len || p < shown.start))) return shown;
    const double length = std::min(clip_len, std::max(shortest_view(clip_len), shown.len));
    store_length(view, clip_len, length, p - 0.5 * length);
    return resolved_view(view, clip_len);
}

float time_zoom_position(double clip_len, double len) {
    const double m = shortest_view(clip_len);
    const double position = std::log(len / m) / std::log(clip_len / m);
    if (!std::isfinite(position)) return 0.0f;
    return static_cast<float>(1.0 - std::clamp(position, 0.0, 1.0));
}

void time_strip_scrolled(EditorView& view, double clip_len, double len, double bar_start) {
    store_length(view, clip_len, std::clamp(len, shortest_view(clip_len), clip_len), bar_start);
}

void time_strip_zoomed(EditorView& view, double clip_len, double start, double len, double zoom) {
    const double m = shortest_view(clip_len);
    zoom_view_to(view, clip_len, m * std::pow(clip_len / m, 1.0 - zoom), start, len);
}

std::optional<PitchRange> shown_pitch_rows(std::optional<PitchRange> fitted, std::optional<PitchRange> dragged,
                                           const EditorView& view) {
    if (!fitted) return std::nullopt;
    if (dragged) return dragged;
    if (view.custom_pitch) return PitchRange{view.pitch_lo, view.pitch_hi};
    return fitted;
}

void store_pitch_range(EditorView& view, PitchRange range) {
    view.custom_pitch = true;
    view.pitch_lo = range.lo;
    view.pitch_hi = range.hi;
}

void set_pitch_view_top(EditorView& view, PitchRange shown, int top) {
    const int width = shown.hi - shown.lo;
    const int hi = std::clamp(top, width, 127);
    store_pitch_range(view, {hi - width, hi});
}

void zoom_pitch_range(EditorView& view, PitchRange shown, int semitones, EditorKind kind) {
    const int n = std::clamp(semitones, 6, max_pitch_span(kind));
    const int lo = std::clamp(static_cast<int>(std::round((shown.lo + shown.hi) / 2.0 - (n - 1) / 2.0)), 0, 128 - n);
    store_pitch_range(view, {lo, lo + n - 1});
}

float pitch_zoom_position(PitchRange shown, EditorKind kind) {
    const double r = shown.hi - shown.lo + 1;
    const double u = max_pitch_span(kind) / 6.0;
    return static_cast<float>(1.0 - std::clamp(std::log(r / 6.0) / std::log(u), 0.0, 1.0));
}

void pitch_strip_zoomed(EditorView& view, PitchRange shown, double zoom, EditorKind kind) {
    const double u = max_pitch_span(kind) / 6.0;
    zoom_pitch_range(view, shown, static_cast<int>(std::round(6.0 * std::pow(u, 1.0 - zoom))), kind);
}

void editor_view_input(EditorView& view, EditorKind kind, double clip_len, ViewRange shown,
                       std::optional<PitchRange> pitch, bool pitch_mode, double canvas_width, const ViewInput& input) {
    const double m = shortest_view(clip_len);
    const bool pitch_known = pitch_mode && pitch.has_value();
    const int span = pitch ? pitch->hi - pitch->lo + 1 : 0;
    if (input.h) zoom_view_to(view, clip_len, shown.len / 1.25, shown.start, shown.len);
    if (input.g) zoom_view_to(view, clip_len, shown.len / 0.8, shown.start, shown.len);
    if (pitch_known && input.shift_h) zoom_pitch_range(view, *pitch, static_cast<int>(std::round(span / 1.25)), kind);
    if (pitch_known && input.shift_g) zoom_pitch_range(view, *pitch, static_cast<int>(std::round(span / 0.8)), kind);
    if (!input.pointer_fraction) return;

    const double f = input.zoom_factor;
    if (f != 1.0 && f > 0.0) {
        if (pitch_known && input.shift) {
            zoom_pitch_range(view, *pitch, static_cast<int>(std::round(span / f)), kind);
        } else {
            const double a = *input.pointer_fraction;
            const double length = std::clamp(shown.len / f, m, clip_len);
            store_length(view, clip_len, length, shown.start + a * shown.len - a * length);
        }
    }
    const double width = std::max(canvas_width, 1.0);
    const double dx = input.scroll_x, dy = input.scroll_y;
    if (pitch_mode) {
        if (clip_len > shown.len && dx != 0.0)
            view.view_start = std::clamp(shown.start - shown.len * dx / width, 0.0,
                                         clip_len - std::clamp(shown.len, m, clip_len));
        if (pitch && dy != 0.0) {
            const double steps = dy / 50.0 + view.wheel_remainder;
            const double whole = std::trunc(steps);
            view.wheel_remainder = static_cast<float>(steps - whole);
            if (whole != 0.0) set_pitch_view_top(view, *pitch, pitch->hi + static_cast<int>(whole));
        }
    } else if (clip_len > shown.len && (dx != 0.0 || dy != 0.0)) {
        view.view_start = std::clamp(shown.start - shown.len * (dx + dy) / width, 0.0,
                                     clip_len - std::clamp(shown.len, m, clip_len));
    }
}

double editor_ruler_time(double pointer_x, double left, double width, double clip_start, double view_start,
                         double view_len, double project_end) {
    const double t = width > 0.0 ? clip_start + view_start + view_len * (pointer_x - left) / width : clip_start + view_start;
    return std::clamp(std::isfinite(t) ? t : 0.0, 0.0, std::max(project_end, 0.0));
}

}  // namespace daw::editors
