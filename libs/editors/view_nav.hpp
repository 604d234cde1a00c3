#pragma once
// The clip editors' view: the scroll and zoom bar (the timeline's), and the view record's rules
// (follow the playhead, zoom by keys, strips and gestures, scroll by the wheel, the pitch range)
// for a clip whose output is T seconds long.
#include <cstdint>
#include <optional>

#include "arrange/scroll_zoom.hpp"
#include "editors/pitch_notes.hpp"

namespace daw::editors {

// ---- the scroll and zoom bar: the timeline's, shared
using arrange::scroll_zoom_apply;
using arrange::scroll_zoom_layout;
using arrange::ScrollZoomInput;
using arrange::ScrollZoomLayout;
using arrange::ScrollZoomResult;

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
using PitchRange = KeyRows;
// The rows the audio editor shows: those of a note drag while it lasts, else the view's own range,
// else the ones fitted to the notes; none while no voiced note has a pitch.
std::optional<PitchRange> shown_pitch_rows(std::optional<PitchRange> fitted, std::optional<PitchRange> dragged,
                                           const EditorView& view);
void store_pitch_range(EditorView& view, PitchRange range);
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

// The time a click or drag on an editor's ruler seeks to: the timeline time under the pointer
// (the clip starting at `clip_start`, the view showing `view_len` seconds from `view_start` of
// it across `width` points from `left`), held to 0 ... the project's end.
double editor_ruler_time(double pointer_x, double left, double width, double clip_start, double view_start,
                         double view_len, double project_end);

}  // namespace daw::editors
