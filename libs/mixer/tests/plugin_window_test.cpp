/*
 * Checks the logic behind a plugin's window without drawing it: which parameters are listed, the
 * status and value texts, which rows are in view, and the preset name read from a synth's state.
 * The last test follows a freshly picked plugin: a watch remembers the inserts known at the pick,
 * then is stepped with later projects and run statuses until it waits, opens something or ends.
 * Small builders make parameters and inserts with just the fields a test depends on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "dsp/state_blob.hpp"
#include "mixer/insert_slots.hpp"
#include "mixer/plugin_window.hpp"
#include "testsupport/temp_folder.hpp"

using namespace daw::mixer;
using daw::plugin::ParamInfo;

namespace {

// The bounds are stored unchecked, which lets a test pass a reversed or not-a-number range. Value,
// text and hidden keep their defaults.
ParamInfo param(std::string name, double min, double max, bool stepped = false) {
    ParamInfo p;
    p.name = std::move(name);
    p.min = min;
    p.max = max;
    p.stepped = stepped;
    return p;
}

std::vector<std::string> names(const std::vector<const ParamInfo*>& shown) {
    std::vector<std::string> out;
    for (const ParamInfo* p : shown) out.push_back(p->name);
    return out;
}

// nullopt leaves the insert without any state, which is a different case from a state that names
// no preset.
daw::model::PluginInsert synth_with_state(std::optional<std::vector<std::uint8_t>> state) {
    daw::model::PluginInsert insert;
    insert.plugin.id = std::string(kBuiltinSynthId);
    if (state) insert.state = daw::model::PluginState(std::move(*state));
    return insert;
}

}  // namespace

TEST(PluginWindow, ShownParametersAndTheEmptyAreaTexts) {
    std::vector<ParamInfo> params{param("Cutoff", 0, 1), param("Volume", 0, 1), param("Secret", 0, 1)};
    params[2].hidden = true;
    EXPECT_EQ(names(shown_plugin_params(params, false)), (std::vector<std::string>{"Cutoff", "Volume"}));
    // With the flag set Volume is left out as well, on top of the hidden parameter.
    EXPECT_EQ(names(shown_plugin_params(params, true)), (std::vector<std::string>{"Cutoff"}));

    // Filled by position: error, blocks missed, samples of latency, running. The status test below
    // shows the order of the two numbers.
    const SlotRunStatus running{std::nullopt, 0, 0, true, false};
    const SlotRunStatus failed{std::string("crashed"), 0, 0, false, false};
    // With no parameters read yet, the text turns on whether the plugin runs: no status and a
    // failed one give the same sentence, a running one says it is still reading.
    EXPECT_EQ(plugin_param_area_text(std::nullopt, std::nullopt, false), "Parameters appear while the plugin runs.");
    EXPECT_EQ(plugin_param_area_text(std::nullopt, running, false), "Reading parameters…");
    EXPECT_EQ(plugin_param_area_text(std::nullopt, failed, false), "Parameters appear while the plugin runs.");
    // The list is not empty, but its one entry is hidden, and that counts as no parameters.
    EXPECT_EQ(plugin_param_area_text(std::vector<ParamInfo>{params[2]}, running, false), "The plugin exposes no parameters.");
    EXPECT_EQ(plugin_param_area_text(params, running, false), "");
}

TEST(PluginWindow, StatusTextsInTheirOrder) {
    daw::model::PluginInsert insert;
    // Precedence of the texts: an error wins over bypass, and bypass wins over "Loading…". The
    // steps below change one input at a time to show it.
    EXPECT_EQ(slot_status_text(insert, std::nullopt), "Loading…");
    insert.bypass = true;
    EXPECT_EQ(slot_status_text(insert, std::nullopt), "Bypassed");
    EXPECT_EQ(slot_status_text(insert, SlotRunStatus{std::string("no such plug-in"), 0, 0, false, false}), "no such plug-in");
    insert.bypass = false;
    // The second field, 3, is the blocks missed and the third, 512, the latency; the text names
    // them in the opposite order.
    EXPECT_EQ(slot_status_text(insert, SlotRunStatus{std::nullopt, 3, 512, true, true}),
              "Running · 512 samples latency · 3 blocks missed");
}

TEST(PluginWindow, ControlsNamesAndValueTexts) {
    struct Case {
        ParamInfo p;
        bool is_switch;
        double max;
        int decimals;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Stepped over 0 to 1 becomes a switch, stepped over 0 to 4 does not. Stepped values show no
    // decimals, the others two. The reversed range 5 to 2 gives a maximum of 5, and a minimum that
    // is not a number leaves the maximum at 3.
    for (const Case& c : {Case{param("On", 0, 1, true), true, 1, 0}, Case{param("Mix", 0, 1), false, 1, 2},
                          Case{param("Mode", 0, 4, true), false, 4, 0}, Case{param("Odd", 5, 2), false, 5, 2},
                          Case{param("Nan", nan, 3), false, 3, 2}}) {
        const ParamControl control = param_control(c.p);
        EXPECT_EQ(control.is_switch, c.is_switch) << c.p.name;
        EXPECT_EQ(control.max, c.max) << c.p.name;
        EXPECT_EQ(control.decimals, c.decimals) << c.p.name;
    }
    ParamInfo gain = param("Gain", -24, 24);
    // The plugin's text belongs to the value 3.0, so it is used for 3.0 and not for 3.5.
    gain.value = 3.0;
    gain.text = "+3.0 dB";
    EXPECT_EQ(param_value_text(gain, 3.0), "+3.0 dB");
    EXPECT_EQ(param_value_text(gain, 3.5), std::nullopt);  // a drag shows the number, not a stale text

    // Sixteen characters is the limit: seventeen are cut to fifteen plus the ellipsis, which makes
    // sixteen again.
    EXPECT_EQ(param_name_text("Sixteen letters!"), "Sixteen letters!");
    EXPECT_EQ(param_name_text("Seventeen letters"), "Seventeen lette…");
}

TEST(PluginWindow, OnlyTheRowsInViewAreBuilt) {
    // Rows of 22 with 4 between: a pitch of 26.
    RowRange r = visible_row_range(1000, 22, 4, 260, 520);
    EXPECT_EQ(r.first, 10u);
    EXPECT_EQ(r.end, 21u);
    EXPECT_FLOAT_EQ(r.content_height, 1000 * 26 - 4);
    r = visible_row_range(12, 22, 4, 260, 520);  // the end would pass the count: the start moves back
    // The range keeps its 11 rows: the end is cut from 21 to 12, and the start becomes 12 - 11 =
    // 1.
    EXPECT_EQ(r.end, 12u);
    EXPECT_EQ(r.first, 1u);
    r = visible_row_range(0, 22, 4, 0, 100);
    EXPECT_EQ(r.end, 0u);
    // Zero rows must give 0, not the -4 that count times pitch minus one gap would yield.
    EXPECT_EQ(r.content_height, 0.0f);
}

TEST(PluginWindow, NexusPresetNameAndLibrary) {
    EXPECT_EQ(nexus_preset_name(synth_with_state(std::nullopt)), std::nullopt);
    EXPECT_EQ(nexus_preset_name(synth_with_state(daw::dsp::write_instrument_state({}, std::nullopt))), std::nullopt);
    const auto blob = daw::dsp::write_nexus_state({}, "/lib/Presets/Pads/Warm Pad.fxp", "/lib");
    // The writer can return nothing, so this has to hold before the blob is dereferenced.
    ASSERT_TRUE(blob);
    EXPECT_EQ(nexus_preset_name(synth_with_state(*blob)), "Warm Pad.fxp");
    daw::model::PluginInsert other = synth_with_state(*blob);
    // The same bytes under another plugin's id are not read as a preset.
    other.plugin.id = "com.example.gain";
    EXPECT_EQ(nexus_preset_name(other), std::nullopt);

    daw::testsupport::TempFolder dir;
    namespace fs = std::filesystem;
    const fs::path library = dir.path / "Nexus";
    // Folders are made but the .fxp files are not: the search works from the path of a preset that
    // need not exist, at different depths below Presets.
    fs::create_directories(library / "Presets" / "Pads" / "Soft");
    fs::create_directories(library / "Samples");
    fs::create_directories(dir.path / "Loose");
    EXPECT_EQ(find_nexus_library(library / "Presets" / "Pads" / "Soft" / "a.fxp"), library);
    EXPECT_EQ(find_nexus_library(library / "Presets" / "b.fxp"), library);
    EXPECT_EQ(find_nexus_library(dir.path / "Loose" / "c.fxp"), std::nullopt);
}

namespace {
// The watch compares ids, so an insert needs nothing else here.
daw::model::PluginInsert insert_with_id(std::uint64_t id) {
    daw::model::PluginInsert insert;
    insert.id = {id};
    return insert;
}
}  // namespace

TEST(PluginWindow, APickOpensTheEditorOrTheWindowOnceTheNewInsertRuns) {
    using daw::gui::PluginRunStatus;
    daw::model::Project project = daw::model::project_new("p", 48000, 120.0);
    daw::model::Track track = daw::model::track_new({1}, "A");
    track.inserts.push_back(insert_with_id(5));
    project.tracks.push_back(track);
    project.master_inserts.push_back(insert_with_id(6));
    // Watching track 1 from time 100, the watch records the master's insert 6 as known besides the
    // track's own 5.
    const PickWatch watch = pick_watch_new(project, {1}, 100.0);
    EXPECT_EQ(watch.known, (std::vector<daw::model::InsertId>{{5}, {6}}));

    // Before the worker has added it, only the old inserts are there: it waits, up to 30 s.
    daw::gui::PluginRunStatuses statuses{{{5}, PluginRunStatus{std::nullopt, 0, 0, true, true}}};
    EXPECT_EQ(pick_watch_step(watch, project, &statuses, 101.0).step, PickWatchStep::Wait);
    // 130 is exactly 30 seconds after the start, and the limit is already reached then.
    EXPECT_EQ(pick_watch_step(watch, project, &statuses, 130.0).step, PickWatchStep::End);

    // An instrument counts as much as an insert of the chain; a new insert on another track does not.
    daw::model::Project after = project;
    after.tracks[0].instrument = insert_with_id(9);
    daw::model::Track other = daw::model::track_new({2}, "B");
    other.inserts.push_back(insert_with_id(8));
    after.tracks.push_back(other);
    struct Case {
        std::optional<PluginRunStatus> status;
        PickWatchStep step;
    };
    // In turn: no status yet, present but not running, running with the last flag set, running
    // without it, and failed. That flag decides between the plugin's own editor and the window; an
    // error ends the watch.
    for (const Case& c : {Case{std::nullopt, PickWatchStep::Wait},
                          Case{PluginRunStatus{std::nullopt, 0, 0, false, true}, PickWatchStep::Wait},
                          Case{PluginRunStatus{std::nullopt, 0, 0, true, true}, PickWatchStep::OpenEditor},
                          Case{PluginRunStatus{std::nullopt, 0, 0, true, false}, PickWatchStep::OpenWindow},
                          Case{PluginRunStatus{std::string("crashed"), 0, 0, false, true}, PickWatchStep::End}}) {
        daw::gui::PluginRunStatuses now = statuses;
        // Insert 8 on the other track runs in each case, so a watch that looked beyond its own
        // track would open it while 9 is still loading.
        now[{8}] = PluginRunStatus{std::nullopt, 0, 0, true, false};
        if (c.status) now[{9}] = *c.status;
        const PickWatchResult result = pick_watch_step(watch, after, &now, 110.0);
        EXPECT_EQ(result.step, c.step);
        // The insert's id is checked just for the two steps that open something.
        if (c.step == PickWatchStep::OpenEditor || c.step == PickWatchStep::OpenWindow) {
            EXPECT_EQ(result.insert.value, 9u);
        }
    }
    // On the master the new insert is found among the master inserts.
    const PickWatch master = pick_watch_new(project, {0}, 0.0);
    after.master_inserts.push_back(insert_with_id(7));
    daw::gui::PluginRunStatuses running{{{7}, PluginRunStatus{std::nullopt, 0, 0, true, false}}};
    EXPECT_EQ(pick_watch_step(master, after, &running, 1.0).insert.value, 7u);
    // Without any statuses the watch waits, even though the new insert is already in the project.
    EXPECT_EQ(pick_watch_step(master, after, nullptr, 1.0).step, PickWatchStep::Wait);
}
