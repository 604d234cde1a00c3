#include "shell/pixel_text.hpp"

#include <cfloat>
#include <cmath>

#include "shell/fonts.hpp"

namespace daw::shell {

PixelText pixel_text(const Fonts* fonts, float pixels, FontFamily family) {
    ImFont* font = fonts ? fonts->font_at_pixels(family, pixels) : ImGui::GetFont();
    return {font, std::fabs(font->FontSize - pixels) <= 1.0f ? font->FontSize : pixels};
}

ImVec2 PixelText::extent(std::string_view text, float wrap) const {
    return font->CalcTextSizeA(size, FLT_MAX, wrap, text.data(), text.data() + text.size());
}

void PixelText::draw(ImDrawList* list, ImVec2 at, ImU32 colour, std::string_view text, float wrap) const {
    list->AddText(font, size, ImVec2(std::round(at.x), std::round(at.y)), colour, text.data(), text.data() + text.size(),
                  wrap);
}

}  // namespace daw::shell
