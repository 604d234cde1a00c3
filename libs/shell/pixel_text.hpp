#pragma once
// Small text drawn at a size in pixels of its own (a clip's label, a note's name, a scale's
// figures), not at the current font's: with the font baked nearest that size, at the baked
// font's own size when it lies within a pixel, and on whole pixels. A font scaled down, or set
// between pixels, loses strokes one pixel thin (a dash, a hyphen) altogether.
#include <string_view>

#include <imgui.h>

#include "shell/themes.hpp"

namespace daw::shell {

class Fonts;

struct PixelText {
    ImFont* font = nullptr;
    float size = 0;

    ImVec2 extent(std::string_view text, float wrap = 0) const;
    void draw(ImDrawList* list, ImVec2 at, ImU32 colour, std::string_view text, float wrap = 0) const;
};

// Without fonts (a view drawn on its own in a test), the current font scaled to the size.
PixelText pixel_text(const Fonts* fonts, float pixels, FontFamily family = FontFamily::Proportional);

}  // namespace daw::shell
