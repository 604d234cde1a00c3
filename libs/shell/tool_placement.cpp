/*
 * Looks up a window id in a fixed table and turns the entry found into a screen point and a pivot.
 * These are two steps: the caller gets the optional entry first, then passes it with the current
 * screen rectangle. The table holds offsets rather than finished positions, so one entry serves
 * screens of different sizes and origins.
 */
#include "shell/tool_placement.hpp"

#include <array>
#include <utility>

#include "shell/view_host.hpp"

namespace daw::shell {

namespace {

using A = ToolPlacement::Anchor;

constexpr std::array<std::pair<std::string_view, ToolPlacement>, 9> kPlacements{{
    {kAudioBrowserWindow, {A::First, {270, 140}}},
    {kConsoleWindow, {A::First, {610, 160}}},
    {"plugins", {A::First, {300, 140}}},
    {"metronome", {A::First, {220, 160}}},
    {kSettingsWindow, {A::Centre, {0, -60}}},
    {kVersionsWindow, {A::Centre, {0, -60}}},
    {kStemsWindow, {A::Centre, {0, -60}}},
    {"export", {A::Centre, {0, -10}}},
    {kPhoneWindow, {A::TopRight, {-16, 64}}},
}};

}  // namespace

std::optional<ToolPlacement> tool_window_placement(std::string_view window_id) {
    for (const auto& [id, placement] : kPlacements)
        if (id == window_id) return placement;
    return std::nullopt;
}

PlacedWindow place_tool_window(const ToolPlacement& placement, const ScreenRect& screen) {
    const ScreenPoint offset = placement.at;
    switch (placement.anchor) {
    // Adding the screen's own left and top matters when it does not start at 0: with left at 1920,
    // an x offset of 300 gives 2220.
    case A::First: return {{screen.left + offset.x, screen.top + offset.y}, {0, 0}};
    case A::Centre: return {{screen.centre_x() + offset.x, screen.centre_y() + offset.y}, {0.5f, 0.5f}};
    // The pivot's 1 pins the window's right edge, so a negative x offset leaves a margin: right
    // 1920 and -16 put that edge at 1904.
    case A::TopRight: return {{screen.right + offset.x, screen.top + offset.y}, {1, 0}};
    }
    return {};
}

}  // namespace daw::shell
