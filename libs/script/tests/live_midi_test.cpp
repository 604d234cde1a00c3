// Live MIDI: the message decoder, choosing and opening ports of a fake MIDI layer (the container
// has no ALSA sequencer), and MIDI takes recorded on the null audio host, which are never lost at
// a failing stop and land on the track armed at their start.
#include <gtest/gtest.h>

#include "engine/midi_devices.hpp"
#include "graph/automation.hpp"
#include "script/live_midi.hpp"
#include "script/session_edits.hpp"
#include "script/session_playback.hpp"
#include "testsupport/alloc_counter.hpp"
#include "testsupport/null_host.hpp"
#include "ops_fixture.hpp"
#include "playback_fixture.hpp"

namespace daw::script::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Drained {
    std::vector<graph::NoteEvent> notes;
    std::vector<graph::ControlEvent> controls;
};

Drained drain(graph::LiveMidiQueues& queues, std::uint64_t& read) {
    graph::NoteEventList notes(64);
    graph::ControlEventList controls(64);
    graph::drain_live_events(queues, read, notes, controls);
    Drained out;
    for (std::size_t i = 0; i < notes.size(); ++i) out.notes.push_back(notes[i]);
    for (std::size_t i = 0; i < controls.size(); ++i) out.controls.push_back(controls[i]);
    return out;
}

struct SinkFixture {
    LiveMidiSink sink{std::make_shared<MidiChangeChannel>(), graph::new_live_midi_queues(),
                      std::make_shared<MidiControllerBlock>()};
    std::uint64_t read = 0;
    Drained play(const Bytes& bytes) {
        decode_live_midi(sink, bytes);
        return drain(*sink.queues, read);
    }
};

TEST(LiveMidiDecoder, TurnsMessagesIntoLiveEvents) {
    SinkFixture f;
    const Drained off = f.play({0x91, 60, 0});
    ASSERT_EQ(off.notes.size(), 1u);
    EXPECT_EQ(off.notes[0], (graph::NoteEvent{0, 0.0f, 60, 1, 0}));
    EXPECT_EQ(f.play({0x90, 61, 127}).notes[0], (graph::NoteEvent{0, 1.0f, 61, 0, 1}));

    struct Case {
        Bytes bytes;
        graph::ControlEvent expected;
    };
    for (const Case& c : std::vector<Case>{
             {{0xE0, 0x00, 0x40}, {0, 8192.0f / 16383.0f, 0, 129}},
             {{0xE0, 0x7F, 0x7F}, {0, 1.0f, 0, 129}},
             {{0xD3, 0x40}, {0, 64.0f / 127.0f, 3, 128}},
             {{0xB2, 7, 100}, {0, 100.0f / 127.0f, 2, 7}},
         }) {
        const Drained d = f.play(c.bytes);
        ASSERT_EQ(d.controls.size(), 1u) << int(c.bytes[0]);
        EXPECT_EQ(d.controls[0], c.expected) << int(c.bytes[0]);
    }
    for (const Bytes& nothing : std::vector<Bytes>{{}, {0xF8}, {0xFE}, {0xF0, 0x7E, 0x7F, 0xF7}, {0xC0, 5}, {0xA0, 60, 64}, {0x3C, 0x40, 0x40}}) {
        const Drained d = f.play(nothing);
        EXPECT_TRUE(d.notes.empty() && d.controls.empty());
    }
}

TEST(LiveMidiDecoder, FromTheInputToTheAudioSideWithoutAllocating) {
    SinkFixture f;
    f.sink.filter->mark(0, 7, true);
    graph::NoteEventList notes(64);
    graph::ControlEventList controls(64);
    const Bytes messages[] = {{0x90, 60, 100}, {0x80, 60, 0}, {0xB0, 1, 64}, {0xE0, 0, 64}, {0xD0, 9}};
    testsupport::CountAllocations counting;
    for (const Bytes& message : messages) decode_live_midi(f.sink, message);
    graph::drain_live_events(*f.sink.queues, f.read, notes, controls);
    EXPECT_EQ(counting.count() + counting.frees(), 0u);
    EXPECT_EQ(notes.size() + controls.size(), 5u);
}

TEST(LiveMidiDecoder, MappedControllersAndLearningGoToTheSession) {
    SinkFixture f;
    f.sink.filter->mark(2, 7, true);
    EXPECT_TRUE(f.play({0xB2, 7, 64}).controls.empty());
    EXPECT_EQ(f.sink.channel->try_receive(), (MidiControlChange{7, 2, 64.0f / 127.0f}));
    EXPECT_EQ(f.play({0xB0, 7, 64}).controls.size(), 1u);  // another channel is not mapped
    f.sink.filter->set_flag(true);  // learning: every controller, and the notes still sound
    EXPECT_TRUE(f.play({0xB5, 1, 3}).controls.empty());
    EXPECT_EQ(f.sink.channel->try_receive(), (MidiControlChange{1, 5, 3.0f / 127.0f}));
    EXPECT_EQ(f.play({0x90, 60, 100}).notes.size(), 1u);
    // A full channel drops what does not fit; notes keep sounding.
    while (f.sink.channel->try_receive()) {
    }
    for (std::size_t i = 0; i < kMidiInputQueueCapacity + 1; ++i) decode_live_midi(f.sink, Bytes{0xB2, 7, 1});
    EXPECT_EQ(f.sink.channel->size(), kMidiInputQueueCapacity);
}

TEST(LiveMidiPorts, ChooseOpenAndClose) {
    const std::vector<std::string> names{"Keystation", "MIDI Through", "Pads"};
    EXPECT_EQ(choose_input(names, "1"), 1u);
    EXPECT_EQ(choose_input(names, "+1"), 1u);
    EXPECT_EQ(choose_input(names, "-1"), std::nullopt);
    EXPECT_EQ(choose_input(names, "KEY"), 0u);
    EXPECT_EQ(choose_input(names, "pads"), 2u);
    EXPECT_EQ(choose_input(names, "7"), std::nullopt);

    auto layer = std::make_shared<engine::FakeMidiLayer>(names);
    engine::set_default_midi_layer(layer);
    OpsFixture f;
    ASSERT_EQ(f.eval("open_midi_input(\"key\")")->as_string(), "Keystation");
    EXPECT_EQ(layer->last_client_name(), "Sonavel input");
    EXPECT_EQ(f.eval("midi_input()")->as_string(), "Keystation");
    ASSERT_TRUE(layer->play(0, Bytes{0x90, 60, 100}));
    std::uint64_t read = 0;
    EXPECT_EQ(drain(*f.session().live_midi, read).notes.size(), 1u);
    EXPECT_EQ(f.error_of("open_midi_input(\"drums\")"),
              "no MIDI input \"drums\" (inputs: Keystation, MIDI Through, Pads)");
    EXPECT_TRUE(f.eval("midi_input()")->is_unit());  // the failed open closed the old one
    EXPECT_FALSE(layer->play(0, Bytes{0x90, 60, 100}));
    layer->refuse_connections = true;
    EXPECT_EQ(f.error_of("open_midi_input(2)"), "cannot open Pads: the port refused the connection");
    EXPECT_EQ(f.error_of("open_midi_input(1.5)"), "a MIDI input is named by its index or name");
    engine::set_default_midi_layer(std::make_shared<engine::FakeMidiLayer>(std::vector<std::string>{}));
    EXPECT_EQ(f.error_of("open_midi_input(\"x\")"), "no MIDI input \"x\" (inputs: none)");
    EXPECT_TRUE(f.eval("midi_inputs()")->as_array().empty());
    // An unreadable name is listed as "MIDI input"; the names are kept as they are otherwise.
    engine::set_default_midi_layer(std::make_shared<engine::FakeMidiLayer>(std::vector<std::string>{"Pads", "", "Pads"}));
    const auto ports = f.eval("midi_inputs()");
    ASSERT_TRUE(ports);
    std::vector<std::string> listed;
    for (const rhai::Value& v : ports->as_array()) listed.push_back(v.as_string());
    EXPECT_EQ(listed, (std::vector<std::string>{"Pads", "MIDI input", "Pads"}));
    engine::set_default_midi_layer(nullptr);
}

// A null host at the pace of real time, so the transport is still playing when the notes come.
struct RealTimeHost : testsupport::PlainNullHost {
    RealTimeHost() : PlainNullHost(engine::NullPace::RealTime) {}
};

// Two tracks on the null host, playing; the live track is 1.
TEST(LiveNotes, PlayNoteReadsTheKeyFirstAndRefusesVelocitiesBeyondAFloat) {
    OpsFixture f;
    const std::string bad_key = f.error_of("play_note(128, 1)");
    struct Case {
        const char* code;
        std::string error;
    };
    for (const Case& c : std::vector<Case>{
             {"play_note(128, \"loud\")", bad_key},
             {"play_note(60, \"loud\")", "expected a number (integer or float), not the text \"loud\""},
             {"play_note(60, 1e300)", "MIDI keys are 0..127, channels 0..15 and velocities finite"},
             {"play_note(60, -1e300)", "MIDI keys are 0..127, channels 0..15 and velocities finite"}})
        EXPECT_EQ(f.error_of(c.code), c.error) << c.code;
    std::uint64_t read = 0;
    EXPECT_TRUE(drain(session_live_midi(f.session()), read).notes.empty());
    ASSERT_TRUE(f.eval("play_note(\"C4\", 100); play_note(61, 1); play_note(62, 0); stop_note(63)"));
    const Drained sent = drain(session_live_midi(f.session()), read);
    ASSERT_EQ(sent.notes.size(), 4u);
    EXPECT_FLOAT_EQ(sent.notes[0].velocity, 100.0f / 127.0f);
    EXPECT_EQ(sent.notes[1].velocity, 1.0f);
    EXPECT_EQ(sent.notes[2].kind, 0);
    EXPECT_EQ(sent.notes[3], (graph::NoteEvent{0, 0.0f, 63, 0, 0}));
}

struct RecordingFixture {
    RealTimeHost audio;
    TempFolder dir;
    ScriptSession s = make_session(two_tracks(), dir.path);
    RecordingFixture() {
        EXPECT_TRUE(set_live_track_op(s, m::TrackId{1}));
        EXPECT_TRUE(open_playback(s, {std::nullopt, 480000, std::nullopt}));
    }
    // The notes as the audio callback records them while the live track's instrument plays
    // them, one block of 480 frames after another from the take's start (the tracks here have no
    // instrument for the callback to play them on).
    void play_notes(const std::vector<std::pair<std::uint8_t, double>>& notes) {
        std::uint64_t frame = s.midi_take->start_frame;
        for (const auto& [key, velocity] : notes) {
            frame += 480;
            s.live_midi->record_note(frame, graph::NoteEvent{0, static_cast<float>(velocity), key, 0,
                                                             static_cast<std::uint8_t>(velocity > 0.0 ? 1 : 0)});
        }
    }
};

TEST(MidiRecording, TakesBecomeClipsOnTheTrackArmedAtTheStart) {
    RecordingFixture f;
    EXPECT_EQ(record_midi_op(f.s).value(), std::nullopt);  // nothing armed
    ASSERT_TRUE(arm_midi_recording(f.s));
    f.play_notes({{60, 0.8}, {60, 0.9}, {60, 0.0}, {60, 0.0}, {64, 0.5}});
    ASSERT_TRUE(set_live_track_op(f.s, m::TrackId{2}));  // the take stays with track 1
    auto clip = record_midi_op(f.s);
    ASSERT_TRUE(clip && *clip) << (clip ? "no clip" : clip.error().message());
    const m::Project p = f.s.project();
    ASSERT_EQ(p.tracks[0].midi_clips.size(), 1u);
    EXPECT_TRUE(p.tracks[1].midi_clips.empty());
    const m::MidiClip& take = p.tracks[0].midi_clips[0];
    EXPECT_EQ(take.name, "Recording");
    ASSERT_EQ(take.notes.size(), 3u);  // two 60s closed first in first out, and 64 held to the stop
    EXPECT_FLOAT_EQ(take.notes[0].velocity, 102.0f / 127.0f);  // 7 bits in the ring
    EXPECT_EQ(take.notes[2].key, 64);
    EXPECT_FALSE(f.s.midi_take);
}

TEST(MidiRecording, AStopThatCannotReadTheTransportKeepsTheTake) {
    RecordingFixture f;
    ASSERT_TRUE(arm_midi_recording(f.s));
    f.play_notes({{62, 0.7}, {62, 0.0}});
    close_playback(f.s);
    auto clip = record_midi_op(f.s);
    ASSERT_TRUE(clip && *clip) << (clip ? "no clip" : clip.error().message());
    EXPECT_EQ(f.s.project().tracks[0].midi_clips[0].notes[0].key, 62);

    // The armed track gone at the stop: the take waits rather than vanish.
    RecordingFixture g;
    ASSERT_TRUE(arm_midi_recording(g.s));
    g.play_notes({{65, 0.7}});
    ASSERT_TRUE(session_remove_track(g.s, m::TrackId{1}));
    EXPECT_FALSE(record_midi_op(g.s));
    EXPECT_TRUE(g.s.midi_take);
    ASSERT_TRUE(session_undo(g.s));
    auto retried = record_midi_op(g.s);
    ASSERT_TRUE(retried && *retried);
    EXPECT_EQ(g.s.project().tracks[0].midi_clips[0].notes[0].key, 65);
}

}  // namespace
}  // namespace daw::script::testing
