/*
 * Draws texts, icons and boxes into an ImGui draw list and steps the hover fractions over time.
 * Text is measured with the font and pixel size it is drawn with, so cutting and alignment agree
 * with the picture. Animations keeps one fraction per toolkit id: step moves it and raises the
 * flag that take_moving reads and clears.
 */
#include "shell/screen_paint.hpp"

#include <algorithm>
#include <cfloat>
#include <string>

#include "core/utf8.hpp"
#include "shell/icons.hpp"

namespace daw::shell {

ImVec2 Painter::measure(FontFamily family, float size, std::string_view text) const {
    ImFont* font = fonts.font(family, size);
    // With no font loaded, this and text both fall back to the toolkit's current font and size, so
    // measured and drawn widths still match.
    if (!font) return ImGui::CalcTextSize(text.data(), text.data() + text.size());
    return font->CalcTextSizeA(fonts.pixel_size(family, size), FLT_MAX, 0, text.data(), text.data() + text.size());
}

void Painter::text(float x, float y, FontFamily family, float size, Colour colour, std::string_view shown, Align align,
                   float clip_right) const {
    std::string cut(shown);
    if (clip_right > 0 && align == Align::Left) {
        // Drop characters from the end until the text with "…" fits.
        while (!cut.empty() && x + measure(family, size, cut).x > clip_right) {
            // Steps back over continuation bytes, then the resize drops the lead byte too: for "é"
            // (C3 A9) end goes from 2 to 1 and the text becomes empty. Stopping between the bytes
            // would leave invalid UTF-8. If not even "…" fits, the loop ends with nothing to draw.
            std::size_t end = cut.size();
            while (end > 0 && core::is_utf8_continuation(cut[end - 1])) --end;
            cut.resize(end > 0 ? end - 1 : 0);
            if (x + measure(family, size, cut + "…").x <= clip_right) {
                cut += "…";
                break;
            }
        }
    }
    const ImVec2 extent = measure(family, size, cut);
    const float left = align == Align::Left ? x : align == Align::Centre ? x - extent.x / 2 : x - extent.x;
    ImFont* font = fonts.font(family, size);
    list->AddText(font, font ? fonts.pixel_size(family, size) : ImGui::GetFontSize(), ImVec2(left, y - extent.y / 2),
                  im(colour), cut.data(), cut.data() + cut.size());
}

void Painter::icon(ImVec2 min, float L, std::uint8_t kind, Colour colour) const {
    const float w = icon_stroke_width(L);
    const ImU32 c = im(colour);
    // Maps the unit square onto the box of side L. Only points are scaled here; radii are used as
    // icon_figure returns them.
    const auto at = [&](IconPoint p) { return ImVec2(min.x + p.x * L, min.y + p.y * L); };
    for (const IconShape& s : icon_figure(kind, L)) {
        ImVector<ImVec2> points;
        for (IconPoint p : s.points) points.push_back(at(p));
        const float width = s.thin ? 0.8f * w : w;
        switch (s.kind) {
            case IconShape::Kind::Line: list->AddLine(points[0], points[1], c, width); break;
            case IconShape::Kind::Path: list->AddPolyline(points.Data, points.Size, c, 0, width); break;
            case IconShape::Kind::ClosedPath: list->AddPolyline(points.Data, points.Size, c, ImDrawFlags_Closed, width); break;
            case IconShape::Kind::OutlineRect: list->AddRect(points[0], points[1], c, s.radius, 0, width); break;
            case IconShape::Kind::FilledRect: list->AddRectFilled(points[0], points[1], c, s.radius); break;
            case IconShape::Kind::Triangle: list->AddConvexPolyFilled(points.Data, points.Size, c); break;
            case IconShape::Kind::Disc: list->AddCircleFilled(points[0], s.radius, c, 24); break;
            case IconShape::Kind::Ring: list->AddCircle(points[0], s.radius, c, 32, width); break;
        }
    }
}

void Painter::box(ImVec2 min, ImVec2 max, float radius, Colour fill, Colour stroke, float stroke_width) const {
    list->AddRectFilled(min, max, im(fill), radius);
    if (stroke_width > 0 && stroke.a > 0) list->AddRect(min, max, im(stroke), radius, 0, stroke_width);
}

float Animations::step(ImGuiID id, bool target, float dt) {
    // A new id starts at 0. With dt = 1/60 a step is 0.2, so a full change takes about five
    // frames; once v rests at 0 or 1 it equals `before` and no longer asks for redraws.
    float& v = values_[id];
    const float speed = 12.0f * std::max(dt, 0.0f);
    const float before = v;
    v = target ? std::min(1.0f, v + speed) : std::max(0.0f, v - speed);
    if (v != before) moving_ = true;
    return v;
}

}  // namespace daw::shell
