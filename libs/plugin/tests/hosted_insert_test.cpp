/*
 * Runs hosted insert processors against a fake plug-in host and checks the audio, the shared
 * block's fields and the client's counters. Each test starts a session, wraps it in a node and,
 * where audio is played, has that node make the processor. Sessions are opened for 2048 frames, so
 * longer buffers cross to the host in several chunks and the shared block afterwards shows the
 * last one.
 */
#include "plugin/hosted_insert.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace daw::plugin {
namespace {

using namespace std::chrono_literals;

// A failed start is recorded here without ending the test, and null comes back, so callers assert
// on the pointer before using it.
std::shared_ptr<PluginHostClient> start(const std::string& id) {
    ClientOptions o;
    o.host = FAKE_HOST;
    auto s = start_plugin_session("/plugins/Fake.clap", id, 48000, 2048, false, o);
    EXPECT_TRUE(s) << (s ? "" : s.error().message());
    return s ? *s : nullptr;
}

TEST(HostedInsert, ANodeDescribesItsPlugin) {
    auto plugin = start("latency");
    ASSERT_TRUE(plugin);
    const HostedInsert node(plugin, plugin->plugin_latency());
    EXPECT_EQ(node.debug_text(), "HostedInsert { plugin: \"latency\" }");
    EXPECT_EQ(node.latency(), 64u);
    EXPECT_EQ(node.parameter(0), (graph::ParamInfo{0.0, 4.0, false}));
    EXPECT_EQ(node.parameter(1), (graph::ParamInfo{0.0, 2.0, true}));
    EXPECT_EQ(node.parameter(9), std::nullopt);
}

TEST(HostedInsert, ALongBlockGoesInChunksWithItsEventsAndTransportAtTheirFrames) {
    auto plugin = start("gain");
    ASSERT_TRUE(plugin);
    const HostedInsert node(plugin, 0);
    auto processor = node.make_processor(0);
    std::vector<float> left(5000), right(5000);
    // The right channel differs from the left in sign and scale, so swapped channels would fail
    // the comparison.
    for (std::size_t i = 0; i < left.size(); ++i) {
        left[i] = 0.001f * static_cast<float>(i % 1000) - 0.4f;
        right[i] = -left[i] * 0.3f;
    }
    // Processing overwrites the buffers in place, so the expected values need copies of the input.
    const auto in_left = left, in_right = right;
    // A point in the second chunk, and one at the block's end, which no chunk takes.
    const graph::ParamEvent points[] = {{0.7, 2500, 0}, {3.0, 5000, 0}};
    processor->set_transport(10000, 120.0);
    ASSERT_TRUE(processor->process(left, right, points, {}, {}, graph::kOfflineBudget));
    for (std::size_t i = 0; i < left.size(); ++i) {
        // The point at 2500 falls on frame 452 of the second chunk (2500 - 2048); the gain is 1
        // before it.
        const float g = i < 2500 ? 1.0f : static_cast<float>(0.7);
        ASSERT_EQ(left[i], in_left[i] * g) << i;
        ASSERT_EQ(right[i], in_right[i] * g) << i;
    }
    const auto& v = plugin->block()->view();
    EXPECT_EQ(v.get<std::uint64_t>(block::kTransportPositionAt), 14096u) << "the third chunk starts at 10000 + 4096";
    // 5000 frames go as 2048 + 2048 + 904.
    EXPECT_EQ(v.get<std::uint32_t>(block::kBlockFramesAt), 904u);
    EXPECT_EQ(plugin->plugin_process_stats().blocks_done, 3u);

    // The transport lives for one call only.
    ASSERT_TRUE(processor->process(left, right, {}, {}, {}, graph::kOfflineBudget));
    EXPECT_EQ(v.get<std::uint32_t>(block::kTransportPresentAt), 0u);
}

TEST(HostedInsert, AGoneHostLeavesTheAudioAsItWas) {
    auto plugin = start("exit");
    ASSERT_TRUE(plugin);
    const HostedInsert node(plugin, 0);
    auto processor = node.make_processor(0);
    (void)plugin->refresh_params();  // the host leaves on the first request
    ASSERT_FALSE(plugin->plugin_host_alive());
    // 3000 frames make chunks of 2048 and 952.
    std::vector<float> left(3000, 0.5f), right(3000, -0.5f);
    EXPECT_FALSE(processor->process(left, right, {}, {}, {}, graph::kOfflineBudget));
    EXPECT_EQ(left, std::vector<float>(3000, 0.5f));
    EXPECT_EQ(plugin->missed_blocks(), 2u) << "two chunks, both missed";
    std::vector<float> empty;
    // With an empty right channel the call succeeds even though the host is gone.
    EXPECT_TRUE(processor->process(left, empty, {}, {}, {}, graph::kOfflineBudget));
}

}  // namespace
}  // namespace daw::plugin
