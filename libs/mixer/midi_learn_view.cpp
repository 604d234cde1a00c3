// MIDI learn on the window's controls: the hover line and right-click menu every mixer control
// attaches, and the small "M" button a control can carry beside it.
#include <fmt/format.h>
#include <imgui.h>

#include "mixer/draw_util.hpp"
#include "mixer/midi_learn.hpp"
#include "mixer/strip_parts.hpp"
#include "shell/widgets.hpp"

namespace daw::mixer {

namespace {

bool learning_now(const shell::FrameContext& ctx, const model::MidiTarget& target) {
    // The update names the target being learned, so one control can show as learning while its
    // neighbours do not.
    return ctx.update().midi_learn_target == target;
}

std::optional<model::MidiMapping> mapping_of(const shell::FrameContext& ctx, const model::MidiTarget& target) {
    const model::Project* project = ctx.project();
    // No project gives the same empty result as a target without a mapping, so callers need no
    // check of their own.
    return project ? target_mapping(*project, target) : std::nullopt;
}

}  // namespace

void attach_midi_learn(shell::FrameContext& ctx, const model::MidiTarget& target, std::string_view hover) {
    const auto mapping = mapping_of(ctx, target);
    // The hover and menu calls below speak of the last submitted item, so the control must be
    // drawn directly before this call.
    if (ImGui::IsItemHovered()) {
        std::string text(hover);
        // The line break goes in only when there is hover text before it; an empty hover leaves
        // the mapping line alone, and with both empty no tooltip opens.
        if (const std::string line = midi_hover_line(mapping); !line.empty()) text += (text.empty() ? "" : "\n") + line;
        if (!text.empty()) ImGui::SetTooltip("%s", text.c_str());
    }
    // One menu per target: a strip's fader and pan share the strip's identity scope.
    const std::string menu = fmt::format("midi-learn {} {} {} {}", static_cast<int>(target.kind), target.track.value,
                                         target.insert_id.value, target.param_id);
    if (ImGui::BeginPopupContextItem(menu.c_str())) {
        for (MidiLearnMenuEntry& entry : midi_learn_menu_entries(target, learning_now(ctx, target), mapping))
            if (shell::ui::menu_item(entry.label)) {
                ctx.send(std::move(entry.command));
                ImGui::CloseCurrentPopup();
            }
        ImGui::EndPopup();
    }
}

void midi_learn_button(shell::FrameContext& ctx, const model::MidiTarget& target) {
    const auto mapping = mapping_of(ctx, target);
    const bool learning = learning_now(ctx, target);
    const MidiLearnButtonLook look = midi_learn_button_look(learning, mapping);
    ImGui::PushStyleColor(ImGuiCol_Text, draw::colv(ctx.palette, look.colour));
    const ImVec2 size = ImGui::CalcTextSize(look.text.c_str());
    // The whole string makes the item's ID, the shown text included, so two buttons with the same
    // text in one ID scope would clash. The measured size keeps the item from filling the row.
    const bool clicked = ImGui::Selectable((look.text + "##midi-learn").c_str(), look.selected, 0, size);
    // Popped before the tooltip, which would otherwise take the button's text colour.
    ImGui::PopStyleColor();
    shell::ui::publish_last_item(shell::Role::Button, shell::tr("MIDI learn"), look.text,
                                 look.selected ? shell::node_state::kChecked : 0);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", look.hover.c_str());
    if (clicked) ctx.send(midi_learn_click(target, learning));
    if (ImGui::IsItemClicked(ImGuiMouseButton_Right))
        if (auto forget = midi_learn_secondary_click(target, mapping)) ctx.send(std::move(*forget));
}

}  // namespace daw::mixer
