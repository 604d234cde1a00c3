#pragma once
// What the plug-in window of one insert shows: its parameters (which, with what control, in which
// rows of the scrolled list), the text of an empty parameter area, and for the built-in
// synthesizer the Nexus preset it plays and the library folder a chosen preset belongs to.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/plugin.hpp"
#include "mixer/insert_slots.hpp"
#include "plugin/protocol.hpp"

namespace daw::mixer {

inline constexpr std::string_view kBuiltinSynthId = "com.plovatek.synth";

// The parameters the list shows, in the plug-in's order: none that is hidden, and no "Volume"
// while the synthesizer plays a Nexus preset (the preset sets its own level).
std::vector<const plugin::ParamInfo*> shown_plugin_params(const std::vector<plugin::ParamInfo>& params,
                                                          bool nexus_loaded);

// The text standing in for the list, empty when the list is drawn.
std::string plugin_param_area_text(const std::optional<std::vector<plugin::ParamInfo>>& params,
                                   const std::optional<SlotRunStatus>& status, bool nexus_loaded);

// The rows of an evenly spaced list that a view from `top` to `bottom` needs: [first, end) and
// the height of the whole list.
struct RowRange {
    std::size_t first = 0, end = 0;
    float content_height = 0.0f;
};
RowRange visible_row_range(std::size_t count, float row_height, float spacing, float top, float bottom);

// A parameter's value control: a switch for a stepped 0..1 parameter, else a slider over
// min..max (max never below min), whole steps with no decimals when stepped, else two decimals.
struct ParamControl {
    bool is_switch = false;
    double min = 0.0, max = 1.0;
    int decimals = 2;
};
ParamControl param_control(const plugin::ParamInfo& param);
// The plug-in's own text for the value, only while the shown value is the one it describes.
std::optional<std::string> param_value_text(const plugin::ParamInfo& param, double shown);
// The name cut to 16 characters ("…" in the 16th place when longer).
std::string param_name_text(std::string_view name);

// The file name of the Nexus preset the synthesizer's saved state plays, none when it plays its own
// sound or is another plug-in.
std::optional<std::string> nexus_preset_name(const model::PluginInsert& insert);
// The preset's library: the first folder from the preset's own up to the root that holds both a
// "Presets" and a "Samples" folder.
std::optional<std::filesystem::path> find_nexus_library(const std::filesystem::path& preset);

}  // namespace daw::mixer
