/*
 * Drives the plug-in host client against a fake host program, whose behaviour is picked by the
 * plug-in id or bundle name: a working gain, or one that exits, crashes, hangs or writes nonsense.
 * Requests such as refresh_params and audio blocks take separate ways to the host, but both go by
 * the same record of whether it is alive, so a failure met on one way is checked on the other.
 * Most tests start a session, provoke one condition and compare the exact error, the alive state
 * and the samples left in the buffers.
 */
#include "plugin/client.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "testsupport/wait.hpp"

namespace daw::plugin {
namespace {

using namespace std::chrono_literals;

// The long default keeps a slow machine from turning into a timeout; tests that want one pass a
// short limit, which then holds for requests and scans alike.
ClientOptions fake_host(std::chrono::milliseconds request_timeout = 60s) {
    ClientOptions o;
    o.host = FAKE_HOST;
    o.timeouts.request = request_timeout;
    o.timeouts.scan = request_timeout;
    return o;
}

// ASSERT macros cannot be used in a function that returns a value, so a failed start is recorded
// here and gives null; callers must ASSERT on the pointer before using it.
std::shared_ptr<PluginHostClient> start(const std::string& id, std::chrono::milliseconds timeout = 60s) {
    auto s = start_plugin_session("/plugins/Fake.clap", id, 48000, 2048, false, fake_host(timeout));
    EXPECT_TRUE(s) << (s ? "" : s.error().message());
    return s ? *s : nullptr;
}

// Repeats every 97 samples, so samples shifted by a block-like size such as 64 would not match.
// With scale 1 it climbs from -0.3 to about 0.69; with -0.5 it falls from -0.3 to about -0.79, so
// swapped channels show too.
std::vector<float> ramp(std::size_t n, float scale) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = scale * static_cast<float>(i % 97) / 97.0f - 0.3f;
    return v;
}

TEST(PluginClient, LoadsAPluginAndRunsBlocksThroughItsHost) {
    auto c = start("gain");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->loaded().descriptor.id, "gain");
    EXPECT_EQ(c->loaded().descriptor.format, PluginFormat::Clap);
    ASSERT_EQ(c->loaded().params.size(), 2u);
    EXPECT_TRUE(c->plugin_host_alive());

    // Gain 0.75 reaches the host through the ring; a point at frame 100 sets 2.5 within the block.
    ASSERT_TRUE(c->set_param_value(0, 0.75));
    // Asks the host itself, so the value read back shows that the change has arrived there.
    auto params = c->refresh_params();
    ASSERT_TRUE(params);
    EXPECT_EQ((*params)[0].value, 0.75);
    auto state = runner_state_of(*c);
    auto left = ramp(1000, 1.0f), right = ramp(1000, -0.5f);
    // The block is processed in place, so the input is copied first to compare against.
    const auto in_left = left, in_right = right;
    const graph::ParamEvent points[] = {{2.5, 100, 0}};
    BlockInput input;
    input.params = points;
    input.end = 1000;
    ASSERT_TRUE(run_hosted_block(state, left, right, input, std::chrono::steady_clock::now() + 60s));
    for (std::size_t i = 0; i < left.size(); ++i) {
        // Frame 99 still has the old gain and frame 100 the new one. 0.75 and 2.5 are exact in
        // binary, which lets the samples be compared for equality.
        const float g = i < 100 ? 0.75f : 2.5f;
        ASSERT_EQ(left[i], in_left[i] * g) << i;
        ASSERT_EQ(right[i], in_right[i] * g) << i;
    }
    EXPECT_EQ(c->plugin_process_stats().blocks_done, 1u);

    // State: saved bytes restore the gain they were saved with.
    auto saved = c->save_plugin_state();
    ASSERT_TRUE(saved);
    ASSERT_TRUE(c->set_param_value(0, 3.0));
    ASSERT_TRUE(c->load_plugin_state(*saved));
    EXPECT_EQ((*c->params_of({0}))[0].value, 2.5);
    EXPECT_EQ(c->load_plugin_state({1, 2, 3}).error().message(), "plugin: the state is not a gain");
    EXPECT_TRUE(c->plugin_host_alive()) << "an Error answer leaves the conversation usable";
}

TEST(PluginClient, ChecksParametersBeforeAskingTheHost) {
    auto c = start("gain");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->set_param_value(0, std::nan("")).error().message(), "plugin: parameter value must be finite");
    EXPECT_EQ(c->set_param_value(9, 1.0).error().message(), "plugin: no parameter 9");
    EXPECT_EQ(c->param_texts(9, {1.0}).error().message(), "plugin: no parameter 9");
    ASSERT_TRUE(c->set_param_value(0, 99.0));
    EXPECT_EQ((*c->refresh_params())[0].value, 4.0) << "clamped to the parameter's maximum";
    // An empty list is a valid question with an empty answer, not an error.
    EXPECT_TRUE(c->params_of({})->empty());
    EXPECT_TRUE(c->param_texts(1, {})->empty());
    EXPECT_EQ(c->request_open_editor("x", std::nullopt, false).error().message(),
              "plugin: Fake gain has no editor the host can show here");

    // Longer lists go in pieces of 8193 values and come back joined in order.
    std::vector<double> values(20000, 7.0);
    values[0] = 1.0;
    values[19999] = 2.0;
    auto texts = c->param_texts(1, values);
    ASSERT_TRUE(texts);
    ASSERT_EQ(texts->size(), 20000u);
    EXPECT_EQ((*texts)[0], "High Pass");
    EXPECT_EQ((*texts)[1], std::nullopt);
    EXPECT_EQ((*texts)[19999], "Band Pass");
    EXPECT_EQ(*c->param_from_text(1, "Band Pass"), 2.0);
    // The outer result is a success holding nothing: a text without a value is no failure of the
    // host.
    EXPECT_EQ(*c->param_from_text(1, "Notch"), std::nullopt);
    // Takes "band" for "Band Pass": part of the name, in another case, is enough here.
    EXPECT_EQ(*c->parse_param_text(1, "band"), 2.0);
}

TEST(PluginClient, AHostThatFailsCountsAsGoneWithItsLastWords) {
    struct Case {
        const char* plugin;
        std::string first_error;
    };
    for (const Case& c : std::vector<Case>{
             {"exit", "plugin host stopped: host: lost the plot"},
             {"garbage", "plugin host stopped"},
         }) {
        SCOPED_TRACE(c.plugin);
        auto client = start(c.plugin);
        ASSERT_TRUE(client);
        // Starting succeeds for both plug-ins; the failure comes with the first request. What the
        // host last wrote to its error output, if anything, ends the message.
        EXPECT_EQ(client->refresh_params().error().message(), c.first_error);
        EXPECT_FALSE(client->plugin_host_alive());
        EXPECT_EQ(client->save_plugin_state().error().message(), c.first_error) << "no request once gone";
        auto state = runner_state_of(*client);
        std::vector<float> left(64, 0.5f), right(64, 0.5f);
        EXPECT_FALSE(run_hosted_block(state, left, right, {}, std::chrono::steady_clock::now() + 60s));
        EXPECT_EQ(left[0], 0.5f) << "a dropped block keeps its input";
        // The dropped block is counted, although no host was there to take it.
        EXPECT_EQ(client->missed_blocks(), 1u);
    }
}

TEST(PluginClient, AHostKilledMidBlockIsGoneAtOnceNotAtTheTimeout) {
    auto c = start("crash");
    ASSERT_TRUE(c);
    auto state = runner_state_of(*c);
    std::vector<float> left(256, 0.25f), right(256, 0.25f);
    // A block of 256 frames that the host dies on, with the caller already waiting for its answer.
    BlockInput input;
    input.end = 256;
    // The limit is far beyond any test run: only the host's death can end the wait.
    EXPECT_EQ(exchange_block(*c->block(), left, right, input, std::chrono::hours(1), *c->alive_flag()),
              BlockOutcome::HostGone);
    EXPECT_EQ(left[0], 0.25f);
    EXPECT_EQ(c->refresh_params().error().message(), "plugin host stopped: fatal: the plugin crashed");
}

// A host that writes into its block what no block can hold is failing: it is given up at once,
// never waited on for room, and every block and request after it finds it gone.
TEST(PluginClient, AHostThatWritesNonsenseIntoItsBlockIsGivenUpAsFailing) {
    auto c = start("ring-liar");
    ASSERT_TRUE(c);
    ASSERT_TRUE(daw::testsupport::eventually([&] { return !c->block()->ring_pending(); }));
    auto set = c->set_param_value(0, 1.5);
    ASSERT_FALSE(set);
    // Reported as an exited host because its answers can no longer be used, whatever its process
    // is doing.
    EXPECT_EQ(set.error().kind, PluginClientError::Kind::HostExited) << set.error().message();
    EXPECT_FALSE(c->plugin_host_alive());
    EXPECT_EQ(c->refresh_params().error().kind, PluginClientError::Kind::HostExited);

    // An answer word naming no block handed over: the block is not waited on to its deadline.
    auto hung = start("hang");
    ASSERT_TRUE(hung);
    std::vector<float> left(64, 0.5f), right(64, 0.5f);
    BlockInput input;
    input.end = 64;
    // Posting and collecting are called apart here, so that the test can change the answer word in
    // between.
    ASSERT_EQ(post_block(*hung->block(), left, right, input), BlockOutcome::Done);
    // One block was handed over, so 7 names none. The hanging host does not answer by itself,
    // which leaves this word in place for collect_block to find.
    hung->block()->view().word<std::uint64_t>(block::kDoneSeqAt).store(7);
    EXPECT_EQ(collect_block(*hung->block(), left, right, std::chrono::steady_clock::now() + std::chrono::hours(1),
                            *hung->alive_flag()),
              BlockOutcome::HostGone);
    EXPECT_FALSE(hung->plugin_host_alive());
    EXPECT_EQ(left[0], 0.5f);
}

TEST(PluginClient, AHungHostIsGivenUpAfterOneMissedAnswer) {
    auto c = start("hang", 300ms);
    ASSERT_TRUE(c);
    std::vector<float> left(128, 1.0f), right(128, 1.0f);
    BlockInput input;
    // With no time to wait the first block times out at once but stays with the host, so the
    // second finds the place taken and is Busy. Neither gives the host up; the unanswered request
    // below does, after 300 ms.
    EXPECT_EQ(exchange_block(*c->block(), left, right, input, 0ns, *c->alive_flag()), BlockOutcome::TimedOut);
    EXPECT_EQ(exchange_block(*c->block(), left, right, input, 0ns, *c->alive_flag()), BlockOutcome::Busy);
    EXPECT_EQ(c->refresh_params().error().message(), "plugin host did not answer in time");
    EXPECT_FALSE(c->plugin_host_alive());
    // The timeout is reported once; later requests find the host gone and fail without waiting
    // again.
    EXPECT_EQ(c->refresh_params().error().kind, PluginClientError::Kind::HostExited);
}

TEST(PluginClient, StartFailuresNameTheirCause) {
    auto missing = start_plugin_session("/plugins/Fake.clap", "missing", 48000, 2048, false, fake_host());
    EXPECT_EQ(missing.error().message(), "plugin: the bundle has no plugin missing");

    ClientOptions nowhere;
    nowhere.host = "/nonexistent/orvo_plugin_host";
    auto no_program = start_plugin_session("/plugins/Fake.clap", "gain", 48000, 2048, false, nowhere);
    // A host path that is given but cannot be started is an I/O error, unlike HostMissing below,
    // where the search finds no program.
    EXPECT_EQ(no_program.error().kind, PluginClientError::Kind::Io);

    EXPECT_EQ(start_plugin_session("/p.clap", "gain", 48000, 0, false, fake_host()).error().message(),
              "plugin host I/O: block size must be 1..=8192 frames");

    const char* saved = std::getenv("ORVO_PLUGIN_HOST");
    // Copied, because the pointer from getenv may not survive the unsetenv that follows.
    const std::string keep = saved ? saved : "";
    ::unsetenv("ORVO_PLUGIN_HOST");
    auto found = find_plugin_host();
    // Put back before the ASSERT, which would leave the test early and keep later tests from
    // finding their host.
    if (saved) ::setenv("ORVO_PLUGIN_HOST", keep.c_str(), 1);
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().kind, PluginClientError::Kind::HostMissing);
    EXPECT_TRUE(found.error().message().starts_with("plugin host executable not found (looked for /"));
    EXPECT_NE(found.error().message().find("orvo_plugin_host, /"), std::string::npos);
}

TEST(PluginClient, KeepsOnlyTheLastErrorOutput) {
    auto c = start("noisy");
    ASSERT_TRUE(c);
    // Error output arrives on its own time, so the test waits for its last line before measuring
    // what was kept.
    ASSERT_TRUE(testsupport::eventually([&] { return c->plugin_host_error_output().ends_with("last words\n"); }));
    EXPECT_EQ(c->plugin_host_error_output().size(), kMaxErrorTail);
}

TEST(PluginClient, ScansABundleInAShortLivedHost) {
    auto found = scan_plugin_bundle("/plugins/Reverb.VST3", fake_host());
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    // The upper-case extension is still taken as VST3.
    EXPECT_EQ((*found)[0].format, PluginFormat::Vst3);
    EXPECT_EQ((*found)[0].id, "test.Reverb");

    EXPECT_EQ(scan_plugin_bundle("/p/bad.clap", fake_host()).error().message(), "plugin: not a plugin bundle");
    EXPECT_EQ(scan_plugin_bundle("/p/crash.clap", fake_host()).error().message(),
              "plugin host stopped: cannot scan this bundle");
    // The short limit reaches the scan through `timeouts.scan`, which fake_host sets along with
    // the request limit.
    EXPECT_EQ(scan_plugin_bundle("/p/hang.clap", fake_host(200ms)).error().message(),
              "plugin host did not answer in time");
}

TEST(PluginClient, ClampsWithBoundsInAnyOrder) {
    EXPECT_EQ(clamp_to_range(5.0, 0.0, 1.0), 1.0);
    // Bounds given the wrong way round count as the same range, 0 to 1.
    EXPECT_EQ(clamp_to_range(5.0, 1.0, 0.0), 1.0);
    EXPECT_EQ(clamp_to_range(-5.0, 1.0, 0.0), 0.0);
    // A NaN bound limits nothing: 5.0 is still cut to the other bound, 2.0, while -5.0 below
    // passes unchanged.
    EXPECT_EQ(clamp_to_range(5.0, std::nan(""), 2.0), 2.0);
    EXPECT_EQ(clamp_to_range(-5.0, std::nan(""), 2.0), -5.0);
}

}  // namespace
}  // namespace daw::plugin
