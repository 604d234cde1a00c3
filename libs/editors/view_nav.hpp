#pragma once
// The clip editors' view: the scroll and zoom bar's layout and what its gestures change, and the
// view record's rules (follow the playhead, zoom by keys, strips and gestures, scroll by the
// wheel, the pitch range) for a clip whose output is T seconds long.
#include <cstdint>
#include <optional>

#include "editors/pitch_notes.hpp"

namespace daw::editors {

// ---- the scroll and zoom bar
struct ScrollZoomLayout {
    bool vertical = false;
    Rect back, forward, track, thumb, zoom_minus, zoom_plus, slider;
    double usable_start = 0.0, usable_len = 0.0;  // the slider's line along the bar
    double thumb_len = 0.0, free_travel = 0.0, range = 0.0;
};
ScrollZoomLayout scroll_zoom_layout(const Rect& rect, float total, float visible, float start);

// What the user did to the bar this frame; positions are along the bar's axis.
struct ScrollZoomInput {
    bool back = false, forward = false;
    std::optional<double> track_click;       // pointer position of a click on the track
    std::optional<double> thumb_drag_delta;  // pointer motion since the press
    float start_at_drag = 0.0f;
    bool zoom_minus = false, zoom_plus = false;
    std::optional<double> slider_pointer;    // pointer position over the slider, pressed
};
struct ScrollZoomResult {
    bool scrolled = false;
    float start = 0.0f;
    bool zoomed = false;
    float zoom = 1.0f;
};
ScrollZoomResult scroll_zoom_apply(const ScrollZoomLayout& layout, const ScrollZoomInput& input, float visible,
                                   float start, float zoom);

// ---- the view record
struct EditorView {
    bool in_use = false;
    std::uint64_t clip = 0;
    double view_start = 0.0, view_len = 0.0;  // a length of 0 is the whole clip
    bool custom_pitch = false;
    int pitch_lo = 0, pitch_hi = 127;
    float wheel_remainder = 0.0f;
};
enum class EditorKind : std::uint8_t { Audio = 0, PianoRoll = 1 };
inline int max_pitch_span(EditorKind kind) { return kind == EditorKind::Audio ? 64 : 128; }

// The (start, length) the canvas shows for the record.
ViewRange resolved_view(const EditorView& view, double clip_len);
// Stores a new length centred on the old view's middle (whole clip from 0.999 T on).
void zoom_view_to(EditorView& view, double clip_len, double new_len, double start, double len);

struct FollowContext {
    bool follow = false, playing = false;
    double playhead = 0.0, clip_timeline_start = 0.0;
};
ViewRange editor_follow_playhead(EditorView& view, std::uint64_t clip, double clip_len, ViewRange shown,
                                 const FollowContext& context);

// The time strip: its zoom position and what a scroll or zoom of it stores.
float time_zoom_position(double clip_len, double len);
void time_strip_scrolled(EditorView& view, double clip_len, double len, double bar_start);
void time_strip_zoomed(EditorView& view, double clip_len, double start, double len, double zoom);

// The pitch range: set the top keeping the width, zoom to n semitones around the middle.
struct PitchRange {
    int lo = 0, hi = 127;
    bool operator==(const PitchRange&) const = default;
};
void set_pitch_view_top(EditorView& view, PitchRange shown, int top);
void zoom_pitch_range(EditorView& view, PitchRange shown, int semitones, EditorKind kind);
float pitch_zoom_position(PitchRange shown, EditorKind kind);
void pitch_strip_zoomed(EditorView& view, PitchRange shown, double zoom, EditorKind kind);

// One frame of keys, zoom gesture and wheel over the canvas.
struct ViewInput {
    float zoom_factor = 1.0f;
    float scroll_x = 0.0f, scroll_y = 0.0f;
    bool shift = false;
    bool shift_h = false, shift_g = false, h = false, g = false;
    std::optional<double> pointer_fraction;  // pointer x across the canvas, when over it
};
void editor_view_input(EditorView& view, EditorKind kind, double clip_len, ViewRange shown,
                       std::optional<PitchRange> pitch, bool pitch_mode, double canvas_width, const ViewInput& input);

}  // namespace daw::editors
