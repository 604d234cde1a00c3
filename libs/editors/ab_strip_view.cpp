// The A/B set strip: while the session holds an A/B set, a row across the top of the window with
// a button per variant that plays it, the playing position, Stop and a button that drops the set.
#include <imgui.h>

#include <chrono>

#include "editors/ab_strip.hpp"
#include "editors/views.hpp"
#include "shell/fonts.hpp"
#include "shell/translation.hpp"
#include "shell/widgets.hpp"

namespace daw::editors {

namespace {

namespace ui = shell::ui;
using shell::tr;

// Starts the next item on this row when it fits, else on a new row.
void place(float width) {
    static constexpr float kGap = 6.0f;
    ImGui::SameLine(0, kGap);
    if (ImGui::GetCursorPosX() + width > ImGui::GetContentRegionMax().x) ImGui::NewLine();
}

void small_text(shell::FrameContext& ctx, const std::string& text, shell::Colour colour, bool first = false) {
    ctx.fonts.push(shell::FontFamily::Proportional, 11.0f);
    if (!first) place(ImGui::CalcTextSize(text.c_str()).x);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(colour_vec(colour), "%s", text.c_str());
    ui::publish_last_item(shell::Role::Label, text);
    ImGui::PopFont();
}

void ab_set_strip(shell::FrameContext& ctx) {
    const auto set = ctx.update().audition;
    if (!set) return;
    ImGui::SetCursorPos({ImGui::GetCursorPosX() + 8.0f, ImGui::GetCursorPosY() + 2.0f});
    small_text(ctx, "A/B", ctx.palette.accent, true);
    small_text(ctx, ab_range_text(*set), ctx.palette.text_weak);
    ctx.fonts.push(shell::FontFamily::Proportional, 12.0f);
    for (std::size_t i = 0; i < set->variants.size(); ++i) {
        const std::string label = ab_variant_label(i, set->variants[i]);
        const bool lit = ab_variant_playing(*set, i);
        const ImVec2 size = ImGui::CalcTextSize(label.c_str());
        place(size.x + 16.0f);
        ImGui::PushID(int(i));
        if (ImGui::Selectable(label.c_str(), lit, 0, {size.x + 16.0f, ImGui::GetFrameHeight()}))
            ctx.send(gui::cmd::AbPlayVariant{i});
        ImGui::PopID();
        ui::publish_last_item(shell::Role::Button, label, lit ? "playing" : "", lit ? shell::node_state::kSelected : 0);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", ab_variant_hint(i, set->variants[i]).c_str());
    }
    ImGui::PopFont();
    if (set->playing) {
        small_text(ctx, ab_position_text(*set), ctx.palette.text_weak);
        const std::string stop(tr("Stop"));
        place(ImGui::CalcTextSize(stop.c_str()).x + 16.0f);
        if (ui::button(stop + "##ab-stop")) ctx.send(gui::cmd::AbStop{});
        // The position moves on while the variant plays.
        ctx.state.repaint_after(std::chrono::milliseconds(100));
    }
    place(28.0f);
    if (ui::button("✕##ab-close")) ctx.send(gui::cmd::AbClear{});
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(tr("Close the A/B set")).c_str());
}

}  // namespace

void register_ab_strip(shell::ViewHost& host) {
    host.add_panel({"ab-set-strip", shell::PanelSide::Top, 34.0f, 3, ab_set_strip,
                    [](const shell::FrameContext& ctx) { return ctx.update().audition != nullptr; }});
}

}  // namespace daw::editors
