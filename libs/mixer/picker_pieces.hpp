#pragma once
// The plug-in picker's header pieces: the list of the channel a pick goes to, the menu with its
// two requests (rescan, insert from a file) and the format filter. Each only changes the value it
// is handed; the picker acts on the values. The entries are plain lists here; drawing them is
// picker_view.cpp's.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/project.hpp"
#include "plugin/protocol.hpp"

namespace daw::shell {
struct FrameContext;
struct FileDialogSpec;
}  // namespace daw::shell

namespace daw::mixer {

// The format filter's byte: the plug-in formats' own values, and 2 for no filter.
enum class PluginFormatFilter : std::uint8_t { Clap = 0, Vst3 = 1, All = 2 };

struct PluginFormatEntry {
    std::string_view label;  // shown as it is: the format names are not translated, "All" is
    PluginFormatFilter filter;
};
inline constexpr std::array<PluginFormatEntry, 3> kPluginFormatEntries{
    {{"All", PluginFormatFilter::All}, {"CLAP", PluginFormatFilter::Clap}, {"VST3", PluginFormatFilter::Vst3}}};

// The entry's label for a filter value; a byte outside the three shows as "All".
std::string_view plugin_format_label(PluginFormatFilter filter);
bool plugin_format_passes(PluginFormatFilter filter, plugin::PluginFormat format);

// One entry of the target list: the master (track 0, named "Stereo Out", English, translated
// when drawn) first, then every track of the project in its order.
struct PluginTargetEntry {
    model::TrackId track;
    std::string name;
    bool selected = false;
    bool operator==(const PluginTargetEntry&) const = default;
};
std::vector<PluginTargetEntry> plugin_target_entries(const model::Project* project, std::optional<model::TrackId> target);

// A click on a list entry: the value becomes the entry's, and the response is a change only when
// it was another value before.
template <class T, class U>
bool choose_entry(T& value, const U& entry) {
    if (value == entry) return false;
    value = entry;
    return true;
}

// The plug-ins the picker lists: the catalog's instruments or effects (both when `all`), of the
// filtered format, in catalog order.
std::vector<const plugin::PluginDescriptor*> picker_plugins(std::span<const plugin::PluginDescriptor> catalog,
                                                            bool instruments, bool all, PluginFormatFilter format);

// The dialog "From file…" opens: one plug-in file, a CLAP bundle or a single-file VST3.
shell::FileDialogSpec plugin_file_dialog_spec();

// ---- the drawn pieces (inside the picker's combo boxes and menu)

// The target combo box's entries; true when a click changed `target`.
bool plugin_target_list(shell::FrameContext& ctx, const model::Project* project, std::optional<model::TrackId>& target);
// The menu's buttons; each flag says whether its button was clicked in this frame, and a click
// closes the menu.
void plugin_scan_menu(shell::FrameContext& ctx, bool& rescan, bool& from_file);
// The "Format" combo box's entries; true when a click changed `filter`.
bool plugin_format_filter(shell::FrameContext& ctx, PluginFormatFilter& filter);

// A pick puts the plug-in on the target (an instrument as the track's instrument) and waits for it
// to run, to open its editor or its plug-in window then.
void pick_plugin(shell::FrameContext& ctx, const model::Project& project, const plugin::PluginDescriptor& plugin,
                 model::TrackId target);

}  // namespace daw::mixer
