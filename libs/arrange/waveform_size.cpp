#include "arrange/waveform_size.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>

#include "gui/text.hpp"
#include "shell/a11y.hpp"
#include "shell/themes.hpp"

namespace daw::arrange {

float waveform_size_at(const WaveSizeTrack& track, double y, float max) {
    const double fraction = std::clamp((track.h - y) / std::max(track.h - track.g, 1.0), 0.0, 1.0);
    return std::pow(max, static_cast<float>(fraction));
}

double waveform_size_handle_y(const WaveSizeTrack& track, float value, float max) {
    const double share = std::log(double(value)) / std::log(double(max));
    return track.h - (track.h - track.g) * (std::isfinite(share) ? std::clamp(share, 0.0, 1.0) : 0.0);
}

std::string waveform_size_hover(float value) {
    // The decibels as the shortest text of the 32-bit result, always signed.
    const float db = 20.0f * std::log10(value);
    return gui::tr_format("Waveform size ×{} ({} dB): drag up to see quiet audio bigger; double-click for ×1",
                          fmt::format("{:.1f}", value), fmt::format("{:+}", db));
}

int waveform_size_handle_colour(float value, bool hot) { return hot ? 12 : value > 1.01f ? 16 : 13; }

WaveSizeResult waveform_size_apply(const WaveSizeTrack& track, float value, float max, const WaveSizeAction& action) {
    float next = value;
    if (action.double_click) next = 1.0f;
    else if (action.pointer_y) next = waveform_size_at(track, *action.pointer_y, max);
    return {next != value, next};
}

WaveSizeResult waveform_size_slider(const Rect& rect, float value, float max, const shell::ThemePalette& pal,
                                    shell::A11yTree* a11y) {
    if (!(rect.width() > 0 && rect.height() > 0)) return {false, value};
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 min(float(rect.left), float(rect.top)), max_corner(float(rect.right), float(rect.bottom));
    dl->AddRectFilled(min, max_corner, pal.canvas.packed());
    ImGui::SetCursorScreenPos(min);
    ImGui::InvisibleButton("waveform-size", ImVec2(float(rect.width()), float(rect.height())));
    const bool hovered = ImGui::IsItemHovered(), active = ImGui::IsItemActive();
    if (hovered || active) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
    WaveSizeAction action;
    action.double_click = hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    if (active || ImGui::IsItemClicked(ImGuiMouseButton_Left)) action.pointer_y = ImGui::GetIO().MousePos.y;
    const WaveSizeTrack track = WaveSizeTrack::of(rect);
    const WaveSizeResult r = waveform_size_apply(track, value, max, action);
    if (hovered) ImGui::SetTooltip("%s", waveform_size_hover(r.value).c_str());

    const float xm = float((rect.left + rect.right) / 2), g = float(track.g), h = float(track.h);
    dl->AddTriangleFilled(ImVec2(xm, h), ImVec2(xm - 3.5f, g), ImVec2(xm + 3.5f, g), pal.window_border.packed());
    const float y = float(waveform_size_handle_y(track, r.value, max)), half = float(rect.width()) / 2 - 2;
    dl->AddRectFilled(ImVec2(xm - half, y - 2), ImVec2(xm + half, y + 2),
                      pal.colour(waveform_size_handle_colour(r.value, hovered || active)).packed(), 2.0f);
    if (a11y)
        a11y->publish(shell::Role::Slider, "waveform-size", gui::tr("Waveform size"),
                      {float(rect.left), float(rect.top), float(rect.width()), float(rect.height())},
                      fmt::format("×{:.1f}", r.value));
    return r;
}

}  // namespace daw::arrange
