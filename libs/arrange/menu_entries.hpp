#pragma once
// Menu pieces the arrange view and the mixer share: the sixteen colour swatches with the choice a
// colour menu makes, the clips a clip menu's action works on, and the entries of a track's
// automation-target menu.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gui/gui_command.hpp"
#include "model/project.hpp"
#include "plugin/protocol.hpp"

namespace daw::arrange {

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

// ---- the clips a clip menu's action works on
struct MenuClips {
    std::vector<model::ClipId> selected;  // in selection order
    std::optional<model::ClipId> current;
};
// The selected audio clips, or the current clip alone when none is (and it is an audio clip).
std::vector<model::ClipId> selected_audio_clips(const model::Project& project, const MenuClips& clips);
// The clips a colour or stems choice on `clicked` works on: the selection when the clicked clip is
// in it, else the clicked clip alone.
std::vector<model::ClipId> clips_for_clicked(const MenuClips& clips, model::ClipId clicked);
gui::GuiCommand clip_colour_command(const MenuClips& clips, model::ClipId clicked, ColourChoice choice);
// "Delete": the whole selection when the clicked clip is selected among two or more, else that clip.
gui::GuiCommand clip_delete_command(const MenuClips& clips, model::ClipId clicked);
// "Split into stems…": the selected audio clips when the clicked clip is selected, else it alone.
std::vector<model::ClipId> stems_clips(const model::Project& project, const MenuClips& clips, model::ClipId clicked);

// ---- the track's "Automation" submenu
struct AutomationEntry {
    model::MixerParam target;
    std::string label;  // "Volume", "Pan", "Mute", "Send → {bus}", with " ●" when automated
    bool operator==(const AutomationEntry&) const = default;
};
std::vector<AutomationEntry> automation_entries(const model::Project& project, const model::Track& track);

// Each plug-in of the track (its instrument first, then its inserts), named with " ●" when any of
// its parameters has points.
struct AutomationPluginEntry {
    model::InsertId insert;
    std::string label;
    bool operator==(const AutomationPluginEntry&) const = default;
};
std::vector<AutomationPluginEntry> automation_plugin_entries(const model::Track& track);
// The parameters a plug-in reported, hidden ones left out, each with " ●" when it has points;
// none while the plug-in has reported none.
struct AutomationParamEntry {
    std::uint32_t param = 0;
    std::string label;
    bool operator==(const AutomationParamEntry&) const = default;
};
std::vector<AutomationParamEntry> automation_param_entries(const model::PluginInsert& insert,
                                                           std::span<const plugin::ParamInfo> reported);

}  // namespace daw::arrange
