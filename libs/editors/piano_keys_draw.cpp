/*
 * Paints the rectangles that piano_keys lays out, taking heights from the pitch rows and widths
 * from the strip, so each key stays level with its row.
 */
#include <imgui.h>

#include "editors/piano_keys.hpp"
#include "shell/screen_paint.hpp"

namespace daw::editors {

void draw_piano_keys(ImDrawList* draw, const shell::Fonts& fonts, const shell::ThemePalette& palette, const Rect& keys,
                     const Rect& rows, int low, int high, std::optional<int> highlight) {
    const shell::Roles p{palette};
    const shell::Painter paint{draw, fonts};
    const shell::Colour card = p.card(), hover = p.hover();
    // The sum is formed as int, so it cannot wrap at 255, and the added 1 rounds halves up: 10 and
    // 13 give 12.
    const auto average = [](std::uint8_t a, std::uint8_t b) { return static_cast<std::uint8_t>((a + b + 1) / 2); };
    const shell::Colour white{average(card.r, hover.r), average(card.g, hover.g), average(card.b, hover.b),
                              average(card.a, hover.a)};
    for (const PianoKey& key : piano_keys(rows.y0, rows.y1, low, high, highlight)) {
        using F = PianoKey::Fill;
        const ImVec2 a(static_cast<float>(keys.x0), static_cast<float>(key.top));
        const ImVec2 b(static_cast<float>(keys.x1), static_cast<float>(key.bottom));
        const shell::Colour fill = key.fill == F::Highlight ? p.accent() : key.fill == F::Black ? p.well() : white;
        draw->AddRectFilled(a, b, shell::im(fill), 1.0f);
        draw->AddRect(a, b, shell::im(p.border()), 1.0f);
        if (!key.label) continue;
        // The ink is chosen by the same cases as the fill and must change with it, or a name could
        // lose its contrast.
        const shell::Colour ink = key.fill == F::Highlight ? p.on_accent() : key.fill == F::Black ? p.text_secondary() : p.text();
        // The half-unit insets cancel in the mean, so the name sits at the row's centre.
        paint.text(static_cast<float>(keys.x1 - 4), static_cast<float>((key.top + key.bottom) / 2), shell::FontFamily::Proportional,
                   key.label_size, ink, *key.label, shell::Align::Right);
    }
}

}  // namespace daw::editors
