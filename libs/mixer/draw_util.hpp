#pragma once
// Small drawing helpers the mixer's views share: palette colours in the toolkit's forms and the
// publishing of custom-drawn items into the accessibility tree. Included only by drawing files.
#include <string>
#include <string_view>

#include <imgui.h>

#include "shell/a11y.hpp"
#include "shell/themes.hpp"
#include "shell/view_host.hpp"

namespace daw::mixer::draw {

using shell::Colour;
using shell::FrameContext;
using shell::Role;
namespace node_state = shell::node_state;

// The drag of an item that is held: this frame's pointer movement.
inline ImVec2 drag_delta() { return ImGui::GetIO().MouseDelta; }

inline ImU32 col(shell::Colour c) { return c.packed(); }
inline ImU32 col(const shell::ThemePalette& p, int slot) { return p.colour(slot).packed(); }
inline ImVec4 colv(const shell::ThemePalette& p, int slot) { return ImGui::ColorConvertU32ToFloat4(col(p, slot)); }

inline shell::NodeRect rect_of(ImVec2 min, ImVec2 max) { return {min.x, min.y, max.x - min.x, max.y - min.y}; }

inline void publish(shell::FrameContext& ctx, shell::Role role, std::string_view key, std::string_view name, ImVec2 min,
                    ImVec2 max, std::string_view value = {}, std::uint32_t state = 0) {
    ctx.a11y.publish(role, key, name, rect_of(min, max), value, state);
}

// Publishes the last toolkit item.
inline void publish_item(shell::FrameContext& ctx, shell::Role role, std::string_view key, std::string_view name,
                         std::string_view value = {}, std::uint32_t state = 0) {
    publish(ctx, role, key, name, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), value, state);
}

inline std::string text(std::string_view english) { return std::string(shell::tr(english)); }

}  // namespace daw::mixer::draw
