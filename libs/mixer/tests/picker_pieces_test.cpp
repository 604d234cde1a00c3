/*
 * Checks the parts of the plugin picker that need no window: the list of targets, the rule for
 * what counts as a change, the format filter and the file dialog's description. The target list is
 * built from a small project whose master has the id 0. The filter tests run a catalogue of four
 * plugins, one for each pairing of format and kind, through the same function with different
 * arguments.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "mixer/picker_pieces.hpp"
#include "model/project.hpp"
#include "model/track.hpp"
#include "shell/file_dialog.hpp"

using namespace daw::mixer;
using daw::model::TrackId;
using daw::plugin::PluginDescriptor;
using daw::plugin::PluginFormat;

namespace {

// The ids run 4 then 2, against the order of the tracks, so a list sorted by id would fail the
// comparisons.
daw::model::Project two_tracks() {
    daw::model::Project p = daw::model::project_new("p", 48000, 120.0);
    p.tracks.push_back(daw::model::track_new({4}, "Bass"));
    p.tracks.push_back(daw::model::track_new({2}, "Keys"));
    return p;
}

// Returns a list rather than one name, so two entries marked at once would be noticed, and none
// marked gives an empty list.
std::vector<std::string> selected_names(const std::vector<PluginTargetEntry>& entries) {
    std::vector<std::string> names;
    for (const PluginTargetEntry& e : entries)
        if (e.selected) names.push_back(e.name);
    return names;
}

}  // namespace

TEST(PluginPicker, TargetListOffersTheMasterThenTheTracksAndMarksOnlyTheTarget) {
    const daw::model::Project p = two_tracks();
    const std::vector<PluginTargetEntry> entries = plugin_target_entries(&p, TrackId{0});
    // Guards the indexing below: with fewer entries the test ends here instead of reading past the
    // vector.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0], (PluginTargetEntry{TrackId{0}, "Stereo Out", true}));
    EXPECT_EQ(entries[1], (PluginTargetEntry{TrackId{4}, "Bass", false}));
    EXPECT_EQ(entries[2], (PluginTargetEntry{TrackId{2}, "Keys", false}));

    struct Case { std::optional<TrackId> target; std::vector<std::string> selected; };
    // A target that is gone, or none at all, marks nothing; the list does not fall back to marking
    // the master.
    for (const Case& c : std::vector<Case>{{TrackId{2}, {"Keys"}},
                                           {TrackId{9}, {}},  // a track no longer in the project
                                           {std::nullopt, {}}})
        EXPECT_EQ(selected_names(plugin_target_entries(&p, c.target)), c.selected);
    // Before the first snapshot only the master is offered.
    EXPECT_EQ(plugin_target_entries(nullptr, std::nullopt).size(), 1u);
}

TEST(PluginPicker, ChoosingTheChosenEntryIsNoChange) {
    std::optional<TrackId> target = TrackId{4};
    // The return value tells whether the stored choice changed. Starting at 4, choosing 4 gives
    // false, and choosing 0 gives true and stores it.
    EXPECT_FALSE(choose_entry(target, TrackId{4}));
    EXPECT_TRUE(choose_entry(target, TrackId{0}));
    EXPECT_EQ(target, TrackId{0});
    std::optional<TrackId> none;
    // An empty target differs from the master's id 0, so choosing the master from nothing is a
    // change.
    EXPECT_TRUE(choose_entry(none, TrackId{0}));

    PluginFormatFilter filter = PluginFormatFilter::All;
    EXPECT_FALSE(choose_entry(filter, PluginFormatFilter::All));
    EXPECT_TRUE(choose_entry(filter, PluginFormatFilter::Vst3));
    EXPECT_EQ(filter, PluginFormatFilter::Vst3);
}

TEST(PluginPicker, FormatEntriesAndTheListTheyFilter) {
    // The entries' order and values: "All" 2, "CLAP" 0, "VST3" 1.
    ASSERT_EQ(kPluginFormatEntries.size(), 3u);
    // "All" comes first in the list but has the value 2, so an entry's index must not be used as
    // its filter value.
    EXPECT_EQ(static_cast<int>(kPluginFormatEntries[0].filter), 2);
    EXPECT_EQ(static_cast<int>(kPluginFormatEntries[1].filter), 0);
    EXPECT_EQ(static_cast<int>(kPluginFormatEntries[2].filter), 1);
    EXPECT_EQ(plugin_format_label(PluginFormatFilter::Vst3), "VST3");
    // 7 matches no entry; the label falls back to "All" rather than failing.
    EXPECT_EQ(plugin_format_label(static_cast<PluginFormatFilter>(7)), "All");

    // A plugin counts as an instrument through "instrument" in its features; the others keep the
    // default feature list.
    auto plugin = [](PluginFormat format, const char* name, bool instrument) {
        PluginDescriptor d;
        d.format = format;
        d.name = name;
        if (instrument) d.features = {"instrument"};
        return d;
    };
    const std::vector<PluginDescriptor> catalog{plugin(PluginFormat::Clap, "Verb", false), plugin(PluginFormat::Vst3, "Synth", true),
                                                plugin(PluginFormat::Vst3, "Comp", false), plugin(PluginFormat::Clap, "Piano", true)};
    auto names = [&](bool instruments, bool all, PluginFormatFilter format) {
        std::vector<std::string> out;
        // The result holds pointers to descriptors, so the names are copied out while the
        // catalogue is alive.
        for (const PluginDescriptor* d : picker_plugins(catalog, instruments, all, format)) out.push_back(d->name);
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(names(false, false, PluginFormatFilter::All), (V{"Verb", "Comp"}));
    EXPECT_EQ(names(true, false, PluginFormatFilter::All), (V{"Synth", "Piano"}));
    // With the second flag set, the instrument flag no longer matters: Synth is listed although
    // instruments is false. The format filter still applies and removes Verb and Piano.
    EXPECT_EQ(names(false, true, PluginFormatFilter::Vst3), (V{"Synth", "Comp"}));
    EXPECT_EQ(names(true, false, PluginFormatFilter::Clap), (V{"Piano"}));
}

TEST(PluginPicker, FromFileAsksForOnePluginFile) {
    const auto spec = plugin_file_dialog_spec();
    EXPECT_EQ(spec.kind, daw::shell::FileDialogKind::OpenOne);
    EXPECT_EQ(spec.title, "Insert a CLAP or VST3 plugin");
    // One filter holds both extensions, so files of either format are offered together; the
    // extensions carry no dot.
    ASSERT_EQ(spec.filters.size(), 1u);
    EXPECT_EQ(spec.filters[0].name, "Plugin");
    EXPECT_EQ(spec.filters[0].extensions, (std::vector<std::string>{"clap", "vst3"}));
}
