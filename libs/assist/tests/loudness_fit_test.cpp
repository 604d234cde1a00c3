// Bringing the master to a loudness target through a limiter's gain in dB (the stand-in host's
// "db" plug-ins): the result checked against ffmpeg's ebur128, the parameter search, the option
// texts, and a fit that fails leaving the limiter as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tools/loudness_fit.hpp"
#include "tools/plugin_params.hpp"
#include "assist/registrations.hpp"
#include "measure/render_layer.hpp"
#include "script/plugin_instances.hpp"
#include "script/plugin_lookup.hpp"
#include "script/script_engine.hpp"
#include "script/session_import.hpp"
#include "testsupport/audio_fixture.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw;
namespace m = daw::model;
namespace fs = std::filesystem;

// Track 1 plays 8 s of pink noise; the master holds the inserts named by `plugins` (IDs 21, 22,
// ...) from a bundle of the stand-in host on CLAP_PATH.
struct LoudnessFixture {
    explicit LoudnessFixture(std::vector<std::string> plugins) {
        fs::create_directories(dir.path / "plugins");
        std::ofstream(dir.path / "plugins" / "Fake.clap") << "bundle";
        if (const char* old = std::getenv("CLAP_PATH")) saved = old;
        ::setenv("CLAP_PATH", (dir.path / "plugins").c_str(), 1);
        script::testing::sox(fmt::format("-n -r 48000 -c 2 '{}' synth 8 pinknoise vol 0.3", (dir.path / "noise.wav").string()));
        m::Project p = m::project_new("Song", 48000, 120.0);
        p.tracks.push_back(m::track_new(m::TrackId{1}, "Noise"));
        std::uint64_t id = 21;
        for (const std::string& plugin : plugins) {
            m::PluginInsert i;
            i.id = m::InsertId{id++};
            i.plugin = m::PluginRef{m::PluginFormat::Clap, dir.path / "plugins" / "Fake.clap", plugin, "Fake " + plugin};
            p.master_inserts.push_back(i);
        }
        auto s = script::testing::make_session(std::move(p), dir.path);
        EXPECT_TRUE(script::import_clip(s, m::TrackId{1}, dir.path / "noise.wav", 0.0));
        shared.emplace(script::share_session(std::move(s)));
        script::session_plugin_instances(session()).client.host = FAKE_HOST;
        static std::once_flag installed;
        std::call_once(installed, assist::install_script_functions);
        engine = script::build_script_engine(*shared);
    }
    ~LoudnessFixture() {
        engine.reset();
        shared.reset();
        if (saved.empty()) ::unsetenv("CLAP_PATH");
        else ::setenv("CLAP_PATH", saved.c_str(), 1);
    }
    script::ScriptSession& session() { return **shared->lock(); }
    // The running plug-in's Input Gain (ID 0) as it reports it, asked without bringing it in step
    // with the project first.
    static double running_gain(plugin::PluginHostClient& client) {
        auto params = client.refresh_params();
        EXPECT_TRUE(params);
        for (const auto& p : *params)
            if (p.id == 0) return p.value;
        return std::nan("");
    }
    script::testing::TempFolder dir;
    std::string saved;
    std::optional<script::SharedSession> shared;
    std::unique_ptr<rhai::Engine> engine;
};

TEST(MasterToLufs, ReachesTheTargetAsAnOutsideMeterReadsIt) {
    LoudnessFixture f({"db"});
    const std::size_t steps = f.session().controller.undo_steps();
    auto result = f.engine->eval("master_to_lufs(-20)");
    ASSERT_TRUE(result) << result.error().to_string();
    const rhai::Map& map = result->flat().as_map();
    EXPECT_EQ(map.at("param").as_string(), "Input Gain");  // "Gain " and the read-only "Gain" are passed over
    EXPECT_EQ(map.at("insert").as_int(), 21);
    EXPECT_DOUBLE_EQ(map.at("gain_before_db").as_float(), 0.0);
    EXPECT_TRUE(map.at("reached").as_bool());
    EXPECT_NEAR(map.at("lufs").as_float(), -20.0, 0.1);
    const auto& tries = map.at("tries").as_array();
    ASSERT_GE(tries.size(), 2u);
    ASSERT_LE(tries.size(), 6u);
    EXPECT_DOUBLE_EQ(tries.back().as_array()[0].as_float(), map.at("gain_db").as_float());
    // The gain is stored in the project as one step, and the mix rendered from it meets the target.
    const double stored = script::find_plugin_insert(f.session().project(), m::InsertId{21})->insert->params.at(0);
    EXPECT_NEAR(stored, map.at("gain_db").as_float(), 0.006);
    EXPECT_EQ(f.session().controller.undo_steps(), steps + 1);
    auto mix = measure::render_range_op(f.session(), "mix.wav", measure::RenderOptions{});
    ASSERT_TRUE(mix) << mix.error().message();
    EXPECT_NEAR(script::testing::ffmpeg_integrated_lufs(f.dir.path / "mix.wav"), -20.0, 0.2);

    // An integer target and the same number give the same fit; a fit already within reach tries once.
    auto again = f.engine->eval("master_to_lufs(-20.0, #{tolerance: 10})");
    ASSERT_TRUE(again) << again.error().to_string();
    EXPECT_EQ(again->flat().as_map().at("tries").as_array().size(), 1u);
}

TEST(MasterToLufs, AGainAtTheEndOfItsRangeStopsShort) {
    LoudnessFixture f({"gain", "db-narrow"});  // the plain gain has no dB: the second is taken
    auto result = f.engine->eval("master_to_lufs(-6, #{tolerance: 0})");
    ASSERT_TRUE(result) << result.error().to_string();
    const rhai::Map& map = result->flat().as_map();
    EXPECT_EQ(map.at("insert").as_int(), 22);
    EXPECT_FALSE(map.at("reached").as_bool());
    EXPECT_NEAR(map.at("gain_db").as_float(), 2.0, 1e-9);
}

TEST(MasterToLufs, AFailedFitLeavesTheLimiterAndProjectAsTheyWere) {
    LoudnessFixture f({"db"});
    const m::Project before = f.session().project();
    auto running = tools::running_plugin_insert(f.session(), m::InsertId{21});
    ASSERT_TRUE(running);
    plugin::PluginHostClient& limiter = **running;
    EXPECT_DOUBLE_EQ(LoudnessFixture::running_gain(limiter), 0.0);
    // The range past the end renders silence: the try's render has set the running plug-in and
    // then the try fails.
    measure::RenderOptions silent;
    silent.start = 30.0;
    silent.end = 31.0;
    auto probe = tools::probe_master_gain(f.session(), limiter, m::InsertId{21}, 0, silent, -12.0);
    ASSERT_FALSE(probe);
    EXPECT_EQ(probe.error().message(), "the mix is silent over that range: nothing to measure");
    EXPECT_DOUBLE_EQ(LoudnessFixture::running_gain(limiter), 0.0);
    EXPECT_EQ(f.engine->eval("master_to_lufs(-14, #{start: 30.0, end: 31.0})").error().message,
              "the mix is silent over that range: nothing to measure");
    EXPECT_EQ(f.session().project(), before);
    EXPECT_DOUBLE_EQ(LoudnessFixture::running_gain(limiter), 0.0);
    EXPECT_FALSE(f.session().progress->active.load());

    for (const auto& [code, message] : std::vector<std::pair<std::string, std::string>>{
             {"master_to_lufs(-80)", "the target is a loudness from -70 to 0 LUFS"},
             {"master_to_lufs(0.1)", "the target is a loudness from -70 to 0 LUFS"},
             {"master_to_lufs(-14, #{track: 1})", "master_to_lufs measures the whole mix (no tracks option)"},
             {"master_to_lufs(-14, #{insert: -1})", "insert is a plugin insert ID"},
             {"master_to_lufs(-14, #{tolerance: \"a\"})", "tolerance is a number of LU"},
             {"master_to_lufs(-14, #{insert: 99})",
              "no plugin on the master with a gain in dB (such as Pro-L 2's Gain); name the limiter with #{insert: \u2026}"},
             {"master_to_lufs(-14, #{end: 0.0})", "a render range needs 0 <= start < end and pre-roll and tail from 0 s"},
         }) {
        auto r = f.engine->eval(code);
        ASSERT_FALSE(r) << code;
        EXPECT_EQ(r.error().message, message) << code;
    }
    EXPECT_EQ(f.session().project(), before);
}

TEST(MasterToLufs, NeedsAGainInDecibels) {
    LoudnessFixture f({"gain"});
    EXPECT_EQ(f.engine->eval("master_to_lufs(-14)").error().message,
              "no plugin on the master with a gain in dB (such as Pro-L 2's Gain); name the limiter with #{insert: \u2026}");
}

}  // namespace
