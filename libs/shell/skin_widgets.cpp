/*
 * Draws the shell's pill button and switch on top of invisible toolkit buttons, which supply
 * layout, clicks and focus. Both controls measure their label, place the item, step their
 * animations, paint if visible and then publish an accessibility node. The item queries refer to
 * the toolkit's last item, so no other item may be placed between the invisible button and those
 * queries. Animation fractions live in the window's state, found by item ID, and a repaint is
 * requested while one is still moving.
 */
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
    // Shared by buttons and switches; each control's entry is its toolkit item ID.
    Animations hover;
    Animations on;  // the switches' knobs
};

// Reads the flags in force at the call, so it has to run between BeginDisabled and EndDisabled to
// combine the control's own setting with that of the surrounding area.
bool area_enabled() { return (ImGui::GetCurrentContext()->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0; }

}  // namespace

bool icon_button(FrameContext& ctx, std::uint8_t icon, std::string_view text, ButtonTone tone, float height,
                 bool enabled, float corner) {
    // An icon-only button is keyed by its icon's name, so two with the same icon in one window
    // need different ID scopes around them.
    const std::string key(text.empty() ? std::string_view(icon_name(icon)) : text);
    const std::string_view shown = ui::visible_label(text);
    const bool has_icon = icon != kNoIcon;
    const float font_size = icon_button_metrics(has_icon, 1, height).font_size;
    Painter paint{ImGui::GetWindowDrawList(), ctx.fonts};
    const float label_width = shown.empty() ? 0.0f : paint.measure(FontFamily::Proportional, font_size, shown).x;
    // A label too narrow to measure still lays out as a label, not as an icon square.
    const IconButtonMetrics m = icon_button_metrics(has_icon, shown.empty() ? 0.0f : std::max(label_width, 0.01f), height);

    ImGui::BeginDisabled(!enabled);
    const bool usable = area_enabled();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The toolkit asserts on an invisible button with a zero side, hence the minimum of 1.
    const ImVec2 size(std::max(m.width, 1.0f), std::max(height, 1.0f));
    const bool clicked = ImGui::InvisibleButton(key.c_str(), size);
    const bool hovered = ImGui::IsItemHovered();
    // An item can also be active through the keyboard; the mouse test limits the pressed look to
    // the pointer.
    const bool pressed = ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left);
    const bool focused = ImGui::IsItemFocused();
    ImGui::EndDisabled();
    if (hovered && usable) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);

    Animations& hover = ctx.state.ext<SkinButtons>().hover;
    // Stepped before the visibility test, so a button scrolled out of view still finishes its
    // fade.
    const float t = hover.step(ImGui::GetItemID(), hovered && usable, float(ctx.dt));
    // About 60 frames a second, and only while a fraction is changing; otherwise the button asks
    // for no repaint.
    if (hover.take_moving()) ctx.state.repaint_after(std::chrono::milliseconds(16));

    if (ImGui::IsItemVisible()) {
        const ButtonColours c = button_colours(ctx.palette, tone, t, usable, pressed);
        const ImVec2 end(at.x + size.x, at.y + height);
        paint.box(at, end, corner < 0 ? height / 2 : corner, c.fill, c.stroke, c.stroke_width);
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
    // An icon-only button is announced by its translated icon name, while its key stays
    // untranslated and so survives a change of language.
    const std::string name = shown.empty() && has_icon ? std::string(tr(icon_name(icon))) : std::string(shown);
    // The toolkit can hide a window for a frame while it measures its size; nothing is published
    // from such a frame.
    if (!ImGui::GetCurrentWindowRead()->Hidden)
        ctx.a11y.publish(Role::Button, key, name, NodeRect{at.x, at.y, size.x, height},
                         tone == ButtonTone::Lit ? tr("on") : tone == ButtonTone::Off ? tr("off") : "", state);
    return clicked && usable;
}

bool skin_toggle_switch(FrameContext& ctx, bool& value, std::string_view label, bool enabled) {
    const std::string key(label);
    const std::string_view shown = ui::visible_label(label);
    Painter paint{ImGui::GetWindowDrawList(), ctx.fonts};
    const float label_width = shown.empty() ? 0.0f : paint.measure(FontFamily::Proportional, 13, shown).x;
    // The 42 is the 32-wide track plus a gap of 10, so a label 60 wide makes an item of 102. The
    // label is part of the clickable area.
    const ImVec2 at = ImGui::GetCursorScreenPos(), size(label_width + 42, 22);

    ImGui::BeginDisabled(!enabled);
    const bool usable = area_enabled();
    const bool clicked = ImGui::InvisibleButton(key.c_str(), size) && usable;
    const bool hovered = ImGui::IsItemHovered();
    const bool focused = ImGui::IsItemFocused();
    ImGui::EndDisabled();
    if (hovered && usable) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // Flipped before the animation step and the publishing below, so the knob starts moving and
    // the new state is announced in the frame of the click.
    if (clicked) value = !value;

    SkinButtons& skin = ctx.state.ext<SkinButtons>();
    const float t = skin.hover.step(ImGui::GetItemID(), hovered && usable, float(ctx.dt));
    // The same item ID serves both animations without a clash because they are separate objects.
    const float on = skin.on.step(ImGui::GetItemID(), value, float(ctx.dt));
    // Both are taken: each clears its own moving mark.
    const bool hover_moving = skin.hover.take_moving();
    const bool on_moving = skin.on.take_moving();
    if (hover_moving || on_moving) ctx.state.repaint_after(std::chrono::milliseconds(16));

    if (ImGui::IsItemVisible()) {
        const SwitchLook look = switch_look(ctx.palette, on, t, value);
        const float mid = at.y + size.y / 2;
        // A greyed-out switch keeps its colours, faded as the toolkit fades its own widgets.
        const float fade = usable ? 1.0f : ImGui::GetStyle().DisabledAlpha;
        paint.box(ImVec2(at.x, mid - 8), ImVec2(at.x + 32, mid + 8), 8, scale_colour(look.track_fill, fade),
                  scale_colour(look.track_stroke, fade));
        // The knob's centre runs from 8 to 24 along the 32-wide track, which leaves the same
        // margin at either end.
        paint.list->AddCircleFilled(ImVec2(at.x + look.knob_x, mid), 5.5f, im(scale_colour(look.knob, fade)), 16);
        if (!shown.empty())
            paint.text(at.x + 42, mid, FontFamily::Proportional, 13, scale_colour(look.label, fade), shown);
    }

    std::uint32_t state = value ? node_state::kChecked : 0;
    if (!usable) state |= node_state::kDisabled;
    if (hovered) state |= node_state::kHovered;
    if (focused) state |= node_state::kFocused;
    if (!ImGui::GetCurrentWindowRead()->Hidden)
        ctx.a11y.publish(Role::CheckBox, key, shown, NodeRect{at.x, at.y, size.x, size.y}, value ? tr("on") : tr("off"), state);
    return clicked;
}

}  // namespace daw::shell
