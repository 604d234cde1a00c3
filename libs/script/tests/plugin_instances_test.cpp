#include "script/plugin_instances.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <numbers>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dsp/instrument_params.hpp"
#include "dsp/state_blob.hpp"
#include "graph/export.hpp"
#include "model/project_load.hpp"
#include "model/queries.hpp"
#include "graph/processor.hpp"
#include "graph/routing.hpp"
#include "graph/wav_writer.hpp"
#include "plugin/ahead_insert.hpp"
#include "plugin/hosted_insert.hpp"
#include "script/moved_plugins.hpp"
#include "script/session_edits.hpp"
#include "script/session_export.hpp"
#include "script/session_import.hpp"
#include "script/session_playback.hpp"
#include "script/session_save.hpp"
#include "script/session_sources.hpp"
#include "script/snapshot.hpp"
#include "script/versions.hpp"
#include "testsupport/audio_fixture.hpp"
#include "testsupport/float_wav.hpp"
#include "testsupport/graph_doubles.hpp"
#include "testsupport/ms_levels.hpp"
#include "playback_fixture.hpp"
#include "testsupport/script_fixture.hpp"
#include "testsupport/wait.hpp"

namespace daw::script {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// A folder of plug-in bundles on CLAP_PATH for the test's lifetime; the stand-in host runs them
// by plug-in ID, whatever the bundle holds.
struct PluginFolder {
    TempFolder dir;
    fs::path folder = dir.path / "plugins";
    std::string saved;
    bool had = false;
    PluginFolder() {
        fs::create_directories(folder);
        std::ofstream(folder / "Fake.clap") << "bundle";
        if (const char* old = std::getenv("CLAP_PATH")) {
            had = true;
            saved = old;
        }
        ::setenv("CLAP_PATH", folder.c_str(), 1);
    }
    ~PluginFolder() {
        if (had)
            ::setenv("CLAP_PATH", saved.c_str(), 1);
        else
            ::unsetenv("CLAP_PATH");
    }
};

m::PluginInsert insert(std::uint64_t id, const fs::path& bundle, const std::string& plugin) {
    m::PluginInsert i;
    i.id = m::InsertId{id};
    i.plugin = m::PluginRef{m::PluginFormat::Clap, bundle, plugin, "Fake " + plugin};
    return i;
}

PluginInstances fake_instances() {
    PluginInstances instances;
    instances.client.host = FAKE_HOST;
    return instances;
}

m::Project with_insert(m::PluginInsert i) {
    m::Project p = two_tracks();
    p.tracks[0].inserts.push_back(std::move(i));
    return p;
}

TEST(PluginInstances, StartsAnInsertOnceAndKeepsItInStepWithTheProject) {
    PluginFolder plugins;
    auto instances = fake_instances();
    auto gain = insert(7, plugins.folder / "Fake.clap", "latency");
    gain.params[0] = 0.5;
    std::vector<std::string> progress;
    auto nodes = sync_plugin_instances(instances, with_insert(gain), plugins.dir.path,
                                       [&](std::size_t i, std::size_t n, const std::string& name) {
                                           progress.push_back(fmt::format("{}/{} {}", i, n, name));
                                       });
    EXPECT_EQ(progress, std::vector<std::string>{"0/1 Fake latency"});
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes.at(m::InsertId{7})->latency(), 64u);
    const auto first = instances.running.at(m::InsertId{7}).plugin;
    EXPECT_EQ((*first->params_of({0}))[0].value, 0.5) << "stored values reach the plug-in";

    // Unchanged: the same host. A changed stored value is pushed; a removed one returns to the
    // value the plug-in had after loading.
    gain.params[0] = 2.0;
    (void)sync_plugin_instances(instances, with_insert(gain), plugins.dir.path);
    EXPECT_EQ(instances.running.at(m::InsertId{7}).plugin, first);
    EXPECT_EQ((*first->params_of({0}))[0].value, 2.0);
    gain.params.clear();
    (void)sync_plugin_instances(instances, with_insert(gain), plugins.dir.path);
    EXPECT_EQ((*first->params_of({0}))[0].value, 1.0);

    // A new sample rate starts a new host that carries the live state over.
    ASSERT_TRUE(first->set_param_value(0, 3.5));
    auto faster = with_insert(gain);
    faster.sample_rate = 96000;
    (void)sync_plugin_instances(instances, faster, plugins.dir.path);
    const auto second = instances.running.at(m::InsertId{7}).plugin;
    EXPECT_NE(second, first);
    EXPECT_EQ((*second->refresh_params())[0].value, 3.5);

    // Gone from the project: gone from the table.
    EXPECT_TRUE(sync_plugin_instances(instances, two_tracks(), plugins.dir.path).empty());
    EXPECT_TRUE(instances.running.empty());
}

// The built-in synthesizer playing a Nexus preset gets its own voice back when its insert loses
// the state; any other state it had is left alone.
TEST(PluginInstances, ASynthesizerThatLosesItsNexusStateGetsItsOwnVoice) {
    PluginFolder plugins;
    auto instances = fake_instances();
    const std::vector<dsp::StateParam> params{{11, 1200.0}};
    const auto nexus = *dsp::write_nexus_state(params, "/presets/pad.fxp", "/library");
    const auto patch = dsp::write_instrument_state(params, std::string_view("osc saw"));
    std::vector<dsp::StateParam> defaults;
    for (const auto& spec : dsp::synth_param_table()) defaults.push_back({spec.id, spec.default_value});
    const auto voice = dsp::write_instrument_state(defaults, std::nullopt);

    struct Case {
        std::vector<std::uint8_t> before;
        std::string plugin;
        std::vector<std::uint8_t> after;  // what the plug-in holds once the state is gone
    };
    for (const Case& c : std::vector<Case>{{nexus, "com.plovatek.synth", voice},
                                           {patch, "com.plovatek.synth", patch},
                                           {nexus, "com.plovatek.drums", nexus}}) {
        auto synth = insert(3, plugins.folder / "Fake.clap", c.plugin);
        synth.state = m::PluginState{c.before};
        (void)sync_plugin_instances(instances, with_insert(synth), plugins.dir.path);
        ASSERT_TRUE(instances.failed.empty()) << instances.failed.begin()->second.reason;
        synth.state.reset();
        (void)sync_plugin_instances(instances, with_insert(synth), plugins.dir.path);
        ASSERT_TRUE(instances.failed.empty()) << instances.failed.begin()->second.reason;
        const auto held = instances.running.at(m::InsertId{3}).plugin->save_plugin_state();
        ASSERT_TRUE(held);
        EXPECT_EQ(*held, c.after) << c.plugin;
        (void)sync_plugin_instances(instances, two_tracks(), plugins.dir.path);
    }
}

TEST(PluginInstances, LoadsOnlyBundlesFromThePluginFolders) {
    PluginFolder plugins;
    std::ofstream(plugins.dir.path / "Elsewhere.clap") << "bundle";
    struct Case {
        fs::path bundle;
        std::string reason;
    };
    for (const Case& c : std::vector<Case>{
             {plugins.dir.path / "Elsewhere.clap",
              fmt::format("plugin bundle {} is not in the plug-in folders", (plugins.dir.path / "Elsewhere.clap").string())},
             {plugins.dir.path / "Missing.clap",
              fmt::format("plugin bundle {} is missing", (plugins.dir.path / "Missing.clap").string())},
             {"plugins/../plugins/Fake.clap", "plugin: the bundle has no plugin missing"},
         }) {
        SCOPED_TRACE(c.bundle);
        auto instances = fake_instances();
        const auto project = with_insert(insert(3, c.bundle, "missing"));
        EXPECT_TRUE(sync_plugin_instances(instances, project, plugins.dir.path).empty());
        ASSERT_TRUE(instances.failed.contains(m::InsertId{3}));
        EXPECT_EQ(instances.failed.at(m::InsertId{3}).reason, c.reason);
        // The same start is not tried again.
        instances.client.host = "/nonexistent/host";
        (void)sync_plugin_instances(instances, project, plugins.dir.path);
        EXPECT_EQ(instances.failed.at(m::InsertId{3}).reason, c.reason);
    }

    // A bundle that moved is found again by its name in the plug-in folders.
    auto instances = fake_instances();
    const auto moved = with_insert(insert(4, "/old/machine/Fake.clap", "gain"));
    EXPECT_EQ(sync_plugin_instances(instances, moved, plugins.dir.path).size(), 1u);
}

TEST(PluginInstances, ACrashedHostIsReportedWithItsLastWords) {
    PluginFolder plugins;
    ScriptSession s = make_session(with_insert(insert(5, plugins.folder / "Fake.clap", "crash")), plugins.dir.path);
    session_plugin_instances(s).client.host = FAKE_HOST;
    auto nodes = sync_session_plugins(s, s.project());
    ASSERT_EQ(nodes.size(), 1u);
    const m::Track& track = s.project().tracks[0];
    EXPECT_TRUE(plugin_status_record(s, track.id, track.inserts[0]).running);

    std::vector<float> left(256, 0.5f), right(256, 0.5f);
    EXPECT_FALSE(nodes.at(m::InsertId{5})->make_processor(0)->process(left, right, {}, {}, {}, graph::kOfflineBudget));
    auto status = plugin_status_record(s, track.id, track.inserts[0]);
    EXPECT_FALSE(status.running);
    EXPECT_EQ(status.failure, "the plugin stopped (crashed)");
    auto synced = plugin_status_op(s, m::InsertId{5});
    ASSERT_TRUE(synced);
    EXPECT_EQ(synced->failure, "the plugin stopped (crashed) with exit status 7; it last said \"fatal: the plugin crashed\"");
    EXPECT_EQ(s.plugin_failures.at(m::InsertId{5}), "the plugin stopped (crashed) with exit status 7; it last said \"fatal: the plugin crashed\"");
    EXPECT_EQ(plugin_status_op(s, m::InsertId{99}).error().message(), "plugin insert 99 not found");
}

// What a plug-in last logged is no reason: the signal that ended its host is.
TEST(PluginInstances, AHostEndedByASignalIsReportedWithTheSignal) {
    PluginFolder plugins;
    ScriptSession s = make_session(with_insert(insert(5, plugins.folder / "Fake.clap", "abort")), plugins.dir.path);
    session_plugin_instances(s).client.host = FAKE_HOST;
    auto nodes = sync_session_plugins(s, s.project());
    ASSERT_EQ(nodes.size(), 1u);
    std::vector<float> left(256, 0.5f), right(256, 0.5f);
    EXPECT_FALSE(nodes.at(m::InsertId{5})->make_processor(0)->process(left, right, {}, {}, {}, graph::kOfflineBudget));
    auto status = plugin_status_op(s, m::InsertId{5});
    ASSERT_TRUE(status);
    EXPECT_EQ(status->failure,
              "the plugin stopped (crashed) on signal SIGABRT (Aborted); it last said \"[WARN] the plugin says hello\"");
}

TEST(PluginInstances, AHostThatCrashesWhileItLoadsIsReportedAsCrashed) {
    PluginFolder plugins;
    ScriptSession s = make_session(with_insert(insert(5, plugins.folder / "Fake.clap", "crash-load")), plugins.dir.path);
    session_plugin_instances(s).client.host = FAKE_HOST;
    EXPECT_TRUE(sync_session_plugins(s, s.project()).empty());
    EXPECT_EQ(s.plugin_failures.at(m::InsertId{5}), "the plugin stopped (crashed) with exit status 7; it last said \"fatal: the plugin crashed while loading\"");
}

TEST(PluginInstances, ASaveNamesEachInsertWhosePluginCouldNotGiveItsState) {
    PluginFolder plugins;
    auto project = with_insert(insert(5, plugins.folder / "Fake.clap", "stateless"));
    project.tracks[0].inserts.push_back(insert(6, plugins.folder / "Fake.clap", "gain"));
    project.tracks[0].inserts[0].params[0] = 0.5;
    ScriptSession s = make_session(project, plugins.dir.path);
    session_plugin_instances(s).client.host = FAKE_HOST;
    (void)sync_session_plugins(s, s.project());

    EXPECT_TRUE(sync_plugin_states(s).tracks[0].inserts[1].state) << "a copy for a render says nothing";
    EXPECT_TRUE(s.warnings.empty());
    ASSERT_TRUE(save_project(s, plugins.dir.path / "song.orvo"));
    EXPECT_EQ(s.warnings, std::vector<std::string>{"cannot keep the current state of plugin insert 5 (Fake stateless): "
                                                   "plugin: the plugin cannot save its state"});
    auto saved = m::load_project_file(plugins.dir.path / "song.orvo");
    ASSERT_TRUE(saved);
    const m::PluginInsert& unkept = saved->tracks[0].inserts[0];
    EXPECT_FALSE(unkept.state);
    EXPECT_EQ(unkept.params.at(0), 0.5) << "what the project had stays";
    EXPECT_TRUE(saved->tracks[0].inserts[1].state);
}

TEST(PluginInstances, StatesLatenciesAndSavesComeFromTheRunningPlugins) {
    PluginFolder plugins;
    auto project = with_insert(insert(2, plugins.folder / "Fake.clap", "latency"));
    project.tracks[0].inserts[0].params[0] = 0.25;
    auto bypassed = insert(6, plugins.folder / "Fake.clap", "gain");
    bypassed.bypass = true;
    project.tracks[0].inserts.push_back(bypassed);
    ScriptSession s = make_session(project, plugins.dir.path);
    session_plugin_instances(s).client.host = FAKE_HOST;

    EXPECT_EQ(*track_latency_op(s, m::TrackId{1}), 64u) << "the bypassed insert does not count";
    EXPECT_EQ(*track_latency_op(s, m::TrackId{0}), 0u);
    EXPECT_EQ(track_latency_op(s, m::TrackId{42}).error().message(), "track 42 not found");
    EXPECT_FALSE(check_plugin_instances(session_plugin_instances(s)));

    const m::Project copy = sync_plugin_states(s);
    const m::PluginInsert& saved = copy.tracks[0].inserts[0];
    ASSERT_TRUE(saved.state);
    double gain = 0;
    ASSERT_EQ(saved.state->size(), 8u);
    std::memcpy(&gain, saved.state->vec().data(), 8);
    EXPECT_EQ(gain, 0.25);
    EXPECT_TRUE(saved.params.empty()) << "the state carries the values";
    EXPECT_FALSE(s.project().tracks[0].inserts[0].state) << "the session's project is untouched";

    ASSERT_TRUE(save_project(s, plugins.dir.path / "song.orvo"));
    ASSERT_TRUE(fs::exists(plugins.dir.path / "song.orvo"));
}

TEST(PluginInstances, NewTracksAndVersionsTakeTheRunningStates) {
    PluginFolder plugins;
    auto project = with_insert(insert(2, plugins.folder / "Fake.clap", "gain"));
    project.tracks[0].inserts[0].params[0] = 0.25;
    ScriptSession s = make_session(project, plugins.dir.path);
    session_plugin_instances(s).client.host = FAKE_HOST;
    ASSERT_TRUE(track_latency_op(s, m::TrackId{1}));  // starts the plug-in
    const auto held_gain = [](const m::Track& track) {
        double gain = -1;
        if (track.inserts.empty()) return gain;
        const m::PluginInsert& i = track.inserts[0];
        if (i.state && i.state->size() == 8) std::memcpy(&gain, i.state->vec().data(), 8);
        return gain;
    };

    auto track = new_track_from_clips(s, m::TrackId{1}, {}, false);
    ASSERT_TRUE(track) << track.error().message();
    EXPECT_EQ(held_gain(*m::project_track_by_id(s.project(), *track)), 0.25);

    ASSERT_TRUE(save_version(s, "live"));
    auto saved = load_version(s, 1);
    ASSERT_TRUE(saved) << saved.error().message();
    EXPECT_EQ(held_gain(saved->project.tracks[0]), 0.25);
    EXPECT_TRUE(compare_version(s, 1, std::nullopt)->empty());
    // A plug-in turned by hand since the version was saved shows as a change.
    auto& running = *session_plugin_instances(s).running.at(m::InsertId{2}).plugin;
    ASSERT_TRUE(running.set_param_value(0, 0.5));
    auto changes = compare_version(s, 1, std::nullopt);
    ASSERT_TRUE(changes) << changes.error().message();
    ASSERT_EQ(changes->size(), 1u);
    EXPECT_TRUE((*changes)[0].path.ends_with(".state")) << (*changes)[0].path;
}

// The hosted gain and the same gain run in-process give the same samples, bit for bit; a host
// that dies mid-render stops the render with the reason, writing nothing.
TEST(PluginInstances, RendersThroughHostedInsertsLikeInProcess) {
    PluginFolder plugins;
    write_test_wav(plugins.dir.path / "a.wav", 48000, 12000);
    ScriptSession base = make_session(m::project_new("Song", 48000, 120.0), plugins.dir.path);
    ASSERT_TRUE(import_files(base, {{std::nullopt, "a.wav"}}, 0.0));
    m::Project project = base.project();
    auto gain = insert(9, plugins.folder / "Fake.clap", "gain");
    gain.params[0] = 0.7;
    project.tracks[0].inserts.push_back(gain);

    ScriptSession s = make_session(project, plugins.dir.path);
    session_plugin_instances(s).client.host = FAKE_HOST;
    auto hosted = render_wav_in_session(s, "hosted.wav", graph::ExportSettings{});
    ASSERT_TRUE(hosted) << hosted.error().message();

    const graph::InsertInstances in_process{
        {m::InsertId{9}, std::make_shared<graph::doubles::TestNode>(0, [](std::shared_ptr<graph::doubles::ProcessorLog> log) {
             return std::make_unique<graph::doubles::GainProcessor>(std::move(log), static_cast<float>(0.7));
         })}};
    auto graph = prepare_project_sources_in_session(s, project, in_process);
    ASSERT_TRUE(graph);
    ASSERT_TRUE(export_wav_to(*graph, graph::ExportSettings{}, plugins.dir.path / "local.wav"));
    const auto a = testsupport::read_float_wav(plugins.dir.path / "hosted.wav");
    const auto b = testsupport::read_float_wav(plugins.dir.path / "local.wav");
    ASSERT_EQ(a.size(), 24000u);
    EXPECT_EQ(a, b);

    project.tracks[0].inserts[0].plugin.id = "crash";
    ScriptSession crashing = make_session(project, plugins.dir.path);
    session_plugin_instances(crashing).client.host = FAKE_HOST;
    auto failed = render_wav_in_session(crashing, "crashed.wav", graph::ExportSettings{});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "plugin insert 9 (Fake gain) is not running: the plugin stopped (crashed) with exit status 7; it last said \"fatal: the plugin crashed\"");
    EXPECT_FALSE(fs::exists(plugins.dir.path / "crashed.wav"));
    EXPECT_TRUE(crashing.project() == project);
}

// A host too late for its first blocks after a start or a seek (the stand-in holds the first block
// after each reset until the test lets it go): the track plays silence and then the plug-in's own
// output, faded in, never its dry input; once in, it is the render's, sample for sample.
TEST(PluginInstances, PlaybackNeverPlaysAHostedTrackDryWhileItsHostIsLateToStart) {
    PluginFolder plugins;
    const fs::path release = plugins.dir.path / "release";
    ::setenv("FAKE_HOST_RELEASE", release.c_str(), 1);
    write_test_wav(plugins.dir.path / "a.wav", 48000, 12000);
    ScriptSession base = make_session(m::project_new("Song", 48000, 120.0), plugins.dir.path);
    ASSERT_TRUE(import_files(base, {{std::nullopt, "a.wav"}}, 0.0));
    m::Project project = base.project();
    auto late = insert(9, plugins.folder / "Fake.clap", "late");
    late.params[0] = 0.5;
    project.tracks[0].inserts.push_back(late);
    ScriptSession s = make_session(project, plugins.dir.path);
    session_plugin_instances(s).client.host = FAKE_HOST;
    std::filesystem::create_directories(release);  // the render's own first block goes at once
    auto rendered = render_wav_in_session(s, "mix.wav", graph::ExportSettings{});
    ASSERT_TRUE(rendered) << rendered.error().message();
    const auto mix = testsupport::read_float_wav(plugins.dir.path / "mix.wav");
    ASSERT_EQ(mix.size(), 24000u);

    auto live = prepare_live_session_graph(s);
    ASSERT_TRUE(live);
    auto processor = graph::prepare_processor(std::make_shared<const graph::RenderGraph>(std::move(*live)),
                                              graph::kLiveCapacity);
    ASSERT_TRUE(processor);
    const auto& plugin = session_plugin_instances(s).running.at(m::InsertId{9}).plugin;
    std::vector<float> left(64), right(64);
    for (const std::uint64_t start : {std::uint64_t{0}, std::uint64_t{6000}}) {
        SCOPED_TRACE(start);
        std::error_code ec;
        std::filesystem::remove_all(release, ec);
        bool in = false;
        for (std::uint64_t position = start, b = 0; position < start + 4000; position += 64, ++b) {
            // The host is let go after 20 callbacks, long past the slack, and has answered the
            // block it held; from then on the budget is one no host misses, so the test shows
            // the fade and never the machine's load.
            if (b == 20) {
                const std::uint64_t held = plugin->plugin_process_stats().blocks_done;
                std::ofstream(release) << "go";
                ASSERT_TRUE(testsupport::eventually([&] { return plugin->plugin_process_stats().blocks_done > held; }));
            }
            const auto now = std::chrono::steady_clock::now();
            (*processor)->set_live_budget(b < 20 ? graph::live_budget(now, 64, 48000) : graph::Budget{now + std::chrono::seconds(20), {}});
            ASSERT_TRUE((*processor)->render_block(position, left, right));
            for (std::size_t i = 0; i < 64 && !in; ++i) {
                const float wet = mix[2 * (position + i)];
                in = left[i] == wet && wet != 0.0f;
                ASSERT_LE(std::abs(left[i]), std::abs(wet)) << position + i << ": only a share of the plug-in's output";
            }
        }
        EXPECT_TRUE(in) << "the plug-in's own output plays once its host answers";
    }
    EXPECT_GT(plugin->missed_blocks(), 0u);
    ::unsetenv("FAKE_HOST_RELEASE");
}

// Playback runs a hosted plug-in a queue of blocks behind the graph; what it plays is still the
// render, sample for sample, from the first frame, after a jump and across a graph swap, at any
// block size.
TEST(PluginInstances, PlaybackPlaysHostedPluginsBehindTheGraphInStepWithTheRender) {
    PluginFolder plugins;
    write_test_wav(plugins.dir.path / "a.wav", 48000, 12000);
    write_test_wav(plugins.dir.path / "b.wav", 48000, 12000, 1.7f);
    ScriptSession base = make_session(m::project_new("Song", 48000, 120.0), plugins.dir.path);
    ASSERT_TRUE(import_files(base, {{std::nullopt, "a.wav"}, {std::nullopt, "b.wav"}}, 0.0));
    m::Project project = base.project();
    ASSERT_EQ(project.tracks.size(), 2u);
    auto gain = insert(9, plugins.folder / "Fake.clap", "gain");
    gain.params[0] = 0.7;
    gain.automation[0] = m::AutomationLane{{0.05, 0.7, 0.0}, {0.05, 1.3, 0.0}};  // a step at frame 2400
    project.tracks[0].inserts.push_back(gain);
    ScriptSession s = make_session(project, plugins.dir.path);
    session_plugin_instances(s).client.host = FAKE_HOST;
    auto rendered = render_wav_in_session(s, "mix.wav", graph::ExportSettings{});
    ASSERT_TRUE(rendered) << rendered.error().message();
    const auto mix = testsupport::read_float_wav(plugins.dir.path / "mix.wav");
    ASSERT_EQ(mix.size(), 24000u);

    auto live = prepare_live_session_graph(s);
    ASSERT_TRUE(live) << live.error().message();
    EXPECT_EQ(live->tracks[0].latency, plugin::kLiveAheadFrames + plugin::kBridgeFrames);
    const auto first_graph = std::make_shared<const graph::RenderGraph>(std::move(*live));
    auto processor = graph::prepare_processor(first_graph, graph::kLiveCapacity);
    ASSERT_TRUE(processor);
    const std::size_t sizes[] = {64, 128, 17, 256, 100};
    std::vector<float> left(graph::kLiveCapacity), right(graph::kLiveCapacity);
    std::unique_ptr<graph::RenderProcessor> replaced;
    for (std::uint64_t position = 0, b = 0, jumped = 0; position < 12000; ++b) {
        if (!jumped && position >= 6000) position = jumped = 3000;  // a seek back
        if (jumped && !replaced && position >= 9000) {
            // An edit while playing: the next graph's processor takes the plug-in's queue over.
            auto next_graph = prepare_live_session_graph(s);
            ASSERT_TRUE(next_graph);
            auto next = graph::prepare_processor(std::make_shared<const graph::RenderGraph>(std::move(*next_graph)),
                                                 graph::kLiveCapacity);
            ASSERT_TRUE(next);
            (*next)->plan_takeover(*first_graph);
            (*next)->take_over(**processor);
            replaced = std::exchange(*processor, std::move(*next));
        }
        const std::size_t n = std::min<std::uint64_t>(sizes[b % 5], 12000 - position);
        // A budget no host misses, so that the test shows the timing and never the machine's load.
        (*processor)->set_live_budget(graph::Budget{std::chrono::steady_clock::now() + std::chrono::seconds(20), {}});
        ASSERT_TRUE((*processor)->render_block(position, std::span(left).first(n), std::span(right).first(n)));
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(left[i], mix[2 * (position + i)]) << position + i;
            ASSERT_EQ(right[i], mix[2 * (position + i) + 1]) << position + i;
        }
        position += n;
    }
    EXPECT_EQ(session_plugin_instances(s).running.at(m::InsertId{9}).plugin->missed_blocks(), 0u);

    // The track being played in hears its plug-ins at once.
    s.recording_state.live_track = project.tracks[0].id;
    auto played_in = prepare_live_session_graph(s);
    ASSERT_TRUE(played_in);
    EXPECT_EQ(played_in->tracks[0].latency, 0u);
}

// No render drops a plug-in in silence: one that crashed or stopped answering fails every render
// of the session after it (not only the one that saw it go) until it is bypassed; one whose bundle
// is missing is left out with a warning that names it.
TEST(PluginInstances, AStoppedPluginFailsEveryRenderUntilBypassed) {
    PluginFolder plugins;
    write_test_wav(plugins.dir.path / "a.wav", 48000, 12000);
    ScriptSession base = make_session(m::project_new("Song", 48000, 120.0), plugins.dir.path);
    ASSERT_TRUE(import_files(base, {{std::nullopt, "a.wav"}}, 0.0));
    struct Case {
        std::string plugin;
        std::string failure;
    };
    for (const Case& c : {Case{"crash", "plugin insert 9 (Fake crash) is not running: the plugin stopped (crashed) with exit status 7; it last said \"fatal: the plugin crashed\""},
                          Case{"hang", "plugin insert 9 (Fake hang) is not running: plugin host did not answer in time"}}) {
        m::Project project = base.project();
        project.tracks[0].inserts.push_back(insert(9, plugins.folder / "Fake.clap", c.plugin));
        ScriptSession s = make_session(project, plugins.dir.path);
        session_plugin_instances(s).client.host = FAKE_HOST;
        session_plugin_instances(s).client.timeouts.request = std::chrono::milliseconds(300);
        for (const char* file : {"first.wav", "second.wav"}) {
            auto failed = render_wav_in_session(s, file, graph::ExportSettings{});
            ASSERT_FALSE(failed) << c.plugin << ": " << file;
            EXPECT_EQ(failed.error().message(), c.failure) << file;
            EXPECT_FALSE(fs::exists(plugins.dir.path / file)) << file;
        }
        ASSERT_TRUE(apply_session_edit(s, m::edits::SetPluginBypass{m::InsertId{9}, true}));
        auto bypassed = render_wav_in_session(s, c.plugin + "-bypassed.wav", graph::ExportSettings{});
        EXPECT_TRUE(bypassed) << bypassed.error().message();
        EXPECT_EQ(s.warnings, std::vector<std::string>{}) << c.plugin;
    }

    // A host that writes nonsense into its block's ring is failing as one that stopped: the render
    // that sets its values ends at once, naming it, instead of waiting on the ring for room.
    {
        m::Project project = base.project();
        project.tracks[0].inserts.push_back(insert(9, plugins.folder / "Fake.clap", "ring-liar"));
        project.tracks[0].inserts.back().params[0] = 2.0;
        ScriptSession s = make_session(project, plugins.dir.path);
        session_plugin_instances(s).client.host = FAKE_HOST;
        auto failed = render_wav_in_session(s, "lied.wav", graph::ExportSettings{});
        ASSERT_FALSE(failed);
        EXPECT_TRUE(failed.error().message().starts_with("plugin insert 9 (Fake ring-liar) ")) << failed.error().message();
        EXPECT_FALSE(fs::exists(plugins.dir.path / "lied.wav"));
    }

    m::Project project = base.project();
    project.tracks[0].inserts.push_back(insert(5, plugins.folder / "Gone.clap", "gain"));
    ScriptSession s = make_session(project, plugins.dir.path);
    session_plugin_instances(s).client.host = FAKE_HOST;
    auto rendered = render_wav_in_session(s, "left-out.wav", graph::ExportSettings{});
    ASSERT_TRUE(rendered) << rendered.error().message();
    ASSERT_EQ(s.warnings.size(), 1u);
    EXPECT_TRUE(s.warnings[0].starts_with("plugin insert 5 (Fake gain) is left out of the render: plugin bundle "))
        << s.warnings[0];
}

// A mono WAV of a 1 kHz sine at 0.25: each millisecond is a whole period, so its level is flat.
void write_khz_tone(const fs::path& path, std::uint32_t frames) {
    auto bytes = graph::wav_header(graph::RenderFormat::Float32, 1, 48000, frames * 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const float v = 0.25f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * i / 48000.0));
        unsigned char b[4];
        std::memcpy(b, &v, 4);
        bytes.insert(bytes.end(), b, b + 4);
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

using testsupport::ms_levels;

struct PlayedEdit {
    std::vector<float> left, right;
    bool replaced_let_go = false;  // every instance the first graph ran that the session no longer holds is gone
};

constexpr std::size_t kEditAt = 40 * 256;

// The session's live graph played in blocks of 256 with a budget no host misses; before the block
// at kEditAt, `edit` changes the project and the graph the session swaps in while playing takes
// over with a crossfade of 240 frames, as the transport's swap does.
PlayedEdit play_across_edit(ScriptSession& s, const std::function<void()>& edit) {
    auto built = prepare_live_session_graph(s);
    EXPECT_TRUE(built);
    graph::SharedRenderGraph first = std::make_shared<const graph::RenderGraph>(std::move(*built));
    std::vector<std::weak_ptr<plugin::PluginHostClient>> ran;
    for (const auto& [id, entry] : session_plugin_instances(s).running) ran.push_back(entry.plugin);
    auto processor = std::move(*graph::prepare_processor(first, graph::kLiveCapacity));
    std::unique_ptr<graph::RenderProcessor> faded;
    std::vector<float> left(256), right(256);
    PlayedEdit played;
    for (std::size_t position = 0; position < 160 * 256; position += 256) {
        if (edit && position == kEditAt) {
            edit();
            auto next = prepare_live_session_graph(s);
            EXPECT_TRUE(next);
            auto graph = give_moved_plugins_hosts(s, std::make_shared<const graph::RenderGraph>(std::move(*next)), *first);
            auto swapped = std::move(*graph::prepare_processor(graph::hold_read_ahead(graph, *first), graph::kLiveCapacity));
            swapped->plan_takeover(*first);
            swapped->take_over(processor, 240);
            processor = std::move(swapped);
        }
        processor->set_live_budget(graph::Budget{std::chrono::steady_clock::now() + std::chrono::seconds(20), {}});
        EXPECT_TRUE(processor->render_block(position, left, right));
        played.left.insert(played.left.end(), left.begin(), left.end());
        played.right.insert(played.right.end(), right.begin(), right.end());
        if (!faded) faded = processor->release_faded();
    }
    faded.reset();
    first.reset();
    played.replaced_let_go = std::all_of(ran.begin(), ran.end(), [&](const auto& weak) {
        const auto& running = session_plugin_instances(s).running;
        const auto plugin = weak.lock();
        return !plugin || std::any_of(running.begin(), running.end(), [&](const auto& e) { return e.second.plugin == plugin; });
    });
    return played;
}

// The first track panned left through a gain of its own (insert 8, at 0.8), the second panned
// right through a plug-in of `kind` (insert 9, at 0.5).
void pan_apart_with_plugins(m::Project& project, const PluginFolder& plugins, const std::string& kind) {
    project.tracks[0].pan = -1.0f;
    project.tracks[1].pan = 1.0f;
    auto own = insert(8, plugins.folder / "Fake.clap", "gain");
    own.params[0] = 0.8;
    project.tracks[0].inserts.push_back(own);
    auto played = insert(9, plugins.folder / "Fake.clap", kind);
    played.params[0] = 0.5;
    project.tracks[1].inserts.push_back(played);
}

ScriptSession fake_hosted_session(const m::Project& project, const PluginFolder& plugins,
                                  std::optional<m::TrackId> live_track = std::nullopt) {
    ScriptSession s = make_session(project, plugins.dir.path);
    session_plugin_instances(s).client.host = FAKE_HOST;
    s.recording_state.live_track = live_track;
    return s;
}

// A hosted plug-in reordered on its track, or moved to another, while playing goes on in a host of
// its own started from its state: the track moves from its old level to its new one without
// falling below both, the untouched track (with a hosted plug-in of its own) sample for sample.
// A plug-in that cannot give its state keeps its instance, and the sides take it in turn.
TEST(PluginInstances, APluginMovedWhilePlayingCrossFadesOnAHostOfItsOwn) {
    PluginFolder plugins;
    for (const char* name : {"left.wav", "right.wav", "other.wav"}) write_khz_tone(plugins.dir.path / name, 48000);
    ScriptSession base = make_session(m::project_new("Song", 48000, 120.0), plugins.dir.path);
    ASSERT_TRUE(import_files(base, {{std::nullopt, "left.wav"}, {std::nullopt, "right.wav"}, {std::nullopt, "other.wav"}}, 0.0));
    struct Case {
        std::string name;
        std::string second;  // the plug-in after the gain on the right-hand track
        std::size_t track;  // where the second goes, first in the chain (of the tracks 0 left, 1 and 2 right)
        bool own_host = true;
    };
    const std::vector<Case> cases = {
        {"reordered", "latency", 1},
        {"moved to another track", "gain", 2},
        {"reordered, unable to give its state", "stateless", 1, false},
        {"moved, unable to give its state", "stateless", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m::Project project = base.project();
        ASSERT_EQ(project.tracks.size(), 3u);
        pan_apart_with_plugins(project, plugins, "gain");
        project.tracks[2].pan = 1.0f;
        project.tracks[2].gain_db = -12.0f;
        auto second = insert(10, plugins.folder / "Fake.clap", c.second);
        second.params[0] = 1.5;
        project.tracks[1].inserts.push_back(second);
        ScriptSession unedited = fake_hosted_session(project, plugins);
        const PlayedEdit reference = play_across_edit(unedited, {});
        ScriptSession s = fake_hosted_session(project, plugins);
        const void* before = nullptr;
        const PlayedEdit played = play_across_edit(s, [&] {
            before = session_plugin_instances(s).running.at(m::InsertId{10}).plugin.get();
            ASSERT_TRUE(apply_session_edit(s, m::edits::MovePluginInsert{m::InsertId{10}, s.project().tracks[c.track].id, 0}));
        });
        EXPECT_EQ(played.left, reference.left);
        const bool replaced = session_plugin_instances(s).running.at(m::InsertId{10}).plugin.get() != before;
        EXPECT_EQ(replaced, c.own_host);
        EXPECT_TRUE(played.replaced_let_go);
        const auto was = ms_levels(played.right, kEditAt - 960, kEditAt);
        // A host of its own gives its first output the frames it is played behind the graph later.
        const auto during = ms_levels(played.right, kEditAt, kEditAt + 9600);
        const auto after = ms_levels(played.right, kEditAt + 9600, kEditAt + 10560);
        const double low = std::min(*std::min_element(was.begin(), was.end()), *std::min_element(after.begin(), after.end()));
        const double high = std::max(*std::max_element(was.begin(), was.end()), *std::max_element(after.begin(), after.end()));
        const double lowest = *std::min_element(during.begin(), during.end());
        if (c.own_host) {
            EXPECT_GE(lowest, low * 0.97);
        } else {
            EXPECT_LT(lowest, low * 0.5) << "the sides took the plug-ins in turn";
        }
        // Moved, it leaves one track and joins another, each crossing once its new chain is
        // heard: the one left has more in its chain and crosses later, so their sum stands
        // between for a while. Reordered, the track crosses alone.
        if (c.track == 1) {
            EXPECT_LE(*std::max_element(during.begin(), during.end()), high * 1.03);
        }
    }
}

// The largest step from one sample to the next in [from, to).
float largest_step(const std::vector<float>& x, std::size_t from, std::size_t to) {
    float step = 0.0f;
    for (std::size_t i = from + 1; i < to; ++i) step = std::max(step, std::fabs(x[i] - x[i - 1]));
    return step;
}

// A track made the live one while playing plays its plug-in at once instead of behind the graph,
// and back: the plug-in goes on in a host of its own, started from its state, and the track
// moves from the old timing to the new one without falling below its level or stepping, the
// other track sample for sample. One that cannot give its state is taken in turn: the track
// dips, but never steps.
TEST(PluginInstances, ATrackMadeTheLiveOneWhilePlayingCrossFadesOnAHostOfItsOwn) {
    PluginFolder plugins;
    for (const char* name : {"left.wav", "right.wav"}) write_khz_tone(plugins.dir.path / name, 48000);
    ScriptSession base = make_session(m::project_new("Song", 48000, 120.0), plugins.dir.path);
    ASSERT_TRUE(import_files(base, {{std::nullopt, "left.wav"}, {std::nullopt, "right.wav"}}, 0.0));
    struct Case {
        std::string name;
        bool to_live;
        std::string kind = "gain";
    };
    const std::vector<Case> cases = {
        {"made the live track", true},
        {"no longer the live track", false},
        {"made the live track, unable to give its state", true, "stateless"},
        {"no longer the live track, unable to give its state", false, "stateless"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m::Project project = base.project();
        ASSERT_EQ(project.tracks.size(), 2u);
        pan_apart_with_plugins(project, plugins, c.kind);
        const m::TrackId right = project.tracks[1].id;
        const std::optional<m::TrackId> live = c.to_live ? std::nullopt : std::optional{right};
        ScriptSession unedited = fake_hosted_session(project, plugins, live);
        const PlayedEdit reference = play_across_edit(unedited, {});
        ScriptSession s = fake_hosted_session(project, plugins, live);
        const void* before = nullptr;
        const PlayedEdit edited = play_across_edit(s, [&] {
            before = session_plugin_instances(s).running.at(m::InsertId{9}).plugin.get();
            s.recording_state.live_track = c.to_live ? std::optional{right} : std::nullopt;
        });
        EXPECT_EQ(edited.left, reference.left);
        const bool own_host = c.kind != "stateless";
        EXPECT_EQ(session_plugin_instances(s).running.at(m::InsertId{9}).plugin.get() != before, own_host);
        EXPECT_TRUE(edited.replaced_let_go);
        const auto was = ms_levels(edited.right, kEditAt - 960, kEditAt);
        const auto during = ms_levels(edited.right, kEditAt, kEditAt + 9600);
        const double low = *std::min_element(was.begin(), was.end());
        const double lowest = *std::min_element(during.begin(), during.end());
        if (own_host) {
            EXPECT_GE(lowest, low * 0.97);
        } else {
            EXPECT_LT(lowest, low * 0.5) << "the sides took the plug-in in turn";
        }
        EXPECT_LE(*std::max_element(during.begin(), during.end()), low * 1.03);
        EXPECT_LE(largest_step(edited.right, kEditAt, kEditAt + 9600), largest_step(edited.right, kEditAt - 960, kEditAt) * 1.5f);
    }
}

// While playback runs the session's plug-ins, a render runs hosts of its own with their states.
TEST(PluginInstances, ARenderDuringPlaybackHasHostsOfItsOwn) {
    PluginFolder plugins;
    NullAudioHost host;
    ScriptSession s = make_session(with_insert(insert(4, plugins.folder / "Fake.clap", "gain")), plugins.dir.path);
    session_plugin_instances(s).client.host = FAKE_HOST;
    (void)sync_session_plugins(s, s.project());
    const auto live = session_plugin_instances(s).running.at(m::InsertId{4}).plugin;
    ASSERT_TRUE(live->set_param_value(0, 1.5));

    EXPECT_FALSE(plugins_for_render(s).own) << "without playback a render uses the session's plug-ins";
    auto opened = open_playback(s, {std::nullopt, 48000, std::nullopt});
    ASSERT_TRUE(opened) << opened.error().message();
    const RenderPlugins render = plugins_for_render(s);
    ASSERT_TRUE(render.own);
    const auto& own = render.own->running.at(m::InsertId{4}).plugin;
    EXPECT_NE(own, live);
    EXPECT_EQ((*own->refresh_params())[0].value, 1.5) << "the live state went with it";
    EXPECT_EQ(session_plugin_instances(s).running.at(m::InsertId{4}).plugin, live);
    close_playback(s);
}

TEST(PluginInstances, SnapshotsListWhatTheRunningPluginsReport) {
    PluginFolder plugins;
    auto project = with_insert(insert(2, plugins.folder / "Fake.clap", "gain"));
    project.tracks[0].inserts[0].params[0] = 0.25;
    auto bypassed = insert(6, plugins.folder / "Fake.clap", "latency");
    bypassed.bypass = true;
    project.tracks[0].inserts.push_back(bypassed);
    ScriptSession s = make_session(project, plugins.dir.path);
    session_plugin_instances(s).client.host = FAKE_HOST;
    auto snapshot = [&](bool params) {
        auto text = project_snapshot_json(s, SnapshotOptions{false, params});
        EXPECT_TRUE(text);
        return nlohmann::json::parse(text.value_or("{}"));
    };

    // Nothing runs yet: the stored parameter alone, without a description.
    nlohmann::json plain = snapshot(false);
    const nlohmann::json& gain = plain["tracks"][0]["inserts"][0];
    EXPECT_FALSE(gain["running"]);
    EXPECT_EQ(gain["params"], nlohmann::json::parse(R"([{"id": 0, "value": 0.25, "automated": false}])"));

    // Asked for, the plug-ins start and every parameter they report is listed, described; the
    // stored value wins over the reported one.
    nlohmann::json full = snapshot(true);
    const nlohmann::json& running = full["tracks"][0]["inserts"][0];
    EXPECT_TRUE(running["running"]);
    ASSERT_EQ(running["params"].size(), 2u);
    EXPECT_EQ(running["params"][0]["name"], "Gain");
    EXPECT_EQ(running["params"][0]["value"], 0.25);
    EXPECT_EQ(running["params"][0]["max"], 4.0);
    EXPECT_EQ(running["params"][1]["name"], "Mode");
    // The bypassed insert reports its latency but adds none to the track's.
    EXPECT_EQ(full["tracks"][0]["inserts"][1]["latency_samples"], 64);
    EXPECT_EQ(full["tracks"][0]["latency_samples"], 0);

    // Running plug-ins describe the stored parameters without the flag too.
    nlohmann::json described = snapshot(false);
    ASSERT_EQ(described["tracks"][0]["inserts"][0]["params"].size(), 1u);
    EXPECT_EQ(described["tracks"][0]["inserts"][0]["params"][0]["name"], "Gain");
}

}  // namespace
}  // namespace daw::script
