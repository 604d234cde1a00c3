// The transport's clip tools on the arrange view's clips, and the new-track row shown while a
// clip is dragged below the last track. The arrange view calls them through its hooks.
#include <imgui.h>

#include "arrange/menu_entries.hpp"
#include "arrange/view.hpp"
#include "editors/clip_tools.hpp"
#include "editors/views.hpp"
#include "shell/translation.hpp"

namespace daw::editors {

namespace {

struct ClipToolState {
    model::Color colour = arrange::kSwatches[0].color;  // what the colour tool paints
};

bool clip_tool_area(shell::WindowState& w, const arrange::ClipToolPlace& place, std::optional<float>& cut_x) {
    const ClipTool tool = clip_tool_of(w.tool);
    const model::Project* project = shell::shown_project(w);
    if (tool == ClipTool::None || !project) return false;
    ImGui::SetMouseCursor(tool == ClipTool::Scissors ? ImGuiMouseCursor_TextInput : ImGuiMouseCursor_Hand);
    double at = 0.0;
    if (tool == ClipTool::Scissors) {
        at = scissors_time(place.map.time(ImGui::GetIO().MousePos.x), place.snap_step);
        cut_x = float(place.map.x(at));
    }
    if (place.clicked)
        if (auto command = clip_tool_click(tool, *project, w.selected_clips, place.clip, at, w.ext<ClipToolState>().colour))
            shell::send_command(w, std::move(*command));
    return true;
}

void new_track_drop_row(const shell::ThemePalette& palette, const arrange::DropRowPlace& place) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float left = float(place.track_area.left), right = float(place.track_area.right);
    const float top = place.row_top, bottom = place.row_top + place.row_height;
    dl->AddRectFilled({left + 2, top + 2}, {right - 2, bottom - 2}, colour_u32(palette.accent, 0.05f), 6.0f);
    dl->AddRect({left + 2, top + 2}, {right - 2, bottom - 2}, colour_u32(palette.accent, 0.5f), 6.0f, 0, 1.0f);
    const float x = float(place.map.x(place.start));
    const float width = std::max(float(place.length * place.map.pixels_per_second), 2.0f);
    dl->AddRectFilled({x, top + 3}, {x + width, bottom - 3}, colour_u32(palette.accent, 0.15f), 7.0f);
    dl->AddRect({x, top + 3}, {x + width, bottom - 3}, colour_u32(palette.accent), 7.0f, 0, 2.0f);
    const std::string text = std::string(shell::tr("+ new track"));
    const float size = 12.0f;
    dl->AddText(ImGui::GetFont(), size, {left + 10, top + (place.row_height - size) / 2}, colour_u32(palette.accent),
                text.c_str());
}

}  // namespace

void register_clip_tools(shell::ViewHost& host) {
    host.add_startup([](shell::WindowState& w) {
        arrange::ClipToolHooks& hooks = w.ext<arrange::ArrangeState>().clip_tools;
        hooks.area = clip_tool_area;
        hooks.new_track_row = new_track_drop_row;
    });
}

}  // namespace daw::editors
