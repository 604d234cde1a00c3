// The host's calls as CLAP plug-ins expect them: values set between blocks read back and save at
// once, every render starts from its own first values, restarts and render modes reactivate the
// plug-in between blocks, and only edits mark the state changed. Shown with a logger of our own
// (every call it gets, with the thread it came on) and the format's own reference plug-ins.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "orvo_plugin_host/tests/host_process.hpp"
#include "plugin/shared_block.hpp"
#include "testsupport/temp_folder.hpp"
#include "testsupport/wait.hpp"

namespace daw::host::test {
namespace {

using namespace std::chrono_literals;
namespace requests = plugin::requests;
namespace responses = plugin::responses;
using testsupport::eventually;

const std::filesystem::path kLogger = std::filesystem::path(TEST_PROBE_BUNDLE).parent_path() / "orvo_test_logger.clap";
const std::filesystem::path kReference = REFERENCE_CLAP_BUNDLE;
constexpr std::uint32_t kGain = 1, kLatency = 2;

std::string reference_id(std::string_view name) { return "com.github.free-audio.clap." + std::string(name); }

// One plug-in in a host process of its own, with the logger's log in a folder of its own.
struct Hosted {
    testsupport::TempFolder dir;
    std::filesystem::path log = dir.path / "calls.log";
    plugin::SharedBlockPtr block;
    HostProcess host;
    std::atomic<bool> alive{true};
    std::optional<plugin::Response> loaded;

    Hosted(const std::filesystem::path& bundle, const std::string& id, std::uint32_t frames = 1024,
           std::vector<std::string> env = {})
        : block(*plugin::SharedBlock::create(frames)), host({"serve"}, with_log(env)) {
        requests::Load load;
        load.format = bundle.extension() == ".vst3" ? plugin::PluginFormat::Vst3 : plugin::PluginFormat::Clap;
        load.path = bundle;
        load.plugin_id = id;
        load.sample_rate = 48000;
        load.max_frames = frames;
        load.block = block->base_name();
        loaded = host.ask(load);
        block->unlink_names();
    }
    std::vector<std::string> with_log(std::vector<std::string> env) const {
        env.push_back("ORVO_LOGGER_LOG=" + log.string());
        return env;
    }
    bool ok() const { return loaded && std::holds_alternative<responses::Loaded>(*loaded); }
    const plugin::LoadedPlugin& info() const { return std::get<responses::Loaded>(*loaded).plugin; }
    std::uint32_t param_id(std::string_view name) const {
        for (const auto& p : info().params)
            if (p.name == name) return p.id;
        ADD_FAILURE() << "no parameter " << name;
        return 0;
    }
    std::vector<plugin::ParamInfo> params() {
        const auto answer = host.ask(requests::Params{});
        if (!answer || !std::holds_alternative<responses::Params>(*answer)) return {};
        return std::get<responses::Params>(*answer).params;
    }
    plugin::ParamInfo param(std::uint32_t id) {
        for (auto& p : params())
            if (p.id == id) return p;
        return {};
    }
    std::vector<std::uint8_t> state() {
        const auto answer = host.ask(requests::SaveState{});
        if (!answer || !std::holds_alternative<responses::State>(*answer)) return {};
        return std::get<responses::State>(*answer).state;
    }
    double from_text(std::uint32_t id, const std::string& text) {
        const auto answer = host.ask(requests::ParamFromText{id, text});
        if (!answer || !std::holds_alternative<responses::Value>(*answer)) return NAN;
        return std::get<responses::Value>(*answer).value.value_or(NAN);
    }
    plugin::BlockOutcome run(std::span<float> left, std::span<float> right, plugin::BlockInput in = {}) {
        in.end = static_cast<std::uint32_t>(left.size());
        return plugin::exchange_block(*block, left, right, in, 60s, alive);
    }
    bool dirty() {
        return block->view().word<std::uint32_t>(plugin::block::kStateDirtyAt).exchange(0) != 0;
    }
    std::vector<std::string> calls() const {
        std::ifstream in(log);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    std::string shut_down() {
        (void)host.ask(requests::Shutdown{});
        EXPECT_EQ(host.wait_exit().code, 0);
        return host.error_text();
    }
};

bool reference_present() { return std::filesystem::exists(kReference); }
#define SKIP_WITHOUT_REFERENCE() \
    if (!reference_present()) GTEST_SKIP() << kReference << " is not on this machine"

// Where `what` first appears in the log, from line `from` on; the log's length when it does not.
std::size_t find_call(const std::vector<std::string>& calls, std::string_view what, std::size_t from = 0) {
    for (std::size_t i = from; i < calls.size(); ++i)
        if (calls[i].find(what) != std::string::npos) return i;
    return calls.size();
}

// A value the engine sets while it is stopped reaches the plug-in while it is not processing, so
// it takes it without a glide, and the main thread's work it causes is done before the answer.
TEST(HostClapCalls, AValueSetBetweenBlocksReadsBackAndSavesAtOnce) {
    Hosted h(kLogger, "org.orvo.test.logger");
    ASSERT_TRUE(h.ok());
    ASSERT_TRUE(h.block->push_param(kGain, 0.25));
    EXPECT_EQ(h.param(kGain).value, 0.25);
    const auto state = h.state();
    double saved = 0.0;
    ASSERT_EQ(state.size(), sizeof saved);
    std::memcpy(&saved, state.data(), sizeof saved);
    EXPECT_EQ(saved, 0.25);
    const auto calls = h.calls();
    const std::size_t flushed = find_call(calls, "audio flush param 1 0.25 at 0 stopped");
    EXPECT_LT(flushed, calls.size());
    EXPECT_LT(find_call(calls, "main on_main_thread 0.25", flushed), calls.size());
    h.shut_down();
}

TEST(HostClapCalls, ReferenceValuesReadBackAndSaveAtOnce) {
    SKIP_WITHOUT_REFERENCE();
    struct Case {
        const char* plugin;
        std::uint32_t param;
        const char* text;
        const char* shown;
    };
    for (const Case& c : {Case{"gain", 0, "-6.0206", "-6.0206 dB"}, Case{"svf", 1024, "1000", "1000 Hz"}}) {
        Hosted h(kReference, reference_id(c.plugin));
        ASSERT_TRUE(h.ok()) << c.plugin;
        const double value = h.from_text(c.param, c.text);
        const auto before = h.state();
        ASSERT_TRUE(h.block->push_param(c.param, value));
        EXPECT_EQ(h.param(c.param).text, c.shown) << c.plugin;
        EXPECT_NE(h.state(), before) << c.plugin;
        h.shut_down();
    }
}

// A value given while the plug-in processes (as the engine plays, or just after a render) glides
// there over the blocks to come; read or saved before it has arrived, it is the value given all
// the same, and a fresh instance loaded from the saved state holds it too.
TEST(HostClapCalls, AValueGivenWhileProcessingReadsBackAndSavesAsGiven) {
    struct Case {
        std::filesystem::path bundle;
        std::string id;
        std::uint32_t param;
        std::string text;  // empty: the value itself
        double value;
    };
    std::vector<Case> cases{{kLogger, "org.orvo.test.logger", kGain, "", 0.25}};
    if (reference_present()) {
        cases.push_back({kReference, reference_id("gain"), 0, "-6.0206", 0.0});
        cases.push_back({kReference, reference_id("svf"), 1024, "1000", 0.0});
    }
    for (const Case& c : cases)
        for (const bool offline : {false, true}) {
            SCOPED_TRACE(c.id + (offline ? " after an offline block" : " while playing"));
            Hosted h(c.bundle, c.id);
            ASSERT_TRUE(h.ok());
            const double value = c.text.empty() ? c.value : h.from_text(c.param, c.text);
            std::vector<float> left(256, 0.5f), right(256, 0.5f);
            plugin::BlockInput before;
            before.offline = offline;
            ASSERT_EQ(h.run(left, right, before), plugin::BlockOutcome::Done);
            // Taken with a block too short for the glide, or between blocks while processing.
            ASSERT_TRUE(h.block->push_param(c.param, value));
            std::vector<float> few_left(16, 0.5f), few_right(16, 0.5f);
            ASSERT_EQ(h.run(few_left, few_right, before), plugin::BlockOutcome::Done);
            EXPECT_EQ(h.param(c.param).value, value);
            const auto state = h.state();
            h.shut_down();

            Hosted fresh(c.bundle, c.id);
            ASSERT_TRUE(fresh.ok());
            const auto loaded = fresh.host.ask(requests::LoadState{state});
            ASSERT_TRUE(loaded && std::holds_alternative<responses::Done>(*loaded));
            EXPECT_EQ(fresh.param(c.param).value, value);
            fresh.shut_down();
        }
}

double saved_gain(const std::vector<std::uint8_t>& state) {
    double v = NAN;
    if (state.size() == sizeof v) std::memcpy(&v, state.data(), sizeof v);
    return v;
}

// What automation gave while the engine played is owed to the plug-in only until something newer
// reaches it: a value set once the engine stopped, or a state loaded, is what reads back and
// saves. Values are set one after another, each once the plug-in took the one before, until the
// host takes one as given with the engine stopped, however long the machine takes to get there.
TEST(HostClapCalls, WhatFollowsAutomationReadsBackAndSavesOverIt) {
    for (const bool load : {false, true}) {
        SCOPED_TRACE(load ? "a state loaded" : "values set");
        Hosted h(kLogger, "org.orvo.test.logger");
        ASSERT_TRUE(h.ok());
        std::vector<float> left(256, 0.5f), right(256, 0.5f);
        const std::vector<graph::ParamEvent> automated{{0.9, 0, kGain}};
        plugin::BlockInput played;
        played.params = automated;
        ASSERT_EQ(h.run(left, right, played), plugin::BlockOutcome::Done);
        double value = 0.25;
        if (load) {
            std::vector<std::uint8_t> state(sizeof value);
            std::memcpy(state.data(), &value, sizeof value);
            const auto loaded = h.host.ask(requests::LoadState{state});
            ASSERT_TRUE(loaded && std::holds_alternative<responses::Done>(*loaded));
        } else {
            bool stopped = false;
            for (int i = 0; !stopped && i < 10000; ++i) {
                value = 0.125 + (i % 64) / 128.0;
                char taken[64];
                std::snprintf(taken, sizeof taken, "audio flush param 1 %.6g at 0", value);
                const std::size_t from = h.calls().size();
                ASSERT_TRUE(h.block->push_param(kGain, value));
                std::vector<std::string> calls;
                ASSERT_TRUE(eventually([&] {
                    calls = h.calls();
                    return find_call(calls, taken, from) < calls.size();
                }));
                stopped = calls[find_call(calls, taken, from)].ends_with(" stopped");
            }
            ASSERT_TRUE(stopped);
        }
        EXPECT_EQ(h.param(kGain).value, value);
        EXPECT_EQ(saved_gain(h.state()), value);
        h.shut_down();
    }
}

// A state loaded while the plug-in plays is heard from the blocks after it, not only read back:
// a plug-in may take values in its processing only as events. The values before it are set
// while stopped, so they are no glide still under way; blocks go on as the engine's do.
TEST(HostClapCalls, AStateLoadedWhilePlayingIsHeard) {
    SKIP_WITHOUT_REFERENCE();
    Hosted h(kReference, reference_id("gain"));
    ASSERT_TRUE(h.ok());
    ASSERT_TRUE(h.block->push_param(0, h.from_text(0, "-6.0206")));
    ASSERT_EQ(h.param(0).text, "-6.0206 dB");
    const auto half = h.state();
    ASSERT_TRUE(h.block->push_param(0, h.from_text(0, "0")));
    ASSERT_EQ(h.param(0).text, "0 dB");
    std::atomic<float> heard{0.0f};
    std::atomic<bool> playing{true};
    std::thread engine([&] {
        while (playing.load()) {
            std::vector<float> left(256, 0.5f), right(256, 0.5f);
            if (h.run(left, right) == plugin::BlockOutcome::Done) heard.store(left.back());
        }
    });
    const auto hears = [&](float level) { return eventually([&] { return std::fabs(heard.load() - level) < 1e-3f; }); };
    EXPECT_TRUE(hears(0.5f));
    const auto loaded = h.host.ask(requests::LoadState{half});
    EXPECT_TRUE(loaded && std::holds_alternative<responses::Done>(*loaded));
    EXPECT_TRUE(hears(0.25f));
    playing.store(false);
    engine.join();
    EXPECT_EQ(h.param(0).text, "-6.0206 dB");
    h.shut_down();
}

// Two renders of one block, a glide of the gain from 1 to 0 over a constant input, each starting
// with a reset as every render does: the second starts where the first did, not where it ended.
std::vector<float> render_fall(Hosted& h, std::uint32_t param, double from, double to) {
    constexpr std::uint32_t kLength = 1024;
    std::vector<float> left(kLength, 1.0f), right(kLength, 1.0f);
    const std::vector<graph::ParamEvent> points{{from, 0, param}, {to, kLength - 1, param}};
    plugin::BlockInput in;
    in.params = points;
    in.reset = true;
    in.offline = true;
    EXPECT_EQ(h.run(left, right, in), plugin::BlockOutcome::Done);
    return left;
}

TEST(HostClapCalls, EveryRenderStartsFromItsOwnFirstValues) {
    struct Case {
        std::filesystem::path bundle;
        std::string id;
        std::uint32_t param;
        double from, to;
    };
    std::vector<Case> cases{{kLogger, "org.orvo.test.logger", kGain, 1.0, 0.0}};
    if (reference_present()) cases.push_back({kReference, reference_id("gain"), 0, 0.0, -20.0});
    for (const Case& c : cases) {
        Hosted h(c.bundle, c.id);
        ASSERT_TRUE(h.ok()) << c.id;
        const auto first = render_fall(h, c.param, c.from, c.to);
        const auto second = render_fall(h, c.param, c.from, c.to);
        EXPECT_EQ(first, second) << c.id;
        EXPECT_NEAR(first[0], 1.0f, 1e-4) << c.id;
        h.shut_down();
    }
}

TEST(HostClapCalls, ARestartReactivatesOnTheMainThreadBetweenBlocksAndReadsTheLatency) {
    Hosted h(kLogger, "org.orvo.test.logger");
    ASSERT_TRUE(h.ok());
    ASSERT_TRUE(h.block->push_param(kLatency, 300));
    EXPECT_TRUE(eventually([&] { return h.block->latency() == 300; }, 10s));
    const auto calls = h.calls();
    const std::size_t stop = find_call(calls, "audio stop_processing", find_call(calls, "param 2 300"));
    const std::size_t deactivate = find_call(calls, "main deactivate", stop);
    const std::size_t activate = find_call(calls, "main activate 48000 1 1024", deactivate);
    EXPECT_LT(activate, find_call(calls, "audio start_processing", activate));
    std::vector<float> left(64, 0.5f), right(64, 0.5f);
    EXPECT_EQ(h.run(left, right), plugin::BlockOutcome::Done);
    h.shut_down();
}

// An offline render's first block waits for the plug-in to be activated for offline rendering;
// the next real-time block returns it to real time.
TEST(HostClapCalls, AnOfflineRenderIsActivatedOfflineBeforeItsFirstBlock) {
    Hosted h(kLogger, "org.orvo.test.logger");
    ASSERT_TRUE(h.ok());
    std::vector<float> left(256, 0.5f), right(256, 0.5f);
    const std::vector<graph::ParamEvent> points{{0.5, 0, kGain}};
    plugin::BlockInput offline;
    offline.offline = true;
    offline.params = points;
    ASSERT_EQ(h.run(left, right, offline), plugin::BlockOutcome::Done);
    EXPECT_EQ(h.block->latency(), 1000u);
    auto calls = h.calls();
    const std::size_t set = find_call(calls, "main render.set 1");
    const std::size_t activate = find_call(calls, "main activate 48000 1 1024 offline", set);
    EXPECT_LT(activate, find_call(calls, "audio process offline param 1 0.5", activate));
    ASSERT_EQ(h.run(left, right), plugin::BlockOutcome::Done);
    EXPECT_TRUE(eventually([&] { return h.block->latency() == 0; }));
    calls = h.calls();
    EXPECT_LT(find_call(calls, "main activate 48000 1 1024", find_call(calls, "main render.set 0")), calls.size());
    h.shut_down();
}

// The same for a VST3 processor: it is set up for offline processing for an offline block.
TEST(HostClapCalls, AVst3ProcessorIsSetUpOfflineBeforeItsFirstOfflineBlock) {
    Hosted h(test_vst3_bundle(), "0A1B2C3D000000014F52565447414E31");
    ASSERT_TRUE(h.ok());
    std::vector<float> left(256, 0.5f), right(256, 0.5f);
    plugin::BlockInput offline;
    offline.offline = true;
    ASSERT_EQ(h.run(left, right, offline), plugin::BlockOutcome::Done);
    ASSERT_EQ(h.run(left, right), plugin::BlockOutcome::Done);
    EXPECT_NE(h.shut_down().find("set up for offline processing"), std::string::npos);
}

TEST(HostClapCalls, ReferenceOfflineLatencyFollowsTheRenderMode) {
    SKIP_WITHOUT_REFERENCE();
    Hosted h(kReference, reference_id("offline-latency"));
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(h.info().latency, 0u);
    std::vector<float> left(256, 0.5f), right(256, 0.5f);
    plugin::BlockInput offline;
    offline.offline = true;
    ASSERT_EQ(h.run(left, right, offline), plugin::BlockOutcome::Done);
    EXPECT_NE(h.block->latency(), 0u);
    h.shut_down();
}

// One that must run in real time stays in real time, and gets an offline render's blocks no
// faster than they play.
TEST(HostClapCalls, APluginThatMustRunInRealTimeRendersInRealTime) {
    std::vector<std::pair<std::filesystem::path, std::string>> cases{{kLogger, "org.orvo.test.logger.realtime"}};
    if (reference_present()) cases.emplace_back(kReference, reference_id("realtime-requirement"));
    for (const auto& [bundle, id] : cases) {
        Hosted h(bundle, id, 2400);
        ASSERT_TRUE(h.ok()) << id;
        std::vector<float> left(2400, 0.5f), right(2400, 0.5f);
        plugin::BlockInput offline;
        offline.offline = true;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 10; ++i) {
            offline.reset = i == 0;
            ASSERT_EQ(h.run(left, right, offline), plugin::BlockOutcome::Done) << id;
        }
        // Ten blocks of 50 ms: the last may begin 450 ms after the first.
        EXPECT_GE(std::chrono::steady_clock::now() - start, 450ms) << id;
        const auto calls = h.calls();
        EXPECT_EQ(find_call(calls, "render.set"), calls.size()) << id;
        h.shut_down();
    }
}

// Voices that end and meters are no edits: a block of notes leaves the state as it was.
TEST(HostClapCalls, NotesAndMetersAreNoChangeOfTheState) {
    std::vector<std::pair<std::filesystem::path, std::string>> cases{{kLogger, "org.orvo.test.logger"}};
    if (reference_present()) cases.emplace_back(kReference, reference_id("synth"));
    for (const auto& [bundle, id] : cases) {
        Hosted h(bundle, id);
        ASSERT_TRUE(h.ok()) << id;
        std::vector<float> left(1024, 0.0f), right(1024, 0.0f);
        const std::vector<graph::NoteEvent> notes{{0, 1.0f, 60, 0, 1}, {10, 0.0f, 60, 0, 0}};
        plugin::BlockInput in;
        in.notes = notes;
        for (int i = 0; i < 30; ++i) {
            ASSERT_EQ(h.run(left, right, in), plugin::BlockOutcome::Done) << id;
            in.notes = {};
        }
        EXPECT_FALSE(h.dirty()) << id;
        h.shut_down();
    }
}

}  // namespace
}  // namespace daw::host::test
