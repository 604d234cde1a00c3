// A plug-in that changes its latency while the song plays: clicks on a plain track and the same
// clicks inverted through the plug-in cancel before the change and again once the session has
// rebuilt the playing graph's compensation, as a swap while playing does it (the other track kept
// in step, the changed one cross-faded), also when something else (the track's latency asked
// for, as a script or the window does) read the new latency before the check.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>

#include "graph/processor.hpp"
#include "graph/wav_writer.hpp"
#include "kinds_session.hpp"
#include "script/plugin_instances.hpp"
#include "script/session_edits.hpp"
#include "script/session_import.hpp"
#include "script/session_save.hpp"
#include "testsupport/plugin_home.hpp"
#include "testsupport/scoped_env.hpp"
#include "testsupport/script_fixture.hpp"

namespace daw::tools {
namespace {

namespace fs = std::filesystem;
namespace m = daw::model;
using script::testing::TempFolder;

constexpr std::uint32_t kRate = 48000;
constexpr std::uint32_t kFrames = 4 * kRate;
constexpr std::uint32_t kClickEvery = 4800;

// A mono float WAV with a click of `level` every 100 ms.
void write_clicks(const fs::path& path, float level) {
    testing::write_mono_wav(path, kRate, kFrames, [level](std::uint32_t i) { return i % kClickEvery == 100 ? level : 0.0f; });
}

struct Case {
    const char* label;
    m::PluginFormat format;
    fs::path bundle;
    std::string id;
    std::string latency_param;  // the parameter whose value is the latency in frames
};

const fs::path kDpf = TEST_DPF_PLUGIN_DIR;

std::uint32_t param_id(const plugin::PluginHostClient& plugin, const std::string& name) {
    for (const auto& p : plugin.loaded().params)
        if (p.name == name) return p.id;
    std::string names;
    for (const auto& p : plugin.loaded().params) names += " '" + p.name + "'";
    ADD_FAILURE() << "no parameter " << name << " among" << names;
    return 0;
}

using Processor = std::unique_ptr<graph::RenderProcessor>;
using Graph = std::shared_ptr<const graph::RenderGraph>;

// As the window and the waits do between callbacks once a new latency is read back: the playing
// graph is rebuilt and the new one takes over, its changed track crossfaded.
void swap_for_new_latency(script::ScriptSession& s, Processor& processor, Graph& graph, std::vector<Processor>& retired) {
    auto next_graph = script::prepare_live_session_graph(s);
    ASSERT_TRUE(next_graph) << next_graph.error().message();
    auto next = graph::prepare_processor(std::make_shared<const graph::RenderGraph>(std::move(*next_graph)),
                                         graph::kLiveCapacity);
    ASSERT_TRUE(next);
    (*next)->plan_takeover(*graph);
    Processor old = std::move(processor);
    (*next)->take_over(old, 240);
    if (old) retired.push_back(std::move(old));
    processor = std::move(*next);
    graph = processor->graph();
}

// The largest magnitude of the mix in [from, to).
float loudest(const std::vector<float>& mix, std::size_t from, std::size_t to) {
    float peak = 0.0f;
    for (std::size_t i = from; i < to && i < mix.size(); ++i) peak = std::max(peak, std::fabs(mix[i]));
    return peak;
}

TEST(LatencyWhilePlaying, ALatencyChangeIsCompensatedInThePlayingGraph) {
    const Case cases[] = {
        {"DPF as CLAP", m::PluginFormat::Clap, kDpf / "clap" / "orvo_dpf_kinds.clap", "org.orvo.tests.dpf-kinds", "Delay"},
        {"DPF as VST3", m::PluginFormat::Vst3, kDpf / "vst3" / "orvo_dpf_kinds.vst3", "2046504473616C636E4B644F00000000",
         "Delay"},
    };
    for (const auto& [c, asked_first] : {std::pair{cases[0], false}, std::pair{cases[1], false},
                                          std::pair{cases[0], true}, std::pair{cases[1], true}}) {
        SCOPED_TRACE(std::string(c.label) + (asked_first ? ", its track's latency asked first" : ""));
        TempFolder dir;
        testsupport::ScopedEnv env;
        const auto bundle = testing::bundle_at_home(env, dir.path, c.bundle, c.format);
        if (!bundle) continue;
        write_clicks(dir.path / "clicks.wav", 0.5f);
        write_clicks(dir.path / "inverted.wav", -0.5f);
        script::ScriptSession s = script::testing::make_session(m::project_new("Song", kRate, 120.0), dir.path);
        const m::Project project =
            testing::two_tracks_through(s, "clicks.wav", "inverted.wav", m::PluginRef{c.format, *bundle, c.id, "Kinds"}, false);
        ASSERT_FALSE(HasFailure());
        const m::InsertId insert_id{50};

        auto built = script::prepare_live_session_graph(s);
        ASSERT_TRUE(built) << built.error().message();
        Graph graph = std::make_shared<const graph::RenderGraph>(std::move(*built));
        auto processor = graph::prepare_processor(graph, graph::kLiveCapacity);
        ASSERT_TRUE(processor);
        const auto running = script::session_plugin_instances(s).running.find(insert_id);
        ASSERT_NE(running, script::session_plugin_instances(s).running.end()) << "the plug-in did not start";
        auto& plugin = *running->second.plugin;

        std::vector<float> mix;
        std::vector<float> left(graph::kLiveCapacity), right(graph::kLiveCapacity);
        std::optional<std::size_t> changed_at, swapped_at;
        std::vector<Processor> retired;
        for (std::uint64_t position = 0; position + graph::kLiveCapacity <= kFrames; position += graph::kLiveCapacity) {
            if (position >= kRate && !changed_at) {
                auto value = plugin.parse_param_text(param_id(plugin, c.latency_param), "480");
                ASSERT_TRUE(value);
                ASSERT_TRUE(plugin.set_param_value(param_id(plugin, c.latency_param), *value));
                changed_at = position;
                testing::await_read_back(s);
                // A script or the window asks for the track's latency in between: the playing graph
                // still has to follow.
                if (asked_first) {
                    EXPECT_EQ(script::track_latency_op(s, project.tracks[1].id), 480u);
                }
            }
            // As the window and the waits do between callbacks: a new latency rebuilds the graph.
            if (changed_at && !swapped_at && script::plugin_latency_changed(s)) {
                swap_for_new_latency(s, *processor, graph, retired);
                if (HasFatalFailure()) return;
                swapped_at = position;
            }
            (*processor)->set_live_budget(graph::Budget{std::chrono::steady_clock::now() + std::chrono::seconds(20), {}});
            ASSERT_TRUE((*processor)->render_block(position, left, right));
            for (std::size_t i = 0; i < left.size(); ++i) mix.push_back(left[i]);
            if (auto faded = (*processor)->release_faded()) retired.push_back(std::move(faded));
        }
        EXPECT_EQ(plugin.plugin_latency(), 480u);
        ASSERT_TRUE(swapped_at) << "the new latency was never read back";
        EXPECT_LT(*swapped_at - *changed_at, static_cast<std::size_t>(kRate / 2));
        EXPECT_LT(loudest(mix, kClickEvery, *changed_at), 1e-6f) << "the clicks cancel before the change";
        // From the next click after the swap (and the plug-in's own new delay) on, they cancel again.
        const std::size_t settled = (*swapped_at / kClickEvery + 2) * kClickEvery;
        EXPECT_LT(loudest(mix, settled, mix.size()), 1e-6f) << "swapped at frame " << *swapped_at;
    }
}

// A mono float WAV whose frame i is 0.9 i / 10 s: its value tells the place played.
void write_ramp(const fs::path& path, std::uint32_t frames) {
    testing::write_mono_wav(path, kRate, frames,
                            [](std::uint32_t i) { return 0.9f * static_cast<float>(i) / static_cast<float>(10 * kRate); });
}

float largest_step(const std::vector<float>& x, std::size_t from) {
    float step = 0.0f;
    for (std::size_t i = std::max<std::size_t>(from, 1); i < x.size(); ++i) step = std::max(step, std::fabs(x[i] - x[i - 1]));
    return step;
}

float largest_difference(const std::vector<float>& a, const std::vector<float>& b, std::size_t from, std::size_t to) {
    float d = 0.0f;
    for (std::size_t i = from; i < to && i < a.size() && i < b.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

// A plug-in's latency changed near a loop's return, its host reading it back at once, the playing
// graph following it before or after the return: the same ramp on a plain track, hard left, and
// through the plug-in, hard right, in 64-frame callbacks, the return crossfaded as the transport
// does it. The track through the plug-in never steps by more than the plug-in's own change of delay
// (480 frames of the ramp, 0.0009); a return filled for the latency the graph knows, while the
// plug-in already delays by more, would play what the plug-in held (past the loop's end) and then
// cut to the start; so would a plug-in that takes a longer latency in its first frames after the
// return, or whose host reads it back only after the return. The plain track never steps; both are
// in step before the change and once the graph has followed.
TEST(LatencyWhilePlaying, ALoopsReturnNearALatencyChangeIsNeverACut) {
    constexpr std::uint64_t kStart = kRate / 2, kEnd = kRate, kBlock = 64;
    constexpr std::uint32_t kSplice = 240;
    struct Row {
        const char* label;
        const char* from;
        const char* to;
        std::int64_t before;       // frames played between the change and the return (after it: < 0)
        std::uint64_t swap_after;  // frames played between the change and the graph following it
        std::uint64_t read_back_after = 0;  // frames played before the host has read the change back
    };
    const Row rows[] = {
        {"grown, followed after the return", "0", "480", 1280, 4800},
        {"grown a callback before the return, followed after it", "0", "480", 64, 2560},
        {"grown, followed before the return", "0", "480", 6400, 1280},
        {"fallen, followed after the return", "480", "0", 1280, 4800},
        {"fallen, followed just before the return", "480", "0", 2560, 1920},
        {"grown, followed just before the return", "0", "480", 2560, 1920},
        {"grown, followed just after the return", "0", "480", 1280, 1600},
        {"fallen a callback after the return", "480", "0", -64, 1920},
        {"grown after the return", "0", "480", -640, 1920},
        {"grown a callback after the return", "0", "480", -64, 1920},
        {"grown a callback before the return, read back after it", "0", "480", 64, 2560, 128},
        {"fallen a callback before the return, read back after it", "480", "0", 64, 2560, 128},
        {"fallen three callbacks after the return", "480", "0", -192, 1920},
        {"grown, followed at the return", "0", "480", 1280, 1280},
        {"fallen, followed at the return", "480", "0", 1280, 1280},
    };
    // As a CLAP plug-in: its host reads a new latency back only once the plug-in has taken the value
    // in its stream, so where the change falls in it does not depend on the host's timing.
    const Case c{"DPF as CLAP", m::PluginFormat::Clap, kDpf / "clap" / "orvo_dpf_kinds.clap", "org.orvo.tests.dpf-kinds",
                 "Delay"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TempFolder dir;
        testsupport::ScopedEnv env;
        const auto bundle = testing::bundle_at_home(env, dir.path, c.bundle, c.format);
        if (!bundle) continue;
        write_ramp(dir.path / "ramp.wav", 2 * kRate);
        script::ScriptSession s = script::testing::make_session(m::project_new("Song", kRate, 120.0), dir.path);
        // Set up or not, a row is told apart from those before it that failed.
        const bool failed_before = HasFailure();
        const m::Project project =
            testing::two_tracks_through(s, "ramp.wav", "ramp.wav", m::PluginRef{c.format, *bundle, c.id, "Kinds"}, true);
        ASSERT_EQ(HasFailure(), failed_before);
        const m::InsertId insert_id{50};
        auto built = script::prepare_live_session_graph(s);
        ASSERT_TRUE(built) << built.error().message();
        const auto running = script::session_plugin_instances(s).running.find(insert_id);
        ASSERT_NE(running, script::session_plugin_instances(s).running.end()) << "the plug-in did not start";
        auto& plugin = *running->second.plugin;
        const auto set_delay = [&](const char* frames, bool read_back = true) {
            auto value = plugin.parse_param_text(param_id(plugin, c.latency_param), frames);
            ASSERT_TRUE(value);
            ASSERT_TRUE(plugin.set_param_value(param_id(plugin, c.latency_param), *value));
            if (read_back) testing::await_read_back(s);
        };
        if (std::string(row.from) != "0") {
            set_delay(row.from);
            built = script::prepare_live_session_graph(s);
            ASSERT_TRUE(built) << built.error().message();
        }
        ASSERT_EQ(plugin.plugin_latency(), static_cast<std::uint32_t>(std::stoul(row.from)));
        Graph graph = std::make_shared<const graph::RenderGraph>(std::move(*built));
        auto prepared = graph::prepare_processor(graph, graph::kLiveCapacity);
        ASSERT_TRUE(prepared);
        Processor processor = std::move(*prepared);
        processor->splice_loop_return(kStart, kEnd, kSplice);
        std::vector<Processor> retired;

        const std::uint64_t change_at = static_cast<std::uint64_t>(static_cast<std::int64_t>(kEnd - kStart) - row.before);
        const std::uint64_t swap_at = change_at + row.swap_after;
        const std::uint64_t total = swap_at + 2 * (kEnd - kStart) / 5;
        std::vector<float> left, right, l(kBlock), r(kBlock), tail_l(kSplice), tail_r(kSplice);
        std::uint64_t at = kStart;
        std::size_t faded = kSplice;  // of the return's crossfade
        const auto budget = [&] {
            processor->set_live_budget(graph::Budget{std::chrono::steady_clock::now() + std::chrono::seconds(20), {}});
        };
        for (std::uint64_t played = 0; played < total; played += kBlock) {
            if (played == change_at) set_delay(row.to, row.read_back_after == 0);
            if (row.read_back_after > 0 && played == change_at + row.read_back_after) testing::await_read_back(s);
            if (played == swap_at) {
                swap_for_new_latency(s, processor, graph, retired);
                if (HasFatalFailure()) return;
            }
            if (at == kEnd) {
                // What would play on past the end fades out as the start fades in.
                budget();
                ASSERT_TRUE(processor->render_continuation(kEnd, tail_l, tail_r, 0));
                processor->reset_for_return();
                at = kStart;
                faded = 0;
            }
            budget();
            ASSERT_TRUE(processor->render_block(at, l, r));
            for (std::size_t i = 0; i < kBlock; ++i, ++faded) {
                const float f = faded < kSplice ? static_cast<float>(faded + 1) / kSplice : 1.0f;
                left.push_back(f * l[i] + (faded < kSplice ? (1.0f - f) * tail_l[faded] : 0.0f));
                right.push_back(f * r[i] + (faded < kSplice ? (1.0f - f) * tail_r[faded] : 0.0f));
            }
            if (auto gone = processor->release_faded()) retired.push_back(std::move(gone));
            at += kBlock;
        }
        EXPECT_EQ(plugin.plugin_latency(), static_cast<std::uint32_t>(std::stoul(row.to)));
        constexpr std::size_t kSettle = kRate / 20;
        EXPECT_LT(largest_difference(left, right, kSettle, change_at), 1e-6f) << "in step before the change";
        EXPECT_LT(largest_difference(left, right, swap_at + kSettle, left.size()), 1e-6f)
            << "in step once the graph follows";
        EXPECT_LT(largest_step(left, kSettle), 0.002f);
        EXPECT_LT(largest_step(right, kSettle), 0.002f);
    }
}

}  // namespace
}  // namespace daw::tools
