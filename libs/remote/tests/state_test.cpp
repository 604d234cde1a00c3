#include <gtest/gtest.h>

#include "graph/midi_queue.hpp"
#include "plugin/protocol.hpp"
#include "remote/server.hpp"
#include "remote/state.hpp"

namespace daw::remote {
namespace {

model::Clip audio_clip(std::uint64_t id, double start, double length, bool muted = false) {
    model::Clip c;
    c.id = model::ClipId{id};
    c.name = "take";
    c.timeline_start_sec = start;
    c.duration_sec = length;
    c.muted = muted;
    return c;
}

model::MidiClip midi_clip(std::uint64_t id, double start, double length) {
    model::MidiClip c;
    c.id = model::ClipId{id};
    c.name = "notes";
    c.timeline_start_sec = start;
    c.duration_sec = length;
    return c;
}

model::Project small_project() {
    model::Project p = model::project_new("Song <b>", 48000, 96.0);
    model::Track lead = model::track_new(model::TrackId{1}, "Lead");
    lead.color = model::Color{255, 128, 0};
    lead.gain_db = -0.1f;
    lead.clips.push_back(audio_clip(10, 4.0, 2.0));
    lead.clips.push_back(audio_clip(11, 1.0, 1.0));
    lead.clips.push_back(audio_clip(12, 30.0, 5.0, true));  // muted: no box, but it counts for the length
    lead.midi_clips.push_back(midi_clip(13, 1.0, 0.5));
    model::Track folder = model::track_new(model::TrackId{2}, "Folder");
    folder.folder = true;
    folder.clips.push_back(audio_clip(14, 0.0, 40.0));
    p.tracks.push_back(lead);
    p.tracks.push_back(folder);
    return p;
}

TEST(StateMessages, StateHasItsKeysInByteOrder) {
    gui::GuiUpdate update;
    update.snapshot = std::make_shared<const model::Project>(small_project());
    update.status_text = "Import audio before starting playback.";
    update.audio_inputs = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"Mic", "Line"});
    update.audio_input_channels = std::make_shared<const std::vector<std::uint16_t>>(std::vector<std::uint16_t>{2});
    const std::string text = core::json_compact(state_json(update));
    std::vector<std::string> keys;
    for (const char* key : {"error", "input", "inputs", "live", "master", "monitoring", "playing", "project",
                            "recording", "redo", "seconds", "t", "tempo", "tracks", "undo"})
        keys.push_back(std::string("\"") + key + "\":");
    std::size_t at = 0;
    for (const std::string& key : keys) {
        const std::size_t found = text.find(key, at);
        ASSERT_NE(found, std::string::npos) << key << " in " << text;
        at = found;
    }
    EXPECT_NE(text.find(R"("color":"#ff8000","db":-0.10000000149011612)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("project":"Song <b>")"), std::string::npos);
    // Each input with its channel count; one the device does not describe has 0.
    EXPECT_NE(text.find(R"("inputs":[{"channels":2,"name":"Mic"},{"channels":0,"name":"Line"}])"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("Folder"), std::string::npos);  // folder tracks have no strip
    EXPECT_NE(text.find(R"("master":{"db":0.0,"inserts":[],"level":0.0})"), std::string::npos);
}

TEST(StateMessages, LiveIsTheLiveTrackNotTheRecordingTarget) {
    gui::GuiUpdate update;
    update.snapshot = std::make_shared<const model::Project>(small_project());
    update.live_track = model::TrackId{1};
    update.input_track = model::TrackId{7};
    EXPECT_NE(core::json_compact(state_json(update)).find(R"("live":1,)"), std::string::npos);
    update.live_track.reset();
    EXPECT_NE(core::json_compact(state_json(update)).find(R"("live":null,)"), std::string::npos);
}

TEST(StateMessages, ParamsCarryThePluginsOwnDescriptionsWithoutHiddenOnes) {
    plugin::ParamInfo cutoff{3, "Cutoff", "Filter", 20.0, 20000.0, 1000.0, 440.5, false, true, false, false, "440 Hz"};
    plugin::ParamInfo mode{4, "Mode", "", 0.0, 3.0, 1.0, 2.0, true, true, false, true, std::nullopt};
    plugin::ParamInfo secret{5, "Internal", "", 0.0, 1.0, 0.0, 0.5, false, false, true, false, std::nullopt};
    const gui::ParamRecords records{{model::InsertId{9}, {cutoff, mode, secret}}};
    EXPECT_EQ(core::json_compact(params_json(9, records)),
              R"({"insert":9,"loaded":true,"params":[)"
              R"({"default":1000.0,"id":3,"max":20000.0,"min":20.0,"module":"Filter","name":"Cutoff","ro":false,)"
              R"("stepped":false,"text":"440 Hz","value":440.5},)"
              R"({"default":1.0,"id":4,"max":3.0,"min":0.0,"module":"","name":"Mode","ro":true,"stepped":true,)"
              R"("text":null,"value":2.0}],"t":"params"})");
    EXPECT_EQ(core::json_compact(params_json(8, records)), R"({"insert":8,"loaded":false,"params":[],"t":"params"})");
    EXPECT_EQ(core::json_compact(params_json(std::nullopt, records)), R"({"insert":null,"params":[],"t":"params"})");
}

TEST(StateMessages, ArrangeListsUnmutedClipsSortedAndTheWholeLength) {
    const std::string text = core::json_compact(arrange_json(small_project()));
    EXPECT_EQ(text,
              R"({"beats":4,"duration":40.0,"lanes":[{"clips":[[1.0,2.0],[1.0,1.5],[4.0,6.0]],"color":"#ff8000",)"
              R"("id":1,"name":"Lead"}],"offset":0.0,"parts":[],"t":"arrange","tempo":96.0,"unit":4})");
    model::Project empty = model::project_new("Empty", 48000, 120.0);
    EXPECT_EQ(core::json_compact(arrange_json(empty)),
              R"({"beats":4,"duration":0.0,"lanes":[],"offset":0.0,"parts":[],"t":"arrange","tempo":120.0,"unit":4})");
}

TEST(StateMessages, CatalogMarksOnlyExactInstrumentFeatures) {
    gui::PluginCatalogView view;
    view.loaded = true;
    plugin::PluginDescriptor synth;
    synth.path = "/usr/lib/clap/synth.clap";
    synth.id = "com.example.synth";
    synth.name = "Synth";
    synth.vendor = "Example";
    synth.features = {"instrument"};
    plugin::PluginDescriptor other = synth;
    other.id = "com.example.other";
    other.features = {"Instrument"};
    view.plugins = {synth, other};
    EXPECT_EQ(core::json_compact(catalog_json(view)),
              R"({"plugins":[{"id":"com.example.synth","instrument":true,"name":"Synth","path":"/usr/lib/clap/synth.clap",)"
              R"("vendor":"Example"},{"id":"com.example.other","instrument":false,"name":"Synth",)"
              R"("path":"/usr/lib/clap/synth.clap","vendor":"Example"}],"scanned":true,"t":"catalog"})");
}

TEST(StateMessages, WindowTitlesNameThePluginAndItsOwner) {
    model::Project p = small_project();
    model::PluginInsert synth;
    synth.id = model::InsertId{5};
    synth.plugin.name = "Synth";
    model::PluginInsert limiter;
    limiter.id = model::InsertId{6};
    limiter.plugin.name = "Limiter";
    p.tracks[1].inserts.push_back(synth);  // a folder's inserts have windows too
    p.master_inserts.push_back(limiter);
    const auto titles = plugin_window_titles(p);
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[0], (std::pair<std::uint64_t, std::string>{6, "Limiter \u2014 Stereo Out"}));
    EXPECT_EQ(titles[1], (std::pair<std::uint64_t, std::string>{5, "Synth \u2014 Folder"}));
}

// A phone's notes reach the live input of the session the worker runs, and follow it when the
// window works on another session.
TEST(Publishing, PhoneMidiPlaysIntoTheSessionsLiveInput) {
    auto first = gui::new_gui_backend();
    auto second = gui::new_gui_backend();
    ASSERT_TRUE(first && second);
    auto [tx, rx] = gui::make_channel<gui::GuiCommand>(2);
    RemoteSettings settings;
    settings.code = "0042";
    RemoteServer server(settings, tx);
    const auto written = [](gui::GuiBackend& backend) {
        auto guard = backend.session.lock();
        return (*guard)->live_midi ? (*guard)->live_midi->live_written() : 0u;
    };

    EXPECT_TRUE(server.apply(act::Midi{{0x90, 60, 100}}));  // no link yet: dropped, never "busy"
    refresh_remote_midi_link(server, *first);
    EXPECT_TRUE(server.apply(act::Midi{{0x90, 60, 100}}));
    refresh_remote_midi_link(server, *first);  // the same input: the link stays
    EXPECT_TRUE(server.apply(act::Midi{{0x80, 60, 0}}));
    EXPECT_EQ(written(*first), 2u);

    refresh_remote_midi_link(server, *second);
    EXPECT_TRUE(server.apply(act::Midi{{0x90, 64, 90}}));
    EXPECT_EQ(written(*first), 2u);
    EXPECT_EQ(written(*second), 1u);
    EXPECT_FALSE(rx.try_recv());  // MIDI is no window command
}

}  // namespace
}  // namespace daw::remote
