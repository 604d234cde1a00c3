/*
 * Builds the look, hover text, menu entries and commands of MIDI learn for one control. It holds
 * no state: callers pass in whether this target is learning and its mapping, which target_mapping
 * can look up. Clicks only return commands, so the look changes once the caller passes new values.
 */
#include "mixer/midi_learn.hpp"

#include "shell/display_names.hpp"
#include "shell/translation.hpp"

namespace daw::mixer {

namespace {
std::string controller_name(const model::MidiMapping& mapping) {
    return shell::midi_controller_name(mapping.controller, mapping.channel);
}
}  // namespace

// Returns a copy, so the result stays valid if the project's mapping list changes later.
std::optional<model::MidiMapping> target_mapping(const model::Project& project, const model::MidiTarget& target) {
    for (const model::MidiMapping& mapping : project.midi_mappings)
        if (mapping.target == target) return mapping;
    return std::nullopt;
}

MidiLearnButtonLook midi_learn_button_look(bool learning, const std::optional<model::MidiMapping>& mapping) {
    MidiLearnButtonLook look;
    look.text = learning ? "M…" : "M";
    // Learning outranks mapped here: a mapped control being relearned gets 22, not 16.
    look.colour = learning ? 22 : mapping ? 16 : 13;
    look.selected = learning;
    look.hover = mapping ? shell::tr_format("MIDI: {}. Click to learn another controller, right-click to forget",
                                            controller_name(*mapping))
                 : learning ? std::string(shell::tr("Move a controller on the MIDI input… (click to cancel)"))
                            : std::string(shell::tr("MIDI learn: click, then move a controller on the MIDI input"));
    return look;
}

// One command does both jobs: a target arms the learn, and an empty one cancels it. `learning`
// must therefore refer to this target, or the click would cancel another control's learn.
gui::GuiCommand midi_learn_click(const model::MidiTarget& target, bool learning) {
    if (learning) return gui::cmd::SetMidiLearnTarget{std::nullopt};
    return gui::cmd::SetMidiLearnTarget{target};
}

std::optional<gui::GuiCommand> midi_learn_secondary_click(const model::MidiTarget& target,
                                                          const std::optional<model::MidiMapping>& mapping) {
    if (!mapping) return std::nullopt;
    return gui::cmd::ForgetMidiMapping{target};
}

std::vector<MidiLearnMenuEntry> midi_learn_menu_entries(const model::MidiTarget& target, bool learning,
                                                        const std::optional<model::MidiMapping>& mapping) {
    std::vector<MidiLearnMenuEntry> entries;
    entries.push_back({std::string(shell::tr(learning ? "Cancel MIDI learn" : "MIDI learn — move a controller")),
                       midi_learn_click(target, learning)});
    // Forgetting is offered only for a mapped control, the same condition
    // midi_learn_secondary_click uses, so the menu has one or two entries.
    if (mapping)
        entries.push_back({shell::tr_format("Forget MIDI ({})", controller_name(*mapping)), gui::cmd::ForgetMidiMapping{target}});
    return entries;
}

std::string midi_hover_line(const std::optional<model::MidiMapping>& mapping) {
    return mapping ? "MIDI: " + controller_name(*mapping) : std::string();
}

}  // namespace daw::mixer
