#pragma once
// MIDI learn for one control's target (a track's volume or pan, a plug-in parameter): the small
// "M" button's look and hover text, the two context-menu entries, and the command each click
// sends. The worker arms the learn; the window shows it from the status record's learn target.
#include <optional>
#include <string>
#include <vector>

#include "gui/gui_command.hpp"
#include "model/edit.hpp"
#include "model/midi.hpp"
#include "model/project.hpp"

namespace daw::mixer {

using model::midi_target_of;

// The first mapping of the project whose target is this one.
std::optional<model::MidiMapping> target_mapping(const model::Project& project, const model::MidiTarget& target);

struct MidiLearnButtonLook {
    std::string text;  // "M", or "M…" while learning
    int colour = 13;   // palette slot
    bool selected = false;
    std::string hover;
};
MidiLearnButtonLook midi_learn_button_look(bool learning, const std::optional<model::MidiMapping>& mapping);

// A primary click: cancels the learn of this target, else arms it (replacing any other).
gui::GuiCommand midi_learn_click(const model::MidiTarget& target, bool learning);
// A secondary click: forgets the target's mappings, nothing when it has none.
std::optional<gui::GuiCommand> midi_learn_secondary_click(const model::MidiTarget& target,
                                                          const std::optional<model::MidiMapping>& mapping);

struct MidiLearnMenuEntry {
    std::string label;
    gui::GuiCommand command;
};
// "MIDI learn — move a controller" (or "Cancel MIDI learn"), then "Forget MIDI (…)" when mapped.
std::vector<MidiLearnMenuEntry> midi_learn_menu_entries(const model::MidiTarget& target, bool learning,
                                                        const std::optional<model::MidiMapping>& mapping);

// The line a mapped control adds to its hover text: "MIDI: CC 7"; empty when unmapped.
std::string midi_hover_line(const std::optional<model::MidiMapping>& mapping);

}  // namespace daw::mixer
