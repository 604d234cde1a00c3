#pragma once
// The toolkit's style from the current theme's palette row: colours, strokes, rounding and spacing.
// Called at start once the fonts are installed, and again whenever the theme index changes.
struct ImGuiStyle;

namespace daw::shell {

// Rebuilds `style` from the current theme (the light base style for the light theme).
void apply_theme(ImGuiStyle& style);
// The same for the current toolkit context.
void apply_theme();

}  // namespace daw::shell
