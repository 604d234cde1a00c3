// Plug-ins built with DPF, a third party's framework, in the real host: a gain, a sine and an effect
// with a parameter of each kind, each as CLAP and as VST3. DPF's VST3 processor takes parameter
// changes only in blocks that carry audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "graph/automation.hpp"
#include "plugin/client.hpp"
#include "plugin/hosted_insert.hpp"

namespace daw::plugin {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const fs::path kDpf = fs::path(TEST_DPF_PLUGIN_DIR);
constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kFrames = 2048;

struct DpfCase {
    const char* label;
    fs::path bundle;
    std::string id;
    bool instrument;
};

const DpfCase kCases[] = {
    {"gain CLAP", kDpf / "clap" / "orvo_dpf_gain.clap", "org.orvo.tests.dpf-gain", false},
    {"gain VST3", kDpf / "vst3" / "orvo_dpf_gain.vst3", "2046504473616C636E47644F00000000", false},
    {"sine CLAP", kDpf / "clap" / "orvo_dpf_sine.clap", "org.orvo.tests.dpf-sine", true},
    {"sine VST3", kDpf / "vst3" / "orvo_dpf_sine.vst3", "2046504473616C636E53644F00000000", true},
};

std::shared_ptr<PluginHostClient> start(const fs::path& bundle, const std::string& id, bool sidechain = false) {
    ClientOptions o;
    o.host = PLUGIN_HOST_BINARY;
    o.timeouts.request = 60s;
    auto s = start_plugin_session(bundle, id, kRate, kFrames, sidechain, o);
    EXPECT_TRUE(s) << (s ? "" : s.error().message());
    return s ? *s : nullptr;
}

// One block through the graph's processor: the gain gets a ramp, the sine a held A4 (440 Hz).
std::vector<float> render(const std::shared_ptr<PluginHostClient>& plugin, const DpfCase& c) {
    const HostedInsert node(plugin, plugin->plugin_latency());
    auto processor = node.make_processor(0);
    std::vector<float> left(kFrames), right(kFrames);
    for (std::size_t i = 0; i < kFrames && !c.instrument; ++i) left[i] = right[i] = 0.8f * static_cast<float>(i % 97) / 97.0f;
    const graph::NoteEvent notes[] = {{0, 0.8f, 69, 0, 1}};
    const auto held = c.instrument ? std::span<const graph::NoteEvent>(notes) : std::span<const graph::NoteEvent>();
    EXPECT_TRUE(processor->process(left, right, {}, held, {}, graph::kOfflineBudget));
    return left;
}

// The gain's output over its input, or the sine's peak.
double level(const std::vector<float>& out, const DpfCase& c) {
    if (c.instrument) return std::abs(*std::ranges::max_element(out, {}, [](float v) { return std::abs(v); }));
    double ratio = 0.0;
    for (std::size_t i = 1; i < kFrames; ++i)
        if (const float in = 0.8f * static_cast<float>(i % 97) / 97.0f; in > 0.1f) ratio = std::max(ratio, static_cast<double>(out[i] / in));
    return ratio;
}

// From the first to the last rising zero crossing, interpolated between samples.
double frequency(const std::vector<float>& out) {
    std::vector<double> rising;
    for (std::size_t i = 1; i < out.size(); ++i)
        if (out[i - 1] < 0.0f && out[i] >= 0.0f) rising.push_back(static_cast<double>(i - 1) + out[i - 1] / (out[i - 1] - out[i]));
    if (rising.size() < 2) return 0.0;
    return static_cast<double>(rising.size() - 1) * kRate / (rising.back() - rising.front());
}

TEST(DpfPlugins, ASetValueIsHeardReadsBackAndIsSavedInBothFormats) {
    for (const DpfCase& c : kCases) {
        SCOPED_TRACE(c.label);
        auto plugin = start(c.bundle, c.id);
        ASSERT_TRUE(plugin);
        EXPECT_NEAR(level(render(plugin, c), c), c.instrument ? 0.1 : 1.0, 1e-4) << "the default level";
        // Set right after a block, as a script does between renders.
        // DPF lists a synth's MIDI controllers as parameters too.
        const auto& params = plugin->loaded().params;
        const auto param = std::ranges::find(params, c.instrument ? "Level" : "Gain", &ParamInfo::name);
        ASSERT_NE(param, params.end());
        const std::uint32_t id = param->id;
        auto value = plugin->parse_param_text(id, "-6.0206");
        ASSERT_TRUE(value) << value.error().message();
        ASSERT_TRUE(plugin->set_param_value(id, *value));
        auto read = plugin->params_of({id});
        ASSERT_TRUE(read && read->size() == 1);
        EXPECT_NEAR((*read)[0].value, *value, 1e-6) << "reads back as set";
        EXPECT_TRUE((*read)[0].text && (*read)[0].text->starts_with("-6.02")) << (*read)[0].text.value_or("no text");

        const std::vector<float> heard = render(plugin, c);
        EXPECT_NEAR(level(heard, c), 0.5, 1e-4) << "-6.0206 dB is heard in the next block";
        if (c.instrument) {
            EXPECT_NEAR(frequency(heard), 440.0, 0.05);
        }

        auto state = plugin->save_plugin_state();
        ASSERT_TRUE(state) << state.error().message();
        auto fresh = start(c.bundle, c.id);
        ASSERT_TRUE(fresh);
        ASSERT_TRUE(fresh->load_plugin_state(*state));
        auto restored = fresh->params_of({id});
        ASSERT_TRUE(restored && restored->size() == 1);
        EXPECT_NEAR((*restored)[0].value, *value, 1e-6) << "the saved state holds the new value";
        EXPECT_EQ(render(fresh, c), render(plugin, c));

        // A state loaded after a change replaces it, though the change still waits for a block.
        auto zero = plugin->parse_param_text(id, "0");
        ASSERT_TRUE(zero && plugin->set_param_value(id, *zero));
        ASSERT_TRUE(plugin->load_plugin_state(*state));
        EXPECT_NEAR(level(render(plugin, c), c), 0.5, 1e-4) << "the state's value plays";
    }
}

TEST(DpfPlugins, OnlyAPluginThatMakesAViewOffersAnEditor) {
    // DPF builds without an interface make no view; the own test gain makes an X11 one.
    for (const DpfCase& c : kCases) {
        auto plugin = start(c.bundle, c.id);
        ASSERT_TRUE(plugin) << c.label;
        EXPECT_FALSE(plugin->loaded().has_editor) << c.label;
    }
    auto own = start(fs::path(TEST_PLUGIN_DIR) / "vst3" / "orvo_test.vst3", "0A1B2C3D000000014F52565447414E31");
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->loaded().has_editor);
}

// One stereo effect with a parameter of each kind DPF offers (dpf/kinds): its output is the input
// delayed by "Delay" samples (its reported latency) times the gain, the mode's factor and the sign.
const DpfCase kKinds[] = {
    {"kinds CLAP", kDpf / "clap" / "orvo_dpf_kinds.clap", "org.orvo.tests.dpf-kinds", false},
    {"kinds VST3", kDpf / "vst3" / "orvo_dpf_kinds.vst3", "2046504473616C636E4B644F00000000", false},
};

struct Impulse {
    float peak = 0.0f;
    std::size_t at = 0;
};

// A unit impulse at frame 100 through one block of a node made with the latency the plug-in reports now.
Impulse impulse(const std::shared_ptr<PluginHostClient>& plugin) {
    const HostedInsert node(plugin, plugin->plugin_latency());
    auto processor = node.make_processor(0);
    std::vector<float> left(kFrames), right(kFrames);
    left[100] = right[100] = 1.0f;
    EXPECT_TRUE(processor->process(left, right, {}, {}, {}, graph::kOfflineBudget));
    const auto loudest = std::ranges::max_element(left, {}, [](float v) { return std::abs(v); });
    return {*loudest, static_cast<std::size_t>(loudest - left.begin())};
}

std::uint32_t param_id(const PluginHostClient& plugin, const std::string& name) {
    const auto& params = plugin.loaded().params;
    const auto it = std::ranges::find(params, name, &ParamInfo::name);
    EXPECT_NE(it, params.end()) << name;
    return it == params.end() ? 0 : it->id;
}

void set_text(PluginHostClient& plugin, const std::string& name, const std::string& text) {
    auto value = plugin.parse_param_text(param_id(plugin, name), text);
    ASSERT_TRUE(value) << name << ": " << value.error().message();
    ASSERT_TRUE(plugin.set_param_value(param_id(plugin, name), *value));
}

// The plug-in takes the new value in a block, and the host passes its new latency on between requests.
std::uint32_t latency_after_blocks(const std::shared_ptr<PluginHostClient>& plugin, std::uint32_t expected) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (plugin->plugin_latency() != expected && std::chrono::steady_clock::now() < deadline) {
        impulse(plugin);
        EXPECT_TRUE(plugin->params_of({}));
    }
    return plugin->plugin_latency();
}

TEST(DpfPlugins, EveryKindOfParameterListsSetsByTextAndPlaysAlikeInBothFormats) {
    for (const DpfCase& c : kKinds) {
        SCOPED_TRACE(c.label);
        auto plugin = start(c.bundle, c.id);
        ASSERT_TRUE(plugin);
        const auto info = [&](const std::string& name) {
            return *std::ranges::find(plugin->loaded().params, name, &ParamInfo::name);
        };
        EXPECT_TRUE(info("Mode").stepped && info("Invert").stepped && info("Delay").stepped && info("Bypass").stepped);
        EXPECT_FALSE(info("Gain").stepped || info("Cutoff").stepped);
        EXPECT_TRUE(info("Peak").read_only && !info("Peak").automatable) << "an output parameter is a meter";
        auto names = plugin->param_value_names(param_id(*plugin, "Mode"));
        ASSERT_TRUE(names && *names);
        const std::vector<std::string> texts = {(**names)[0].second, (**names)[1].second, (**names)[2].second};
        EXPECT_EQ(texts, (std::vector<std::string>{"Quarter", "Half", "Full"}));

        EXPECT_FLOAT_EQ(impulse(plugin).peak, 1.0f);
        set_text(*plugin, "Mode", "Half");
        set_text(*plugin, "Invert", "1");
        EXPECT_FLOAT_EQ(impulse(plugin).peak, -0.5f) << "a value named by its text is heard";
        set_text(*plugin, "Delay", "64");
        EXPECT_EQ(latency_after_blocks(plugin, 64), 64u);
        EXPECT_EQ(impulse(plugin).at, 164u);
        set_text(*plugin, "Bypass", "1");
        EXPECT_FLOAT_EQ(impulse(plugin).peak, 1.0f) << "the plug-in's own bypass passes the input";
        set_text(*plugin, "Bypass", "0");
        impulse(plugin);
        auto peak = plugin->params_of({param_id(*plugin, "Peak")});
        ASSERT_TRUE(peak && peak->size() == 1);
        EXPECT_TRUE((*peak)[0].text && (*peak)[0].text->starts_with("0.5")) << "the meter reads the last block";

        auto state = plugin->save_plugin_state();
        ASSERT_TRUE(state) << state.error().message();
        auto fresh = start(c.bundle, c.id);
        ASSERT_TRUE(fresh && fresh->load_plugin_state(*state));
        EXPECT_EQ(latency_after_blocks(fresh, 64), 64u) << "a loaded state's latency is reported";
        const Impulse restored = impulse(fresh);
        EXPECT_FLOAT_EQ(restored.peak, -0.5f);
        EXPECT_EQ(restored.at, 164u);
    }
}

// An instrument with a second stereo output and names in UTF-8 (dpf/multi); DPF's VST3 build drops
// every character past ASCII from the texts it hands over, so only the CLAP build keeps them.
const DpfCase kMulti[] = {
    {"multi CLAP", kDpf / "clap" / "orvo_dpf_multi.clap", "org.orvo.tests.dpf-multi", true},
    {"multi VST3", kDpf / "vst3" / "orvo_dpf_multi.vst3", "2046504473616C63754D644F00000000", true},
};

// The first sample of a held A4 that is not silent, and the block's peak, on the pair we hear.
std::pair<float, float> held_note(const std::shared_ptr<PluginHostClient>& plugin) {
    const HostedInsert node(plugin, 0);
    auto processor = node.make_processor(0);
    std::vector<float> left(kFrames), right(kFrames);
    const graph::NoteEvent notes[] = {{0, 0.8f, 69, 0, 1}};
    EXPECT_TRUE(processor->process(left, right, {}, notes, {}, graph::kOfflineBudget)) << "the block was refused";
    const auto first = std::ranges::find_if(left, [](float v) { return v != 0.0f; });
    const auto loudest = std::ranges::max_element(left, {}, [](float v) { return std::abs(v); });
    return {first == left.end() ? 0.0f : *first, std::abs(*loudest)};
}

TEST(DpfPlugins, AnInstrumentWithTwoOutputsPlaysOnItsMainPairInBothFormats) {
    for (const DpfCase& c : kMulti) {
        SCOPED_TRACE(c.label);
        const bool keeps_utf8 = c.bundle.extension() == ".clap";
        auto plugin = start(c.bundle, c.id);
        ASSERT_TRUE(plugin);
        EXPECT_EQ(plugin->loaded().output_channels, 2u);
        EXPECT_NEAR(held_note(plugin).second, 0.1, 1e-3) << "-20 dB on the main pair, not the second pair's quarter";
        const std::string level = keeps_utf8 ? "Lautstärke" : "Lautst";
        const std::uint32_t level_id = param_id(*plugin, level);
        auto value = plugin->parse_param_text(level_id, "-6.0206");
        ASSERT_TRUE(value && plugin->set_param_value(level_id, *value));
        EXPECT_NEAR(held_note(plugin).second, 0.5, 1e-3);
        if (!keeps_utf8) continue;
        const std::uint32_t shape = param_id(*plugin, "Wellenform ♪");
        auto names = plugin->param_value_names(shape);
        ASSERT_TRUE(names && *names && (*names)->size() == 2);
        EXPECT_EQ((**names)[1].second, "Gespiegelt ↕");
        set_text(*plugin, "Wellenform ♪", "Gespiegelt ↕");
        EXPECT_LT(held_note(plugin).first, 0.0f) << "the value named in UTF-8 is heard";
    }
}

// A state loaded while a note sounds (a preset chosen as it plays) changes what the state
// changes, nothing else: the held sine goes on without a step, its phase where it was.
TEST(DpfPlugins, AStateLoadedWhileANoteSoundsLetsItPlayOn) {
    for (const DpfCase& c : kCases) {
        if (!c.instrument) continue;
        SCOPED_TRACE(c.label);
        auto plugin = start(c.bundle, c.id);
        ASSERT_TRUE(plugin);
        const auto state = plugin->save_plugin_state();
        ASSERT_TRUE(state);
        const HostedInsert node(plugin, 0);
        auto processor = node.make_processor(0);
        std::vector<float> played;
        const auto play = [&](std::span<const graph::NoteEvent> notes) {
            std::vector<float> left(kFrames), right(kFrames);
            ASSERT_TRUE(processor->process(left, right, {}, notes, {}, graph::kOfflineBudget));
            played.insert(played.end(), left.begin(), left.end());
        };
        const graph::NoteEvent struck[] = {{0, 0.8f, 69, 0, 1}};
        play(struck);
        ASSERT_TRUE(plugin->load_plugin_state(*state));
        play({});
        float own = 0.0f, across = 0.0f;
        for (std::size_t i = kFrames / 2; i + 1 < kFrames; ++i) own = std::max(own, std::abs(played[i + 1] - played[i]));
        for (std::size_t i = kFrames - 1; i < kFrames + 64; ++i) across = std::max(across, std::abs(played[i + 1] - played[i]));
        EXPECT_GT(own, 0.0f);
        EXPECT_LE(across, own * 1.01f);
    }
}

// An effect with a side-chain input (dpf/duck): out = in * 0.5 * (1 - |side|). Inserted without a
// side-chain it still runs, the side-chain silent. DPF's VST3 build reads only the first input bus,
// so its side-chain is heard in the CLAP build alone.
TEST(DpfPlugins, AnEffectWithASideChainInputRunsWithAndWithoutOne) {
    struct Case {
        const char* label;
        fs::path bundle;
        std::string id;
        bool sidechain;
        float expected;
    };
    const Case cases[] = {
        {"CLAP alone", kDpf / "clap" / "orvo_dpf_duck.clap", "org.orvo.tests.dpf-duck", false, 0.4f},
        {"CLAP side-chained", kDpf / "clap" / "orvo_dpf_duck.clap", "org.orvo.tests.dpf-duck", true, 0.2f},
        {"VST3 alone", kDpf / "vst3" / "orvo_dpf_duck.vst3", "2046504473616C636B44644F00000000", false, 0.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto plugin = start(c.bundle, c.id, c.sidechain);
        ASSERT_TRUE(plugin);
        const HostedInsert node(plugin, 0);
        auto processor = node.make_processor(0);
        std::vector<float> left(kFrames, 0.8f), right(kFrames, 0.8f);
        const std::vector<float> side(kFrames, 0.5f);
        if (c.sidechain) processor->set_sidechain_input(side, side);
        EXPECT_TRUE(processor->process(left, right, {}, {}, {}, graph::kOfflineBudget)) << "the block was refused";
        EXPECT_NEAR(left[kFrames / 2], c.expected, 1e-6);
        EXPECT_NEAR(right[kFrames / 2], c.expected, 1e-6);
    }
}

// A gain automated as a render hands it over: blocks of kFrames, each with the lane's events of its
// frames. Steps are heard at their frames and a ramp within its change over 32 frames, whether the
// plug-in reads a point where it falls (the format's reference gain, which glides to a new value)
// or takes one value for a whole call (DPF's gain: the CLAP build a call's last point, the VST3
// build its first).
TEST(DpfPlugins, AGainsAutomationIsHeardAtItsFramesInARendersLongBlocks) {
    struct Case {
        const char* label;
        fs::path bundle;
        std::string id;
        std::string param;
        std::size_t glide;  // frames the -10 dB crossing may follow a step by
    };
    std::vector<Case> cases = {
        {"DPF gain, CLAP", kDpf / "clap" / "orvo_dpf_gain.clap", "org.orvo.tests.dpf-gain", "Gain", 0},
        {"DPF gain, VST3", kDpf / "vst3" / "orvo_dpf_gain.vst3", "2046504473616C636E47644F00000000", "Gain", 0},
    };
    // The reference gain's glide passes -10 dB 32 frames after a step, in blocks of any length.
    const fs::path reference = REFERENCE_CLAP_BUNDLE;
    if (fs::exists(reference)) cases.push_back({"reference gain, CLAP", reference, "com.github.free-audio.clap.gain", "gain", 64});
    constexpr std::size_t kLength = 3 * kFrames;
    constexpr float kIn = 0.5f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto plugin = start(c.bundle, c.id);
        ASSERT_TRUE(plugin);
        const std::uint32_t id = param_id(*plugin, c.param);
        const auto db = [&](const char* text) {
            const auto v = plugin->parse_param_text(id, text);
            EXPECT_TRUE(v) << text;
            return v.value_or(0.0);
        };
        // Points of the lane (frame, dB) and whether it holds each value to the next point.
        const auto render = [&](std::vector<std::pair<std::uint64_t, const char*>> points, bool hold) {
            graph::AutomationLane lane;
            lane.param = id;
            lane.hold = hold;
            for (const auto& [frame, text] : points) lane.points.push_back({frame, db(text)});
            const HostedInsert node(plugin, plugin->plugin_latency());
            auto processor = node.make_processor(0);
            processor->set_offline(true);
            std::vector<float> gain;
            graph::ParamEventList events(256);
            for (std::uint64_t at = 0; at < kLength; at += kFrames) {
                std::vector<float> left(kFrames, kIn), right(kFrames, kIn);
                events.clear();
                graph::lane_block_events(lane, at, kFrames, events);
                EXPECT_TRUE(processor->process(left, right, events.view(), {}, {}, graph::kOfflineBudget));
                for (float v : left) gain.push_back(v / kIn);
            }
            return gain;
        };
        const std::vector<float> steps = render({{0, "0"}, {700, "-20"}, {2900, "0"}, {5000, "-20"}}, true);
        const float mid = std::sqrt(0.1f);  // -10 dB
        std::size_t from = 0;
        bool down = true;
        for (const std::size_t step : {700u, 2900u, 5000u}) {
            const auto crossed = std::ranges::find_if(steps.begin() + static_cast<std::ptrdiff_t>(from), steps.end(),
                                                      [&](float g) { return down ? g < mid : g > mid; });
            const auto heard = static_cast<std::size_t>(crossed - steps.begin());
            EXPECT_GE(heard, step) << "the step at " << step << " was heard early";
            EXPECT_LE(heard, step + c.glide) << "the step at " << step << " was heard late";
            from = heard;
            down = !down;
        }
        if (c.glide > 0) continue;
        // Both formats scale the DPF gain linearly in decibels: the ramp is one in dB.
        const std::vector<float> ramp = render({{0, "0"}, {kLength - 1, "-20"}}, false);
        double off = 0.0;
        for (std::size_t i = 0; i < kLength; ++i) {
            const double want = -20.0 * static_cast<double>(i) / static_cast<double>(kLength - 1);
            off = std::max(off, std::abs(20.0 * std::log10(static_cast<double>(ramp[i])) - want));
        }
        EXPECT_LE(off, 20.0 * 32.0 / static_cast<double>(kLength - 1)) << "dB off the ramp";
    }
}

}  // namespace
}  // namespace daw::plugin
