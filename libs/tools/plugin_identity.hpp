#pragma once
// Matching the plug-ins that other programs' projects and preset files name against the installed
// plug-ins of the catalog. Pure functions over texts and the catalog.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/plugin.hpp"
#include "plugin/protocol.hpp"

namespace daw::tools {

// One installed plug-in as the catalog lists it. For VST3 the id is the class ID as 32
// hexadecimal characters, two per byte.
using PluginDescriptor = plugin::PluginDescriptor;

// A VST3 class ID of 32 ASCII characters in the other byte order (the first four bytes, the next
// two and the two after those each reversed); nothing for any other text. Applying it twice gives
// the text back. Files name a class in either order: on Linux the class ID's bytes are already in
// the text's order, and so this program writes it; the interface-identifier order is the Windows
// layout, found in files written there and in those this program wrote before.
std::optional<std::string> vst3_class_id_swapped(std::string_view id);

// The first entry of the format whose id equals `id` or its swapped form (ASCII case ignored);
// only without an id, the first of the format whose name equals `name` the same way.
const PluginDescriptor* find_catalog_plugin(const std::vector<PluginDescriptor>& catalog, model::PluginFormat format,
                                            std::string_view id, std::string_view name);

}  // namespace daw::tools
