/*
 * Supplies the plug-in picker with its lists and filters as plain data. picker_plugins narrows the
 * catalog by kind and then by plugin_format_passes, while plugin_target_entries lists where a pick
 * can go.
 */
#include "mixer/picker_pieces.hpp"

#include "shell/file_dialog.hpp"
#include "shell/translation.hpp"

namespace daw::mixer {

std::string_view plugin_format_label(PluginFormatFilter filter) {
    for (const PluginFormatEntry& e : kPluginFormatEntries)
        if (e.filter == filter) return e.label;
    // The first entry is "All", which matches plugin_format_passes: its default branch lets every
    // format through for an unknown byte as well.
    return kPluginFormatEntries[0].label;
}

bool plugin_format_passes(PluginFormatFilter filter, plugin::PluginFormat format) {
    switch (filter) {
        case PluginFormatFilter::Clap: return format == plugin::PluginFormat::Clap;
        case PluginFormatFilter::Vst3: return format == plugin::PluginFormat::Vst3;
        default: return true;
    }
}

std::vector<PluginTargetEntry> plugin_target_entries(const model::Project* project, std::optional<model::TrackId> target) {
    // An empty `target` equals no track, so no entry is selected then; a null project leaves just
    // this first entry.
    std::vector<PluginTargetEntry> entries{{model::TrackId{0}, std::string(shell::tr("Stereo Out")), target == model::TrackId{0}}};
    if (project)
        for (const model::Track& t : project->tracks) entries.push_back({t.id, t.name, target == t.id});
    return entries;
}

std::vector<const plugin::PluginDescriptor*> picker_plugins(std::span<const plugin::PluginDescriptor> catalog,
                                                            bool instruments, bool all, PluginFormatFilter format) {
    std::vector<const plugin::PluginDescriptor*> shown;
    for (const plugin::PluginDescriptor& d : catalog) {
        if (!all && plugin::is_instrument(d) != instruments) continue;
        if (!plugin_format_passes(format, d.format)) continue;
        // The pointers lead into the catalog's own storage, so they hold only while that stays
        // alive and in place.
        shown.push_back(&d);
    }
    return shown;
}

shell::FileDialogSpec plugin_file_dialog_spec() {
    return {shell::FileDialogKind::OpenOne, "Insert a CLAP or VST3 plugin", {{"Plugin", {"clap", "vst3"}}}, {}, {}};
}

}  // namespace daw::mixer
