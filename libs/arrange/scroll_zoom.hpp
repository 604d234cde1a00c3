#pragma once
// The scroll and zoom bar behind the timeline's bars and the editors' strips: one rectangle with a
// scroll part (back button, track with a thumb, forward button) and a zoom part (minus, slider,
// plus) at its far end. It knows nothing of seconds or pitches: the caller gives the whole extent,
// the visible extent, the first visible position and a zoom position 0 ... 1, and gets back what
// the user changed this frame.
#include <optional>
#include <string_view>

#include "arrange/clips.hpp"

namespace daw::shell {
struct ThemePalette;
class A11yTree;
}  // namespace daw::shell

namespace daw::arrange {

struct ScrollZoomLayout {
    bool vertical = false;
    Rect back, forward, track, thumb, zoom_minus, zoom_plus, slider;
    double usable_start = 0.0, usable_len = 0.0;  // the slider's line along the bar
    double thumb_len = 0.0, free_travel = 0.0, range = 0.0;
};
// Vertical when the rectangle is taller than wide; the zoom part takes min(half, 94) at the end.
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
// A track click beats a thumb drag, which beats the arrows; the slider beats the zoom buttons.
ScrollZoomResult scroll_zoom_apply(const ScrollZoomLayout& layout, const ScrollZoomInput& input, float visible,
                                   float start, float zoom);

// Names the bar's parts for screen readers and tests: the thumb ("{name} scroll"), the zoom
// buttons ("Zoom out", "Zoom in") and the slider (`zoom_name`, showing `zoom_value`).
struct ScrollZoomNames {
    std::string_view name, zoom_name, zoom_value;
};
// Draws the bar with the toolkit at `rect` and reads the pointer's gestures on it.
ScrollZoomResult scroll_zoom_bar(std::string_view id, const Rect& rect, float total, float visible, float start,
                                 float zoom, const shell::ThemePalette& palette, shell::A11yTree* a11y,
                                 const ScrollZoomNames& names);

}  // namespace daw::arrange
