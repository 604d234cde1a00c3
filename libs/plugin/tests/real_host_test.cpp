// The client against the real host program and the test CLAP plug-ins.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <vector>

#include "graph/processor.hpp"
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
