/*
 * Derives colours and sizes for the shell's controls from a theme palette and animation fractions,
 * keeping no state between calls. Hover fractions blend a resting colour towards a hovered one,
 * and the disabled or pressed look is applied on top of that. The drawing code calls these
 * functions each frame with its current fractions.
 */
#include "shell/skin.hpp"

#include <algorithm>

namespace daw::shell {

ButtonColours button_colours(const ThemePalette& p, ButtonTone tone, float t, bool enabled, bool pressed) {
    // A disabled button loses both hover and press here, so the dimming branch below is always
    // reached for it.
    t = enabled ? std::clamp(t, 0.0f, 1.0f) : 0.0f;
    pressed = pressed && enabled;
    ButtonColours c;
    switch (tone) {
        case ButtonTone::Primary:
            c = {0, Colour{}, mix_colour(p.accent, p.accent_bright, t), p.on_accent};
            break;
        case ButtonTone::Lit:
            // Hovering raises the fill from 0.16 to 0.24 of the accent.
            c = {1, scale_colour(p.accent, 0.75f), scale_colour(p.accent, 0.16f + 0.08f * t), p.accent};
            break;
        case ButtonTone::Off:
        case ButtonTone::Plain:
            c = {1, mix_colour(p.border, scale_colour(p.accent, 0.5f), t),
                 mix_colour(scale_colour(p.control, 0.6f), p.control_hover, t), mix_colour(p.text_weak, p.text, t)};
            break;
    }
    if (pressed) {
        c.fill = scale_colour(c.fill, 0.82f);
    } else if (!enabled) {
        c.fill = scale_colour(c.fill, 0.45f);
        c.stroke = scale_colour(c.stroke, 0.5f);
        // The faint text replaces the tone's own, so disabled buttons share one label colour
        // whatever their tone.
        c.text = scale_colour(p.text_faint, 0.8f);
    }
    return c;
}

// Example: height 30 with an icon and a label 50 wide gives 2 * 12 + 16 + 7 + 50 = 97.
IconButtonMetrics icon_button_metrics(bool has_icon, float label_width, float height) {
    const bool tall = height >= 30;
    IconButtonMetrics m;
    m.font_size = tall ? 13.0f : 12.5f;
    if (label_width > 0) {
        m.padding = tall ? 12.0f : 10.0f;
        m.icon_width = has_icon ? 16.0f : 0.0f;
        m.gap = has_icon ? (tall ? 7.0f : 6.0f) : 0.0f;
    } else {
        // With an icon and no label this makes the button square: at height 24 the padding is 4
        // and the width 4 + 16 + 4 = 24.
        m.padding = (height - 16) / 2;
        m.icon_width = has_icon ? 16.0f : 0.0f;
        label_width = 0;
    }
    m.width = 2 * m.padding + m.icon_width + m.gap + label_width;
    return m;
}

ButtonColours hover_chip_colours(const ThemePalette& p, float t, bool selected, Colour on) {
    if (selected) return {0, Colour{}, on, p.on_accent};
    return {1, mix_colour(p.window_border, scale_colour(on, 0.7f), t),
            mix_colour(p.deep, p.control_hover, std::clamp(0.35f + 0.4f * t, 0.0f, 1.0f)), mix_colour(p.text_weak, p.text, t)};
}

// The on fraction glides the knob from x 8 to 24, while the label colour follows value and changes
// at once.
SwitchLook switch_look(const ThemePalette& p, float on, float t, bool value) {
    on = std::clamp(on, 0.0f, 1.0f);
    return {mix_colour(p.deep, p.accent, on), mix_colour(mix_colour(p.window_border, p.control_hover, t), p.accent, on),
            mix_colour(p.text_weak, p.accent_bright, on), value ? p.text : p.text_weak, 8 + 16 * on};
}

SegmentLook segment_look(const ThemePalette& p, float t, float chosen, bool enabled) {
    if (!enabled) t = 0;
    SegmentLook look;
    // A chosen segment ignores hover in its fill; fill and outline scale with the chosen fraction,
    // so they fade in and out. With neither chosen nor hover, both stay empty.
    if (chosen > 0) {
        look.fill = scale_colour(mix_colour(p.control, scale_colour(p.accent, 0.22f), 0.6f), chosen);
        look.stroke = scale_colour(p.accent, 0.7f * chosen);
    } else if (t > 0) {
        look.fill = scale_colour(p.control_hover, 0.5f * t);
    }
    look.label = enabled ? mix_colour(mix_colour(p.text_weak, p.text, t), p.accent_bright, chosen)
                         : scale_colour(p.text_faint, 0.6f);
    return look;
}

}  // namespace daw::shell
