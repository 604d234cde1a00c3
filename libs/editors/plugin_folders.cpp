#include "editors/plugin_folders.hpp"

#include <algorithm>
#include <utility>

#include "core/unicode.hpp"
#include "core/white_space.hpp"
#include "shell/translation.hpp"

namespace daw::editors {

namespace {

// The two folder names of the window's own; the category names come from the plug-ins' own words.
std::string_view instruments_folder() { return shell::tr("Instruments"); }

bool contains_lower(std::string_view text, std::string_view filter_lower) {
    return core::to_lower(text).find(filter_lower) != std::string::npos;
}

// Byte order of the lower-cased texts; a prefix sorts first.
bool lower_less(std::string_view a, std::string_view b) { return core::to_lower(a) < core::to_lower(b); }

struct FeatureCategory {
    std::string_view feature, category;
};
constexpr FeatureCategory kClapCategories[] = {
    {"gate", "Dynamics"},        {"limiter", "Dynamics"},        {"expander", "Dynamics"},
    {"compressor", "Dynamics"},  {"transient-shaper", "Dynamics"}, {"delay", "Delay"},
    {"reverb", "Reverb"},        {"chorus", "Modulation"},       {"phaser", "Modulation"},
    {"flanger", "Modulation"},   {"tremolo", "Modulation"},      {"rotary-speaker", "Modulation"},
    {"filter", "Filter"},        {"utility", "Tools"},           {"analyzer", "Analyzer"},
    {"de-esser", "Restoration"}, {"restoration", "Restoration"}, {"surround", "Surround"},
    {"ambisonic", "Surround"},   {"equalizer", "EQ"},            {"mastering", "Mastering"},
    {"distortion", "Distortion"}, {"pitch-shifter", "Pitch Shift"}, {"pitch-correction", "Pitch Shift"},
    {"multi-effects", "Effects"},
};
constexpr std::string_view kVst3NonCategories[] = {"Mono",    "Stereo",           "OnlyRT",            "OnlyARA",
                                                   "Up-Downmix", "NoOfflineProcess", "OnlyOfflineProcess"};

}  // namespace

bool plugin_matches_filter(const PluginDescriptor& d, std::string_view filter_lower) {
    return filter_lower.empty() || contains_lower(d.name, filter_lower) || contains_lower(d.vendor, filter_lower) ||
           contains_lower(d.id, filter_lower) || contains_lower(d.description, filter_lower);
}

std::vector<const PluginDescriptor*> filter_picker_plugins(std::span<const PluginDescriptor> plugins,
                                                           FormatFilter format, PickerMode mode,
                                                           std::string_view filter) {
    const std::string lower = core::to_lower(filter);
    std::vector<const PluginDescriptor*> out;
    for (const PluginDescriptor& d : plugins) {
        if (format == FormatFilter::Clap && d.format != plugin::PluginFormat::Clap) continue;
        if (format == FormatFilter::Vst3 && d.format != plugin::PluginFormat::Vst3) continue;
        if (mode == PickerMode::Instruments && !plugin::is_instrument(d)) continue;
        if (mode == PickerMode::Effects && plugin::is_instrument(d)) continue;
        if (plugin_matches_filter(d, lower)) out.push_back(&d);
    }
    return out;
}

std::optional<std::string> plugin_category(const PluginDescriptor& d) {
    if (plugin::is_instrument(d)) return std::nullopt;
    if (d.format == plugin::PluginFormat::Clap) {
        for (const std::string& feature : d.features)
            for (const FeatureCategory& fc : kClapCategories)
                if (fc.feature == feature) return std::string(fc.category);
        return "Other";
    }
    std::string_view rest = d.description;
    std::size_t bar = rest.find('|');
    if (bar == std::string_view::npos) return "Other";
    rest.remove_prefix(bar + 1);  // the main class (Fx, Instrument) names no folder
    while (true) {
        bar = rest.find('|');
        const std::string_view piece = core::trim_white_space(rest.substr(0, bar));
        if (!piece.empty() && std::find(std::begin(kVst3NonCategories), std::end(kVst3NonCategories), piece) ==
                                  std::end(kVst3NonCategories))
            return piece == "Spatial" ? std::string("Spatial + Panner") : std::string(piece);
        if (bar == std::string_view::npos) return "Other";
        rest.remove_prefix(bar + 1);
    }
}

std::string vendor_folder_name(const PluginDescriptor& d) {
    const std::string_view vendor = core::trim_white_space(d.vendor);
    return std::string(vendor.empty() ? shell::tr("Unknown vendor") : vendor);
}

std::vector<PluginFolder> group_plugins_into_folders(const std::vector<const PluginDescriptor*>& plugins,
                                                     FolderMode mode) {
    std::vector<PluginFolder> folders;
    for (const PluginDescriptor* d : plugins) {
        std::string name =
            mode == FolderMode::Vendor ? vendor_folder_name(*d) : plugin_category(*d).value_or(std::string(instruments_folder()));
        auto found = std::find_if(folders.begin(), folders.end(), [&](const PluginFolder& f) { return f.name == name; });
        if (found == folders.end()) folders.push_back({std::move(name), {d}});
        else found->entries.push_back(d);
    }
    std::stable_sort(folders.begin(), folders.end(), [&](const PluginFolder& a, const PluginFolder& b) {
        if (mode == FolderMode::Purpose) {
            const std::string_view instruments = instruments_folder();
            const bool ai = a.name == instruments, bi = b.name == instruments;
            if (ai != bi) return ai;
        }
        return lower_less(a.name, b.name);
    });
    for (PluginFolder& folder : folders)
        std::stable_sort(folder.entries.begin(), folder.entries.end(),
                         [](const PluginDescriptor* a, const PluginDescriptor* b) {
                             const std::string an = core::to_lower(a->name), bn = core::to_lower(b->name);
                             if (an != bn) return an < bn;
                             return lower_less(a->vendor, b->vendor);
                         });
    return folders;
}

PickerMode resolve_picker_mode(int stored, const model::Project* project, std::optional<model::TrackId> target) {
    if (stored >= 0 && stored <= 2) return static_cast<PickerMode>(stored);
    if (project && target)
        for (const model::Track& t : project->tracks)
            if (t.id == *target)
                return !t.folder && !t.bus && (t.instrument || !t.midi_clips.empty()) ? PickerMode::AllPlugins
                                                                                       : PickerMode::Effects;
    return PickerMode::Effects;
}

std::string_view picker_title(PickerMode mode) {
    switch (mode) {
        case PickerMode::Instruments: return "Instruments";
        case PickerMode::Effects: return "Effects";
        case PickerMode::AllPlugins: return "Plugins";
    }
    return "Plugins";
}

}  // namespace daw::editors
