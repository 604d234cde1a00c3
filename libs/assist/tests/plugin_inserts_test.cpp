#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "tools/builtin_instruments.hpp"
#include "tools/plugin_inserts.hpp"
#include "assist/registrations.hpp"
#include "dsp/instrument_params.hpp"
#include "dsp/patch_lang.hpp"
#include "script/plugin_instances.hpp"
#include "script/script_engine.hpp"
#include "measure/render_layer.hpp"
#include "script/session_edits.hpp"
#include "script/session_import.hpp"
#include "testsupport/audio_fixture.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw;
namespace fs = std::filesystem;
namespace m = daw::model;

// Sets environment variables for the length of a test and puts the old values back.
struct Env {
    // The old value is copied before setenv runs, since the pointer from getenv may no longer be
    // valid afterwards.
    void set(const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name, value.c_str(), 1);
    }
    ~Env() {
        // Goes backwards so that a name set twice ends with its first value: after setting A and
        // then B, the saved list is old, A, and undoing puts back A and then old. A variable that
        // did not exist before is removed, not left empty.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second) ::setenv(it->first, it->second->c_str(), 1);
            else ::unsetenv(it->first);
        }
    }
    // Names are kept as bare pointers, so they have to outlive this object; the tests pass string
    // literals.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};

// The stand-in host scans each bundle into one plug-in "test.<stem>" named <stem> (an instrument
// when the stem holds "synth"); the bundles lie on CLAP_PATH, and the catalog file and the VST3
// folders are the test's own.
struct Fixture {
    Fixture() {
        fs::create_directories(dir.path / "clap");
        // Two of the names clash on purpose: Echo.clap gets the ID test.Echo, and test.Echo.clap
        // gets the same text as its name, with the ID test.test.Echo.
        for (const char* b : {"Echo.clap", "test.Echo.clap", "Keysynth.clap", "Verb.clap"})
            std::ofstream(dir.path / "clap" / b) << "bundle";
        env.set("CLAP_PATH", (dir.path / "clap").string());
        env.set("HOME", dir.path.string());
        env.set("XDG_DATA_HOME", (dir.path / "data").string());
        ::unsetenv("LOCALAPPDATA");
        shared.emplace(script::share_session(script::testing::make_session(script::testing::two_tracks(), dir.path)));
        script::session_plugin_instances(session()).client.host = FAKE_HOST;
        // The script functions are registered for the whole process, so this happens once however
        // many fixtures are built, and before the first engine.
        static std::once_flag installed;
        std::call_once(installed, assist::install_script_functions);
        engine = script::build_script_engine(*shared);
    }
    ~Fixture() {
        // The engine was built on the shared session and has to go before it.
        engine.reset();
        shared.reset();
    }
    script::ScriptSession& session() { return **shared->lock(); }
    // Success gives a text of its own instead of an empty one, so a test that searches for a
    // message fails when the call unexpectedly works.
    std::string error_of(const std::string& code) {
        auto r = engine->eval(code);
        return r ? std::string("<no error>") : r.error().to_string();
    }
    // A failed script is recorded as a test failure and gives -1, which no valid ID, length or
    // latency in these tests equals.
    std::int64_t eval_int(const std::string& code) {
        auto r = engine->eval(code);
        EXPECT_TRUE(r) << code << ": " << (r ? "" : r.error().to_string());
        return r ? r->flat().as_int() : -1;
    }
    script::testing::TempFolder dir;
    Env env;
    std::optional<script::SharedSession> shared;
    std::unique_ptr<rhai::Engine> engine;
};

// The rows follow the order of the lookup. "test.Echo" fits one plug-in by ID and another by name,
// and the ID wins. A reference that looks like a bundle path gets its own error, with the path
// made absolute from the project folder.
TEST(PluginInserts, ReferencesResolveByIdThenNameThenPath) {
    Fixture f;
    struct Case {
        std::string reference, id_or_error;
    };
    for (const Case& c : std::vector<Case>{
             {"test.Echo", "test.Echo"},       // the ID of one beats the name of another
             {"ECHO", "test.Echo"},            // names ignore ASCII case
             {"clap/Verb.clap", "test.Verb"},  // a bundle path from the project folder
             {"nothing", "plugin nothing not found"},
             {"gone.vst3", fmt::format("plugin bundle {} not found", (f.dir.path / "gone.vst3").string())},
         }) {
        auto d = tools::resolve_plugin(f.session(), c.reference, std::nullopt);
        EXPECT_EQ(d ? d->id : d.error().message(), c.id_or_error) << c.reference;
    }
    EXPECT_EQ(tools::filter_plugins(tools::list_plugins(f.session(), false), "TES").size(), 4u) << "by vendor";
    EXPECT_EQ(tools::filter_plugins(tools::list_plugins(f.session(), false), "verb").size(), 1u);
    EXPECT_EQ(f.eval_int("plugins(\"\").len()"), 4);

    // Unavailable is whatever the resolution refuses.
    EXPECT_FALSE(tools::plugin_name_unavailable(f.session(), "echo"));
    EXPECT_TRUE(tools::plugin_name_unavailable(f.session(), "nothing"));

    // An exact name keeps its case: "Echo" does not yield a descriptor named "echo".
    std::vector<plugin::PluginDescriptor> entries = tools::list_plugins(f.session(), false);
    // Adds a copy of the first descriptor under a name that differs from "Echo" only in case. The
    // lookup for exact names has to tell the two apart, although resolving a reference ignores
    // case.
    entries.push_back(entries.front());
    entries.back().name = "echo";
    const auto named = tools::catalog_entries_named(entries, "Echo");
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].name, "Echo");
    EXPECT_TRUE(tools::catalog_entries_named(entries, "ECHO").empty());
}

// Position 0 puts Verb before Echo, and position 2 in the chain of two then means the end. With
// three inserts, 3 would be the last valid position, so 4 is refused. The IDs rise by one with
// each insert, wherever it lands.
TEST(PluginInserts, AddingChecksPositionKindAndThatThePluginRuns) {
    Fixture f;
    const std::int64_t first = f.eval_int("add_plugin(1, \"Echo\")");
    EXPECT_EQ(f.eval_int("add_plugin(1, \"Verb\", 0)"), first + 1);
    EXPECT_EQ(f.eval_int("add_plugin(1, \"Echo\", 2)"), first + 2);
    EXPECT_NE(f.error_of("add_plugin(1, \"Echo\", 4)").find("insert position is out of range"), std::string::npos);
    EXPECT_EQ(f.eval_int("plugin_inserts(1)[0]"), first + 1);
    // The script subtracts the new ID from the one found at the front of the chain, so 0 means
    // that track 0 got exactly this insert.
    EXPECT_EQ(f.eval_int("let id = add_plugin(0, \"Verb\"); plugin_inserts(0)[0] - id"), 0);
    EXPECT_NE(f.error_of("add_plugin(1, \"Keysynth\")").find("Keysynth is an instrument; give it to the track with set_instrument"),
              std::string::npos);

    // A plug-in that does not start leaves the project and the counter as they were.
    plugin::PluginDescriptor broken;
    // The bundle exists but the plug-in ID does not, so the lookup succeeds and the failure comes
    // from starting the plug-in.
    broken.path = f.dir.path / "clap" / "Echo.clap";
    broken.id = "missing";
    broken.name = "Broken";
    // Goes into the session's own catalog, where add_plugin will look for the reference "missing".
    f.session().plugin_catalog->push_back(broken);
    // Both are taken after the catalog change and before the call, so the comparison covers just
    // what the failed call did.
    const m::Project before = f.session().project();
    const std::int64_t next = f.session().next_insert_id;
    EXPECT_NE(f.error_of("add_plugin(2, \"missing\")").find("Broken cannot run: "), std::string::npos);
    EXPECT_EQ(f.session().project(), before);
    EXPECT_EQ(f.session().next_insert_id, next);
    // The failed start must not stay recorded against the session either, as no insert exists that
    // it could belong to.
    EXPECT_TRUE(script::session_plugin_instances(f.session()).failed.empty());
}

TEST(PluginInserts, MovingStatusLatencyAndEditorState) {
    Fixture f;
    const std::int64_t echo = f.eval_int("add_plugin(1, \"Echo\")");
    const std::int64_t verb = f.eval_int("add_plugin(1, \"Verb\")");
    // Moved to the front of another chain, then back to the end of its own as one undo step each.
    const std::size_t steps = f.session().controller.undo_steps();
    EXPECT_EQ(f.error_of(fmt::format("move_plugin({}, 2, 0)", verb)), "<no error>");
    EXPECT_EQ(f.eval_int("plugin_inserts(2)[0]"), verb);
    EXPECT_EQ(f.eval_int("plugin_inserts(1).len()"), 1);
    // Track 1 holds only Echo at this point, so position 1 is the end of its chain.
    EXPECT_EQ(f.error_of(fmt::format("move_plugin({}, 1, 1)", verb)), "<no error>");
    EXPECT_EQ(f.eval_int("plugin_inserts(1)[1]"), verb);
    EXPECT_EQ(f.session().controller.undo_steps(), steps + 2);
    // A negative position fails when it is turned into an index, with a different message from a
    // position past the end of the chain.
    EXPECT_NE(f.error_of(fmt::format("move_plugin({}, 1, -1)", echo)).find("point index must be nonnegative and fit usize"),
              std::string::npos);
    // Refused moves come after the count of undo steps, so they have no part in it.
    EXPECT_NE(f.error_of(fmt::format("move_plugin({}, 1, 3)", echo)).find("insert position is out of range"),
              std::string::npos);
    EXPECT_NE(f.error_of("move_plugin(999, 1, 0)").find("999"), std::string::npos);

    auto status = f.engine->eval(fmt::format("plugin_status({})", echo));
    ASSERT_TRUE(status) << status.error().to_string();
    const rhai::Map& map = status->flat().as_map();
    EXPECT_EQ(map.at("insert").as_int(), echo);
    EXPECT_EQ(map.at("track").as_int(), 1);
    EXPECT_EQ(map.at("name").as_string(), "Echo");
    EXPECT_FALSE(map.at("bypass").as_bool());
    EXPECT_TRUE(map.at("running").as_bool());
    // While the plug-in runs, the failure entry is present but holds the unit value, so a script
    // can read it without testing for the key first.
    EXPECT_TRUE(map.at("failure").is_unit());
    // Pins the number of entries, so that one added or dropped is noticed even though only some
    // are read here.
    EXPECT_EQ(map.size(), 10u);
    EXPECT_NE(f.error_of("plugin_status(999)").find("plugin insert 999 not found"), std::string::npos);

    // The real latency is up to the plug-in, so only the sign is checked; a failed call would give
    // -1 and be caught too.
    EXPECT_GE(f.eval_int("track_latency(1)"), 0);
    EXPECT_EQ(f.eval_int("track_latency(0)"), 0);
    EXPECT_NE(f.error_of("track_latency(77)").find("track 77 not found"), std::string::npos);
    // Compares two functions with each other, so negative track and insert IDs are refused in the
    // same words.
    EXPECT_EQ(f.error_of("track_latency(-1)"), f.error_of("plugin_status(-1)"));
    // An unknown insert counts as having no open editor and is not an error, unlike in
    // plugin_status.
    auto open = f.engine->eval(fmt::format("[plugin_editor_open({}), plugin_editor_open(999)]", echo));
    ASSERT_TRUE(open) << open.error().to_string();
    EXPECT_FALSE(open->flat().as_array()[0].flat().as_bool());
    EXPECT_FALSE(open->flat().as_array()[1].flat().as_bool());
}

TEST(PluginInserts, InstrumentsReplaceEachOtherWithNewIds) {
    Fixture f;
    const std::int64_t first = f.eval_int("set_instrument(1, \"Keysynth\")");
    EXPECT_NE(f.error_of("set_instrument(1, \"Echo\")").find("Echo is an effect; insert it with add_plugin"),
              std::string::npos);
    // The refused effect in between must not take a number: had it done so, this would be first +
    // 2. Setting the same instrument again still makes a new insert with a new ID.
    EXPECT_EQ(f.eval_int("set_instrument(1, \"Keysynth\")"), first + 1) << "a failed call uses up no ID";
    // The list index is one less than the track ID here: track 1 is tracks[0].
    const m::Track& t = f.session().project().tracks[0];
    ASSERT_TRUE(t.instrument);
    EXPECT_EQ(static_cast<std::int64_t>(t.instrument->id.value), first + 1);
    EXPECT_NE(f.error_of("set_instrument(9, \"Keysynth\")").find("track 9 not found"), std::string::npos);
    EXPECT_NE(f.error_of("set_instrument(-1, \"Keysynth\")").find("IDs cannot be negative"), std::string::npos);
}

TEST(PluginInserts, BuiltInInstrumentsCarryTheirPatchOrPreset) {
    Fixture f;
    f.env.set("ORVO_INSTRUMENTS", INSTRUMENTS_BUNDLE);
    script::session_plugin_instances(f.session()).client.host = PLUGIN_HOST;
    // Builds the insert without adding it to the project, so the IDs 50 to 53 are free choices and
    // the counter isn't involved.
    auto saws = tools::make_instrument_insert(f.session(), m::InsertId{50}, "builtin:patch", std::nullopt);
    ASSERT_TRUE(saws) << saws.error().message();
    ASSERT_TRUE(saws->state);
    // The state is a block of bytes, so it is searched as a string for the patch text; whatever
    // else it holds does not matter. Without a patch name, "builtin:patch" carries the patch
    // "saws".
    const std::string state(saws->state->begin(), saws->state->end());
    const auto expected_text = dsp::builtin_patch_text("saws");
    ASSERT_TRUE(expected_text);
    EXPECT_NE(state.find(*expected_text), std::string::npos);
    auto bell = tools::make_instrument_insert(f.session(), m::InsertId{51}, "builtin:patch:bell", std::nullopt);
    ASSERT_TRUE(bell);
    EXPECT_NE(std::string(bell->state->begin(), bell->state->end()).find(*dsp::builtin_patch_text("bell")),
              std::string::npos);
    auto bass = tools::make_instrument_insert(f.session(), m::InsertId{52}, "builtin:synth:bass", std::nullopt);
    ASSERT_TRUE(bass);
    // A preset is stored as parameter values and not as patch text. The count has to match the
    // whole table, so a parameter added to the synthesizer has to reach the insert as well.
    EXPECT_EQ(bass->params.size(), dsp::synth_param_table().size()) << "every parameter of the synthesizer";
    auto drums = tools::make_instrument_insert(f.session(), m::InsertId{53}, "builtin:drums", std::nullopt);
    ASSERT_TRUE(drums);
    EXPECT_TRUE(drums->params.empty());
    // The built-in names pass the same check of kind as plug-ins from the catalog.
    EXPECT_NE(f.error_of("add_plugin(1, \"builtin:synth\")").find("is an instrument"), std::string::npos);
    const std::int64_t id = f.eval_int("set_instrument(2, \"builtin:patch\")");
    EXPECT_EQ(f.session().project().tracks[1].instrument->id.value, static_cast<std::uint64_t>(id));
}

// Every render fails while an insert's plug-in has crashed or stopped answering, as an exported
// file does: the one that sees it go and every one after it, whether it writes a file, measures or
// reports, and whatever the render cache or a kept render holds from before. None writes a file.
TEST(PluginRenders, AStoppedPluginFailsEveryRenderAfterIt) {
    struct Case {
        const char* plugin;
        std::string failure;
    };
    for (const Case& c : {Case{"crash", "plugin insert 31 (Echo) is not running: the plugin stopped (crashed) with exit status 7; it last said \"fatal: the plugin crashed\""},
                          Case{"hang", "plugin insert 31 (Echo) is not running: plugin host did not answer in time"}}) {
        Fixture f;
        script::session_plugin_instances(f.session()).client.timeouts.request = std::chrono::milliseconds(300);
        script::testing::write_test_wav(f.dir.path / "a.wav", 48000, 12000);
        // Puts audio into the project, so the reports have something to work on before the plug-in
        // arrives.
        ASSERT_TRUE(script::import_files(f.session(), {{std::nullopt, "a.wav"}}, 0.0));
        // What the reports would serve from before the plug-in came in.
        for (const char* code : {"measure()", "audibility()", "stereo_report()"}) ASSERT_EQ(f.error_of(code), "<no error>") << code;
        m::PluginInsert insert;
        insert.id = m::InsertId{31};
        // Applied as a plain edit and not with add_plugin, so the test sets the insert's ID to 31
        // and picks the plug-in by its ID, while the bundle and the name stay those of Echo.
        insert.plugin = m::PluginRef{m::PluginFormat::Clap, f.dir.path / "clap" / "Echo.clap", c.plugin, "Echo"};
        const m::TrackId track = f.session().project().tracks.back().id;
        ASSERT_TRUE(script::apply_session_edit(f.session(), m::edits::AddPluginInsert{insert, track, 0}));
        // The first call meets the plug-in as it fails; the rest must find the failure already
        // there. measure() stands twice, so a result kept by the first call can't make the second
        // succeed.
        for (const char* code : {"render_range(\"first.wav\", #{})", "measure()", "render_range(\"second.wav\", #{})", "measure()",
                                 "audibility()", "stereo_report()", "noise_report(#{processed: true})", "smear_report()",
                                 "render_stems(\"stems\")"}) {
            const std::string error = f.error_of(code);
            // Only the start is compared, since the script error may add more after the message. A
            // call that succeeded gives "<no error>" and fails here with its code shown.
            EXPECT_EQ(error.substr(0, std::min(error.size(), c.failure.size())), c.failure) << c.plugin << ": " << code;
        }
        EXPECT_FALSE(fs::exists(f.dir.path / "first.wav"));
        EXPECT_FALSE(fs::exists(f.dir.path / "second.wav"));
        // The folder may or may not have been created before the render failed; what counts is
        // that no stem is in it.
        EXPECT_TRUE(!fs::exists(f.dir.path / "stems") || fs::is_empty(f.dir.path / "stems"));
    }
}

}  // namespace
