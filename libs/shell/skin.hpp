#pragma once
// The colour and size rules of the shell's own buttons, switches and segmented choices, apart from
// their drawing (skin_widgets.hpp), so the rules are tested without a window.
#include <cstdint>
#include <optional>

#include "shell/themes.hpp"

namespace daw::shell {

// How a button is coloured; one byte: 0 off toggle, 1 lit toggle, 2 plain, 3 primary.
enum class ButtonTone : std::uint8_t { Off = 0, Lit = 1, Plain = 2, Primary = 3 };

struct ButtonColours {
    float stroke_width = 0;
    Colour stroke, fill, text;
    bool operator==(const ButtonColours&) const = default;
};

// `t`: the hover animation (0 to 1); `pressed`: the pointer button is held on the widget.
ButtonColours button_colours(const ThemePalette& p, ButtonTone tone, float t, bool enabled, bool pressed);

struct IconButtonMetrics {
    float font_size = 13, padding = 0, icon_width = 0, gap = 0, width = 0;
    bool operator==(const IconButtonMetrics&) const = default;
};
IconButtonMetrics icon_button_metrics(bool has_icon, float label_width, float height);

// The small tinted chip of the bars and the start screen (skin_hover_button).
ButtonColours hover_chip_colours(const ThemePalette& p, float t, bool selected, Colour on);

// The on/off switch: track fill and outline, knob colour and its x offset from the left edge.
struct SwitchLook {
    Colour track_fill, track_stroke, knob, label;
    float knob_x = 8;
};
SwitchLook switch_look(const ThemePalette& p, float on, float t, bool value);

// One segment of a segmented choice: its fill (none when transparent), outline and label.
struct SegmentLook {
    std::optional<Colour> fill;
    std::optional<Colour> stroke;
    Colour label;
};
SegmentLook segment_look(const ThemePalette& p, float t, float chosen, bool enabled);
inline float segment_width(float label_width) { return label_width + 22; }

// Whether a segment's value is the current one: absent matches absent, present values compare equal.
template <class T>
bool segment_chosen(const std::optional<T>& current, const std::optional<T>& value) {
    return current.has_value() == value.has_value() && (!current || *current == *value);
}
template <class T>
bool segment_chosen(const T& current, const T& value) {
    return current == value;
}

}  // namespace daw::shell
