/*
 * Checks the built-in instruments on several levels: name lookup and preset tables called
 * directly, patch text and saved state through the C++ operations, and the same features through
 * script calls. Tests that need a project build a Fixture, whose engine runs scripts against the
 * same session that the C++ operations edit, so either side sees the other's changes. The bundle
 * and the plug-in host are real files named by build macros, passed on through an environment
 * variable and the session's plug-in client. Most refusals are compared by exact message, so
 * rewording an error means changing it here too.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

#include "tools/builtin_instruments.hpp"
#include "assist/registrations.hpp"
#include "dsp/instrument_names.hpp"
#include "dsp/state_blob.hpp"
#include "model/edit.hpp"
#include "script/plugin_instances.hpp"
#include "script/plugin_lookup.hpp"
#include "script/script_engine.hpp"
#include "script/session_edits.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw;
namespace m = daw::model;

// Lookups take an insert ID alone, without a track, so the IDs given here must differ across all
// tracks and the master.
m::PluginInsert builtin_insert(std::uint64_t id, const std::string& plugin_id, const std::string& name) {
    m::PluginInsert insert;
    insert.id = m::InsertId{id};
    insert.plugin.path = "orvo_instruments.clap";
    insert.plugin.id = plugin_id;
    insert.plugin.name = name;
    return insert;
}

// Track 1 plays patch instrument 5 and has effect 6 in its chain; the master holds insert 7.
m::Project instrument_project() {
    m::Project p = script::testing::two_tracks();
    // The track at index 0 has track ID 1, so scripts reach this instrument as instrument(1).
    p.tracks[0].instrument = builtin_insert(5, "com.plovatek.patch", "Plovatek Patch");
    p.tracks[0].inserts.push_back(builtin_insert(6, "com.example.gain", "Gain"));
    p.master_inserts.push_back(builtin_insert(7, "com.example.limit", "Limit"));
    return p;
}

// The built-in instruments bundle of this build, run by the plug-in host of this build.
struct Fixture {
    Fixture() : shared(script::share_session(script::testing::make_session(instrument_project(), dir.path))) {
        // The old value is copied before setenv, because changing the variable can invalidate the
        // pointer getenv returned.
        if (const char* old = std::getenv("ORVO_INSTRUMENTS")) saved = old;
        ::setenv("ORVO_INSTRUMENTS", INSTRUMENTS_BUNDLE, 1);
        script::session_plugin_instances(session()).client.host = PLUGIN_HOST;
        // Several tests build a Fixture in one process; the static flag installs the functions
        // once, ahead of the first engine.
        static std::once_flag installed;
        std::call_once(installed, assist::install_script_functions);
        engine = script::build_script_engine(shared);
    }
    script::ScriptSession& session() { return **shared.lock(); }
    // A script that succeeds gives a text no expected message equals, so the comparison fails
    // readably instead of reading an error that is not there.
    std::string error_of(const std::string& code) {
        auto r = engine->eval(code);
        return r ? std::string("<no error>") : r.error().to_string();
    }
    // Looked up anew on each call, so it shows the insert after the latest edit or undo; call it
    // again rather than keep the reference.
    const m::PluginInsert& patch() { return *script::find_plugin_insert(session().project(), m::InsertId{5})->insert; }
    // Runs also when a failed ASSERT leaves a test early, so a path changed halfway does not reach
    // later tests. A variable that was unset before is removed, not left empty.
    ~Fixture() {
        if (saved) ::setenv("ORVO_INSTRUMENTS", saved->c_str(), 1);
        else ::unsetenv("ORVO_INSTRUMENTS");
    }
    script::testing::TempFolder dir;
    std::optional<std::string> saved;
    script::SharedSession shared;
    std::unique_ptr<rhai::Engine> engine;
};

TEST(BuiltinInstruments, NamesPresetsAndRefusals) {
    struct Case {
        const char* text;
        const char* key;
        const char* preset;  // "" for none
    };
    // The prefix matches in any case, and a space after the colon is allowed. A preset name alone
    // picks the instrument that has it, so "builtin:kick" gives patch with kick. A last colon with
    // nothing after it means no preset.
    for (const Case& c : std::vector<Case>{{"builtin:synth", "synth", ""},
                                           {"BUILTIN:Synth", "synth", ""},
                                           {"builtin: synth", "synth", ""},
                                           {"builtin:Plovatek Synth", "synth", ""},
                                           {"builtin:synth:bass", "synth", "bass"},
                                           {"builtin:bass", "synth", "bass"},
                                           {"builtin:kick", "patch", "kick"},
                                           {"builtin:synth:", "synth", ""}}) {
        auto found = tools::resolve_builtin_instrument(c.text);
        // The result has two layers: the outer one says whether the lookup succeeded, the inner
        // one whether the text named a built-in instrument at all. A plain file path succeeds with
        // an empty inner value.
        ASSERT_TRUE(found && *found) << c.text;
        EXPECT_EQ((*found)->instrument->key, c.key) << c.text;
        EXPECT_EQ((*found)->preset.value_or(""), c.preset) << c.text;
    }
    EXPECT_FALSE(*tools::resolve_builtin_instrument("/usr/lib/clap/Synth.clap"));
    // Naming the instrument limits the search to its own presets: kick alone resolves to patch,
    // but after synth it is refused.
    EXPECT_EQ(tools::resolve_builtin_instrument("builtin:synth:kick").error().message(),
              "Plovatek Synth has no preset kick; its presets are init, bass, lead, pad, stab, arp");
    EXPECT_EQ(tools::resolve_builtin_instrument("builtin:organ").error().message(),
              "builtin:organ: no built-in instrument or preset organ; the instruments are synth, patch, drums");

    // This operation takes the name with or without the prefix.
    for (const char* name : {"builtin:SYNTH", "synth", "Plovatek Synth"}) {
        auto presets = tools::builtin_presets_op(name);
        ASSERT_TRUE(presets) << name;
        EXPECT_EQ(presets->size(), 6u) << name;
    }
    EXPECT_EQ(tools::builtin_presets_op("builtin:organ").error().message(),
              "no built-in instrument \"organ\"; the instruments are synth, patch, drums");
}

TEST(BuiltinInstruments, TrackInstrumentReadsBackItsInsert) {
    Fixture f;
    EXPECT_EQ(f.engine->eval("instrument(1)")->as_int(), 5);
    // A track without an instrument gives the unit value, not an error; only an unknown track is
    // an error.
    EXPECT_TRUE(f.engine->eval("instrument(2)")->is_unit());
    auto synth = f.engine->eval("set_instrument(2, \"builtin:synth\")");
    ASSERT_TRUE(synth) << synth.error().to_string();
    EXPECT_EQ(f.engine->eval("instrument(2)")->as_int(), synth->as_int());
    ASSERT_TRUE(f.engine->eval("remove_instrument(1)"));
    EXPECT_TRUE(f.engine->eval("instrument(1)")->is_unit());
    EXPECT_EQ(f.error_of("instrument(9)"), "track 9 not found");
    EXPECT_EQ(f.error_of("instrument(-1)"), "IDs cannot be negative");
}

TEST(BuiltinInstruments, PatchErrorsAndState) {
    const std::string text = "param a = 0.5\nosc = saw(pitch)\nout = osc * nope\n";
    // The expected positions below come from the compiler's own error, so the test fixes the
    // layout of the message and not which column is reported.
    auto compiled = dsp::compile_patch(text);
    ASSERT_FALSE(compiled);
    const std::string shown = tools::format_patch_error(text, compiled.error());
    // The text has three lines: the message, the source line after a gutter of 7 characters (a
    // number 4 wide and " | "), and the caret.
    const std::size_t second_line = shown.find('\n') + 1;
    const std::size_t caret_line = shown.rfind('\n') + 1;
    EXPECT_EQ(shown.substr(second_line, 7), fmt::format("{:>4} | ", compiled.error().line));
    EXPECT_EQ(shown.size() - caret_line - 1, 7 + compiled.error().column - 1);  // spaces before "^"
    EXPECT_EQ(shown.back(), '^');
    // Column 5 puts the caret after 7 + 4 = 11 spaces, under the "f".
    EXPECT_EQ(tools::format_patch_error("a\nbcdefg\n", {"bad", 2, 5}),
              "the patch does not compile: bad\n   2 | bcdefg\n           ^");

    // Two declared params fill Macro 1 and 2; the other macros start at 0.5.
    auto two = dsp::compile_patch("param a = 0.25\nparam b = 0.75\nout = saw(pitch) * a * b\n");
    ASSERT_TRUE(two) << two.error().to_string();
    auto state = dsp::read_instrument_state(tools::make_patch_state(*two, -12.0));
    ASSERT_TRUE(state);
    // Parameter 1 is the volume passed in and 2 to 9 are the eight macros, so Macro n has ID n +
    // 1.
    ASSERT_EQ(state->params.size(), 9u);
    EXPECT_EQ(state->params[0], (dsp::StateParam{1, -12.0}));
    EXPECT_EQ(state->params[1], (dsp::StateParam{2, 0.25}));
    EXPECT_EQ(state->params[2], (dsp::StateParam{3, 0.75}));
    EXPECT_EQ(state->params[8], (dsp::StateParam{9, 0.5}));
    EXPECT_EQ(state->patch_text, two->source);

    auto checked = tools::check_patch_map("bell");
    ASSERT_TRUE(checked);
    EXPECT_TRUE(checked->as_map().at("ok").as_bool());
    // Text that is a patch but does not compile is a successful call with "ok" false. Only text
    // that is neither a patch nor an example name makes the call itself fail.
    auto failed = tools::check_patch_map(text);
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->as_map().at("ok").as_bool());
    EXPECT_EQ(tools::check_patch_map("organ").error().message(),
              "\"organ\" is neither a patch (lines of name = expression) nor an example; the examples are saws, pluck, "
              "bell, sub, wide_pad, kick");
    // Example names match exactly, white space around them aside.
    EXPECT_TRUE(tools::check_patch_map(" kick\n"));
    // rfind from position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(tools::check_patch_map("Kick").error().message().rfind("\"Kick\" is neither a patch", 0), 0u);
}

TEST(BuiltinInstruments, InsertLookupOrder) {
    const m::Project p = instrument_project();
    EXPECT_EQ(script::find_plugin_insert(p, m::InsertId{5})->owner, m::TrackId{1});
    // Owner 0 stands for the master, which is not in the track list.
    EXPECT_EQ(script::find_plugin_insert(p, m::InsertId{7})->owner, m::TrackId{0});
    EXPECT_EQ(script::find_plugin_insert(p, m::InsertId{9}).error().message(), "plugin insert 9 not found");
}

TEST(PatchOperations, SetPatchKeepsVolumeClearsValuesAndUndoesInOneStep) {
    Fixture f;
    // Insert 5 has no saved state yet, and its text reads as the "saws" example.
    EXPECT_EQ(*tools::read_patch_text_op(f.session(), m::InsertId{5}), *dsp::builtin_patch_text("saws"));
    m::PluginInsert damaged = f.patch();
    // Three bytes that do not form a readable state: reading the text must fall back to "saws"
    // again. Of the two values, the volume (1) should survive the next patch and the macro (2)
    // should not.
    damaged.state = m::PluginState(std::vector<std::uint8_t>{1, 2, 3});
    damaged.params = {{1, -12.0}, {2, 0.9}};
    ASSERT_TRUE(script::apply_session_edit(f.session(), m::edits::SetInstrument{m::TrackId{1}, damaged}));
    EXPECT_EQ(*tools::read_patch_text_op(f.session(), m::InsertId{5}), *dsp::builtin_patch_text("saws"));

    // Taken after the damaged insert is in place, so the undo below has to bring back its bytes
    // and values too.
    const m::Project before = f.session().project();
    for (const char* bad : {"out = saw(pitch", "organ"})
        EXPECT_FALSE(tools::set_patch_op(f.session(), m::InsertId{5}, bad)) << bad;
    EXPECT_EQ(f.session().project(), before);

    auto compiled = tools::set_patch_op(f.session(), m::InsertId{5}, "  wide_pad ");
    ASSERT_TRUE(compiled) << compiled.error().message();
    EXPECT_EQ(compiled->source, *dsp::builtin_patch_text("wide_pad"));
    // The values kept beside the state are cleared, so 0.9 for the old patch's first param cannot
    // carry over to the new one; the volume moves into the new state instead.
    EXPECT_TRUE(f.patch().params.empty());
    auto state = dsp::read_instrument_state(f.patch().state->vec());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->params[0], (dsp::StateParam{1, -12.0}));
    EXPECT_EQ(state->patch_text, compiled->source);
    ASSERT_TRUE(f.session().controller.undo());
    EXPECT_EQ(f.session().project(), before);

    // An instrument that cannot start with the new patch refuses it before the project changes.
    ::setenv("ORVO_INSTRUMENTS", (f.dir.path / "gone.clap").c_str(), 1);
    auto refused = tools::set_patch_op(f.session(), m::InsertId{5}, "bell");
    ASSERT_FALSE(refused);
    // Only the start is compared, as the reason after the colon comes from the failed start.
    EXPECT_EQ(refused.error().message().rfind("plugin insert 5 (Plovatek Patch) is not running: ", 0), 0u) << refused.error().message();
    EXPECT_EQ(f.session().project(), before);
    ::setenv("ORVO_INSTRUMENTS", INSTRUMENTS_BUNDLE, 1);

    ASSERT_TRUE(tools::set_patch_op(f.session(), m::InsertId{5}, "saws"));
    // Params are numbered in the order the patch declares them, after the volume at 1, so the
    // first one is 2.
    EXPECT_EQ(*tools::patch_param_id(f.session(), m::InsertId{5}, "cutoff"), 2u);
    EXPECT_EQ(*tools::patch_param_id(f.session(), m::InsertId{5}, "res"), 3u);
    EXPECT_EQ(tools::patch_param_id(f.session(), m::InsertId{5}, "Cutoff").error().message(),
              "the patch has no param \"Cutoff\"; it has cutoff, res");

    // Insert 6 exists but is another plug-in, which gets a different message from an ID that is
    // not found.
    EXPECT_EQ(f.error_of("patch(6)"),
              "Gain is not a patch instrument; make one with set_instrument(track, \"builtin:patch\")");
    EXPECT_EQ(f.error_of("patch(-1)"), "plugin ID must be positive");
    EXPECT_EQ(f.error_of("set_patch(9, \"bell\")"), "plugin insert 9 not found");
}

TEST(BuiltinPresets, EveryNamedSettingFindsItsParameter) {
    // Row order of the settings as the presets write them: bass names 22 parameters, lofi 11.
    struct Case { const char* instrument; const char* preset; std::size_t named; };
    for (const Case& c : {Case{"synth", "bass", 22}, Case{"synth", "lead", 19}, Case{"synth", "pad", 22},
                          Case{"synth", "stab", 18}, Case{"synth", "arp", 20}, Case{"drums", "boom", 11},
                          Case{"drums", "tight", 13}, Case{"drums", "lofi", 11}, Case{"synth", "init", 0}}) {
        const dsp::InstrumentEntry* entry = dsp::builtin_instrument_kind(c.instrument);
        ASSERT_TRUE(entry);
        const dsp::NamedEntry* preset = dsp::find_named_entry(entry->presets, c.preset);
        ASSERT_TRUE(preset) << c.preset;
        EXPECT_EQ(preset->values.size(), c.named) << c.preset;
        // Parameters a preset does not name are filled in, so even init, which names none, yields
        // a full set.
        EXPECT_EQ(dsp::preset_parameter_values(*entry, preset).size(), entry->param_count) << c.preset;
    }
}

TEST(BuiltinPresets, LoadingSetsEveryParameterAndTheOnesLeftOutToTheirDefaults) {
    Fixture f;
    auto synth = f.engine->eval("set_instrument(2, \"builtin:synth\")");
    ASSERT_TRUE(synth) << synth.error().to_string();
    const std::int64_t id = synth->as_int();
    // A missing parameter gives NaN, which equals nothing, so the comparison fails whatever number
    // was expected.
    auto value = [&](std::uint32_t param) {
        const m::PluginInsert& insert = *script::find_plugin_insert(f.session().project(), m::InsertId{std::uint64_t(id)})->insert;
        auto it = insert.params.find(param);
        return it == insert.params.end() ? std::nan("") : it->second;
    };
    // Cutoff is 11, LFO Rate 24 (default 5), Voices 27.
    ASSERT_TRUE(f.engine->eval(fmt::format("set_plugin_param({}, 24, 9.0)", id)));
    ASSERT_TRUE(f.engine->eval(fmt::format("set_builtin_preset({}, \"Bass\")", id)));
    EXPECT_EQ(value(27), 1.0);
    EXPECT_EQ(value(11), 180.0);
    EXPECT_EQ(value(24), 5.0);
    // init names no settings, so this puts back the defaults: 8 voices and a cutoff of 6000.
    ASSERT_TRUE(f.engine->eval(fmt::format("set_builtin_preset({}, \"init\")", id)));
    EXPECT_EQ(value(27), 8.0);
    EXPECT_EQ(value(11), 6000.0);

    // On a patch instrument the presets are the example texts. The name matches here without
    // regard to case, and "-" finds "_", unlike the exact match in check_patch_map.
    ASSERT_TRUE(f.engine->eval("set_builtin_preset(5, \"Wide-Pad\")"));
    EXPECT_EQ(*tools::read_patch_text_op(f.session(), m::InsertId{5}), *dsp::builtin_patch_text("wide_pad"));

    EXPECT_EQ(f.error_of(fmt::format("set_builtin_preset({}, \"boom\")", id)),
              "Plovatek Synth has no preset \"boom\"; its presets are init, bass, lead, pad, stab, arp");
    EXPECT_EQ(f.error_of("set_builtin_preset(6, \"bass\")"),
              "Gain is not a built-in instrument; presets of other plugins load with load_plugin_preset");
    EXPECT_EQ(f.error_of("set_builtin_preset(9, \"bass\")"), "plugin insert 9 not found");
    EXPECT_EQ(f.error_of("set_builtin_preset(-1, \"bass\")"), "plugin ID must be positive");
}

}  // namespace
