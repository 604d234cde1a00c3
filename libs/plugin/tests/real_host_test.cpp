// The client against the real host program and the test CLAP plug-ins.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "graph/processor.hpp"
#include "plugin/ahead_insert.hpp"
#include "plugin/client.hpp"
#include "plugin/hosted_insert.hpp"

namespace daw::plugin {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path kBundle = std::filesystem::path(TEST_PLUGIN_DIR) / "clap" / "orvo_test.clap";

std::shared_ptr<PluginHostClient> start(const std::string& id, std::chrono::milliseconds timeout = 60s) {
    ClientOptions o;
    o.host = PLUGIN_HOST_BINARY;
    o.timeouts.request = timeout;
    auto s = start_plugin_session(kBundle, id, 48000, 2048, false, o);
    EXPECT_TRUE(s) << (s ? "" : s.error().message());
    return s ? *s : nullptr;
}

TEST(RealHost, AHostedGainMatchesTheSameGainInProcessToTheBit) {
    auto gain = start("org.orvo.test.gain");
    ASSERT_TRUE(gain);
    EXPECT_EQ(gain->loaded().descriptor.name, "Test Gain");
    ASSERT_TRUE(gain->set_param_value(1, 0.7));
    ASSERT_EQ((*gain->params_of({1}))[0].value, 0.7) << "the ring change reached the plug-in";

    // Through the graph's processor: 3000 frames in two chunks, a point at frame 2100 (second
    // chunk, offset 52) to 1.3.
    const HostedInsert node(gain, gain->plugin_latency());
    auto processor = node.make_processor(0);
    std::vector<float> left(3000), right(3000);
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = 0.37f * static_cast<float>(i % 211) / 211.0f - 0.11f;
        right[i] = -0.29f * static_cast<float>(i % 173) / 173.0f + 0.05f;
    }
    const auto in_left = left, in_right = right;
    const graph::ParamEvent points[] = {{1.3, 2100, 1}};
    ASSERT_TRUE(processor->process(left, right, points, {}, {}, graph::kOfflineBudget));
    for (std::size_t i = 0; i < left.size(); ++i) {
        const float g = static_cast<float>(i < 2100 ? 0.7 : 1.3);
        ASSERT_EQ(left[i], in_left[i] * g) << i;
        ASSERT_EQ(right[i], in_right[i] * g) << i;
    }

    // State: saved at 1.3, restored after a change.
    auto state = gain->save_plugin_state();
    ASSERT_TRUE(state) << state.error().message();
    ASSERT_TRUE(gain->set_param_value(1, 3.0));
    ASSERT_EQ((*gain->refresh_params())[0].value, 3.0);
    ASSERT_TRUE(gain->load_plugin_state(*state));
    EXPECT_EQ((*gain->refresh_params())[0].value, 1.3);
    EXPECT_EQ(*gain->save_plugin_state(), *state);
}

TEST(RealHost, AHungPluginCostsABlockItsBudgetAndNeverBlocksTheCaller) {
    auto hang = start("org.orvo.test.hang");
    ASSERT_TRUE(hang);
    ASSERT_TRUE(hang->set_param_value(1, 1.0));
    std::vector<float> left(256, 0.5f), right(256, 0.5f);
    BlockInput input;
    input.end = 256;
    // The switch reaches the plug-in with the first block, which then never comes back; later
    // blocks find the block area still the host's and are dropped at once.
    EXPECT_EQ(exchange_block(*hang->block(), left, right, input, 200ms, *hang->alive_flag()), BlockOutcome::TimedOut);
    EXPECT_EQ(exchange_block(*hang->block(), left, right, input, std::chrono::hours(1), *hang->alive_flag()),
              BlockOutcome::Busy);
    EXPECT_EQ(left[0], 0.5f);
    // The host's own thread still answers: the plug-in can be saved or dropped.
    EXPECT_TRUE(hang->refresh_params());
}

// Four tracks whose plug-ins all stop answering cost a live callback one budget between them,
// not one each: every host has its block before any is waited for, and each wait takes what is
// left of the callback's deadline. Each track then plays its input.
TEST(RealHost, HungPluginsOfACallbackShareItsOneBudget) {
    std::vector<graph::TrackNode> tracks;
    std::vector<std::shared_ptr<PluginHostClient>> hung;
    auto steady = std::make_shared<graph::DecodedAudio>();
    steady->sample_rate = 48000;
    steady->channels.assign(2, std::vector<float>(4096, 0.25f));
    for (std::uint64_t id = 1; id <= 4; ++id) {
        auto plugin = start("org.orvo.test.hang");
        ASSERT_TRUE(plugin);
        ASSERT_TRUE(plugin->set_param_value(1, 1.0));
        graph::TrackNode track;
        track.track_id = model::TrackId{id};
        graph::ClipSource clip;
        clip.audio = steady;
        clip.frames = clip.clip_end = 4096;
        track.sources.push_back(clip);
        graph::InsertNode insert;
        insert.node = std::make_shared<HostedInsert>(plugin, 0);
        insert.insert_id = model::InsertId{id};
        track.inserts.push_back(insert);
        tracks.push_back(std::move(track));
        hung.push_back(plugin);
    }
    auto g = std::make_shared<graph::RenderGraph>();
    g->tracks = std::move(tracks);
    auto processor = graph::prepare_processor(g, 256);
    ASSERT_TRUE(processor);
    const auto budget = 300ms;
    const auto started = std::chrono::steady_clock::now();
    (*processor)->set_live_budget(graph::Budget{started + budget, {}});
    std::vector<float> left(64), right(64);
    ASSERT_TRUE((*processor)->render_block(0, left, right));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, budget) << "the hosts were given the whole budget";
    EXPECT_LT(took, 4 * budget) << "the waits did not add up";
    for (const auto& plugin : hung) EXPECT_EQ(plugin->missed_blocks(), 1u);
    EXPECT_EQ(left, std::vector<float>(64, 1.0f));
    // The next callback finds every host still busy and waits for none of them.
    (*processor)->set_live_budget(graph::Budget{std::chrono::steady_clock::now() + 1h, {}});
    ASSERT_TRUE((*processor)->render_block(64, left, right));
    for (const auto& plugin : hung) EXPECT_EQ(plugin->missed_blocks(), 2u);
}

// Where a bypassed plug-in sits while it is bypassed and put back.
enum class PutBack { Track, Bus, Master };

// A graph of one steady track, the hosted `node` (played behind the graph) in `where` when `in`,
// its latency compensated as the graph's routing would.
std::shared_ptr<const graph::RenderGraph> steady_graph(const std::shared_ptr<HostedInsert>& node, PutBack where, bool in) {
    auto g = std::make_shared<graph::RenderGraph>();
    auto steady = std::make_shared<graph::DecodedAudio>();
    steady->sample_rate = 48000;
    steady->channels.assign(2, std::vector<float>(4 * 48000, 0.25f));
    graph::TrackNode track;
    track.track_id = model::TrackId{1};
    graph::ClipSource clip;
    clip.audio = steady;
    clip.frames = clip.clip_end = 4 * 48000;
    track.sources.push_back(clip);
    graph::InsertNode insert;
    insert.node = node;
    insert.latency = node->latency();
    insert.insert_id = model::InsertId{1};
    const std::uint64_t latency = in ? insert.latency : 0;
    if (where == PutBack::Track) {
        if (in) track.inserts.push_back(insert);
        track.latency = latency;
    } else if (where == PutBack::Master) {
        if (in) g->master_inserts.push_back(insert);
        track.downstream_latency = latency;
    } else {
        graph::TrackNode bus;
        bus.track_id = model::TrackId{2};
        bus.is_bus = true;
        if (in) bus.inserts.push_back(insert);
        bus.latency = latency;
        track.bus_output = 1;
        track.downstream_latency = latency;
        g->tracks.push_back(std::move(track));
        g->tracks.push_back(std::move(bus));
        return g;
    }
    g->tracks.push_back(std::move(track));
    return g;
}

// A plug-in played behind the graph, bypassed and put back while playing, and a loop's return
// right after. The processor that played it before the bypass handed its host a block it never
// took back, and goes off to be freed by another thread whenever that thread gets to it; the
// processor that plays the plug-in again needs its host at once at the return. Bypassing a unity
// gain changes nothing: the return plays the track at its level, no block missed.
TEST(RealHost, APluginPutBackPlaysThroughALoopsReturnWhileTheProcessorsBeforeAreNotFreedYet) {
    const graph::Budget generous{std::chrono::steady_clock::now() + 60s, {}};
    const std::filesystem::path dpf = std::filesystem::path(TEST_DPF_PLUGIN_DIR);
    struct Case {
        const char* label;
        std::filesystem::path bundle;
        std::string id;
        PutBack where;
    };
    const Case cases[] = {
        {"on a track", kBundle, "org.orvo.test.gain", PutBack::Track},
        {"on a bus", kBundle, "org.orvo.test.gain", PutBack::Bus},
        {"on the master", kBundle, "org.orvo.test.gain", PutBack::Master},
        {"on a track, VST3", dpf / "vst3" / "orvo_dpf_gain.vst3", "2046504473616C636E47644F00000000", PutBack::Track},
    };
    constexpr std::size_t kBlock = 64;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ClientOptions o;
        o.host = PLUGIN_HOST_BINARY;
        o.timeouts.request = 60s;
        auto plugin = start_plugin_session(c.bundle, c.id, 48000, 2048, false, o);
        ASSERT_TRUE(plugin) << plugin.error().message();
        auto node = std::make_shared<HostedInsert>(*plugin, (*plugin)->plugin_latency(), kLiveAheadFrames);
        ASSERT_GT(node->ahead(), 0u);
        auto graph = steady_graph(node, c.where, true);
        auto prepared = graph::prepare_processor(graph, graph::kLiveCapacity);
        ASSERT_TRUE(prepared);
        std::unique_ptr<graph::RenderProcessor> p = std::move(*prepared);
        // What the transport sends back to be freed: kept here, as if not freed yet.
        std::vector<std::unique_ptr<graph::RenderProcessor>> retired;
        std::vector<float> left(kBlock), right(kBlock);
        std::uint64_t at = 0;
        std::vector<float> played;
        const auto callback = [&] {
            p->set_live_budget(generous);
            ASSERT_TRUE(p->render_block(at, left, right));
            graph::end_live_callback();
            if (auto faded = p->release_faded()) retired.push_back(std::move(faded));
            played.insert(played.end(), left.begin(), left.end());
            at += kBlock;
        };
        const auto swap_to = [&](bool in) {
            auto next_graph = steady_graph(node, c.where, in);
            auto next = graph::prepare_processor(next_graph, graph::kLiveCapacity);
            ASSERT_TRUE(next);
            (*next)->plan_takeover(*graph);
            (*next)->take_over(p, 240);
            if (p) retired.push_back(std::move(p));
            p = std::move(*next);
            graph = next_graph;
            // As the transport: the next swap waits for this one's crossfade.
            for (int b = 0; b < 400 && p->settling(); ++b) callback();
            ASSERT_FALSE(p->settling());
        };
        for (int b = 0; b < 80; ++b) callback();
        const float steady = played.back();
        ASSERT_GT(steady, 0.1f) << "the track plays through the plug-in";
        for (const bool in : {false, true, false, true}) swap_to(in);
        // The loop's return: the block past its end for the crossfade, then the jump to its start.
        callback();
        p->reset_graph_state();
        at = 48000;
        played.clear();
        for (int b = 0; b < 16; ++b) callback();
        EXPECT_EQ((*plugin)->missed_blocks(), 0u) << "blocks missed through the edits and the return";
        const auto off = std::ranges::find_if(played, [&](float v) { return v != steady; });
        EXPECT_TRUE(off == played.end()) << "frame " << off - played.begin() << " of the return plays "
                                         << (off == played.end() ? steady : *off);
    }
}

TEST(RealHost, ScansTheTestBundle) {
    ClientOptions o;
    o.host = PLUGIN_HOST_BINARY;
    auto found = scan_plugin_bundle(kBundle, o);
    ASSERT_TRUE(found) << found.error().message();
    ASSERT_EQ(found->size(), 4u);
    EXPECT_EQ((*found)[1].id, "org.orvo.test.sine");
    EXPECT_TRUE(is_instrument((*found)[1]));
}

// A plug-in that aborts takes its host with it, in its initialisation or in a block: the client
// knows the signal, apart from the last line the host wrote.
TEST(RealHost, AHostThatAbortsIsKnownByItsSignal) {
    const std::filesystem::path logger = std::filesystem::path(TEST_PLUGIN_DIR).parent_path() / "test_plugins_probe" /
                                         "orvo_test_logger.clap";
    ClientOptions o;
    o.host = PLUGIN_HOST_BINARY;
    const auto aborted = [](std::optional<int> status) {
        return status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGABRT;
    };
    ASSERT_EQ(setenv("ORVO_LOGGER_ABORT", "init", 1), 0);
    auto failed = start_plugin_session(logger, "org.orvo.test.logger", 48000, 256, false, o);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, PluginClientError::Kind::HostExited);
    EXPECT_NE(failed.error().text.find("[WARN] the logger says hello"), std::string::npos) << failed.error().text;
    EXPECT_TRUE(aborted(failed.error().wait_status));

    ASSERT_EQ(setenv("ORVO_LOGGER_ABORT", "process", 1), 0);
    auto session = start_plugin_session(logger, "org.orvo.test.logger", 48000, 256, false, o);
    ASSERT_EQ(unsetenv("ORVO_LOGGER_ABORT"), 0);
    ASSERT_TRUE(session) << session.error().message();
    std::vector<float> left(256, 0.5f), right(256, 0.5f);
    const HostedInsert node(*session, 0);
    EXPECT_FALSE(node.make_processor(0)->process(left, right, {}, {}, {}, graph::kOfflineBudget));
    EXPECT_FALSE((*session)->plugin_host_alive());
    EXPECT_TRUE(aborted((*session)->plugin_host_wait_status()));
    EXPECT_NE((*session)->plugin_host_error_output().find("[WARN] the logger says hello"), std::string::npos);
}

}  // namespace
}  // namespace daw::plugin
