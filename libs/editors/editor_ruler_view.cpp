// The editor ruler drawn over a clip editor's content, and its playhead seek.
#include <imgui.h>

#include <cmath>

#include <fmt/format.h>

#include "arrange/timeline.hpp"
#include "editors/editor_ruler.hpp"
#include "editors/piano_edit.hpp"
#include "editors/views.hpp"
#include "editors/view_nav.hpp"
#include "shell/fonts.hpp"
#include "shell/translation.hpp"
#include "shell/widgets.hpp"

namespace daw::editors {

// Draws the lines over the ruler and the content, then handles the seek. The caller keeps
// last_seek between frames, since it is what tells a moved pointer from a resting one. The project
// is dereferenced at once, so one must be loaded.
void editor_ruler(shell::FrameContext& ctx, bool is_midi_editor, const Rect& ruler, const Rect& content,
                  double clip_start, double view_start, double view_len, double& last_seek) {
    const model::Project& project = *ctx.project();
    const shell::ThemePalette& palette = ctx.palette;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const auto at = [](double x, double y) { return ImVec2(static_cast<float>(x), static_cast<float>(y)); };
    draw->AddRectFilled(at(ruler.x0, ruler.y0), at(ruler.x1, ruler.y1), colour_u32(palette.deep));
    draw->AddLine(at(ruler.x0, ruler.y1), at(ruler.x1, ruler.y1), colour_u32(palette.window_border));

    const Meter meter{project.tempo_bpm, project.time_signature.numerator, project.time_signature.denominator};
    const float level = ctx.state.settings.grid_level;
    const RulerLines lines =
        ruler_lines(meter, ctx.state.settings.grid, clip_start, view_start, view_len, ruler.x0, ruler.width());
    // The grid level moves all three line colours towards the weak text colour, starting from
    // scaled border colours.
    const ImU32 bar_line = colour_u32(lerp_colour(shell::scale_colour(palette.window_border, 0.7f), palette.text_weak, level));
    const ImU32 beat_line = colour_u32(lerp_colour(shell::scale_colour(palette.border, 0.5f), palette.text_weak, level));
    const ImU32 grid_line = colour_u32(lerp_colour(shell::scale_colour(palette.border, 0.25f), palette.text_weak, level));
    ImFont* mono = ctx.fonts.font(shell::FontFamily::Monospace, 11.5f);
    // The clip area reaches from the top of the ruler to the bottom of the content, as both get
    // lines. It also cuts off the lines that ruler_lines places just outside the view by rounding
    // outwards.
    draw->PushClipRect(at(ruler.x0, ruler.y0), at(ruler.x1, content.y1), true);
    // Grid lines go first, then beats, then bars, so the stronger line ends up on top where they
    // meet.
    for (double x : lines.grid) draw->AddLine(at(x, content.y0), at(x, content.y1), grid_line);
    for (double x : lines.beats) {
        draw->AddLine(at(x, content.y0), at(x, content.y1), beat_line);
        draw->AddLine(at(x, ruler.y1 - 5), at(x, ruler.y1), colour_u32(palette.window_border));
    }
    for (const RulerBar& bar : lines.bars) {
        draw->AddLine(at(bar.x, content.y0), at(bar.x, content.y1), bar_line);
        draw->AddLine(at(bar.x, ruler.y1 - 11), at(bar.x, ruler.y1), colour_u32(palette.text_weak, 0.6f));
        if (bar.number > 0)
            draw->AddText(mono, 11.5f, at(bar.x + 4, ruler.y0 + 5), colour_u32(palette.text_weak),
                          fmt::format("{}", bar.number).c_str());
    }
    draw->PopClipRect();

    // A click or drag moves the playhead, one seek a frame at most and none while the pointer rests.
    const ImVec2 restore = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(at(ruler.x0, ruler.y0));
    // ImGui asserts on a button of zero size, hence the minimum of 1. The two ids keep the
    // editors' presses apart.
    ImGui::InvisibleButton(is_midi_editor ? "editor-ruler-midi" : "editor-ruler-audio",
                           ImVec2(static_cast<float>(std::max(ruler.width(), 1.0)), static_cast<float>(std::max(ruler.height(), 1.0))));
    // This and the item queries below refer to the last submitted item, so no other item may come
    // between them and the button.
    shell::ui::publish_last_item(shell::Role::Slider, shell::tr("Editor ruler"), fmt::format("{:.3f}", ctx.update().last_position));
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%s", shell::tr("Click or drag to move the playhead").data());
    }
    // A new press measures from the playhead as it is now, which playback may have moved.
    if (ImGui::IsItemActivated()) last_seek = ctx.update().last_position;
    // The button stays active while the mouse is held, so a drag goes on even when the pointer
    // leaves the strip.
    if (ImGui::IsItemActive() || ImGui::IsItemClicked()) {
        const double t = editor_ruler_time(ImGui::GetIO().MousePos.x, ruler.x0, ruler.width(), clip_start, view_start,
                                           view_len, arrange::project_end_sec(project));
        // last_seek changes only when the send succeeds, so a seek that was not sent is tried
        // again on the next frame of the drag.
        if (std::abs(t - last_seek) > 1e-6 && ctx.send(gui::cmd::SeekPlayhead{t})) last_seek = t;
    }
    // Puts the layout cursor back, so the button does not shift what the caller places next.
    ImGui::SetCursorScreenPos(restore);
}

}  // namespace daw::editors
