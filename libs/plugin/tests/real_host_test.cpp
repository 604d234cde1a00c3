// The client against the real host program and the test CLAP plug-ins.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <vector>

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
