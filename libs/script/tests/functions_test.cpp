/*
 * Runs small scripts against a real session and checks what they return, the exact text of their
 * errors, and what they leave in the project, the undo history and the open batches. The
 * ScriptFunctions tests evaluate code directly on an engine, so a batch opened by one eval is
 * still open in the next. The ScriptRunner tests go through run_script_in_session or
 * run_script_file, which roll back a batch left open and add limits on source size and running
 * time. Script and test share one session through SharedSession, and the tests look into it under
 * its lock. An exception that leaves while the lock is held poisons the session, which later calls
 * then report.
 */
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>

#include "model/queries.hpp"
#include "script/script_engine.hpp"
#include "script/script_frame.hpp"
#include "testsupport/manual_clock.hpp"
#include "testsupport/script_fixture.hpp"

namespace daw::script {
namespace {

using namespace testing;

// Tracks 1 "Lead", 2 "Bass", 3 "FX" (effect bus), 4 "Folder".
m::Project mix_project() {
    // The tracks are appended in ID order, so track 1 is tracks[0] and track 2 is tracks[1]; later
    // tests index by that until a script moves a track.
    m::Project p = two_tracks();
    m::Track fx = track(3, "FX");
    fx.bus = m::BusKind::Effect;
    p.tracks.push_back(fx);
    m::Track folder = track(4, "Folder");
    folder.folder = true;
    p.tracks.push_back(folder);
    return p;
}

// Members are initialised in the order written and destroyed in reverse: the session needs the
// folder's path and the engine needs the session, so the order must stay.
struct Fixture {
    TempFolder dir;
    SharedSession shared{make_session(mix_project(), dir.path)};
    std::unique_ptr<rhai::Engine> engine = build_script_engine(shared);

    rhai::Result<rhai::Value> eval(const std::string& code) { return engine->eval(code); }
    // A script that unexpectedly succeeds yields a marker text, so the comparison fails with a
    // readable message instead of asking a successful result for its error.
    std::string error_of(const std::string& code) {
        auto r = eval(code);
        return r ? std::string("<no error>") : r.error().to_string();
    }
    // Returns a copy made while the temporary lock is still held, so a project saved before a
    // script runs keeps its old state for comparison afterwards.
    m::Project project() { return (*shared.lock())->project(); }
    std::size_t undo_steps() { return (*shared.lock())->controller.undo_steps(); }
};

TEST(ScriptFunctions, ArgumentAndRuleErrors) {
    struct Case {
        const char* code;
        const char* error;
    };
    // The texts are compared whole, so differences between functions count: remove_track says "was
    // not found", track_name only "not found". Some cases fix the order of checks: set_gain(-1,
    // "x") has two bad arguments and must report the ID. Others sit just past a limit, such as
    // 600001 ms, a pan of 1.01 or a gain of 24.0001 dB.
    for (const Case& c : std::vector<Case>{
             {"remove_track(-1)", "IDs cannot be negative"},
             {"remove_track(9)", "track 9 was not found"},
             {"track_name(9)", "track 9 not found"},
             {"set_gain(1, \"x\")", "expected a number (integer or float), not the text \"x\""},
             {"set_gain(-1, \"x\")", "IDs cannot be negative"},
             {"set_gain(1, 24.5)", "invalid project: gain must be between -120 and 24 dB"},
             {"set_pan(1, 1.01)", "invalid project: pan must be between -1 and 1"},
             {"set_tempo(0)", "invalid project: tempo must be positive"},
             {"set_master_gain(24.0001)", "invalid project: gain must be between -120 and 24 dB"},
             {"set_track_color(1, \"#fff\")", "colour \"#fff\" is not \"#rrggbb\""},
             {"project_snapshot(#{foo: true})", "unknown snapshot option foo (midi_notes, plugin_params)"},
             {"project_snapshot(#{midi_notes: 1})", "snapshot option midi_notes must be true or false"},
             {"move_track(-1, -1)", "track index must not be negative"},
             {"move_track(9, 0)", "track 9 not found"},
             {"sleep_ms(600001)", "sleep_ms takes 0..600000 milliseconds"},
             {"sleep_ms(-1)", "sleep_ms takes 0..600000 milliseconds"},
             {"set_track_folder(1, 2)", "tracks can only be put inside a folder track"},
             {"set_track_folder(4, 4)", "a folder cannot be put inside itself"},
             {"set_output(1, 2)", "track 2 (Bass) is not a bus"},
             {"set_send(1, 2, 0)", "track 2 (Bass) is not a bus"},
             {"set_send(1, 3, 30)", "invalid project: gain must be finite and between -120 and 24 dB"},
             {"set_send(1, 3, 1e300)", "invalid project: gain must be finite and between -120 and 24 dB"},
             {"set_send(3, 3, 0)", "invalid project: a track cannot route to itself"},
             {"set_send_muted(1, 3, true)", "track 1 has no send to 3"},
             {"set_track_mono(3, true)", "folders and buses have no mono switch"},
             {"set_track_delay(1, 48000.5)", "invalid project: the delay must be between 0 samples and one second"},
             {"set_mono_below(1, 10)", "invalid project: mono below must be 20 to 500 Hz"},
             {"assert(false)", "script assertion failed"},
             {"assert(false, \"\")", ""},
             {"assert(false, \"why\")", "why"},
             {"commit_batch()", "no batch is open"},
             {"batch_changes()", "no batch is open"},
             {"begin_batch(); undo()", "undo waits until the batch ends"},
             {"begin_batch(); redo()", "redo waits until the batch ends"},
         }) {
        // Each case gets its own session, so a batch opened by one case cannot reach the next.
        Fixture f;
        const m::Project before = f.project();
        EXPECT_EQ(f.error_of(c.code), c.error) << c.code;
        // The two cases that open a batch are checked by their error alone; the others must leave
        // the project exactly as it was.
        if (!std::string_view(c.code).starts_with("begin_batch")) {
            EXPECT_EQ(f.project(), before) << c.code;
        }
    }
    Fixture f;
    // A float is not converted to an ID: no form of remove_track takes 1.0, so the call fails at
    // lookup with FunctionNotFound and track 1 stays.
    auto wrong_form = f.eval("remove_track(1.0)");
    ASSERT_FALSE(wrong_form);
    EXPECT_EQ(wrong_form.error().kind, rhai::ErrorKind::FunctionNotFound);
    EXPECT_EQ(f.project().tracks.size(), 4u);
}

TEST(ScriptFunctions, ProjectAndMixer) {
    Fixture f;
    // The script checks itself: a failing assert ends the eval with its message, which the
    // ASSERT_TRUE below prints. The second set_send to the same bus replaces the first rather than
    // adding one, and because it leaves out the fourth argument the send is no longer pre-fader.
    auto r = f.eval(R"(
        let t = add_track("Gtr");
        assert(t == 5, "first new id");
        assert(add_group_track("Grp") == 6, "second new id");
        assert(is_bus(6) && !is_bus(t) && is_folder(4), "kinds");
        set_gain(t, 0.1);
        assert(get_gain(t) == 0.10000000149011612, "gain widened from 32 bits");
        set_pan(t, -1);
        assert(get_pan(t) == -1.0, "pan");
        set_send(1, 3, -6, true);
        set_send(1, 3, -3.0);
        let sends = track_sends(1);
        assert(sends.len() == 1 && sends[0].db == -3.0 && !sends[0].pre_fader && !sends[0].muted, "send");
        set_output(1, 6);
        set_output(1, 6);
        assert(track_output(1) == 6, "output");
        set_track_folder(2, 4);
        assert(track_folder(2) == 4, "folder");
        set_track_folder(2, 0);
        assert(track_folder(2) == 0, "top level");
        set_track_color(1, "  ##1F8A3C ");
        set_project_name("");
        set_tempo(1e-9);
        remove_send(1, 3);
        assert(track_count() == 6 && project_name() == "", "count and name");
        track_ids()
    )");
    ASSERT_TRUE(r) << r.error().to_string();
    // The tracks start as 1, 2, 3, 4, and 5 and 6 are added at the end. Track 2 does not return to
    // its old place when set_track_folder(2, 0) takes it out of folder 4.
    EXPECT_EQ(r->to_debug(), "[1, 3, 4, 2, 5, 6]");  // out of the folder: after its contents
    const m::Project p = f.project();
    // Spaces around the colour and a doubled # are accepted; 1F, 8A and 3C are 31, 138 and 60.
    EXPECT_EQ(p.tracks[0].color, (m::Color{31, 138, 60}));
    EXPECT_TRUE(p.tracks[0].sends.empty());
    // Repeating an output or removing a send that is gone records nothing.
    EXPECT_EQ(f.undo_steps(), 13u);
    // The thirteen steps are two added tracks, gain, pan, two sends, one output, two folder moves,
    // colour, name, tempo and the removed send. The removal came last, so one undo brings the send
    // back.
    auto undo = f.eval("undo()");
    ASSERT_TRUE(undo);
    EXPECT_TRUE(undo->as_bool());
    EXPECT_EQ(f.project().tracks[0].sends.size(), 1u);
}

TEST(ScriptFunctions, SignalPreparationSkipsUnchangedValues) {
    Fixture f;
    // These calls ask for what the track already has. For set_mono_below both () and -5 change
    // nothing, while 10 is refused in the error table above because it lies below the 20 Hz
    // minimum.
    ASSERT_TRUE(f.eval("set_polarity(1, false); set_mono_below(1, ()); set_mono_below(1, -5)"));
    EXPECT_EQ(f.undo_steps(), 0u);
    // 10 ms becomes 480 samples, that is 48 per millisecond. The channel delay is given in samples
    // and may be negative; -48000 is a full second at that rate. The three-argument set_polarity
    // takes left, then right.
    ASSERT_TRUE(f.eval("set_track_delay_ms(1, 10); set_channel_delay(1, -48000); set_polarity(1, true, false)"));
    // The copy needs a name because prep refers into it; a reference taken through the temporary
    // that project() returns would dangle.
    const m::Project after = f.project();
    const m::SignalPrep& prep = after.tracks[0].effects.prep;
    EXPECT_EQ(prep.delay_samples, 480.0);
    EXPECT_EQ(prep.right_delay_samples, -48000.0);
    EXPECT_TRUE(prep.invert_left);
    EXPECT_FALSE(prep.invert_right);
    EXPECT_EQ(f.undo_steps(), 3u);
    // The delay's number is converted before the track is checked.
    EXPECT_EQ(f.error_of("set_track_delay(-1, \"x\")"), "expected a number (integer or float), not the text \"x\"");
}

TEST(ScriptFunctions, BatchesOfFunctions) {
    Fixture f;
    const m::Project before = f.project();
    // Only the two ends of the message are checked, since the engine may write the call chain
    // between the thrown text and the rollback note.
    const std::string failed = f.error_of(R"(batch(|| { rename_track(1, "X"); throw "boom"; }))");
    EXPECT_TRUE(failed.starts_with("boom")) << failed;
    EXPECT_TRUE(failed.ends_with(" (the batch was rolled back)")) << failed;
    EXPECT_EQ(f.project(), before);
    // The error passes through two batch calls on its way out, but the note must not be repeated:
    // find and rfind agree when it occurs no more than once.
    const std::string nested = f.error_of(R"(batch(|| batch(|| { rename_track(1, "X"); throw "in"; })))");
    EXPECT_EQ(nested.find("rolled back"), nested.rfind("rolled back")) << nested;
    EXPECT_EQ(f.project(), before);

    // A batch that succeeds returns the function's own value, and its two renames become a single
    // undo step.
    auto kept = f.eval(R"(batch(|| { rename_track(1, "A"); rename_track(2, "B"); 7 }))");
    ASSERT_TRUE(kept) << kept.error().to_string();
    EXPECT_EQ(kept->as_int(), 7);
    EXPECT_EQ(f.undo_steps(), 1u);

    // check_batch reports the changes and then takes them back, even on success. The value before
    // is "A" from the batch kept above, while the path already shows the new name.
    auto tried = f.eval(R"(check_batch(|| { rename_track(1, "Z"); 5 }))");
    ASSERT_TRUE(tried);
    EXPECT_EQ(tried->to_debug(),
              R"(#{"change_count": 1, "changes": [#{"after": "Z", "before": "A", "path": "tracks[#1 Z].name", )"
              R"("text": "tracks[#1 Z].name: \"A\" → \"Z\""}], "error": (), "ok": true, "result": 5})");
    EXPECT_EQ(f.project().tracks[0].name, "A");
    // Here the throw does not fail the eval: it turns into ok = false in the report, which still
    // counts the gain change made before it. The undo count stays at the one step from the kept
    // batch.
    auto thrown = f.eval(R"(check_batch(|| { set_gain(1, -3); throw "no"; }))");
    ASSERT_TRUE(thrown);
    EXPECT_FALSE(thrown->as_map().at("ok").as_bool());
    EXPECT_EQ(thrown->as_map().at("change_count").as_int(), 1);
    EXPECT_EQ(f.undo_steps(), 1u);

    // commit_batch returns the list of changes. The gain is shown as 0.1, not as the widened
    // 32-bit value that get_gain returns.
    auto committed = f.eval(R"(begin_batch(); set_gain(1, 0.1); let c = commit_batch(); c[0].text)");
    ASSERT_TRUE(committed);
    EXPECT_EQ(committed->as_string(), "tracks[#1 A].volume_db: 0 → 0.1");
    // The operands are evaluated from left to right, so in_batch() is asked after rollback_batch()
    // has closed the level and gives false.
    auto none = f.eval(R"(begin_batch(); format_changes(rollback_batch()) + "|" + in_batch())");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->as_string(), "No changes|false");
}

// Script code run inside batch(f), check_batch(f) or an edit list cannot close the level that
// runs it, nor leave levels of its own open: the caller's batch stays open and as it was.
TEST(ScriptFunctions, InnerCodeNeverClosesTheCallersBatch) {
    // The shared tail of the refusal; each expectation puts the name of the refused function in
    // front.
    const std::string refused = "cannot close the batch that batch(f) opened; it ends when the function returns";
    // An error batch(f) passes on keeps the call chain the engine wrote around it.
    const std::string in_closure = "\nin closure call (line 1, position 1)";
    struct Case {
        const char* code;
        std::string outcome;  // the value's display text, or "error: " and the error
        const char* bass;     // track 2's name afterwards
    };
    // The first cases try to close the level that runs them, the next leave levels of their own
    // open, and the last two succeed and keep their rename. batch(f) passes its error on with the
    // call chain, whereas check_batch and edit lists put the bare message in their report. In the
    // failing cases track 2 must be "Bass" again.
    for (const Case& c : std::vector<Case>{
             {R"(batch(|| { rename_track(2, "X"); commit_batch() }))", "error: commit_batch " + refused + in_closure, "Bass"},
             {R"(batch(|| { rename_track(2, "X"); rollback_batch(); rename_track(2, "Y") }))",
              "error: rollback_batch " + refused + in_closure, "Bass"},
             {R"(check_batch(|| { rename_track(2, "X"); commit_batch() }).error)",
              "commit_batch cannot close the batch that check_batch(f) opened; it ends when the function returns",
              "Bass"},
             {R"(batch([|| { rename_track(2, "X"); commit_batch() }]).edits[0].error)",
              "commit_batch cannot close the batch that the edit list opened; it ends when the edit returns", "Bass"},
             {R"(batch(|| { begin_batch(); rename_track(2, "X") }))", "error: the function left 1 batch open", "Bass"},
             {R"(check_batch(|| { begin_batch(); begin_batch(); rename_track(2, "X"); 1 }).error)",
              "the function left 2 batches open", "Bass"},
             {R"(batch([|| { begin_batch(); rename_track(2, "X") }]).edits[0].error)", "the edit left 1 batch open",
              "Bass"},
             // Refusals can be caught; levels the function opens itself it may close.
             {R"(batch(|| { try { commit_batch() } catch {} rename_track(2, "Y"); 1 }))", "1", "Y"},
             {R"(batch(|| { begin_batch(); rename_track(2, "Y"); commit_batch().len() }))", "1", "Y"},
         }) {
        Fixture f;
        const m::Project before = f.project();
        // A separate eval opens the caller's batch, so the code under test runs one level deeper.
        // The rename to "Kept" belongs to the outer level and must survive a rollback of the inner
        // one.
        ASSERT_TRUE(f.eval(R"(begin_batch(); rename_track(1, "Kept");)"));
        auto r = f.eval(c.code);
        EXPECT_EQ(r ? r->to_display() : "error: " + r.error().to_string(), c.outcome) << c.code;
        auto guard = f.shared.lock();
        EXPECT_EQ((*guard)->controller.batch_depth(), 1u) << c.code;
        EXPECT_TRUE((*guard)->held_batches.empty()) << c.code;
        // The outer batch must still start from the project as it was before "Kept"; otherwise
        // rolling it back later would not undo that rename.
        EXPECT_EQ(*(*guard)->controller.batch_start_project(), before) << c.code;
        EXPECT_EQ((*guard)->project().tracks[0].name, "Kept") << c.code;
        EXPECT_EQ((*guard)->project().tracks[1].name, c.bass) << c.code;
    }
    // At the outermost level the refusal rolls the whole batch back and says so once.
    Fixture f;
    // No batch is open beforehand here, so the expected text has the rollback note and no call
    // chain, the reverse of the nested cases in the table.
    const m::Project before = f.project();
    EXPECT_EQ(f.error_of(R"(batch(|| { rename_track(2, "X"); commit_batch() }))"),
              "commit_batch " + refused + " (the batch was rolled back)");
    EXPECT_EQ(f.project(), before);
    EXPECT_EQ(f.undo_steps(), 0u);
    EXPECT_FALSE((*f.shared.lock())->in_batch());
}

TEST(ScriptFunctions, EditLists) {
    Fixture f;
    const m::Project before = f.project();
    // A failing edit does not stop the list. The third edit still runs and is reported as ok, and
    // the count of 2 covers both renames. Since one edit failed, nothing is applied, yet the eval
    // itself succeeds and returns the report.
    auto r = f.eval(R"(batch([["rename_track", 1, "A"], ["remove_track", 99], ["rename_track", 2, "B"]]))");
    ASSERT_TRUE(r) << r.error().to_string();
    const rhai::Map& map = r->as_map();
    EXPECT_FALSE(map.at("ok").as_bool());
    EXPECT_FALSE(map.at("applied").as_bool());
    EXPECT_EQ(map.at("change_count").as_int(), 2);
    const rhai::Array& edits = map.at("edits").as_array();
    ASSERT_EQ(edits.size(), 3u);
    EXPECT_EQ(edits[0].as_map().at("call").as_string(), "rename_track(1, \"A\")");
    EXPECT_TRUE(edits[0].as_map().at("ok").as_bool());
    EXPECT_EQ(edits[1].as_map().at("error").as_string(), "track 99 was not found");
    EXPECT_TRUE(edits[2].as_map().at("ok").as_bool());
    EXPECT_EQ(f.project(), before);

    // Five of the seven entries are malformed or cannot be called, and each gets its own error
    // without ending the list. The closure and Fn("mix") run; only mix changes anything, hence a
    // change count of 1. check_batch then takes that back, so no undo step remains.
    auto kinds = f.eval(
        R"(fn mix() { set_gain(1, -1) } check_batch(["x", 5, [], [5], || 1, Fn("mix"), ["no name", 1]]))");
    ASSERT_TRUE(kinds) << kinds.error().to_string();
    const rhai::Array& reports = kinds->as_map().at("edits").as_array();
    // Display text lets booleans and strings be compared by the same helper.
    auto report = [&](std::size_t i, const char* key) { return reports[i].as_map().at(key).to_display(); };
    EXPECT_EQ(report(0, "error"), "an edit is a function or [\"name\", arguments...]");
    EXPECT_EQ(report(0, "call"), "\"x\"");
    EXPECT_EQ(report(1, "call"), "5");
    EXPECT_EQ(report(2, "error"), "an edit [\"name\", arguments...] needs the function name");
    EXPECT_EQ(report(3, "error"), "an edit [\"name\", arguments...] starts with the function name");
    EXPECT_EQ(report(4, "call"), "closure");
    EXPECT_EQ(report(4, "ok"), "true");
    EXPECT_EQ(report(5, "call"), "mix()");
    EXPECT_EQ(report(6, "error"), "Invalid function name: no name");
    EXPECT_EQ(report(6, "call"), "[\"no name\", 1]");
    EXPECT_EQ(kinds->as_map().at("change_count").as_int(), 1);
    EXPECT_EQ(f.undo_steps(), 0u);

    // An empty list counts as applied but records no undo step, so the single step at the end
    // comes from the two renames that follow.
    auto empty = f.eval("batch([])");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->as_map().at("applied").as_bool());
    auto applied = f.eval(R"(batch([["rename_track", 1, "A"], ["rename_track", 2, "B"]]).applied)");
    ASSERT_TRUE(applied);
    EXPECT_TRUE(applied->as_bool());
    EXPECT_EQ(f.undo_steps(), 1u);
}

TEST(ScriptRunner, OpenBatchesWarningsAndLimits) {
    TempFolder dir;
    SharedSession shared = share_session(make_session(mix_project(), dir.path));
    // Unlike a plain eval, a run does not leave a batch open for the next one: ending with an open
    // batch is itself an error, of kind Invalid, and the edits are rolled back.
    auto left_open = run_script_in_session(shared, R"(begin_batch(); rename_track(1, "X");)");
    ASSERT_FALSE(left_open);
    EXPECT_EQ(left_open.error().message(), "a batch was not committed: its edits were rolled back");
    EXPECT_EQ(left_open.error().kind, AppError::Kind::Invalid);
    // When the script fails by itself, its own error is reported rather than the one about the
    // open batch. Position 38 is where remove_track starts, after 14 characters, a space, 21
    // characters and another space.
    auto own = run_script_in_session(shared, R"(begin_batch(); rename_track(1, "X"); remove_track(99);)");
    ASSERT_FALSE(own);
    EXPECT_EQ(own.error().message(), "Runtime error: track 99 was not found (line 1, position 38)\nin call to function 'remove_track'");
    EXPECT_EQ(own.error().kind, AppError::Kind::Rhai);
    EXPECT_EQ((*shared.lock())->project().tracks[0].name, "Lead");
    EXPECT_FALSE((*shared.lock())->in_batch());

    (*shared.lock())->warnings.push_back("a value was clamped");
    ::testing::internal::CaptureStdout();
    // The warning is printed after the script's own output. The second, empty run prints nothing,
    // which shows that the first one used the warning up; the script's value 5 is not printed
    // either.
    ASSERT_TRUE(run_script_in_session(shared, "print(\"hi\"); 5"));
    ASSERT_TRUE(run_script_in_session(shared, ""));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "hi\nWarning: a value was clamped\n");

    // No time limit is given here, yet the endless loop must still end with an error, or this test
    // would never return.
    EXPECT_EQ(run_script_in_session(shared, "loop {}").error().kind, AppError::Kind::Rhai);
    EXPECT_NE(run_script_in_session(shared, "import \"x\" as y;").error().message().find("x"), std::string::npos);
    // Blank source counts towards the limit as well, so one space too many is refused.
    EXPECT_EQ(run_script_in_session(shared, std::string(kScriptSourceLimit + 1, ' ')).error().message(),
              "script exceeds the 1 MiB source limit");

    // The exception unwinds while the guard is alive, which poisons the lock. This has to come
    // after the other checks on this session, because functions that need the session fail from
    // here on. A script that does not touch it, such as 1 + 1, still runs.
    try {
        auto guard = shared.lock();
        throw std::runtime_error("fault while holding the session");
    } catch (const std::runtime_error&) {
    }
    // the run reports the function's error as the language writes an uncaught one
    const std::string poisoned = "Runtime error: script session lock is poisoned (line 1, position 1)";
    EXPECT_EQ(run_script_in_session(shared, "add_track(\"x\")").error().message(),
              poisoned + "\nin call to function 'add_track'");
    EXPECT_EQ(run_script_in_session(shared, "begin_batch()").error().message(),
              poisoned + "\nin call to function 'begin_batch'");
    EXPECT_TRUE(run_script_in_session(shared, "1 + 1"));
}

TEST(ScriptRunner, TimeLimit) {
    TempFolder dir;
    SharedSession shared = share_session(make_session(mix_project(), dir.path));
    testsupport::SteppingClock clock(std::chrono::seconds(1));  // a second at every reading
    // The limit holds only the clock's address, so the clock must outlive the run. As each reading
    // moves it by a second, the five seconds pass after a few readings without any real waiting.
    const ScriptTimeLimit limit{5.0, &clock};
    auto r = run_script_in_session(shared, "begin_batch(); rename_track(1, \"X\"); loop {}", limit);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, AppError::Kind::Rhai);
    EXPECT_TRUE(r.error().message().starts_with("the script ran longer than 5 s")) << r.error().message();
    // The time limit stopped the script inside its open batch, so the rename must be gone and the
    // level closed.
    auto guard = shared.lock();
    EXPECT_FALSE((*guard)->in_batch());
    EXPECT_EQ((*guard)->project().tracks[0].name, "Lead");
    // The session's long operations had the same deadline for the length of the run only.
    EXPECT_FALSE((*guard)->progress->deadline);
}

TEST(ScriptRunner, SleepEndsAtTheTimeLimitAndAtACancel) {
    TempFolder dir;
    SharedSession shared = share_session(make_session(mix_project(), dir.path));
    // Keeping the progress object separately lets the callbacks below read it and request a cancel
    // without taking the session's lock in the middle of a run.
    std::shared_ptr<TaskProgress> progress = (*shared.lock())->progress;
    // The clock moves only as the sleep sleeps on it, so the figures are exact.
    testsupport::ManualClock clock;
    bool active_while_asleep = false;
    clock.on_sleep = [&] { active_while_asleep = read_progress(*progress).has_value(); };
    // The sleep asks for 600 s but may use only 5. The clock must stop at exactly 5 s, so the
    // sleep may not run past the deadline.
    auto limited = run_script_in_session(shared, "sleep_ms(600000); 7", ScriptTimeLimit{5.0, &clock});
    ASSERT_FALSE(limited);
    EXPECT_TRUE(limited.error().message().starts_with("the script ran longer than 5 s")) << limited.error().message();
    EXPECT_EQ(clock.elapsed(), std::chrono::seconds(5));
    EXPECT_TRUE(active_while_asleep);  // the window's cancel finds it
    EXPECT_FALSE(read_progress(*progress));

    // A cancel (the window's button, `orvo cancel`) ends it at the next slice, which the script
    // may catch like any failed call.
    testsupport::ManualClock cancelling;
    // The cancel arrives during the third sleep on the clock. The limit of 1000 s is longer than
    // the whole 600 s sleep, so only the cancel can end it early, and it must do so within a
    // second of clock time.
    cancelling.on_sleep = [&] {
        if (cancelling.sleeps() == 3) request_cancel(*progress);
    };
    auto cancelled = run_script_in_session(shared, "sleep_ms(600000)", ScriptTimeLimit{1000.0, &cancelling});
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(cancelled.error().message().starts_with("Runtime error: sleep_ms was cancelled")) << cancelled.error().message();
    EXPECT_LT(cancelling.elapsed(), std::chrono::seconds(1));
    testsupport::ManualClock caught;
    caught.on_sleep = [&] {
        if (caught.sleeps() == 1) request_cancel(*progress);
    };
    // The cancel comes in the first slice, and the script catches the resulting error. The total
    // of 350 ms is 100 ms of the first sleep plus the full 250 ms of the second, so the request
    // does not carry over.
    EXPECT_TRUE(run_script_in_session(shared, "try { sleep_ms(60000) } catch { } sleep_ms(250)", ScriptTimeLimit{1000.0, &caught}));
    EXPECT_EQ(caught.elapsed(), std::chrono::milliseconds(350));  // the cancel ended the first sleep only
}

TEST(ScriptRunner, ScriptFiles) {
    TempFolder dir;
    // Binary mode writes the bytes unchanged. The temporary stream is closed at the end of its
    // statement, so the file is complete before its path is returned.
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir.path / name, std::ios::binary) << bytes;
        return dir.path / name;
    };
    // A file holding nothing but a UTF-8 byte order mark behaves like an empty one, and both give
    // the default project.
    for (const std::string& empty : {std::string(), std::string("\xEF\xBB\xBF")}) {
        auto project = run_script_file(write("empty.rhai", empty));
        ASSERT_TRUE(project) << project.error().message();
        EXPECT_EQ(project->name, "Scripted project");
        EXPECT_EQ(project->sample_rate, 48000u);
        EXPECT_TRUE(project->tracks.empty());
    }
    // Two slashes and limit - 2 letters make exactly the limit, which is still accepted; one more
    // letter is refused. As one long comment, the source parses and does nothing.
    const std::string full = "//" + std::string(kScriptSourceLimit - 2, 'a');
    EXPECT_TRUE(run_script_file(write("full.rhai", full)));
    EXPECT_EQ(run_script_file(write("over.rhai", full + "a")).error().message(), "script exceeds the 1 MiB source limit");
    // C3 opens a two-byte UTF-8 sequence, but 28 is not a continuation byte.
    EXPECT_EQ(run_script_file(write("bad.rhai", "say(\"\xC3\x28\")")).error().message(), "script must be UTF-8 text");
    EXPECT_EQ(run_script_file(dir.path / "none.rhai").error().kind, AppError::Kind::Io);

    std::filesystem::create_directories(dir.path / "sub");
    write("sub/make.rhai", "add_track(\"Lead\"); save_snapshot(\"out.json\");");
    const auto cwd = std::filesystem::current_path();
    // The working folder is the parent of the script's folder, so finding out.json in sub shows
    // that a script's relative paths are resolved from the script file's own folder.
    std::filesystem::current_path(dir.path);
    auto made = run_script_file("sub/make.rhai");
    // The working folder belongs to the whole process. It is restored before the ASSERT, which
    // returns from the test on failure and would otherwise leave later tests in the temporary
    // folder.
    std::filesystem::current_path(cwd);
    ASSERT_TRUE(made) << made.error().message();
    EXPECT_EQ(made->tracks.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(dir.path / "sub" / "out.json"));
}

}  // namespace
}  // namespace daw::script

namespace daw::script {
namespace {

TEST(ScriptFrame, AFaultInsideABodyPoisonsTheSession) {
    testing::TempFolder dir;
    SharedSession shared = share_session(testing::make_session(mix_project(), dir.path));
    auto engine = build_script_engine(shared);
    // Adds a function to the same engine and session. Its body runs with the session locked, so
    // the exception it throws leaves through the lock.
    Registrar r{*engine, shared};
    r.locked("fault", {}, [](ScriptSession&, ScriptArgs) -> AppResult<rhai::Value> {
        throw std::runtime_error("internal fault");
    });
    // The exception does not escape eval: the script gets its text as an ordinary error, while the
    // session ends up poisoned. Reading functions and batch functions alike must refuse from then
    // on.
    auto failed = engine->eval("fault()");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().to_string(), "internal fault");
    EXPECT_TRUE(shared.poisoned());
    EXPECT_EQ(engine->eval("track_count()").error().to_string(), "script session lock is poisoned");
    EXPECT_EQ(engine->eval("commit_batch()").error().to_string(), "script session lock is poisoned");
}

}  // namespace
}  // namespace daw::script
