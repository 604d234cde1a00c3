#include "shell/themed_shapes.hpp"

#include <imgui.h>

#include <algorithm>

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

ScreenRect group_frame(const std::function<void()>& body) {
    const remote::GroupFrameSettings frame = remote::theme_group_frame();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 min(at.x + frame.outer_margin, at.y + frame.outer_margin);
    const float right = at.x + ImGui::GetContentRegionAvail().x - frame.outer_margin;
    // The frame goes under the body, whose size is known only once it is drawn; a splitter of
    // its own lets a body split the window's draw list too.
    ImDrawListSplitter layers;
    layers.Split(draw, 2);
    layers.SetCurrentChannel(draw, 1);
    ImGui::SetCursorScreenPos(ImVec2(min.x + frame.margin_left, min.y + frame.margin_top));
    ImGui::BeginGroup();
    body();
    ImGui::EndGroup();
    const ImVec2 inner = ImGui::GetItemRectMax();
    const ImVec2 max(std::max(inner.x + frame.margin_right, right), inner.y + frame.margin_bottom);
    layers.SetCurrentChannel(draw, 0);
    const ThemePalette& p = palette();
    draw->AddRectFilled(min, max, p.colour(frame.fill_slot).packed(), frame.corner_radius);
    if (frame.stroke_width > 0)
        draw->AddRect(min, max, p.colour(frame.stroke_slot).packed(), frame.corner_radius, 0, frame.stroke_width);
    layers.Merge(draw);
    ImGui::SetCursorScreenPos(at);
    ImGui::Dummy(ImVec2(max.x + frame.outer_margin - at.x, max.y + frame.outer_margin - at.y));
    return ScreenRect{min.x, min.y, max.x, max.y};
}

}  // namespace daw::shell
