#include "shell/theme_style.hpp"

#include <imgui.h>

#include "shell/themes.hpp"

namespace daw::shell {

namespace {

ImVec4 vec(Colour c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }

}  // namespace

void apply_theme(ImGuiStyle& style) {
    const ThemePalette& p = palette();
    // Start from the toolkit's own look, so that every colour not set below fits the theme's
    // brightness; the sizes set below replace the base sizes.
    ImGuiStyle base;
    if (p.is_light) {
        ImGui::StyleColorsLight(&base);
    } else {
        ImGui::StyleColorsDark(&base);
    }
    for (int i = 0; i < ImGuiCol_COUNT; ++i) style.Colors[i] = base.Colors[i];

    const Colour selection = scale_colour(p.accent, 0.24f);
    const Colour pressed = scale_colour(p.accent, 0.32f);
    const Colour hover_outline = scale_colour(p.accent, 0.55f);
    ImVec4* c = style.Colors;
    c[ImGuiCol_Text] = vec(p.text);
    c[ImGuiCol_TextDisabled] = vec(p.text_faint);
    c[ImGuiCol_WindowBg] = vec(p.panel);
    c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_PopupBg] = vec(p.window);
    c[ImGuiCol_Border] = vec(p.window_border);
    c[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_FrameBg] = vec(p.deep);
    c[ImGuiCol_FrameBgHovered] = vec(p.control_hover);
    c[ImGuiCol_FrameBgActive] = vec(pressed);
    c[ImGuiCol_TitleBg] = vec(p.panel);
    c[ImGuiCol_TitleBgActive] = vec(p.window);
    c[ImGuiCol_TitleBgCollapsed] = vec(p.panel);
    c[ImGuiCol_MenuBarBg] = vec(p.panel);
    c[ImGuiCol_ScrollbarBg] = ImVec4(0, 0, 0, 0);
    c[ImGuiCol_ScrollbarGrab] = vec(p.control);
    c[ImGuiCol_ScrollbarGrabHovered] = vec(p.control_hover);
    c[ImGuiCol_ScrollbarGrabActive] = vec(hover_outline);
    c[ImGuiCol_CheckMark] = vec(p.accent);
    c[ImGuiCol_SliderGrab] = vec(p.accent);
    c[ImGuiCol_SliderGrabActive] = vec(p.accent_bright);
    c[ImGuiCol_Button] = vec(p.control);
    c[ImGuiCol_ButtonHovered] = vec(p.control_hover);
    c[ImGuiCol_ButtonActive] = vec(pressed);
    c[ImGuiCol_Header] = vec(selection);
    c[ImGuiCol_HeaderHovered] = vec(p.control_hover);
    c[ImGuiCol_HeaderActive] = vec(pressed);
    c[ImGuiCol_Separator] = vec(p.border);
    c[ImGuiCol_SeparatorHovered] = vec(hover_outline);
    c[ImGuiCol_SeparatorActive] = vec(p.accent);
    c[ImGuiCol_ResizeGrip] = vec(p.control);
    c[ImGuiCol_ResizeGripHovered] = vec(p.control_hover);
    c[ImGuiCol_ResizeGripActive] = vec(pressed);
    c[ImGuiCol_Tab] = vec(p.control);
    c[ImGuiCol_TabHovered] = vec(p.control_hover);
    c[ImGuiCol_TabActive] = vec(pressed);
    c[ImGuiCol_TabUnfocused] = vec(p.control);
    c[ImGuiCol_TabUnfocusedActive] = vec(selection);
    c[ImGuiCol_TextSelectedBg] = vec(selection);
    c[ImGuiCol_DragDropTarget] = vec(p.accent);
    c[ImGuiCol_NavHighlight] = vec(p.accent);
    c[ImGuiCol_PlotHistogram] = vec(p.accent);
    c[ImGuiCol_PlotLines] = vec(p.text_weak);
    c[ImGuiCol_TableBorderStrong] = vec(p.window_border);
    c[ImGuiCol_TableBorderLight] = vec(p.border);

    style.WindowRounding = 14;
    style.PopupRounding = 10;
    style.ChildRounding = 8;
    style.FrameRounding = 8;
    style.TabRounding = 8;
    style.ScrollbarRounding = 8;
    style.GrabRounding = 100;  // round slider handles
    style.WindowBorderSize = 1;
    style.PopupBorderSize = 1;
    style.FrameBorderSize = 0;
    style.ItemSpacing = ImVec2(8, 7);
    style.FramePadding = ImVec2(10, 5);
    style.GrabMinSize = 12;
}

void apply_theme() {
    if (ImGui::GetCurrentContext() != nullptr) apply_theme(ImGui::GetStyle());
}

}  // namespace daw::shell
