#include "shell/themed_shapes.hpp"

#include <imgui.h>

namespace daw::shell {

void paint_shapes(ImDrawList* draw, const std::vector<remote::Shape>& shapes, Colour colour, Colour swatch) {
    using K = remote::Shape::Kind;
    const ThemePalette& p = palette();
    for (const remote::Shape& s : shapes) {
        const ImU32 c = (s.slot == remote::kIconColour ? colour : s.slot == remote::kIconSwatch ? swatch : p.colour(s.slot)).packed();
        ImVector<ImVec2> points;
        for (const remote::ShapePoint& pt : s.points) points.push_back(ImVec2(pt.x, pt.y));
        if (points.empty()) continue;
        switch (s.kind) {
            case K::FilledRect: draw->AddRectFilled(points[0], points[1], c, s.radius); break;
            case K::OutlineRect: draw->AddRect(points[0], points[1], c, s.radius, 0, s.width); break;
            case K::Line: draw->AddLine(points[0], points[1], c, s.width); break;
            case K::FilledPolygon: draw->AddConvexPolyFilled(points.Data, points.Size, c); break;
            case K::Circle: draw->AddCircle(points[0], s.radius, c, 24, s.width); break;
            case K::Disc: draw->AddCircleFilled(points[0], s.radius, c, 24); break;
        }
    }
}

void draw_tool_icon(ImDrawList* draw, ScreenRect rect, std::uint8_t kind, Colour colour, Colour swatch) {
    paint_shapes(draw, remote::tool_icon_shapes(rect.left, rect.top, rect.width(), kind), colour, swatch);
}

}  // namespace daw::shell
