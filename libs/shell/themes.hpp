#pragma once
// The window's five colour themes: one palette row per theme, a process-wide theme index that
// selects the row, and the two colour operations every painting routine uses. Widgets read their
// colours from palette() each time they draw, so a theme change shows on the next frame.
// No toolkit here: theme_style.hpp turns the row into the toolkit's style.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace daw::shell {

// Bytes red, green, blue, alpha, with the colour already multiplied by alpha.
struct Colour {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Colour&) const = default;
    // The toolkit's packed form (red in the lowest byte).
    constexpr std::uint32_t packed() const noexcept {
        return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16 | std::uint32_t(a) << 24;
    }
};

// One theme's row. The members are in slot order: slot n is colour(n).
struct ThemePalette {
    bool is_light = false;
    Colour backdrop_bottom;  // 0: bottom edge of the window's backdrop gradient
    Colour backdrop_top;     // 1
    Colour canvas;           // 2: timeline and editor canvases
    Colour panel;            // 3: side, top and bottom panels
    Colour window;           // 4: floating windows
    Colour control;          // 5: widgets at rest
    Colour control_hover;    // 6
    Colour deep;             // 7: text fields, code, meter and switch tracks, framed panels
    Colour bar;              // 8: translucent fill of the bars
    Colour side_panel;       // 9: translucent fill of the side panels
    Colour window_border;    // 10
    Colour border;           // 11: widget outlines, separators, grid lines
    Colour text;             // 12
    Colour text_weak;        // 13: secondary text
    Colour text_faint;       // 14: hints, disabled text, small captions
    Colour on_accent;        // 15: text on an accent fill
    Colour accent;           // 16: selection, links, focus, "on" states
    Colour accent_bright;    // 17
    Colour teal;             // 18: low range of level meters
    Colour blue;             // 19: middle range of level meters
    Colour violet;           // 20: upper range of level meters
    Colour warning;          // 21
    Colour error;            // 22
    std::array<Colour, 6> channel_colours;  // 23-28, picked by a channel number modulo 6

    static constexpr int kSlots = 29;
    // Slot 0-28; a slot outside that range gives slot 0.
    const Colour& colour(int slot) const noexcept;
    const Colour& channel_colour(std::size_t channel) const noexcept { return channel_colours[channel % 6]; }
};

inline constexpr unsigned kThemeCount = 5;
inline constexpr unsigned kLightTheme = 4;

const std::array<ThemePalette, kThemeCount>& theme_palettes() noexcept;

// The process-wide theme index. Any value is stored; readers clamp it to the light theme (4).
void set_current_theme(unsigned index) noexcept;
unsigned current_theme() noexcept;  // clamped to 0-4
// The row of the current theme, read anew at each call.
const ThemePalette& palette() noexcept;

// "plovatek", "midnight", "mint", "amethyst", "light": the settings file's words.
std::string_view theme_name(unsigned index) noexcept;
std::optional<unsigned> theme_from_name(std::string_view name) noexcept;
// "Plovatek", "Midnight", ...: the words the settings window shows.
std::string_view theme_display_name(unsigned index) noexcept;

// Each byte times f, rounded half up, clamped to 0-255 (alpha too: with premultiplied colours a
// factor below 1 fades the colour).
Colour scale_colour(Colour c, float f) noexcept;
// Each byte a + (b - a)·t, rounded half away from zero, clamped to 0-255. Callers clamp t.
Colour mix_colour(Colour a, Colour b, float t) noexcept;

// The text styles the theme asks for: size in points and font family.
enum class FontFamily : std::uint8_t { Proportional, Monospace, Display };
struct TextStyle {
    float size;
    FontFamily family;
};
inline constexpr TextStyle kSmallText{11, FontFamily::Proportional};
inline constexpr TextStyle kBodyText{14, FontFamily::Proportional};
inline constexpr TextStyle kButtonText{13, FontFamily::Proportional};
inline constexpr TextStyle kHeadingText{18, FontFamily::Display};
inline constexpr TextStyle kMonospaceText{12, FontFamily::Monospace};

}  // namespace daw::shell
