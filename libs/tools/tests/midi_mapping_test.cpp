// MIDI controllers mapped to faders and pans: which mappings a new one replaces, controller
// values as levels and pans, one undo step per gesture, learning from the next controller moved,
// and unclaimed controllers passed on to the live track.
#include <gtest/gtest.h>

#include <cmath>

#include "tools/fn_midi_mapping.hpp"
#include "tools/midi_mapping.hpp"
#include "graph/automation.hpp"
#include "model/edit.hpp"
#include "script/live_midi.hpp"
#include "script/session_edits.hpp"
#include "script/session_playback.hpp"
#include "testsupport/script_fixture.hpp"

namespace {

using namespace daw;
namespace m = daw::model;
using Clock = std::chrono::steady_clock;
using tools::ControlValue;

// A session on two tracks in a folder of its own. `dir` must stay declared before `s`: members are
// initialized in that order, and `s` is made from its path.
struct MappingFixture {
    script::testing::TempFolder dir;
    script::ScriptSession s = script::testing::make_session(script::testing::two_tracks(), dir.path);
    Clock::time_point t0 = Clock::now();
    // Sends a raw 0..127 value as 0..1, `at` seconds after `t0`. The time is passed in, not waited
    // for, so what counts as one gesture does not hang on the machine's pace. True means the
    // project was edited; false means no change or a controller that is not mapped. An error fails
    // the test and also reads as false.
    bool send(std::uint8_t controller, std::uint8_t channel, std::uint8_t value, double at = 0.0) {
        auto sent = tools::send_control(s, ControlValue{controller, channel, static_cast<float>(value) / 127.0f},
                                         t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(at)));
        EXPECT_TRUE(sent) << sent.error().message();
        return sent.value_or(false);
    }
    const m::Track& track(std::size_t i) { return s.project().tracks[i]; }
};

// A mapping gives way on either of two grounds: the new one has the same target, or the same
// controller on a channel it shares. No channel (nullopt) means all of them, so 7 on channel 2
// pushes out 7 on any channel although their targets differ.
TEST(MidiMapping, ANewMappingReplacesItsTargetAndOverlappingChannels) {
    MappingFixture f;
    const auto gain1 = m::MidiTarget::gain(m::TrackId{1}), pan2 = m::MidiTarget::pan(m::TrackId{2});
    ASSERT_TRUE(tools::map_midi_op(f.s, 7, std::nullopt, gain1));
    ASSERT_TRUE(tools::map_midi_op(f.s, 7, 2, pan2));
    EXPECT_EQ(f.s.project().midi_mappings.vec(), (std::vector<m::MidiMapping>{{7, 2, pan2}}));
    ASSERT_TRUE(tools::map_midi_op(f.s, 7, 3, gain1));
    EXPECT_EQ(f.s.project().midi_mappings.size(), 2u);  // channels 2 and 3 do not overlap
    ASSERT_TRUE(tools::map_midi_op(f.s, 11, 3, gain1));  // another controller, the same target
    EXPECT_EQ(f.s.project().midi_mappings.vec(), (std::vector<m::MidiMapping>{{7, 2, pan2}, {11, 3, gain1}}));
    EXPECT_EQ(tools::map_midi_op(f.s, 130, std::nullopt, gain1).error().message(),
              "MIDI controllers are 0..129 and channels 0..15");
    EXPECT_EQ(tools::map_midi_op(f.s, 1, std::nullopt, m::MidiTarget::pan(m::TrackId{9})).error().message(),
              "track 9 not found");
    // The input's filter follows the list, undo included.
    EXPECT_FALSE(f.s.midi_input.controllers->goes_live(3, 11));
    // The undo has to take back the mapping of controller 11, which also shows that the two
    // refused calls above left no undo step. Note the argument order: goes_live takes the channel
    // first, map_midi_op the controller first.
    ASSERT_TRUE(script::session_undo(f.s));
    tools::refresh_midi_mappings(f.s);
    EXPECT_TRUE(f.s.midi_input.controllers->goes_live(3, 11));
}

TEST(MidiMapping, ControllerValuesBecomeLevelsAndPans) {
    MappingFixture f;
    ASSERT_TRUE(tools::map_midi_op(f.s, 7, std::nullopt, m::MidiTarget::gain(m::TrackId{1})));
    ASSERT_TRUE(tools::map_midi_op(f.s, 10, std::nullopt, m::MidiTarget::pan(m::TrackId{1})));
    // Track id 0 stands for the master, so ids start at 1 for tracks while `track(0)` is the track
    // with id 1.
    ASSERT_TRUE(tools::map_midi_op(f.s, 8, std::nullopt, m::MidiTarget::gain(m::TrackId{0})));
    struct Case {
        std::uint8_t controller, value;
        float gain, pan;
    };
    // The rows run on one session and build on each other: the gain stays at 4.15 through the pan
    // rows because 127 was sent last to controller 7. Value 100 is 0 dB. A pan has no exact middle
    // among 128 values (63 / 127 * 2 - 1 is about -0.008, 64 gives about +0.008), so both must
    // land on 0.
    for (const Case& c : std::vector<Case>{{7, 0, -120.0f, 0.0f}, {7, 100, 0.0f, 0.0f}, {7, 127, 4.15f, 0.0f},
                                           {10, 63, 4.15f, 0.0f}, {10, 0, 4.15f, -1.0f}, {10, 127, 4.15f, 1.0f},
                                           {10, 64, 4.15f, 0.0f}}) {
        f.send(c.controller, 0, c.value);
        EXPECT_NEAR(f.track(0).gain_db, c.gain, 1e-5) << int(c.controller) << " " << int(c.value);
        EXPECT_NEAR(f.track(0).pan, c.pan, 1e-6) << int(c.controller) << " " << int(c.value);
    }
    f.send(8, 5, 100);  // any channel, the master fader
    EXPECT_EQ(f.s.project().master_gain_db, 0.0f);
    // The fader already stands at 4.15 dB from the third row, so the same value again must not
    // count as an edit.
    EXPECT_FALSE(f.send(7, 0, 127));  // no change, no edit
}

TEST(MidiMapping, TheWindowsFaderMovesAreClampedAndOnlyFadersAndPans) {
    MappingFixture f;
    struct Case {
        m::MidiTarget target;
        double value;
        float gain, pan;
    };
    // Gains are held to -120..24 dB and pans to -1..1. The last row moves only the pan, so the
    // gain is still the -120 of the row before.
    for (const Case& c : std::vector<Case>{{m::MidiTarget::gain(m::TrackId{1}), 40.0, 24.0f, 0.0f},
                                           {m::MidiTarget::gain(m::TrackId{1}), -500.0, -120.0f, 0.0f},
                                           {m::MidiTarget::pan(m::TrackId{1}), -3.0, -120.0f, -1.0f}}) {
        ASSERT_TRUE(tools::move_fader(f.s, c.target, c.value, f.t0));
        EXPECT_EQ(f.track(0).gain_db, c.gain) << c.value;
        EXPECT_EQ(f.track(0).pan, c.pan) << c.value;
    }
    ASSERT_TRUE(tools::move_fader(f.s, m::MidiTarget::gain(m::TrackId{0}), 30.0, f.t0));
    EXPECT_EQ(f.s.project().master_gain_db, 24.0f);
    // A copy taken before the refusals, compared at the end, so that a refused move which still
    // altered something would show.
    const m::Project before = f.s.project();
    EXPECT_EQ(tools::move_fader(f.s, m::MidiTarget::gain(m::TrackId{1}), std::nan(""), f.t0).error().message(),
              "a fader or pan value must be finite");
    struct Refusal {
        m::MidiTarget target;
        std::string_view text;
    };
    for (const Refusal& r : {Refusal{m::MidiTarget::pan(m::TrackId{0}), "the master has no pan"},
                             Refusal{m::MidiTarget::gain(m::TrackId{99}), "track 99 not found"},
                             Refusal{m::MidiTarget::plugin_param(m::InsertId{1}, 7), "move_fader moves a track's fader or pan"}})
        EXPECT_EQ(tools::move_fader(f.s, r.target, 0.5, f.t0).error().message(), r.text);
    EXPECT_EQ(f.s.project(), before);
}

TEST(MidiMapping, OneUndoStepPerGesture) {
    // Counts the undo steps that two controller moves make, `second_at` seconds apart, in a
    // session of its own. The count starts after the mapping, itself a step, and the tempo edit's
    // step is taken off again. Values 90 and 80 both change the level, so neither move drops out
    // as no change.
    const auto steps_for = [](double second_at, bool edit_between) {
        MappingFixture f;
        EXPECT_TRUE(tools::map_midi_op(f.s, 7, std::nullopt, m::MidiTarget::gain(m::TrackId{1})));
        const std::size_t before = f.s.controller.undo_steps();
        f.send(7, 0, 90, 0.0);
        if (edit_between) {
            EXPECT_TRUE(script::session_set_value(f.s, m::ValueTarget::tempo_bpm(), 100.0));
        }
        f.send(7, 0, 80, second_at);
        return f.s.controller.undo_steps() - before - (edit_between ? 1 : 0);
    };
    EXPECT_EQ(steps_for(0.5, false), 1u);
    EXPECT_EQ(steps_for(1.5, false), 2u);
    // Half a second apart would be one gesture, but the tempo edit between them ends it: folding
    // the second move into the first would reach across another edit's step.
    EXPECT_EQ(steps_for(0.5, true), 2u);
}

// A fader's or a send's level moved from the window: live moves (a drag still held) fold into one
// undo step while each comes within a second of the last, also where the control is held still
// between them, and the value set at the release folds in; a send's level set on its own is a step
// of its own. `undone`: the level after one undo.
TEST(MidiMapping, QuickMovesOfAFaderOrASendAreOneStepWhileHeld) {
    struct Move {
        double at;  // seconds
        double db;
        bool live;  // false: the value set where a drag is let go
    };
    struct Case {
        const char* what;
        bool send;
        std::vector<Move> moves;
        float undone;
    };
    // In the held rows the repeated -3 changes nothing but keeps the gesture alive: the move at
    // 2.7 s is 2.7 s after the first yet only 0.9 s after the last, so one undo goes back to 0.
    // With a gap of 1.5 s the second move is a step of its own and undo stops at -3. The last
    // row's two moves are just 0.1 s apart, but neither is live, so they do not fold.
    const std::vector<Case> cases{
        {"a fader held still for seconds", false, {{0.0, -3, true}, {0.9, -3, true}, {1.8, -3, true}, {2.7, -6, true}, {2.8, -7, false}}, 0},
        {"a fader let go for a second and more", false, {{0.0, -3, true}, {1.5, -6, true}}, -3},
        {"a send dragged and let go", true, {{0.0, -3, true}, {0.04, -4, true}, {0.08, -5, false}}, 0},
        {"a send held still for seconds", true, {{0.0, -3, true}, {0.9, -3, true}, {1.8, -3, true}, {2.7, -6, true}}, 0},
        {"a send let go for a second and more", true, {{0.0, -3, true}, {1.5, -6, true}}, -3},
        {"a send's level set twice", true, {{0.0, -3, false}, {0.1, -6, false}}, -3},
    };
    for (const Case& c : cases) {
        script::testing::TempFolder dir;
        m::Project project = script::testing::two_tracks();
        m::Track fx = script::testing::track(3, "FX");
        fx.bus = m::BusKind::Effect;
        project.tracks.push_back(fx);
        // The send starts at 0 dB as the fader does, so in both kinds of row an undone level of 0
        // means that the whole gesture went back in one step.
        project.tracks[0].sends = {m::TrackSend{m::TrackId{3}, 0.0f, false, false}};
        script::ScriptSession s = script::testing::make_session(std::move(project), dir.path);
        const Clock::time_point t0 = Clock::now();
        const m::ValueTarget gain = m::ValueTarget::track_gain_db(m::TrackId{1});
        for (const Move& move : c.moves) {
            const Clock::time_point now = t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(move.at));
            // A send has one call with a live flag, while a fader has two: move_fader while it is
            // held and end_fader_move for the value at the release.
            if (c.send) {
                ASSERT_TRUE(tools::move_send_level(s, m::TrackId{1}, m::TrackId{3}, move.db, false, move.live, now)) << c.what;
            } else if (move.live) {
                ASSERT_TRUE(tools::move_fader(s, *m::midi_target_of(gain), move.db, now)) << c.what;
            } else {
                ASSERT_TRUE(tools::end_fader_move(s, gain, move.db, now)) << c.what;
            }
        }
        // Reads the project afresh at each call, since it is asked both before and after the undo.
        const auto level = [&] { return c.send ? s.project().tracks[0].sends[0].gain_db : s.project().tracks[0].gain_db; };
        EXPECT_EQ(level(), static_cast<float>(c.moves.back().db)) << c.what;
        ASSERT_TRUE(script::session_undo(s)) << c.what;
        EXPECT_EQ(level(), c.undone) << c.what;
    }
}

TEST(MidiMapping, LearningMapsTheNextControllerWithItsChannel) {
    MappingFixture f;
    // The sink is taken before learning starts and must still notice it, so the two have to share
    // that state.
    const script::LiveMidiSink sink = script::clone_live_midi_sink(f.s);
    ASSERT_TRUE(tools::start_midi_learn(f.s, m::MidiTarget::gain(m::TrackId{2})));
    EXPECT_TRUE(f.s.midi_input.learning());
    // 0x90 is a note on for channel 0 and 0xB3 a control change on channel 3, counted from 0,
    // hence the mapping of 21 on channel 3 below. At 127 the knob would put the fader at 4.15 dB
    // if its move were applied, which the check for 0 dB would catch.
    const std::uint8_t note[3] = {0x90, 60, 100}, knob[3] = {0xB3, 21, 127};
    script::decode_live_midi(sink, note);  // the note still sounds
    script::decode_live_midi(sink, knob);  // and the knob goes to the session
    // The reading place in the live queue, handed to both drains so that the second goes on where
    // the first ended.
    std::uint64_t read = 0;
    graph::NoteEventList notes(8);
    graph::ControlEventList controls(8);
    graph::drain_live_events(*f.s.live_midi, read, notes, controls);
    EXPECT_EQ(notes.size(), 1u);
    EXPECT_TRUE(controls.empty());
    // Decoding only hands the knob over; the mapping is made in this poll, on the session's side.
    // The outer result says that the poll worked, the inner value that there was something to act
    // on.
    auto polled = tools::poll_midi_op(f.s);
    ASSERT_TRUE(polled && *polled);
    EXPECT_FALSE(f.s.midi_input.learning());
    EXPECT_EQ(f.s.project().midi_mappings.vec(),
              (std::vector<m::MidiMapping>{{21, 3, m::MidiTarget::gain(m::TrackId{2})}}));
    EXPECT_EQ(f.track(1).gain_db, 0.0f);  // the learning move itself is not applied

    // An unmapped controller reaches the live track's instrument instead.
    EXPECT_FALSE(f.send(22, 0, 64));
    graph::drain_live_events(*f.s.live_midi, read, notes, controls);
    EXPECT_EQ(controls.size(), 1u);
}

}  // namespace
