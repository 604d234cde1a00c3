// The bars' editing items the mixer draws wherever the user puts them: the edit tools with the
// colour tool's swatch, snap with the grid step, the zoom slider and auto-scroll; and the cell
// every item the mixer draws sits in. The transport's own items are in transport_panel.cpp.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "arrange/menu_pieces.hpp"
#include "arrange/timeline.hpp"
#include "arrange/view.hpp"
#include "mixer/bar_items.hpp"
#include "mixer/draw_util.hpp"
#include "mixer/edit_items.hpp"
#include "mixer/menus.hpp"
#include "mixer/mixer_views.hpp"
#include "shell/bar_item_texts.hpp"
#include "shell/screen_paint.hpp"
#include "shell/settings.hpp"
#include "shell/themed_shapes.hpp"
#include "shell/translation.hpp"
#include "shell/view_host.hpp"

namespace daw::mixer {

// Wraps a drawing function so that it can be placed in any cell: it positions and centres the
// content, applies the cell's enabled state and returns the width taken, which the caller gets
// anew each frame. The item number serves both as the ImGui ID scope and as the index of the
// remembered height, so two items must not share one.
shell::BarItemDrawFn in_bar_cell(std::uint8_t item, std::function<void(shell::FrameContext&, bool large)> draw) {
    return [item, draw = std::move(draw)](shell::FrameContext& ctx, const shell::BarItemCell& cell) {
        // The content is centred by the height it took last frame, as the cells' widths settle.
        float& used = ctx.state.ext<BarCellHeights>().used[item];
        // Before the first drawing the remembered height is 0 and the content starts at the cell's
        // top. After that, content 28 high in a cell of 40 starts 6 lower. The minimum keeps the
        // offset from going negative when the content was taller than the cell.
        const float height = used > 0 ? std::min(used, cell.height) : cell.height;
        ImGui::SetCursorScreenPos(ImVec2(cell.x, cell.y + (cell.height - height) / 2));
        // Scopes the widget IDs inside, so equal labels in two items do not clash.
        ImGui::PushID(item);
        // Inert items keep their look: unpinned, they are being arranged.
        ImGui::PushItemFlag(ImGuiItemFlags_Disabled, !cell.enabled);
        // The group turns everything drawn into one item, whose rectangle is read below. No other
        // item may be submitted between EndGroup and that reading, or its size would be taken
        // instead.
        ImGui::BeginGroup();
        draw(ctx, cell.large);
        ImGui::EndGroup();
        ImGui::PopItemFlag();
        ImGui::PopID();
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        used = max.y - min.y;
        // Measured from the cell's left edge rather than the group's, so an inset at the left
        // counts too; an item that draws nothing still reports a width of 1.
        return std::max(max.x - cell.x, 1.0f);
    };
}

namespace {

using namespace draw;
using shell::FontFamily;

// Passing the text through "%s" keeps a percent sign in a translation from being read as a format,
// and the copy supplies the terminating zero a string_view may lack.
void hover_text(std::string_view text) { ImGui::SetTooltip("%s", std::string(text).c_str()); }

// ---------------------------------------------------------------- the edit tools, snap, zoom, follow

void tools_item(FrameContext& ctx, bool) {
    const shell::ThemePalette& p = ctx.palette;
    const shell::Painter paint{ImGui::GetWindowDrawList(), ctx.fonts};
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 o = ImGui::GetCursorScreenPos();
    paint.box(o, ImVec2(o.x + 144, o.y + 28), 8, p.colour(7), p.colour(11));
    // A reference into the arrange state: a choice in the popup below writes straight to it. The
    // two colours derived next are copies, so the icons and the swatch show a new choice from the
    // next frame.
    model::Color& tool_colour = ctx.state.ext<arrange::ArrangeState>().paint_colour;
    const ImU32 paint_colour = IM_COL32(tool_colour.red, tool_colour.green, tool_colour.blue, 255);
    const shell::Colour swatch_colour{tool_colour.red, tool_colour.green, tool_colour.blue, 255};
    for (std::uint8_t tool = 0; tool < 5; ++tool) {
        // Five cells of 28 with a margin of 2 on each side fill the box's 144; the fifth runs from
        // 114 to 142.
        const ImVec2 cell(o.x + 28.0f * tool + 2, o.y + 2);
        ImGui::SetCursorScreenPos(cell);
        // The five buttons share one label, so the tool's number is what tells their IDs apart.
        ImGui::PushID(tool);
        const bool clicked = ImGui::InvisibleButton("edit-tool", ImVec2(28, 24));
        ImGui::PopID();
        const bool hovered = ImGui::IsItemHovered();
        const bool current = ctx.state.tool == tool;
        const std::string hover = shell::edit_tool_hover(tool);
        if (hovered) hover_text(hover);
        if (current) dl->AddRectFilled(cell, ImVec2(cell.x + 28, cell.y + 24), col(p, 16), 6);
        else if (hovered) dl->AddRectFilled(cell, ImVec2(cell.x + 28, cell.y + 24), col(p, 6), 6);
        shell::draw_tool_icon(dl, shell::ScreenRect::from_size(cell.x + 6, cell.y + 4, 16, 16), tool,
                              p.colour(current ? 15 : 13), swatch_colour);
        publish_item(ctx, Role::ListRow, "edit-tool " + std::to_string(tool), hover, {},
                     current ? node_state::kSelected : 0);
        // Applied after drawing and publishing, so both describe the same state this frame and the
        // highlight moves in the next one.
        if (clicked) ctx.state.tool = tool;
    }
    // The colour tool's swatch and its popup of the sixteen colours.
    const ImVec2 swatch(o.x + 144 + 4, o.y);
    ImGui::SetCursorScreenPos(swatch);
    const bool clicked = ImGui::InvisibleButton("tool-color-swatch", ImVec2(18, 28));
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) hover_text(shell::tr("The Color tool's colour"));
    const ImVec2 c(swatch.x + 9, swatch.y + 14);
    dl->AddRectFilled(ImVec2(c.x - 7, c.y - 7), ImVec2(c.x + 7, c.y + 7), paint_colour, 4);
    dl->AddRect(ImVec2(c.x - 7, c.y - 7), ImVec2(c.x + 7, c.y + 7), col(p, hovered ? 12 : 10), 4);
    publish_item(ctx, Role::Button, "tool-color", shell::tr("The Color tool's colour"),
                 fmt::format("#{:02x}{:02x}{:02x}", tool_colour.red, tool_colour.green, tool_colour.blue));
    // Reads the rectangle of the swatch button, the last item submitted; it has to be taken before
    // the popup submits items of its own.
    const ImVec2 anchor_min = ImGui::GetItemRectMin(), anchor_max = ImGui::GetItemRectMax();
    if (clicked) {
        if (ImGui::IsPopupOpen("tool-color")) ImGui::CloseCurrentPopup();
        else ImGui::OpenPopup("tool-color");
    }
    // Holds for the next window begun, so it belongs directly before BeginPopup. The popup opens 4
    // below the swatch, aligned with its left edge.
    ImGui::SetNextWindowPos(ImVec2(anchor_min.x, anchor_max.y + 4));
    if (ImGui::BeginPopup("tool-color")) {
        colour_swatch_popup(ctx, anchor_max.x - anchor_min.x, tool_colour, ctx.state.tool);
        ImGui::EndPopup();
    }
    // The buttons were placed by absolute position, so the cursor returns to the origin and one
    // dummy of 166 by 28 claims the whole area. The surrounding group then measures the same size
    // whatever was drawn last.
    ImGui::SetCursorScreenPos(o);
    ImGui::Dummy(ImVec2(144 + 4 + 18, 28));
}

// Draws the grid step's combo box and changes grid only when a row is picked; saving is left to
// the caller, which compares the value before and after.
void grid_picker(FrameContext& ctx, bool enabled, bool seconds, std::uint8_t& grid) {
    const std::string shown = grid_button_text(seconds, grid);
    // As wide as its longest choice in the window's language, clear of the arrow.
    float widest = ImGui::CalcTextSize(shown.c_str()).x;
    // The rows always name note values, even while the button shows the text for seconds, hence
    // the false here. Starting from the shown text makes room for that one as well.
    for (const std::uint8_t step : kGridChoiceOrder)
        widest = std::max(widest, ImGui::CalcTextSize(grid_button_text(false, step).c_str()).x);
    ImGui::BeginDisabled(!enabled);
    ImGui::SetNextItemWidth(std::max(96.0f, widest + ImGui::GetStyle().FramePadding.x * 2 + ImGui::GetFrameHeight() + 4));
    const bool open = ImGui::BeginCombo("##grid-step", shown.c_str());
    // Closed before the early return below, so the disabled scope is balanced whether or not the
    // list is open.
    ImGui::EndDisabled();
    publish_item(ctx, Role::ComboBox, "grid-step", std::string(shell::tr("Grid")) + ": " + shown, shown,
                 (open ? node_state::kExpanded : 0) | (enabled ? 0 : node_state::kDisabled));
    // A disabled item normally reports no hover; the flag lets the tooltip explain why the choice
    // is unavailable while the grid goes by seconds.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        hover_text(shell::tr(enabled ? "Grid step: a note value, or Adapt to zoom (finer as the view zooms in)"
                                     : "The grid goes by seconds, finer as the view zooms in; right-click the ruler to go by bars"));
    // EndCombo may be called only when BeginCombo returned true.
    if (!open) return;
    for (const std::uint8_t step : kGridChoiceOrder) {
        const std::string label = grid_button_text(false, step);
        if (ImGui::Selectable(label.c_str(), grid == step)) grid = step;
        publish_item(ctx, Role::ListRow, "grid-step " + label, label, {}, grid == step ? node_state::kSelected : 0);
    }
    ImGui::EndCombo();
}

void snap_item(FrameContext& ctx, bool) {
    shell::Settings& settings = window_settings(ctx.state);
    // Taken before the button can flip the state, so the colours and the published value agree for
    // the whole frame.
    const bool on = ctx.state.snap;
    ImGui::PushStyleColor(ImGuiCol_Button, colv(ctx.palette, on ? 16 : 5));
    ImGui::PushStyleColor(ImGuiCol_Text, colv(ctx.palette, on ? 15 : 13));
    // ImGui does not show what follows the ##, but it does count towards the button's ID.
    const std::string label = text("Snap") + "##snap";
    if (ImGui::Button(label.c_str(), ImVec2(0, 26))) ctx.state.snap = !on;
    ImGui::PopStyleColor(2);
    if (ImGui::IsItemHovered())
        hover_text(shell::tr("Snap to the grid; hold Ctrl for free movement · Alt+drag copies clips and notes"));
    publish_item(ctx, Role::Toggle, "snap", shell::tr("Snap"), on ? shell::tr("on") : shell::tr("off"), on ? node_state::kChecked : 0);
    ImGui::SameLine(0, 4);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, 2));
    // The combo's reduced vertical padding makes it lower than the default, and this shift moves
    // it down from the top edge of the 26 high button beside it.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 2);
    // The picker works on a copy, so the settings are written only on a real change and not in
    // every frame.
    std::uint8_t grid = settings.grid;
    grid_picker(ctx, !settings.time_in_seconds, settings.time_in_seconds, grid);
    ImGui::PopStyleVar();
    if (grid != settings.grid) {
        settings.grid = grid;
        shell::save_settings(settings);
    }
}

void zoom_item(FrameContext& ctx, bool) {
    // A reference to the timeline's own zoom, so moving the slider takes effect there directly.
    double& zoom = ctx.state.ext<arrange::ArrangeState>().view.pixels_per_second;
    const model::Project* project = ctx.project();
    // The row's top is kept because the text, icon and slider differ in height: each sets its own
    // offset (6, 5 and 2) from this one value instead of from wherever the previous item left the
    // cursor.
    const float y = ImGui::GetCursorPosY();
    // Windows narrower than 1360 drop the time signature and keep the zoom control. Without a
    // project the text falls back to 4/4.
    if (ImGui::GetIO().DisplaySize.x >= 1360) {
        const std::string signature = project ? fmt::format("{}/{}", project->time_signature.numerator,
                                                            project->time_signature.denominator)
                                              : std::string("4/4");
        const bool seconds = window_settings(ctx.state).time_in_seconds;
        ImGui::SetCursorPosY(y + 6);
        text_item(ctx, 10, ctx.palette.colour(14),
                  shell::tr_format("{} · {}", signature, shell::tr(seconds ? "seconds" : "bars + beats")));
        ImGui::SameLine(0, 8);
    }
    ImGui::SetCursorPosY(y + 5);
    const ImVec2 o = ImGui::GetCursorScreenPos();
    shell::Painter{ImGui::GetWindowDrawList(), ctx.fonts}.icon(o, 14, 18, ctx.palette.colour(14));
    ImGui::Dummy(ImVec2(14, 14));
    ImGui::SameLine(0, 6);
    ImGui::SetCursorPosY(y + 2);
    ImGui::SetNextItemWidth(120);
    // The slider edits a float copy, and zoom is assigned only when the slider reports a change.
    // Writing it back every frame would round the double to float precision even with nobody
    // touching it.
    float shown = static_cast<float>(zoom);
    // On the logarithmic scale equal travel multiplies the zoom by equal factors, and AlwaysClamp
    // holds typed values to the limits too.
    if (ImGui::SliderFloat("##zoom", &shown, static_cast<float>(arrange::kMinZoom), static_cast<float>(arrange::kMaxZoom),
                           "", ImGuiSliderFlags_Logarithmic | ImGuiSliderFlags_AlwaysClamp))
        zoom = shown;
    if (ImGui::IsItemHovered()) hover_text(shell::tr("Zoom to individual samples"));
    publish_item(ctx, Role::Slider, "zoom-slider", shell::tr("Zoom"), fmt::format("{:g}", zoom));
}

void follow_item(FrameContext& ctx, const shell::ViewHost& host) {
    const bool on = window_settings(ctx.state).follow;
    const shell::ThemePalette& p = ctx.palette;
    const shell::Painter paint{ImGui::GetWindowDrawList(), ctx.fonts};
    const std::string label(shell::tr("Auto-scroll"));
    const ImVec2 o = ImGui::GetCursorScreenPos();
    // Padding, icon, gap, label and padding: a label 60 wide gives 10 + 16 + 6 + 60 + 10 = 102.
    // The label is drawn at 32, the sum of the first three, so these numbers have to change
    // together.
    const float w = 10 + 16 + 6 + paint.measure(FontFamily::Proportional, 12.5f, label).x + 10;
    // Submitted before anything is painted because the colours depend on whether it is hovered.
    const bool clicked = ImGui::InvisibleButton("follow", ImVec2(w, 26));
    const bool hovered = ImGui::IsItemHovered();
    paint.box(o, ImVec2(o.x + w, o.y + 26), 13, on ? shell::scale_colour(p.colour(16), 0.2f) : p.colour(hovered ? 6 : 5),
              on ? shell::scale_colour(p.colour(16), 0.75f) : p.colour(11));
    const shell::Colour ink = on ? p.colour(16) : p.colour(hovered ? 12 : 13);
    paint.icon(ImVec2(o.x + 10, o.y + 5), 16, 15, ink);
    paint.text(o.x + 32, o.y + 13, FontFamily::Proportional, 12.5f, ink, label);
    if (hovered) hover_text(shell::tr("Auto-scroll: the view follows the playhead and Pitch Tune's arrow keys · F"));
    publish_item(ctx, Role::Toggle, "follow", label, on ? shell::tr("on") : shell::tr("off"), on ? node_state::kChecked : 0);
    // The click goes through the host's action instead of changing the setting here, so the button
    // shares the toggle registered below, with its saving and its toast.
    if (clicked) host.run_action(shell::kActionToggleAutoScroll, ctx);
}

void toggle_auto_scroll(FrameContext& ctx) {
    shell::Settings& settings = window_settings(ctx.state);
    settings.follow = !settings.follow;
    shell::save_settings(settings);
    // The setting has already flipped, so the toast names the new state.
    ctx.toast(std::string(shell::tr(settings.follow ? "Auto-scroll on" : "Auto-scroll off")));
}

}  // namespace

// Sizes the popup and draws the swatches in it. The zero-height dummy only forces a width: the
// popup is at least as wide as its anchor and at least 108, less the window padding on both sides.
// With an anchor of 18 and a padding of 8 that is max(2, 92) = 92.
void colour_swatch_popup(FrameContext& ctx, float anchor_width, model::Color& tool_colour, std::uint8_t& edit_tool) {
    const ImVec2 padding = ImGui::GetStyle().WindowPadding;
    ImGui::Dummy(ImVec2(std::max(anchor_width - 2 * padding.x, 108.0f - 2 * padding.x), 0));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5, 5));
    colour_swatch_grid(ctx, tool_colour, edit_tool);
    ImGui::PopStyleVar();
}

// Draws the swatches four to a row and must be called inside an open popup, which a click closes.
// Both references are written only on a click.
void colour_swatch_grid(FrameContext& ctx, model::Color& tool_colour, std::uint8_t& edit_tool) {
    for (std::size_t i = 0; i < kSwatches.size(); ++i) {
        const Swatch& s = kSwatches[i];
        // Items 0, 4, 8 and so on start a new row; the others continue the current one.
        if (i % 4 != 0) ImGui::SameLine();
        const bool chosen = s.color == tool_colour;
        const bool clicked = arrange::colour_swatch(ctx.palette, s, chosen);
        publish_item(ctx, Role::ListRow, "swatch " + std::string(s.name), shell::tr(s.name), {},
                     chosen ? node_state::kSelected : 0);
        if (clicked) {
            // Picking a colour also switches to the colour tool, so the next click in the
            // arrangement can use it without a second choice.
            tool_colour = s.color;
            edit_tool = kColourTool;
            ImGui::CloseCurrentPopup();
        }
    }
}

// Hands the host the drawing function of each item and the auto-scroll action. Each item number
// appears twice, as the host's slot and as the cell's ID and height index, and the two are kept
// equal.
void register_bar_items(shell::ViewHost& host) {
    host.set_bar_item(22, in_bar_cell(22, tools_item));
    host.set_bar_item(32, in_bar_cell(32, snap_item));
    host.set_bar_item(33, in_bar_cell(33, zoom_item));
    // The lambda holds the host by reference, so it must not be called after the host is gone.
    host.set_bar_item(42, in_bar_cell(42, [&host](FrameContext& ctx, bool) { follow_item(ctx, host); }));
    host.add_action(shell::kActionToggleAutoScroll, toggle_auto_scroll);
    register_transport_items(host);
}

}  // namespace daw::mixer
