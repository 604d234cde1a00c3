#pragma once
// The small menus the arrange view and the mixer embed: the time signature rows, the colour
// swatches, and the clip, take and automation menu pieces. Each returns the command a choice
// means; the drawing only shows the entries.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/gui_command.hpp"
#include "model/project.hpp"

namespace daw::mixer {

// ---- time signature
struct Signature {
    std::uint8_t numerator = 4, denominator = 4;
    bool operator==(const Signature&) const = default;
};
inline constexpr std::array<Signature, 10> kSignaturePresets{
    {{2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}, {3, 8}, {6, 8}, {7, 8}, {9, 8}, {12, 8}}};
inline constexpr std::array<std::uint8_t, 5> kBeatNoteValues{2, 4, 8, 16, 32};

// The numerator field shows `dragged` (kept within 1..32): a number other than the stored one is sent.
std::optional<gui::cmd::SetTimeSignature> numerator_change(Signature stored, double dragged);
// A click on a note value: nothing when it is the stored one.
std::optional<gui::cmd::SetTimeSignature> note_value_click(Signature stored, std::uint8_t value);
// A preset is always sent, the current one too.
gui::cmd::SetTimeSignature preset_click(Signature preset);

// ---- colours
struct Swatch {
    std::string_view name;
    model::Color color;
};
inline constexpr std::array<Swatch, 16> kSwatches{{
    {"Ember", {0xff, 0x92, 0x2e}},  {"Amber", {0xf2, 0xb8, 0x4b}},  {"Lime", {0xb0, 0xd6, 0x5c}},
    {"Leaf", {0x60, 0xc8, 0x78}},   {"Mint", {0x67, 0xe8, 0xd0}},   {"Teal", {0x46, 0xbe, 0xc8}},
    {"Sky", {0x7f, 0xb2, 0xe8}},    {"Ocean", {0x56, 0x82, 0xe6}},  {"Indigo", {0x82, 0x78, 0xf0}},
    {"Violet", {0xb6, 0xa0, 0xf7}}, {"Orchid", {0xd6, 0x80, 0xe6}}, {"Rose", {0xe6, 0xa6, 0xc8}},
    {"Coral", {0xf2, 0x80, 0x9c}},  {"Red", {0xe8, 0x5c, 0x5c}},    {"Sand", {0xc8, 0xb4, 0x96}},
    {"Steel", {0x96, 0xa5, 0xb9}},
}};

// What one frame of the colour menu chose.
struct ColourChoice {
    enum class Tag : std::uint8_t { Automatic = 0, Colour = 1, Nothing = 2 };
    Tag tag = Tag::Nothing;
    model::Color color;
    static ColourChoice automatic() { return {Tag::Automatic, {}}; }
    static ColourChoice of(model::Color c) { return {Tag::Colour, c}; }
    bool chosen() const { return tag != Tag::Nothing; }
    // The bridge's form: set, red, green, blue.
    gui::cmd::ColorValue value() const;
};

// ---- clip and take menus
struct ClipSelection {
    std::vector<model::ClipId> selected;  // in selection order
    std::optional<model::ClipId> current;
};
// The clips a clip action works on: the selected audio clips, or the current clip when none is.
std::vector<model::ClipId> selected_audio_clips(const model::Project& project, const ClipSelection& selection);
// The clips a colour or stems choice on `clicked` works on: the selection when the clicked clip is in
// it, else the clicked clip alone.
std::vector<model::ClipId> clips_for_clicked(const ClipSelection& selection, model::ClipId clicked);
gui::GuiCommand clip_colour_command(const ClipSelection& selection, model::ClipId clicked, ColourChoice choice);
// "Delete": the whole selection when the clicked clip is selected among two or more, else that clip.
gui::GuiCommand clip_delete_command(const ClipSelection& selection, model::ClipId clicked);

// ---- the track's "Automation" submenu
struct AutomationEntry {
    model::MixerParam target;
    std::string label;  // "Volume", "Pan", "Mute", "Send → {bus}", with " ●" when automated
    bool operator==(const AutomationEntry&) const = default;
};
std::vector<AutomationEntry> automation_entries(const model::Project& project, const model::Track& track);

}  // namespace daw::mixer
