/*
 * Draws the menus in immediate mode, so each call both paints a frame and reports the clicks of
 * that frame. A colour travels upwards: a swatch reports its click, the menu turns it into a
 * choice, the submenu hands that on, and the clip's entry sends it as a command. Deleting and
 * raising a take also go out as commands, while the stems entry changes the selection and opens
 * its window directly in the window state.
 */
#include "arrange/menu_pieces.hpp"

#include <algorithm>
#include <string>

#include <imgui.h>

#include "shell/translation.hpp"
#include "shell/view_host.hpp"
#include "shell/widgets.hpp"

namespace daw::arrange {

namespace ui = shell::ui;
using shell::Role;

bool colour_swatch(const shell::ThemePalette& palette, const Swatch& swatch, bool marked) {
    // All swatches share the id "swatch", so the name pushed here keeps them apart. The begin and
    // end form suits a string_view, which need not end in a null.
    ImGui::PushID(swatch.name.data(), swatch.name.data() + swatch.name.size());
    const bool clicked = ImGui::InvisibleButton("swatch", ImVec2(22, 22));
    ImGui::PopID();
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) ImGui::SetTooltip("%s", std::string(shell::tr(swatch.name)).c_str());
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(a, b, IM_COL32(swatch.color.red, swatch.color.green, swatch.color.blue, 255), 5);
    const bool lit = hovered || marked;
    dl->AddRect(a, b, palette.colour(lit ? 12 : 10).packed(), 5, 0, lit ? 2.0f : 1.0f);
    return clicked;
}

ColourChoice colour_menu(const shell::ThemePalette& palette, std::string_view title) {
    ColourChoice chosen;
    ImGui::PushID(title.data(), title.data() + title.size());
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5, 5));
    for (std::size_t i = 0; i < kSwatches.size(); ++i) {
        // Entries 0, 4, 8 and 12 start a row; the others stay on the line of the one before.
        if (i % 4 != 0) ImGui::SameLine();
        const Swatch& s = kSwatches[i];
        if (colour_swatch(palette, s, false)) chosen = ColourChoice::of(s.color);
        // Has to follow its swatch directly, since it publishes whichever item was drawn last.
        ui::publish_last_item(Role::MenuItem, shell::tr(s.name));
    }
    // Popped before the separator, so the tight spacing holds for the grid only.
    ImGui::PopStyleVar();
    ImGui::Separator();
    if (ui::button(shell::tr("Automatic colour"))) chosen = ColourChoice::automatic();
    ImGui::PopID();
    if (chosen.chosen()) ImGui::CloseCurrentPopup();
    return chosen;
}

ColourChoice colour_submenu(const shell::ThemePalette& palette, std::string_view label) {
    // A closed submenu gives the default choice, Nothing, and end_menu is called only after
    // begin_menu returned true.
    if (!ui::begin_menu(label)) return {};
    const ColourChoice choice = colour_menu(palette, label);
    ui::end_menu();
    return choice;
}

void choose_clip_colour(shell::WindowState& state, const shell::ThemePalette& palette, model::ClipId clicked) {
    if (const ColourChoice choice = colour_submenu(palette, shell::tr("Color")); choice.chosen())
        shell::send_command(state, clip_colour_command({state.selected_clips, state.focused_clip}, clicked, choice));
}

void clip_menu_body(shell::WindowState& state, const shell::ThemePalette& palette, model::ClipId clicked) {
    choose_clip_colour(state, palette, clicked);
    if (ui::menu_item(shell::tr("Split into stems…"))) {
        if (const model::Project* project = shell::shown_project(state)) {
            // The stems window works on the selection: it becomes the clips this choice names.
            std::vector<model::ClipId> clips = stems_clips(*project, {state.selected_clips, state.focused_clip}, clicked);
            // Puts the ids in ascending order in place of selection order: {9, 4} becomes {4, 9}.
            std::sort(clips.begin(), clips.end());
            state.selected_clips = std::move(clips);
            state.focused_clip = clicked;
        }
        // Opens the window even with no project shown; the selection then stays as it was.
        state.set_window_open(shell::kStemsWindow, true);
    }
    if (ui::menu_item(shell::tr("Delete")))
        shell::send_command(state, clip_delete_command({state.selected_clips, state.focused_clip}, clicked));
}

void take_menu_body(shell::WindowState& state, model::ClipId take) {
    // Both entries act on this take alone, whatever is selected.
    if (ui::menu_item(shell::tr("Play this take (bring to top)"))) shell::send_command(state, gui::cmd::BringClipToFront{take});
    if (ui::menu_item(shell::tr("Delete"))) shell::send_command(state, gui::cmd::RemoveClip{take});
}

}  // namespace daw::arrange
