// The clip editors' strips, fit button and view keys drawn and read with the toolkit; what they
// do to the view record is view_nav.cpp's.
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <cmath>
#include <string>

#include <fmt/format.h>

#include "editors/view_nav.hpp"
#include "editors/views.hpp"
#include "shell/screen_paint.hpp"
#include "shell/translation.hpp"

namespace daw::editors {

namespace {

arrange::Rect bar_rect(double left, double top, double right, double bottom) { return {left, top, right, bottom}; }

bool pointer_over(const Rect& r) {
    const ImVec2 m = ImGui::GetIO().MousePos;
    return ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
           r.contains(m.x, m.y);
}

}  // namespace

ViewRange followed_view(shell::FrameContext& ctx, EditorView& view, std::uint64_t clip, double clip_len,
                        double clip_timeline_start) {
    const bool playing = ctx.update().playback && ctx.update().playback->playing;
    return editor_follow_playhead(view, clip, clip_len, resolved_view(view, clip_len),
                                  FollowContext{ctx.state.settings.follow, playing, ctx.state.display_position,
                                                clip_timeline_start});
}

ViewInput read_view_input(shell::FrameContext& ctx, const Rect& canvas, const Rect& outer) {
    ViewInput in;
    ImGuiIO& io = ImGui::GetIO();
    in.shift = io.KeyShift;
    if (pointer_over(canvas)) {
        in.pointer_fraction = (io.MousePos.x - canvas.x0) / std::max(canvas.width(), 1.0);
        // Ctrl with the wheel zooms; the wheel alone scrolls, sideways with Shift. A wheel step
        // counts as 50 points of scrolling.
        const float wheel = io.MouseWheel, wheel_h = io.MouseWheelH;
        if (io.KeyCtrl) {
            if (wheel != 0.0f) in.zoom_factor = std::pow(1.15f, wheel);
        } else if (io.KeyShift) {
            in.scroll_x = 50.0f * (wheel + wheel_h);
        } else {
            in.scroll_x = 50.0f * wheel_h;
            in.scroll_y = 50.0f * wheel;
        }
        // No other part of the window scrolls with this wheel.
        io.MouseWheel = io.MouseWheelH = 0.0f;
        for (shell::InputEvent& e : ctx.input.events())
            if (e.kind == shell::InputEvent::Kind::Scroll) e.consumed = true;
    }
    // The zoom keys belong to the editor while the pointer is over it; the plain letters are the
    // same keys on a Russian layout, only looked at.
    if (!io.WantTextInput && pointer_over(outer)) {
        shell::InputFrame& keys = ctx.input;
        in.shift_h = keys.take_key({GLFW_KEY_H, shell::kModShift}) || keys.has_char(U'Р');
        in.shift_g = keys.take_key({GLFW_KEY_G, shell::kModShift}) || keys.has_char(U'П');
        in.h = keys.take_key({GLFW_KEY_H, 0}) || keys.has_char(U'р');
        in.g = keys.take_key({GLFW_KEY_G, 0}) || keys.has_char(U'п');
    }
    return in;
}

void editor_time_strip(shell::FrameContext& ctx, EditorView& view, EditorKind kind, const Rect& outer, const Rect& canvas,
                       double clip_len, ViewRange shown, bool pitch_mode, std::optional<PitchRange> pitch) {
    const int k = static_cast<int>(kind);
    const shell::ThemePalette& pal = ctx.palette;
    if (clip_len > 0.0 && std::isfinite(clip_len)) {
        const std::string zoom_value = shell::tr_format("{} s", fmt::format("{:.2f}", shown.len));
        const ScrollZoomResult r = arrange::scroll_zoom_bar(
            fmt::format("editor-time-strip-{}", k), bar_rect(canvas.x0, outer.y1 - 16, canvas.x1, outer.y1),
            static_cast<float>(clip_len), static_cast<float>(shown.len), static_cast<float>(shown.start),
            time_zoom_position(clip_len, shown.len), pal, &ctx.a11y, {"Editor time scroll", "Editor time zoom", zoom_value});
        if (r.zoomed) time_strip_zoomed(view, clip_len, shown.start, shown.len, r.zoom);
        else if (r.scrolled) time_strip_scrolled(view, clip_len, shown.len, r.start);
    }

    // The fit button in the corner between the strips.
    const ImVec2 fit_min(static_cast<float>(outer.x1 - 16), static_cast<float>(outer.y1 - 16));
    ImGui::SetCursorScreenPos(fit_min);
    const bool fit = ImGui::InvisibleButton(fmt::format("editor-fit-{}", k).c_str(), ImVec2(16, 16));
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%s", std::string(shell::tr("Show the whole clip")).c_str());
    }
    shell::Painter{ImGui::GetWindowDrawList(), ctx.fonts}.icon(ImVec2(fit_min.x + 3, fit_min.y + 3), 10, 24,
                                                               hovered ? pal.text : pal.text_weak);
    ctx.a11y.publish(shell::Role::Button, fmt::format("editor-fit-{}", k), shell::tr("Show the whole clip"),
                     shell::NodeRect{fit_min.x, fit_min.y, 16, 16});
    if (fit) {
        view.view_start = 0.0;
        view.view_len = 0.0;
        view.custom_pitch = false;
    }

    if (!pitch_mode || !pitch) return;
    const int range = pitch->hi - pitch->lo + 1;
    const std::string pitch_value = shell::tr_format("{} semitones", range);
    const ScrollZoomResult r = arrange::scroll_zoom_bar(
        fmt::format("editor-pitch-strip-{}", k), bar_rect(outer.x1 - 16, outer.y0, outer.x1, canvas.y1), 128.0f,
        static_cast<float>(range), static_cast<float>(127 - pitch->hi), pitch_zoom_position(*pitch, kind), pal, &ctx.a11y,
        {"Editor pitch scroll", "Editor pitch zoom", pitch_value});
    if (r.zoomed) pitch_strip_zoomed(view, *pitch, r.zoom, kind);
    else if (r.scrolled) set_pitch_view_top(view, *pitch, 127 - static_cast<int>(std::lround(r.start)));
}

}  // namespace daw::editors
