#include "arrange/scroll_zoom.hpp"

#include <algorithm>

namespace daw::arrange {

namespace {

constexpr double kButton = 14.0;

// A rectangle spanning [a0, a1) along the bar and the bar's whole breadth (inset across).
Rect along(const Rect& bar, bool vertical, double a0, double a1, double inset = 0.0) {
    if (vertical) return {bar.left + inset, a0, bar.right - inset, a1};
    return {a0, bar.top + inset, a1, bar.bottom - inset};
}

}  // namespace

ScrollZoomLayout scroll_zoom_layout(const Rect& rect, float total, float visible, float start) {
    ScrollZoomLayout l;
    l.vertical = rect.height() > rect.width();
    const double a0 = l.vertical ? rect.top : rect.left;
    const double len = l.vertical ? rect.height() : rect.width();
    const double zoom_part = std::min(0.5 * len, 94.0);
    const double scroll_end = a0 + len - zoom_part;
    l.back = along(rect, l.vertical, a0, a0 + kButton);
    l.forward = along(rect, l.vertical, scroll_end - 6.0 - kButton, scroll_end - 6.0);
    const double track_len = len - zoom_part - 34.0;
    l.track = along(rect, l.vertical, a0 + kButton, a0 + kButton + track_len);
    l.thumb_len = total > 0.0f ? std::max(std::min(static_cast<double>(visible) / total, 1.0) * track_len,
                                          std::min(track_len, 24.0))
                               : track_len;
    l.free_travel = std::max(track_len - l.thumb_len, 0.0);
    l.range = std::max(static_cast<double>(total) - visible, 0.0);
    const double offset = l.range > 0.0 ? std::clamp(start / l.range, 0.0, 1.0) * l.free_travel : 0.0;
    l.thumb = along(rect, l.vertical, a0 + kButton + offset, a0 + kButton + offset + l.thumb_len, 3.0);
    l.zoom_minus = along(rect, l.vertical, scroll_end, scroll_end + kButton);
    l.zoom_plus = along(rect, l.vertical, a0 + len - kButton, a0 + len);
    l.slider = along(rect, l.vertical, scroll_end + kButton + 4.0, a0 + len - kButton - 4.0);
    const double slider_start = scroll_end + kButton + 4.0;
    const double slider_len = zoom_part - 2.0 * (kButton + 4.0);
    l.usable_start = slider_start + 5.0;
    l.usable_len = slider_len - 10.0;
    return l;
}

ScrollZoomResult scroll_zoom_apply(const ScrollZoomLayout& layout, const ScrollZoomInput& input, float visible,
                                   float start, float zoom) {
    ScrollZoomResult r;
    std::optional<double> new_start;
    if (input.back) new_start = start - 0.1 * visible;
    if (input.forward) new_start = start + 0.1 * visible;
    if (input.thumb_drag_delta && layout.free_travel > 0.0)
        new_start = input.start_at_drag + *input.thumb_drag_delta / layout.free_travel * layout.range;
    if (input.track_click) {
        const double thumb_start = layout.vertical ? layout.thumb.top : layout.thumb.left;
        new_start = *input.track_click < thumb_start ? start - visible : start + visible;
    }
    if (new_start) {
        r.scrolled = true;
        r.start = static_cast<float>(std::clamp(*new_start, 0.0, layout.range));
    }
    std::optional<double> new_zoom;
    if (input.zoom_minus) new_zoom = zoom - 1.0 / 12.0;
    if (input.zoom_plus) new_zoom = zoom + 1.0 / 12.0;
    if (input.slider_pointer) new_zoom = (*input.slider_pointer - layout.usable_start) / std::max(layout.usable_len, 1.0);
    if (new_zoom) {
        r.zoomed = true;
        r.zoom = static_cast<float>(std::clamp(*new_zoom, 0.0, 1.0));
    }
    return r;
}

}  // namespace daw::arrange
