/*
 * Draws small building blocks of panels and dialogs at the toolkit's current cursor, so each needs
 * an open window. Nothing is remembered between frames: a click is returned, passed on as a cancel
 * request, or written to a caller's variable that is otherwise left alone, so the caller sets and
 * clears that variable. Several blocks paint straight into the window's draw list, which takes no
 * layout space, and therefore reserve their area with a dummy or invisible item first. Text and
 * rows are also published for accessibility, right after the item they describe.
 */
#include "shell/small_panels.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "script/progress.hpp"
#include "shell/a11y.hpp"
#include "shell/skin.hpp"
#include "shell/fonts.hpp"
#include "shell/themes.hpp"
#include "shell/translation.hpp"
#include "shell/value_texts.hpp"
#include "shell/widgets.hpp"

namespace daw::shell {

namespace {

// The explicit end pointer means the view need not be null-terminated, and unformatted output
// shows a percent sign as it is. Font and colour are popped again, so the caller's style is
// unchanged.
void text_at(const Fonts& fonts, float size, Colour colour, std::string_view text) {
    fonts.push(FontFamily::Proportional, size);
    ImGui::PushStyleColor(ImGuiCol_Text, colour.packed());
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    fonts.pop();
}

// Converts the toolkit's two corners to a position and size; it must be called before another item
// is placed.
NodeRect last_item_rect() {
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    return {min.x, min.y, max.x - min.x, max.y - min.y};
}

}  // namespace

void section_caption(const Fonts& fonts, std::string_view text) {
    const ThemePalette& p = palette();
    // Only the horizontal spacing is narrowed, to set the gap between bar and text; the vertical
    // one keeps the style's value.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, ImGui::GetStyle().ItemSpacing.y));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(3, 10));
    ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + 3, at.y + 10), scale_colour(p.accent, 0.8f).packed(), 1.5f);
    ImGui::SameLine();
    text_at(fonts, 10, p.text_weak, text);
    // Has to follow the text directly, since it publishes whichever item came last.
    ui::publish_last_item(Role::Heading, text);
    ImGui::PopStyleVar();
}

// The step number counts from 0. With 1, the first circle is an outline with a tick and the second
// is filled and shows 2; with 2, both are ticked.
void new_project_steps(const Fonts& fonts, int current_step) {
    const ThemePalette& p = palette();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10, ImGui::GetStyle().ItemSpacing.y));
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const std::string_view labels[] = {tr("Name"), tr("Location")};
    for (int step = 0; step < 2; ++step) {
        if (step > 0) {
            ImGui::SameLine();
            const ImVec2 at = ImGui::GetCursorScreenPos();
            // Reserves the space of the connecting line, which the draw list would not do.
            ImGui::Dummy(ImVec2(36, 24));
            painter.AddLine(ImVec2(at.x, at.y + 12), ImVec2(at.x + 36, at.y + 12), p.window_border.packed(), 1.0f);
            ImGui::SameLine();
        }
        const bool current = step == current_step, done = step < current_step;
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(24, 24));
        const ImVec2 centre(at.x + 12, at.y + 12);
        // This colour is for a mark on the filled circle; an outlined circle shares its own colour
        // with its mark.
        Colour mark_colour = p.on_accent;
        if (current) {
            painter.AddCircleFilled(centre, 12, p.accent.packed(), 32);
        } else {
            mark_colour = done ? p.accent : p.text_faint;
            painter.AddCircle(centre, 11, mark_colour.packed(), 32, 1.2f);
        }
        const std::string mark = done ? "✓" : std::to_string(step + 1);
        ImFont* font = fonts.font(FontFamily::Proportional, 12);
        const float size = fonts.pixel_size(FontFamily::Proportional, 12);
        // Measured without wrapping so that the mark can be centred by half its extent on the
        // circle.
        const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0, mark.c_str());
        painter.AddText(font, size, ImVec2(centre.x - extent.x / 2, centre.y - extent.y / 2), mark_colour.packed(),
                        mark.c_str());
        ImGui::SameLine();
        // Moves the label 3 below the top of the 24-high circle, so the smaller text sits nearer
        // its middle.
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, at.y + 3));
        text_at(fonts, 13.5f, current ? p.text : p.text_weak, labels[step]);
        ui::publish_last_item(Role::Label, labels[step], current ? "current" : done ? "done" : "",
                              current ? node_state::kSelected : 0);
    }
    ImGui::PopStyleVar();
}

void quantize_panel_body(const Fonts& fonts, const std::function<void()>& controls, bool& requested) {
    ImGui::BeginGroup();
    // Calling an empty std::function throws, so a panel without controls skips the call.
    if (controls) controls();
    ImGui::EndGroup();
    ImGui::Dummy(ImVec2(0, 6));
    fonts.push(FontFamily::Proportional, 11);
    ImGui::PushStyleColor(ImGuiCol_Text, palette().text_faint.packed());
    const std::string_view hint = tr("Q applies these to the selected notes, or to all notes when none is selected");
    // Zero wraps at the right edge of the window's content area.
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(hint.data(), hint.data() + hint.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    fonts.pop();
    ImGui::Dummy(ImVec2(0, 4));
    if (ui::button(tr("Quantize (Q)"))) requested = true;
}

// Places the row first, then publishes it, scrolls to it and paints it; the click result is the
// same whether or not the row is visible.
bool spoken_list_row(const Fonts& fonts, std::string_view text, bool selected, bool follow) {
    const ThemePalette& p = palette();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 460.0f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The text is the row's ID, so rows in one list need different texts or an ID scope of their
    // own.
    ImGui::PushID(text.data(), text.data() + text.size());
    const bool clicked = ImGui::InvisibleButton("row", ImVec2(width, 24));
    ImGui::PopID();
    const bool hovered = ImGui::IsItemHovered();
    // Published ahead of the visibility test, so rows scrolled out of view still reach the
    // accessibility tree. Without a current tree this is skipped.
    if (A11yTree* tree = current_a11y_tree()) {
        // The selected row of a spoken list is where the keyboard is.
        tree->publish(Role::ListRow, text, text, last_item_rect(), {},
                      selected ? node_state::kSelected | node_state::kFocused : 0);
    }
    // Must come before the early return below, because the selected row needs scrolling exactly
    // when it is out of view. The flag moves the list no further than needed, and with follow off
    // the user's own scroll position is kept.
    if (selected && follow) ImGui::ScrollToItem(ImGuiScrollFlags_KeepVisibleEdgeY);
    if (!ImGui::IsItemVisible()) return clicked;
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const ImVec2 end(at.x + width, at.y + 24);
    if (selected) {
        painter.AddRectFilled(at, end, scale_colour(p.accent, 0.22f).packed(), 6);
    } else if (hovered) {
        painter.AddRectFilled(at, end, scale_colour(p.control_hover, 0.6f).packed(), 6);
    }
    ImFont* font = fonts.font(FontFamily::Proportional, 13);
    const float size = fonts.pixel_size(FontFamily::Proportional, 13);
    // The font calls below get no end pointer and read up to a terminator, which a string view
    // does not promise.
    const std::string owned(text);
    const float height = font->CalcTextSizeA(size, FLT_MAX, 0, owned.c_str()).y;
    painter.AddText(font, size, ImVec2(at.x + 10, at.y + (24 - height) / 2), (selected ? p.text : p.text_weak).packed(),
                    owned.c_str());
    return clicked;
}

void draw_video_job_progress(const Fonts& fonts, std::string_view label, double fraction, double elapsed_seconds,
                             script::TaskProgress& progress) {
    const ThemePalette& p = palette();
    // Has no height; it only keeps the content at least 380 wide, whatever the length of the
    // texts.
    ImGui::Dummy(ImVec2(380, 0));
    text_at(fonts, 13, p.text, label);
    ImGui::Dummy(ImVec2(0, 6));
    // Clamping lets a NaN through, and converting one to int for the percentage is undefined, so a
    // fraction that isn't finite counts as 0.
    const float shown = static_cast<float>(std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0));
    // Adding 0.5 rounds to the nearest percent: 0.456 becomes 46.1 and shows as 46%.
    ui::progress_bar(shown, label, std::to_string(static_cast<int>(shown * 100 + 0.5f)) + "%");
    ImGui::Dummy(ImVec2(0, 4));
    // The time text gets the fraction as it came, not the clamped one used for the bar.
    text_at(fonts, 10.5f, p.text_weak, video_job_time_text(fraction, elapsed_seconds));
    cancel_task_button(progress);
}

bool primary_button(const ThemePalette& palette, std::string_view label, float height, bool enabled) {
    // Hover and press are passed as off because the toolkit picks between the three button colours
    // pushed below.
    const ButtonColours c = button_colours(palette, ButtonTone::Primary, 0.0f, enabled, false);
    // The palette holds premultiplied colours; the toolkit wants them straight.
    const auto straight = [](Colour colour) {
        // Undoes the premultiplication: red 64 at alpha 128 becomes 64 / 255 * 255 / 128 = 0.5. At
        // alpha 0 the factor is 0, which avoids dividing by zero.
        const float a = colour.a / 255.0f, un = a > 0.0f ? 1.0f / a : 0.0f;
        return ImVec4(colour.r / 255.0f * un, colour.g / 255.0f * un, colour.b / 255.0f * un, a);
    };
    ImGui::PushStyleColor(ImGuiCol_Button, straight(c.fill));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, straight(scale_colour(c.fill, 1.1f)));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, straight(c.fill));
    ImGui::PushStyleColor(ImGuiCol_Text, straight(c.text));
    const bool clicked = ui::button(label, 0, height, enabled);
    // The count has to match the four pushes above, or the colours leak into later widgets.
    ImGui::PopStyleColor(4);
    return clicked;
}

// Without a click the answer keeps its earlier value, so the caller must start it from a neutral
// one.
void ok_cancel_row(const ThemePalette& palette, DialogAnswer& answer) {
    if (primary_button(palette, tr("OK"), 24)) answer = DialogAnswer::Ok;
    ImGui::SameLine();
    if (ui::button(tr("Cancel"), 0, 24)) answer = DialogAnswer::Cancel;
}

void cancel_task_button(script::TaskProgress& progress) {
    const std::string_view cancel = tr("Cancel");
    // The width is worked out before the button exists, as text plus padding on both sides,
    // because right alignment needs it in advance.
    const float button_width = ImGui::CalcTextSize(cancel.data(), cancel.data() + cancel.size()).x +
                               ImGui::GetStyle().FramePadding.x * 2;
    // Continues the line of the item before it. With a content edge at 400 and a button 60 wide it
    // starts at 340; in a window too narrow for that, the cursor's own column is the limit.
    ImGui::SameLine(std::max(ImGui::GetContentRegionMax().x - button_width, ImGui::GetCursorPosX()));
    if (ui::button(cancel, 0, 30)) script::request_cancel(progress);
}

}  // namespace daw::shell
