#pragma once
// Small painting helpers the shell's screens share: texts in a family and size, icons, rounded
// boxes, and the hover animations keyed by toolkit id. Only for drawing code (includes the toolkit).
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

#include "shell/fonts.hpp"
#include "shell/themes.hpp"

namespace daw::shell {

inline ImU32 im(Colour c) { return c.packed(); }

// The palette's colours under the role names the screens use, by slot number.
struct Roles {
    const ThemePalette& p;
    Colour window() const { return p.colour(0); }
    Colour panel() const { return p.colour(1); }
    Colour lane() const { return p.colour(2); }
    Colour lane_alt() const { return p.colour(3); }
    Colour card() const { return p.colour(4); }
    Colour raised() const { return p.colour(5); }
    Colour hover() const { return p.colour(6); }
    Colour well() const { return p.colour(7); }
    Colour overlay() const { return p.colour(8); }
    Colour overlay_soft() const { return p.colour(9); }
    Colour line_strong() const { return p.colour(10); }
    Colour border() const { return p.colour(11); }
    Colour text() const { return p.colour(12); }
    Colour text_secondary() const { return p.colour(13); }
    Colour text_weak() const { return p.colour(14); }
    Colour on_accent() const { return p.colour(15); }
    Colour accent() const { return p.colour(16); }
    Colour accent_light() const { return p.colour(17); }
    Colour done() const { return p.colour(18); }
    Colour blue() const { return p.colour(19); }
    Colour violet() const { return p.colour(20); }
    Colour pink() const { return p.colour(21); }
    Colour error() const { return p.colour(22); }
    // Track colours: entry 0 to 5.
    Colour track_colour(std::size_t entry) const { return p.channel_colour(entry); }
};

// A colour at `percent` %.
inline Colour scaled(Colour c, double percent) { return scale_colour(c, static_cast<float>(percent / 100.0)); }
inline Colour mix(Colour a, Colour b, double t) { return mix_colour(a, b, static_cast<float>(std::clamp(t, 0.0, 1.0))); }


enum class Align : std::uint8_t { Left, Centre, Right };

struct Painter {
    ImDrawList* list;
    const Fonts& fonts;

    ImVec2 measure(FontFamily family, float size, std::string_view text) const;
    // Text with its left, centre or right at x and its vertical centre at y; clipped at `clip_right`
    // when given (> 0) with the text cut short by "…".
    void text(float x, float y, FontFamily family, float size, Colour colour, std::string_view text,
              Align align = Align::Left, float clip_right = 0) const;
    void icon(ImVec2 min, float box, std::uint8_t kind, Colour colour) const;
    void box(ImVec2 min, ImVec2 max, float radius, Colour fill, Colour stroke, float stroke_width = 1) const;
};

// The panel's content no longer counts toward its size: the bars place their cells themselves and
// must never scroll.
inline void keep_panel_unscrolled() {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    window->DC.CursorMaxPos = window->DC.CursorStartPos;
}

// Hover fractions moving toward their target over a twelfth of a second.
class Animations {
public:
    float step(ImGuiID id, bool target, float dt);
    // Whether a value moved since the last call: the window keeps drawing until they rest.
    bool take_moving() { return std::exchange(moving_, false); }

private:
    std::unordered_map<ImGuiID, float> values_;
    bool moving_ = false;
};

}  // namespace daw::shell
