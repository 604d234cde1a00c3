#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "arrange/scroll_zoom.hpp"
#include "gui/text.hpp"
#include "shell/a11y.hpp"
#include "shell/themes.hpp"

namespace daw::arrange {

namespace {

ImVec2 v(double x, double y) { return {float(x), float(y)}; }

// An invisible toolkit item over the rectangle; false when it has no area.
bool item(const char* id, const Rect& r) {
    if (!(r.width() > 0 && r.height() > 0)) return false;
    ImGui::SetCursorScreenPos(v(r.left, r.top));
    return ImGui::InvisibleButton(id, v(r.width(), r.height()));
}

enum class Glyph { Back, Forward, Minus, Plus };

bool bar_button(const char* id, const Rect& r, Glyph glyph, bool vertical, const shell::ThemePalette& pal,
                std::string_view tooltip) {
    const bool clicked = item(id, r);
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        dl->AddRectFilled(v(r.left + 1, r.top + 1), v(r.right - 1, r.bottom - 1), pal.control_hover.packed(), 3.0f);
        if (!tooltip.empty()) ImGui::SetTooltip("%s", gui::tr(tooltip).c_str());
    }
    const ImU32 c = (hovered ? pal.text : pal.text_weak).packed();
    const ImVec2 m = v((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    if (glyph == Glyph::Minus || glyph == Glyph::Plus) {
        dl->AddLine({m.x - 4, m.y}, {m.x + 4, m.y}, c, 1.5f);
        if (glyph == Glyph::Plus) dl->AddLine({m.x, m.y - 4}, {m.x, m.y + 4}, c, 1.5f);
        return clicked;
    }
    const float s = glyph == Glyph::Back ? -1.0f : 1.0f;
    const ImVec2 d = vertical ? ImVec2{0, s} : ImVec2{s, 0}, p{-d.y, d.x};
    dl->AddTriangleFilled({m.x + 3.5f * d.x, m.y + 3.5f * d.y}, {m.x - 2.5f * d.x + 3.5f * p.x, m.y - 2.5f * d.y + 3.5f * p.y},
                          {m.x - 2.5f * d.x - 3.5f * p.x, m.y - 2.5f * d.y - 3.5f * p.y}, c);
    return clicked;
}

shell::NodeRect node(const Rect& r) { return {float(r.left), float(r.top), float(r.width()), float(r.height())}; }

}  // namespace

ScrollZoomResult scroll_zoom_bar(std::string_view id, const Rect& rect, float total, float visible, float start,
                                 float zoom, const shell::ThemePalette& pal, shell::A11yTree* a11y,
                                 const ScrollZoomNames& names) {
    const ScrollZoomLayout l = scroll_zoom_layout(rect, total, visible, start);
    const std::string key(id);
    ImGui::PushID(key.c_str());
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(v(rect.left, rect.top), v(rect.right, rect.bottom), pal.canvas.packed());
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const auto along = [&](ImVec2 p) { return double(l.vertical ? p.y : p.x); };
    ScrollZoomInput in;

    // The thumb before the track: the first item under the pointer takes it.
    const ImGuiID thumb_id = ImGui::GetID("thumb");
    item("thumb", l.thumb);
    const bool thumb_hovered = ImGui::IsItemHovered(), thumb_active = ImGui::IsItemActive();
    if (ImGui::IsItemActivated()) ImGui::GetStateStorage()->SetFloat(thumb_id, start);
    if (thumb_active) {
        in.thumb_drag_delta = along(mouse) - along(ImGui::GetIO().MouseClickedPos[0]);
        in.start_at_drag = ImGui::GetStateStorage()->GetFloat(thumb_id, start);
    }
    if (thumb_hovered || thumb_active) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
    if (item("track", l.track)) in.track_click = along(mouse);
    in.back = bar_button("back", l.back, Glyph::Back, l.vertical, pal, {});
    in.forward = bar_button("forward", l.forward, Glyph::Forward, l.vertical, pal, {});
    in.zoom_minus = bar_button("minus", l.zoom_minus, Glyph::Minus, l.vertical, pal, "Zoom out");
    in.zoom_plus = bar_button("plus", l.zoom_plus, Glyph::Plus, l.vertical, pal, "Zoom in");
    item("slider", l.slider);
    const bool slider_hovered = ImGui::IsItemHovered(), slider_active = ImGui::IsItemActive();
    if (slider_active) in.slider_pointer = along(mouse);
    if (slider_hovered || slider_active) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (slider_hovered && !slider_active) ImGui::SetTooltip("%s", gui::tr("Zoom").c_str());
    ImGui::PopID();

    const ScrollZoomResult r = scroll_zoom_apply(l, in, visible, start, zoom);
    // Drawing, with the values of this frame's gestures.
    const Rect& t = l.track;
    dl->AddRectFilled(v(t.left + 2, t.top + 2), v(t.right - 2, t.bottom - 2), pal.deep.packed(), 4.0f);
    const shell::Colour& thumb_colour = l.range <= 0 ? pal.border : thumb_hovered || thumb_active ? pal.text_weak : pal.window_border;
    const ScrollZoomLayout shown = r.scrolled ? scroll_zoom_layout(rect, total, visible, r.start) : l;
    dl->AddRectFilled(v(shown.thumb.left, shown.thumb.top), v(shown.thumb.right, shown.thumb.bottom), thumb_colour.packed(), 4.0f);
    const double mid = l.vertical ? (rect.left + rect.right) / 2 : (rect.top + rect.bottom) / 2;
    const double u0 = l.usable_start, u1 = l.usable_start + l.usable_len;
    const double knob_at = u0 + std::clamp(double(r.zoomed ? r.zoom : zoom), 0.0, 1.0) * l.usable_len;
    const ImU32 groove = pal.window_border.packed();
    if (l.vertical) {
        dl->AddLine(v(mid, u0), v(mid, u1), groove, 2.0f);
        dl->AddCircleFilled(v(mid, knob_at), 4.5f, (slider_hovered || slider_active ? pal.text : pal.text_weak).packed());
    } else {
        dl->AddLine(v(u0, mid), v(u1, mid), groove, 2.0f);
        dl->AddCircleFilled(v(knob_at, mid), 4.5f, (slider_hovered || slider_active ? pal.text : pal.text_weak).packed());
    }
    if (a11y) {
        a11y->publish(shell::Role::Slider, key + "-thumb", gui::tr(names.name), node(shown.thumb),
                      gui::tr_format("{:.0f} of {:.0f}", r.scrolled ? r.start : start, l.range));
        a11y->publish(shell::Role::Button, key + "-minus", gui::tr("Zoom out"), node(l.zoom_minus));
        a11y->publish(shell::Role::Button, key + "-plus", gui::tr("Zoom in"), node(l.zoom_plus));
        a11y->publish(shell::Role::Slider, key + "-zoom", gui::tr(names.zoom_name), node(l.slider), names.zoom_value);
    }
    return r;
}

}  // namespace daw::arrange
