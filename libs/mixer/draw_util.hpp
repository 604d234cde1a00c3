#pragma once
// Small drawing helpers the mixer's views share: palette colours in the toolkit's forms and the
// publishing of custom-drawn items into the accessibility tree. Included only by drawing files.
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include <imgui.h>

#include "shell/a11y.hpp"
#include "shell/screen_paint.hpp"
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

// A line of text at the cursor, as one layout item.
inline void text_item(FrameContext& ctx, float size, Colour colour, std::string_view text) {
    const shell::Painter paint{ImGui::GetWindowDrawList(), ctx.fonts};
    const ImVec2 o = ImGui::GetCursorScreenPos();
    const ImVec2 extent = paint.measure(shell::FontFamily::Proportional, size, text);
    paint.text(o.x, o.y + extent.y / 2, shell::FontFamily::Proportional, size, colour, text);
    ImGui::Dummy(extent);
}

// What each readout box held last frame, by its key.
struct ReadoutBoxes {
    std::map<std::string, ImVec2, std::less<>> content;
};

// The frame of the bars' readouts, drawn around the size its content took last frame (a new box
// settles in its second frame, as the cells' widths do).
class ReadoutBox {
public:
    ReadoutBox(FrameContext& ctx, std::string_view key, bool large)
        : ctx_(ctx), key_(key), margin_(large ? ImVec2(12, 5) : ImVec2(8, 3)), origin_(ImGui::GetCursorScreenPos()) {
        const auto& boxes = ctx.state.ext<ReadoutBoxes>().content;
        const auto known = boxes.find(key);
        const ImVec2 content = known == boxes.end() ? ImVec2(0, 0) : known->second;
        const shell::Colour fill = large ? shell::scale_colour(ctx.palette.colour(7), 0.85f) : ctx.palette.colour(7);
        const shell::Painter paint{ImGui::GetWindowDrawList(), ctx.fonts};
        paint.box(origin_, ImVec2(origin_.x + content.x + 2 * margin_.x, origin_.y + content.y + 2 * margin_.y),
                  large ? 10.0f : 7.0f, fill, ctx.palette.colour(11));
        ImGui::SetCursorScreenPos(ImVec2(origin_.x + margin_.x, origin_.y + margin_.y));
        ImGui::BeginGroup();
    }
    ReadoutBox(const ReadoutBox&) = delete;
    ReadoutBox& operator=(const ReadoutBox&) = delete;
    ~ReadoutBox() {
        ImGui::EndGroup();
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        const ImVec2 content(max.x - min.x, max.y - min.y);
        ctx_.state.ext<ReadoutBoxes>().content.insert_or_assign(key_, content);
        ImGui::SetCursorScreenPos(origin_);
        ImGui::Dummy(ImVec2(content.x + 2 * margin_.x, content.y + 2 * margin_.y));
    }
    // Whether the pointer is over the whole box (its hover text shows then).
    bool hovered() const { return ImGui::IsMouseHoveringRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); }

private:
    FrameContext& ctx_;
    std::string key_;
    ImVec2 margin_, origin_;
};

}  // namespace daw::mixer::draw
