#include "shell/skin_widgets.hpp"

#include <chrono>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "shell/icons.hpp"
#include "shell/screen_paint.hpp"
#include "shell/translation.hpp"
#include "shell/view_host.hpp"
#include "shell/widgets.hpp"

namespace daw::shell {

namespace {

// The hover fractions of every shell button of the window.
struct SkinButtons {
    Animations hover;
};

}  // namespace

bool icon_button(FrameContext& ctx, std::uint8_t icon, std::string_view text, ButtonTone tone, float height,
                 bool enabled) {
    const std::string key(text.empty() ? std::string_view(icon_name(icon)) : text);
    const std::string_view shown = ui::visible_label(text);
    const bool has_icon = icon != kNoIcon;
    const float font_size = icon_button_metrics(has_icon, 1, height).font_size;
    Painter paint{ImGui::GetWindowDrawList(), ctx.fonts};
    const float label_width = shown.empty() ? 0.0f : paint.measure(FontFamily::Proportional, font_size, shown).x;
    // A label too narrow to measure still lays out as a label, not as an icon square.
    const IconButtonMetrics m = icon_button_metrics(has_icon, shown.empty() ? 0.0f : std::max(label_width, 0.01f), height);

    ImGui::BeginDisabled(!enabled);
    const bool usable = (ImGui::GetCurrentContext()->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size(std::max(m.width, 1.0f), std::max(height, 1.0f));
    const bool clicked = ImGui::InvisibleButton(key.c_str(), size);
    const bool hovered = ImGui::IsItemHovered();
    const bool pressed = ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left);
    const bool focused = ImGui::IsItemFocused();
    ImGui::EndDisabled();
    if (hovered && usable) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);

    Animations& hover = ctx.state.ext<SkinButtons>().hover;
    const float t = hover.step(ImGui::GetItemID(), hovered && usable, float(ctx.dt));
    if (hover.take_moving()) ctx.state.repaint_after(std::chrono::milliseconds(16));

    if (ImGui::IsItemVisible()) {
        const ButtonColours c = button_colours(ctx.palette, tone, t, usable, pressed);
        const ImVec2 end(at.x + size.x, at.y + height);
        paint.box(at, end, height / 2, c.fill, c.stroke, c.stroke_width);
        if (has_icon) paint.icon(ImVec2(at.x + m.padding, at.y + (height - 16) / 2), 16, icon, c.text);
        if (!shown.empty())
            paint.text(at.x + m.padding + m.icon_width + m.gap, at.y + height / 2, FontFamily::Proportional, font_size,
                       c.text, shown);
    }

    std::uint32_t state = 0;
    if (!usable) state |= node_state::kDisabled;
    if (hovered) state |= node_state::kHovered;
    if (pressed) state |= node_state::kPressed;
    if (focused) state |= node_state::kFocused;
    if (tone == ButtonTone::Lit) state |= node_state::kChecked;
    const std::string name = shown.empty() && has_icon ? std::string(tr(icon_name(icon))) : std::string(shown);
    if (!ImGui::GetCurrentWindowRead()->Hidden)
        ctx.a11y.publish(Role::Button, key, name, NodeRect{at.x, at.y, size.x, height},
                         tone == ButtonTone::Lit ? "on" : tone == ButtonTone::Off ? "off" : "", state);
    return clicked && usable;
}

}  // namespace daw::shell
