// Plug-ins built with DPF, a third party's framework, in the real host: the same gain and sine as
// CLAP and as VST3. DPF's VST3 processor takes parameter changes only in blocks that carry audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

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

std::shared_ptr<PluginHostClient> start(const fs::path& bundle, const std::string& id) {
    ClientOptions o;
    o.host = PLUGIN_HOST_BINARY;
    o.timeouts.request = 60s;
    auto s = start_plugin_session(bundle, id, kRate, kFrames, false, o);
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

}  // namespace
}  // namespace daw::plugin
