#include <gtest/gtest.h>

#include "editors/plugin_folders.hpp"

namespace daw::editors {
namespace {

PluginDescriptor clap(std::string name, std::string vendor, std::vector<std::string> features, std::string id = "x") {
    PluginDescriptor d;
    d.format = plugin::PluginFormat::Clap;
    d.name = std::move(name);
    d.vendor = std::move(vendor);
    d.features = std::move(features);
    d.id = std::move(id);
    return d;
}

PluginDescriptor vst3(std::string name, std::string description) {
    PluginDescriptor d;
    d.format = plugin::PluginFormat::Vst3;
    d.name = std::move(name);
    d.vendor = "V";
    d.description = std::move(description);
    return d;
}

TEST(PluginFolders, CategoriesOfClapFeaturesAndVst3Classes) {
    struct Case { PluginDescriptor d; std::optional<std::string> category; };
    for (const Case& c : std::vector<Case>{
             {clap("a", "v", {"audio-effect", "stereo", "compressor", "equalizer"}), "Dynamics"},
             {clap("a", "v", {"audio-effect"}), "Other"},
             {clap("a", "v", {"Compressor"}), "Other"},
             {clap("a", "v", {"instrument", "reverb"}), std::nullopt},
             {vst3("a", "Fx|Stereo|Delay"), "Delay"},
             {vst3("a", "Fx"), "Other"},
             {vst3("a", "Fx|Stereo"), "Other"},
             {vst3("a", "Fx| Spatial "), "Spatial + Panner"},
             {vst3("a", "Fx|Sampler"), "Sampler"},
         })
        EXPECT_EQ(plugin_category(c.d), c.category) << c.d.description;
}

TEST(PluginFolders, FilterByFormatModeAndText) {
    const std::vector<PluginDescriptor> plugins{
        clap("Big Verb", "Acme", {"audio-effect", "reverb"}, "com.acme.verb"),
        clap("Piano", "Keys Inc", {"instrument"}, "com.keys.piano"),
        vst3("Squash", "Fx|Dynamics"),
    };
    auto names = [](const std::vector<const PluginDescriptor*>& found) {
        std::vector<std::string> out;
        for (const auto* d : found) out.push_back(d->name);
        return out;
    };
    struct Case { FormatFilter format; PickerMode mode; std::string filter; std::vector<std::string> names; };
    for (const Case& c : std::vector<Case>{
             {FormatFilter::All, PickerMode::AllPlugins, "", {"Big Verb", "Piano", "Squash"}},
             {FormatFilter::Clap, PickerMode::Effects, "", {"Big Verb"}},
             {FormatFilter::All, PickerMode::Instruments, "", {"Piano"}},
             {FormatFilter::All, PickerMode::AllPlugins, "ACME", {"Big Verb"}},       // vendor only
             {FormatFilter::All, PickerMode::AllPlugins, "keys.pi", {"Piano"}},       // identifier only
             {FormatFilter::All, PickerMode::AllPlugins, "dynamics", {"Squash"}},     // description only
             {FormatFilter::All, PickerMode::AllPlugins, " big", {}},                 // not trimmed
         })
        EXPECT_EQ(names(filter_picker_plugins(plugins, c.format, c.mode, c.filter)), c.names) << c.filter;
}

TEST(PluginFolders, GroupingAndSortOrder) {
    const std::vector<PluginDescriptor> plugins{
        clap("zeta", "B", {"delay"}), clap("Alpha", "Z", {"delay"}), clap("alpha", "A", {"delay"}),
        clap("Keys", "  ", {"instrument"}), clap("x", "acme", {"analyzer"}), clap("y", "Acme", {"analyzer"}),
    };
    std::vector<const PluginDescriptor*> all;
    for (const auto& d : plugins) all.push_back(&d);
    const auto by_purpose = group_plugins_into_folders(all, FolderMode::Purpose);
    ASSERT_EQ(by_purpose.size(), 3u);
    EXPECT_EQ(by_purpose[0].name, "Instruments");  // first, though "Analyzer" sorts before it
    EXPECT_EQ(by_purpose[1].name, "Analyzer");
    EXPECT_EQ(by_purpose[2].name, "Delay");
    EXPECT_EQ(by_purpose[2].entries[0]->vendor, "A");  // same name: by vendor
    EXPECT_EQ(by_purpose[2].entries[1]->vendor, "Z");
    EXPECT_EQ(by_purpose[2].entries[2]->name, "zeta");
    const auto by_vendor = group_plugins_into_folders(all, FolderMode::Vendor);
    std::vector<std::string> names;
    for (const auto& f : by_vendor) names.push_back(f.name);
    // Names differing only in case stay two folders, in order of first appearance.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "acme", "Acme", "B", "Unknown vendor", "Z"}));
}

TEST(PluginFolders, PickerModeByTheTarget) {
    model::Project project = model::project_new("p", 48000, 120.0);
    model::Track audio = model::track_new({1}, "audio");
    model::Track keys = model::track_new({2}, "keys");
    keys.midi_clips.push_back(model::MidiClip{});
    model::Track synth = model::track_new({3}, "synth");
    synth.instrument = model::PluginInsert{};
    model::Track group = keys;
    group.id = {4};
    group.folder = true;
    model::Track fx = synth;
    fx.id = {5};
    fx.bus = model::BusKind{};
    for (auto* t : {&audio, &keys, &synth, &group, &fx}) project.tracks.push_back(*t);
    struct Case {
        int stored;
        std::optional<std::uint64_t> target;
        PickerMode mode;
    };
    for (const Case& c : {Case{-1, 1, PickerMode::Effects}, Case{-1, 2, PickerMode::AllPlugins},
                          Case{-1, 3, PickerMode::AllPlugins}, Case{-1, 4, PickerMode::Effects},
                          Case{-1, 5, PickerMode::Effects}, Case{-1, 0, PickerMode::Effects},
                          Case{-1, std::nullopt, PickerMode::Effects}, Case{0, 1, PickerMode::Instruments},
                          Case{1, 2, PickerMode::Effects}, Case{2, 1, PickerMode::AllPlugins}}) {
        const auto target = c.target ? std::optional(model::TrackId{*c.target}) : std::nullopt;
        EXPECT_EQ(resolve_picker_mode(c.stored, &project, target), c.mode) << c.stored << " " << c.target.value_or(99);
    }
    EXPECT_EQ(picker_title(PickerMode::Instruments), "Instruments");
    EXPECT_EQ(picker_title(PickerMode::AllPlugins), "Plugins");
}

}  // namespace
}  // namespace daw::editors
