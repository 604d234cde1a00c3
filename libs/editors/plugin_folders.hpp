#pragma once
// The plug-in picker's folder list: the catalog filtered by format, mode and typed text, each
// plug-in given a folder by purpose or by vendor, folders and entries sorted.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/project.hpp"
#include "plugin/protocol.hpp"

namespace daw::editors {

using plugin::PluginDescriptor;

enum class FormatFilter : std::uint8_t { Clap, Vst3, All };
enum class PickerMode : std::uint8_t { Instruments, Effects, AllPlugins };
enum class FolderMode : std::uint8_t { Purpose, Vendor };

// `filter_lower` is the typed text already lower-cased; it is not trimmed.
bool plugin_matches_filter(const PluginDescriptor& descriptor, std::string_view filter_lower);
std::vector<const PluginDescriptor*> filter_picker_plugins(std::span<const PluginDescriptor> plugins,
                                                           FormatFilter format, PickerMode mode,
                                                           std::string_view filter);
std::optional<std::string> plugin_category(const PluginDescriptor& descriptor);
std::string vendor_folder_name(const PluginDescriptor& descriptor);

// The picker's mode for this frame: a stored mode (0 instruments, 1 effects, 2 all), or, when
// automatic (-1), all plug-ins for an ordinary track (no folder, no bus) that has an instrument or
// MIDI clips, else effects. The window's title names it: "Instruments", "Effects", "Plugins".
PickerMode resolve_picker_mode(int stored, const model::Project* project, std::optional<model::TrackId> target);
std::string_view picker_title(PickerMode mode);

struct PluginFolder {
    std::string name;
    std::vector<const PluginDescriptor*> entries;
};
std::vector<PluginFolder> group_plugins_into_folders(const std::vector<const PluginDescriptor*>& plugins,
                                                     FolderMode mode);

}  // namespace daw::editors
