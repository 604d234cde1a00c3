#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/plugin_automation.hpp"
#include "tools/plugin_params.hpp"
#include "assist/registrations.hpp"
#include "script/plugin_instances.hpp"
#include "script/plugin_lookup.hpp"
#include "script/script_engine.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw;
namespace m = daw::model;
namespace fs = std::filesystem;

// Track 1 holds insert 7 (the stand-in host's plug-in with a continuous Gain 0..4 and a stepped
// Mode 0..2) and insert 8, whose plug-in the bundle lacks; the bundle lies on CLAP_PATH.
struct Fixture {
    Fixture() {
        fs::create_directories(dir.path / "plugins");
        std::ofstream(dir.path / "plugins" / "Fake.clap") << "bundle";
        if (const char* old = std::getenv("CLAP_PATH")) saved = old;
        ::setenv("CLAP_PATH", (dir.path / "plugins").c_str(), 1);
        m::Project p = script::testing::two_tracks();
        p.tracks[0].inserts.push_back(insert(7, "gain"));
        p.tracks[0].inserts.push_back(insert(8, "missing"));
        shared.emplace(script::share_session(script::testing::make_session(p, dir.path)));
        script::session_plugin_instances(session()).client.host = FAKE_HOST;
        static std::once_flag installed;
        std::call_once(installed, assist::install_script_functions);
        engine = script::build_script_engine(*shared);
    }
    ~Fixture() {
        engine.reset();
        shared.reset();
        if (saved.empty()) ::unsetenv("CLAP_PATH");
        else ::setenv("CLAP_PATH", saved.c_str(), 1);
    }
    m::PluginInsert insert(std::uint64_t id, const std::string& plugin) {
        m::PluginInsert i;
        i.id = m::InsertId{id};
        i.plugin = m::PluginRef{m::PluginFormat::Clap, dir.path / "plugins" / "Fake.clap", plugin, "Fake " + plugin};
        return i;
    }
    script::ScriptSession& session() { return **shared->lock(); }
    const m::PluginInsert& stored(std::uint64_t id) {
        return *script::find_plugin_insert(session().project(), m::InsertId{id})->insert;
    }
    std::string error_of(const std::string& code) {
        auto r = engine->eval(code);
        return r ? std::string("<no error>") : r.error().to_string();
    }
    script::testing::TempFolder dir;
    std::string saved;
    std::optional<script::SharedSession> shared;
    std::unique_ptr<rhai::Engine> engine;
};

TEST(PluginParams, ClampingOrdersBoundsAndLeavesNonNumbersAlone) {
    struct Case {
        double min, max, value;
        bool stepped;
        std::optional<std::string> text;
        double stored;
        const char* warning;  // "" for none
    };
    const double nan = std::nan("");
    for (const Case& c : std::vector<Case>{
             {0, 4, 5, false, "1.0 dB", 4, "Gain: 5 is outside its range 0…4 and was clamped (it shows \"1.0 dB\"); give it with its unit: \"5 dB\""},
             {0, 4, -1, false, "50 %", 0, "Gain: -1 is outside its range 0…4 and was clamped (it shows \"50 %\"); give it with its unit: \"-1 %\""},
             {0, 4, 5, false, "1.000000", 4, "Gain: 5 is outside its range 0…4 and was clamped (it shows \"1.000000\"); give the value as the plugin shows it, with its unit"},
             {0, 4, 5, false, std::nullopt, 4, "Gain: 5 is outside its range 0…4 and was clamped (it shows \"\"); give the value as the plugin shows it, with its unit"},
             {0, 2, 5, true, std::nullopt, 2, ""},
             {4, 0, 2, false, std::nullopt, 2, ""},   // reported the wrong way round: still 0..4
             {4, 0, 9, false, std::nullopt, 4, "Gain: 9 is outside its range 0…4 and was clamped (it shows \"\"); give the value as the plugin shows it, with its unit"},
             {nan, 4, 9, false, std::nullopt, 9, "Gain: its range nan…4 is not a pair of numbers, so 9 was not clamped"},
             {0, INFINITY, -3, false, std::nullopt, -3, "Gain: its range 0…inf is not a pair of numbers, so -3 was not clamped"},
         }) {
        plugin::ParamInfo p;
        p.name = "Gain";
        p.min = c.min;
        p.max = c.max;
        p.stepped = c.stepped;
        p.text = c.text;
        const tools::ClampedValue out = tools::clamp_param_value(p, c.value);
        EXPECT_EQ(out.value, c.stored) << c.warning;
        EXPECT_EQ(out.warning.value_or(""), c.warning);
    }
}

TEST(PluginParams, SetThroughTheRunningPlugin) {
    Fixture f;
    // A continuous value past its range is stored at the bound with a warning; a stepped one
    // without; both in one step.
    auto results = tools::set_plugin_params_op(f.session(), m::InsertId{7},
                                                {{std::string("gain"), 5.0}, {std::uint32_t{1}, 7.0}});
    ASSERT_TRUE(results) << results.error().message();
    ASSERT_EQ(results->size(), 2u);
    EXPECT_EQ((*results)[0].value, 4.0);
    EXPECT_EQ((*results)[1].value, 2.0);
    EXPECT_EQ(f.stored(7).params, (std::map<std::uint32_t, double>{{0, 4.0}, {1, 2.0}}));
    ASSERT_EQ(f.session().warnings.size(), 1u);
    EXPECT_EQ(f.session().warnings[0].rfind("Gain: 5 is outside its range 0…4 and was clamped", 0), 0u);
    EXPECT_EQ(f.session().controller.undo_steps(), 1u);

    // The same value again, or no values: no step.
    ASSERT_TRUE(tools::set_plugin_param_op(f.session(), m::InsertId{7}, std::uint32_t{0}, 4.0));
    ASSERT_TRUE(tools::set_plugin_params_op(f.session(), m::InsertId{7}, {}));
    EXPECT_EQ(f.session().controller.undo_steps(), 1u);

    // A bad entry later in a list stores none of them.
    auto refused = tools::set_plugin_params_op(f.session(), m::InsertId{7},
                                                {{std::uint32_t{0}, 1.0}, {std::string("Volume"), 1.0}});
    EXPECT_EQ(refused.error().message(), "the plugin has no parameter Volume");
    EXPECT_EQ(f.stored(7).params.at(0), 4.0);

    EXPECT_EQ(*tools::plugin_value_op(f.session(), m::InsertId{7}, std::string("Mode"), "High Pass"), 1.0);
    EXPECT_EQ(*tools::set_plugin_param_text_op(f.session(), m::InsertId{7}, std::string("mode"), "Low Pass"), 0.0);
    auto choices = tools::plugin_choices_op(f.session(), m::InsertId{7}, std::string("Mode"));
    ASSERT_TRUE(choices);
    EXPECT_EQ(choices->size(), 3u);
    EXPECT_EQ((*choices)[2].second, "Band Pass");
    EXPECT_EQ(tools::plugin_choices_op(f.session(), m::InsertId{7}, std::string("Gain")).error().message(),
              "Gain is not a list of steps (at most 1024)");

    ASSERT_TRUE(tools::reset_plugin_param_op(f.session(), m::InsertId{7}, 0));
    EXPECT_FALSE(f.stored(7).params.contains(0));
    const std::size_t steps = f.session().controller.undo_steps();
    ASSERT_TRUE(tools::reset_plugin_param_op(f.session(), m::InsertId{7}, 0));
    EXPECT_EQ(f.session().controller.undo_steps(), steps);

    EXPECT_EQ(f.error_of("plugin_param(8, \"Gain\")").rfind("plugin insert 8 (Fake missing) is not running: ", 0), 0u)
        << f.error_of("plugin_param(8, \"Gain\")");
    EXPECT_EQ(f.error_of("plugin_params(7, 3)"), "plugin_params takes a list of names or IDs, or text in the names");
    EXPECT_EQ(f.error_of("set_plugin_params(7, 3)"), "parameter values are #{name: value} or [[name or ID, value], ...]");
    EXPECT_EQ(f.error_of("reset_plugin_param(7, 4294967296)"), "parameter ID must fit 32 bits");
    // A display text the plug-in cannot read fails with its parser's own words.
    const std::string unread = "Mode has no value \"Wobble\"; it offers: Low Pass, High Pass, Band Pass";
    EXPECT_EQ(f.error_of("plugin_value(7, \"Mode\", \"Wobble\")"), unread);
    EXPECT_EQ(f.error_of("set_plugin_param(7, \"Mode\", \"Wobble\")"), unread);
    EXPECT_EQ(f.error_of("set_plugin_params(7, #{Mode: \"Wobble\"})"), "Mode: " + unread);
    auto listed = f.engine->eval("plugin_params(7, \"ai\")");
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->as_array().size(), 1u);

    // Inserts: bypass twice is one step; removing takes it out of the chain.
    ASSERT_TRUE(tools::bypass_plugin_op(f.session(), m::InsertId{7}, true));
    const std::size_t after_bypass = f.session().controller.undo_steps();
    ASSERT_TRUE(tools::bypass_plugin_op(f.session(), m::InsertId{7}, true));
    EXPECT_EQ(f.session().controller.undo_steps(), after_bypass);
    EXPECT_EQ(*tools::list_plugin_inserts(f.session(), m::TrackId{1}), (std::vector<m::InsertId>{m::InsertId{7}, m::InsertId{8}}));
    ASSERT_TRUE(tools::remove_plugin_op(f.session(), m::InsertId{8}));
    EXPECT_EQ(*tools::list_plugin_inserts(f.session(), m::TrackId{1}), (std::vector<m::InsertId>{m::InsertId{7}}));
}

// Lanes of plug-in parameters through the script functions: sorted stably, clamped (stepped values
// rounded), texts converted by the plug-in, one undo step per change and none for no change.
TEST(PluginAutomation, LanesThroughTheScriptFunctions) {
    Fixture f;
    const auto steps = [&] { return f.session().controller.undo_steps(); };
    const auto lane = [&](std::uint32_t param) {
        const auto& automation = f.stored(7).automation;
        const auto found = automation.find(param);
        return found == automation.end() ? std::vector<m::AutomationPoint>{}
                                         : std::vector<m::AutomationPoint>(found->second.begin(), found->second.end());
    };
    auto id = f.engine->eval("automate_plugin(7, \"Gain\", [[2.0, 5], [1.0, 1], #{time: 1.0, value: 2, curve: 0.5}])");
    ASSERT_TRUE(id) << id.error().to_string();
    EXPECT_EQ(id->as_int(), 0);
    EXPECT_EQ(lane(0), (std::vector<m::AutomationPoint>{{1.0, 1.0, 0.0}, {1.0, 2.0, 0.5}, {2.0, 4.0, 0.0}}));
    EXPECT_EQ(steps(), 1u);
    ASSERT_TRUE(f.engine->eval("automate_plugin(7, 0, [[1.0, 1], #{time: 1.0, value: 2, curve: 0.5}, [2.0, 4]])"));
    EXPECT_EQ(steps(), 1u) << "the same lane again is no step";

    // A point at the time of others goes after them.
    ASSERT_TRUE(f.engine->eval("add_automation_point(7, \"gain\", 1.0, 3)"));
    EXPECT_EQ(lane(0)[2], (m::AutomationPoint{1.0, 3.0, 0.0}));
    // Stepped values are rounded after clamping; a text is the plug-in's value.
    ASSERT_TRUE(f.engine->eval("automate_plugin(7, \"Mode\", [[0, 1.5], [1, 0.5], [2, 9], [3, \"High Pass\"]])"));
    EXPECT_EQ(lane(1), (std::vector<m::AutomationPoint>{{0, 2.0, 0}, {1, 1.0, 0}, {2, 2.0, 0}, {3, 1.0, 0}}));
    auto listed = f.engine->eval("automated_params(7)");
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->as_array().size(), 2u);
    auto read = f.engine->eval("plugin_automation(7, \"Mode\")[3]");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->as_map().at("value").as_float(), 1.0);

    const std::size_t before = steps();
    EXPECT_EQ(f.error_of("remove_automation_point(7, 1, 4)"), "automation point index is out of range");
    EXPECT_EQ(f.error_of("remove_automation_point(7, 1, -1)"), "point index must be nonnegative and fit usize");
    EXPECT_EQ(f.error_of("automate_plugin(7, 0, [[-1.0, 1]])"), "automation points need finite values at times from 0 s");
    EXPECT_EQ(f.error_of("automate_plugin(7, \"Volume\", [[1.0, 1]])"), "the plugin has no parameter Volume");
    // Past the timeline, in the words of a mixer lane's point.
    for (const char* call : {"automate_plugin(7, 0, [[0.0, 1], [1e18, 1]])", "add_automation_point(7, \"gain\", 1e18, 3)"}) {
        const std::string error = f.error_of(call);
        EXPECT_TRUE(error.starts_with("automation point on ") && error.find("would be at 1e+18 s; the timeline holds") != std::string::npos)
            << call << ": " << error;
    }
    EXPECT_EQ(steps(), before);
    ASSERT_TRUE(f.engine->eval("remove_automation_point(7, 1, 3)"));
    EXPECT_EQ(lane(1).size(), 3u);

    // Emptying or clearing removes the lane; clearing what is not there is no step.
    ASSERT_TRUE(f.engine->eval("automate_plugin(7, 0, [])"));
    EXPECT_TRUE(lane(0).empty());
    ASSERT_TRUE(f.engine->eval("clear_automation(7, \"Mode\")"));
    EXPECT_TRUE(f.stored(7).automation.empty());
    const std::size_t cleared = steps();
    ASSERT_TRUE(f.engine->eval("clear_automation(7, 1)"));
    ASSERT_TRUE(f.engine->eval("automate_plugin(7, 0, [])"));
    EXPECT_EQ(steps(), cleared);

    // A lane is read by ID while the plug-in does not run; a name needs the plug-in.
    auto empty = f.engine->eval("plugin_automation(8, 0)");
    ASSERT_TRUE(empty) << empty.error().to_string();
    EXPECT_TRUE(empty->as_array().empty());
    EXPECT_EQ(f.error_of("plugin_automation(8, \"Gain\")").rfind("plugin insert 8 (Fake missing) is not running: ", 0), 0u);
}

TEST(PluginAutomation, SideChainsAreOneStepAndAnswerTheInputChannels) {
    Fixture f;
    const auto steps = [&] { return f.session().controller.undo_steps(); };
    auto channels = f.engine->eval("set_sidechain(7, 2)");
    ASSERT_TRUE(channels) << channels.error().to_string();
    EXPECT_EQ(channels->as_int(), 2);
    EXPECT_EQ(f.stored(7).sidechain, (m::Sidechain{m::TrackId{2}, true}));
    ASSERT_TRUE(f.engine->eval("set_sidechain(7, 2, #{pre_fader: true})"));
    EXPECT_EQ(steps(), 1u);
    ASSERT_TRUE(f.engine->eval("set_sidechain(7, 2, #{pre_fader: false})"));
    EXPECT_EQ(steps(), 2u);
    auto shown = f.engine->eval("sidechain(7)");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->as_map().at("source").as_int(), 2);
    EXPECT_FALSE(shown->as_map().at("pre_fader").as_bool());

    EXPECT_EQ(f.error_of("set_sidechain(7, 2, #{post: true})"), "unknown side-chain option post (pre_fader)");
    EXPECT_EQ(f.error_of("set_sidechain(7, 2, #{pre_fader: 1})"), "pre_fader is true or false");
    ASSERT_TRUE(f.engine->eval("clear_sidechain(7)"));
    ASSERT_TRUE(f.engine->eval("clear_sidechain(7)"));
    EXPECT_EQ(steps(), 3u);
    EXPECT_FALSE(f.stored(7).sidechain);
    auto none = f.engine->eval("sidechain(7)");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->is_unit());
}

}  // namespace
