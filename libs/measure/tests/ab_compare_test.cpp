/*
 * Drives the A/B comparison and its player through script calls, then checks the returned maps,
 * the written files and the state of the session. The fixture builds a project of two noise tracks
 * and gives the engine the functions that the variants' edits call. The main rule under test is
 * that a comparison may edit the project while it runs but leaves the project, the undo depth and
 * the batch state as they were. The player test also swaps the process-wide audio host and has to
 * put it back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "measure/ab_compare.hpp"
#include "measure/measure_file.hpp"
#include "engine/audio_host.hpp"
#include "engine/null_backend.hpp"
#include "testsupport/measure_script.hpp"
#include "script/session_import.hpp"
#include "testsupport/audio_fixture.hpp"
#include "testsupport/wait.hpp"

namespace {

using namespace daw;
namespace m = daw::model;
namespace fs = std::filesystem;

// Two tracks of noise bursts; the script engine has the mixer functions for the variants' edits.
struct AbFixture : measure::testing::MeasureScript {
    AbFixture() {
        script::testing::write_noise_bursts(dir.path / "a.wav", 4.0);
        script::testing::write_noise_bursts(dir.path / "b.wav", 3.0);
        auto session = script::testing::make_session(m::project_new("Song", 48000, 120.0), dir.path);
        auto imported = script::import_files(session, {{std::nullopt, "a.wav"}, {std::nullopt, "b.wav"}}, 0.0);
        EXPECT_TRUE(imported && imported->failed.empty());
        // The session has to be shared before the registrar is made, because the registrar is
        // built on *shared.
        share(std::move(session));
        script::Registrar r{engine, *shared};
        script::register_mixer_functions(r);
        script::register_history_functions(r);
        script::register_batch_functions(r);
    }
    // The body of a derived destructor runs before the base is destroyed, so the engine and the
    // session still exist when the script clears the set.
    ~AbFixture() { eval("ab_clear()"); }
    // The guard is a temporary that lives to the end of the expression, so the lock is free again
    // once the count is returned.
    std::size_t undo_depth() { return (*shared->lock())->controller.undo_steps(); }
};

TEST(AbCompare, VariantsAreMatchedAndTheProjectIsLeftAsItWas) {
    AbFixture f;
    const std::size_t undo = f.undo_depth();
    // One variant is the untouched mix, one turns track 1 down by 12 dB through an edit, and one
    // mutes track 2 by its ID. All are rendered up to 3 s and written to the folder "ab".
    const rhai::Map set = f.eval(R"(ab_compare([#{name: "mix"}, #{name: "quiet", edit: || set_gain(1, -12.0)},
                                               #{name: "alone", mute: [2]}], #{end: 3.0, folder: "ab"}))")
                              .as_map();
    const rhai::Array& variants = set.at("variants").as_array();
    ASSERT_EQ(variants.size(), 3u);
    EXPECT_EQ(set.at("loudness").as_string(), "integrated");
    EXPECT_EQ(variants[0].as_map().at("gain_db").as_float(), 0.0);
    // The mix keeps its level, while the variant made quieter has to be raised by more than 3 dB
    // to meet the target.
    EXPECT_GT(variants[1].as_map().at("gain_db").as_float(), 3.0);
    for (const rhai::Value& v : variants) {
        EXPECT_NEAR(v.as_map().at("after").as_map().at("integrated_lufs").as_float(), set.at("target").as_float(),
                    0.01);
        EXPECT_NEAR(v.as_map().at("difference").as_map().at("integrated_lu").as_float(), 0.0, 0.01);
    }
    // The matched renders are written; the variants' edits are gone, with no undo step left.
    EXPECT_TRUE(fs::is_regular_file(f.dir.path / "ab/02 quiet.wav"));
    // Measures the file itself, so the test shows that the matching gain is in the written audio
    // and not just in the returned figures.
    auto written = measure::measure_audio_file(f.dir.path / "ab/02 quiet.wav", 0.0, std::nullopt);
    ASSERT_TRUE(written);
    EXPECT_NEAR(*written->integrated_lufs, set.at("target").as_float(), 0.01);
    EXPECT_EQ(f.eval("get_gain(1)").as_float(), 0.0);
    // Index 1 is the track with ID 2, the one the "alone" variant muted.
    EXPECT_FALSE((*f.shared->lock())->project().tracks[1].muted);
    EXPECT_EQ(f.undo_depth(), undo);
    EXPECT_FALSE((*f.shared->lock())->in_batch());

    // The folder still holds the first run's files, which are named by position and variant name.
    // The second run also starts with "mix", so it would write "01 mix.wav" again and is refused.
    EXPECT_EQ(f.error(R"(ab_compare([#{name: "mix"}, #{name: "y"}], #{end: 3.0, folder: "ab"}))"),
              fmt::format("{} already exists; choose another folder", (f.dir.path / "ab/01 mix.wav").string()));
}

TEST(AbCompare, AFailingVariantLeavesTheSetAndTheProjectAlone) {
    AbFixture f;
    f.eval(R"(ab_compare([#{name: "a"}, #{name: "b", mute: [1]}], #{end: 1.0}))");
    // The edit changes the gain before it throws, so there is something to take back. Position 72
    // is the column of the throw in this script; changing the text before it shifts the number.
    EXPECT_EQ(f.error(R"(ab_compare([#{name: "a"}, #{name: "bad", edit: || { set_gain(1, -3.0); throw "no"; }}],
                                    #{end: 1.0}))"),
              "variant bad: Runtime error: no (line 1, position 72)");
    EXPECT_EQ(f.eval("get_gain(1)").as_float(), 0.0);
    // The second variant is still "b" from the first call, so the failed comparison did not
    // replace the stored set.
    EXPECT_EQ(f.eval("ab_set().variants[1].name").as_string(), "b");
}

// The comparing thread keeps the session while the edit functions run, so no other user edits
// into a variant's batch; whatever an edit does with batches, the project ends as it began.
TEST(AbCompare, TheEditsRunUnderTheLockAndNoBatchTheyOpenOrCloseOutlivesTheVariant) {
    AbFixture f;
    std::vector<bool> held;
    // A script function that records whether the calling thread holds the session lock at the
    // moment an edit calls it.
    f.engine.register_fn("lock_is_mine", {}, [&](rhai::CallContext&, script::ScriptArgs) -> rhai::Result<rhai::Value> {
        held.push_back(f.shared->held_by_this_thread());
        return rhai::Value();
    });
    // An earlier edit gives the project a state of its own to return to; a variant that rolled
    // back too far would lose this gain and fail the comparison with "before".
    f.eval("set_gain(2, -1.5)");
    const m::Project before = (*f.shared->lock())->project();
    const std::size_t undo = f.undo_depth();
    // Covers an edit that leaves batches alone, ones that commit or roll back a batch they did not
    // open, one that leaves its own open, one that goes on editing after a commit, and one that
    // opens two and commits one.
    const char* edits[] = {
        "|| { lock_is_mine(); set_gain(1, -6.0); }",
        "|| { set_gain(1, -6.0); commit_batch(); }",
        "|| { set_gain(1, -6.0); rollback_batch(); }",
        "|| { begin_batch(); set_gain(1, -6.0); }",
        "|| { begin_batch(); set_gain(1, -6.0); commit_batch(); set_mute(2, true); lock_is_mine(); }",
        "|| { begin_batch(); begin_batch(); set_gain(1, -6.0); commit_batch(); }",
    };
    for (const char* edit : edits) {
        // Doubled braces are fmt's escape for single ones; the lone {} takes the edit. The result
        // of the call is not looked at, since what counts is the state of the session afterwards.
        f.engine.eval(fmt::format(R"(ab_compare([#{{name: "a"}}, #{{name: "b", edit: {}}}], #{{end: 1.0}}))", edit));
        EXPECT_EQ((*f.shared->lock())->project(), before) << edit;
        EXPECT_EQ(f.undo_depth(), undo) << edit;
        EXPECT_FALSE((*f.shared->lock())->in_batch()) << edit;
    }
    // The first and fifth edits call lock_is_mine once each. Two entries therefore also show that
    // each edit ran once, and the second that the lock is still held after the edit has committed
    // a batch.
    EXPECT_EQ(held, (std::vector<bool>{true, true}));
}

TEST(AbCompare, RefusesBadVariantsAndOptions) {
    AbFixture f;
    // With a set of two variants in place, the valid indexes are 0 and 1, so ab_play(2) below
    // tests the first index past the end.
    f.eval(R"(ab_compare([#{name: "a"}, #{name: "b", mute: [1]}], #{end: 1.0}))");

    // Messages are compared whole. The case with both a bad bypass and a bad tuning also fixes the
    // order of the checks: bypass is reported first.
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {R"(ab_compare([#{name: "a"}], #{}))", "an A/B set has 2 to 16 variants"},
        {R"(ab_compare([#{name: "  "}, #{name: "b"}], #{}))", "a variant needs a name"},
        {R"(ab_compare([#{name: "a", bypass: [-1]}, #{name: "b"}], #{}))", "bypass is a list of IDs"},
        {R"(ab_compare([#{name: "a", bypass: 1, tuning: 0}, #{name: "b"}], #{}))", "bypass is a list of IDs"},
        {R"(ab_compare([#{name: "a", Mute: [1]}, #{name: "b"}], #{}))",
         "unknown variant key Mute (name, edit, bypass, mute, tuning)"},
        {R"(ab_compare([#{name: "a", edit: "x"}, #{name: "b"}], #{}))", "edit is a function"},
        {R"(ab_compare([#{name: "a", tuning: 0}, #{name: "b"}], #{}))", "tuning is true or false"},
        {R"(ab_compare([#{name: "a"}, #{name: "b"}], #{loudness: "LUFS"}))",
         "loudness is integrated, short_term_max, rms or none, not LUFS"},
        {R"(ab_compare([#{name: "a"}, #{name: "b"}], #{play: 1}))", "play is true or false"},
        {R"(ab_compare([#{name: "a"}, #{name: "b"}], #{track: 1}))", "ab_compare has no tracks option"},
        {R"(ab_compare([#{name: "a"}, #{name: "b"}], #{start: 1.0, end: 1.0}))",
         "a render range needs 0 <= start < end and pre-roll and tail from 0 s"},
        {"ab_play(-1)", "no such variant"},
        {"ab_play(2)", "no such variant"},
    };
    for (const Case& c : cases) EXPECT_EQ(f.error(c.text), c.message) << c.text;
}

TEST(AbPlayer, EachVariantPlaysAtTheMatchedLoudness) {
    AbFixture f;
    const rhai::Map set =
        f.eval(R"(ab_compare([#{name: "mix"}, #{name: "quiet", edit: || set_gain(1, -9.0)}], #{end: 3.0}))").as_map();
    const double target = set.at("target").as_float();
    const double quiet_before = set.at("variants").as_array()[1].as_map().at("level_before").as_float();
    // Makes sure the unmatched level is more than 3 dB under the target; otherwise the 1.5 dB
    // tolerance at the end could not tell matched playback from unmatched.
    EXPECT_LT(quiet_before, target - 3.0);
    EXPECT_TRUE(f.eval("ab_status()").is_unit());

    for (int variant : {0, 1}) {
        SCOPED_TRACE(variant);
        const fs::path out = f.dir.path / fmt::format("played-{}.wav", variant);
        // Each variant gets a fresh null host with its own output file, so the recordings do not
        // mix.
        engine::set_default_host(engine::make_null_host(engine::NullPace::Fast, out));
        f.eval(fmt::format("ab_play({})", variant));
        const rhai::Map status = f.eval("ab_status()").as_map();
        EXPECT_EQ(status.at("selected").as_int(), variant);
        EXPECT_TRUE(status.at("playing").as_bool()) << "ab_play returns once the device plays";

        // Several loops of the three seconds.
        // Past the loop's end at least once.
        double last = 0.0;
        bool looped = false;
        EXPECT_TRUE(testsupport::eventually([&] {
            const double now = f.eval("ab_status()").as_map().at("seconds").as_float();
            // A position lower than the last one means playback went back to the start: readings
            // of 1.4, 2.8, 0.3 and 1.1 set looped at 0.3 and end the wait at 1.1.
            looped = looped || now < last;
            last = now;
            return looped && now > 1.0;
        }));
        // Playback has to end before the recording is measured.
        f.eval("ab_stop()");
        EXPECT_TRUE(f.eval("ab_status()").is_unit());
        auto played = measure::measure_audio_file(out, 0.0, std::nullopt);
        ASSERT_TRUE(played) << played.error().message();
        ASSERT_TRUE(played->integrated_lufs);
        // The file holds whole loops plus a part of one, so it is near the target, not on it;
        // unmatched, the quiet variant would play more than 3 dB under it.
        EXPECT_NEAR(*played->integrated_lufs, target, 1.5);
    }
    // The default host is shared by the whole process, so it is reset here for the tests that run
    // later.
    engine::set_default_host(nullptr);
    f.eval("ab_select(1)");  // no player: nothing changes
    EXPECT_TRUE(f.eval("ab_status()").is_unit());
    f.eval("ab_clear()");
    EXPECT_TRUE(f.eval("ab_set()").is_unit());
}

}  // namespace
