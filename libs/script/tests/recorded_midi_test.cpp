/*
 * Runs a table of recorded event lists through the note pairing and compares the resulting notes
 * in order. Small builders make the note-on, note-off and controller events at absolute frame
 * positions, and each case shares one take from frame 48000 to 240000 at 48000 frames per second.
 * Expected starts and lengths are therefore seconds counted from frame 48000.
 */
#include <gtest/gtest.h>

#include <vector>

#include "script/recorded_midi.hpp"

namespace {

using namespace daw;
namespace m = daw::model;

graph::RecordedMidiEvent on(std::uint64_t position, std::uint8_t key, float velocity, std::uint8_t channel = 0) {
    return {position, false, 0.0f, velocity, {key, channel, 1}};
}
graph::RecordedMidiEvent off(std::uint64_t position, std::uint8_t key, std::uint8_t channel = 0) {
    return {position, false, 0.0f, 0.0f, {key, channel, 0}};
}
graph::RecordedMidiEvent control(std::uint64_t position) { return {position, true, 0.0f, 0.5f, {0, 7, 0}}; }

TEST(RecordedMidi, PairsNoteOnsWithTheirNoteOffs) {
    // The shortest length a note gets, used where its off or the take's end leaves no time after
    // its start.
    const double frame = 1.0 / 48000.0;
    struct Case {
        const char* what;
        std::vector<graph::RecordedMidiEvent> events;
        std::vector<m::MidiNote> notes;
    };
    // In the first-in, first-out case the off at 96000 closes the on at 48000, giving 1.0 s; the
    // on at 72000 starts at (72000 - 48000) / 48000 = 0.5 s and runs to 240000, giving 3.5 s. An
    // on at 24000 is moved up to the take's start, so its off at 72000 leaves 0.5 s, not 1.0 s.
    for (const Case& c : std::vector<Case>{
             {"nothing", {}, {}},
             {"controllers only", {control(48000)}, {}},
             {"an off without an on", {off(48000, 60)}, {}},
             {"first in, first out; the second on is held to the take's end",
              {on(48000, 60, 0.5f), on(72000, 60, 0.6f), off(96000, 60)},
              {{0.0, 1.0, 60, 0.5f, 0}, {0.5, 3.5, 60, 0.6f, 0}}},
             {"one key on two channels pairs apart; equal starts and keys keep the order of the offs",
              {on(48000, 60, 0.5f, 1), on(48000, 60, 0.5f, 2), off(96000, 60, 2), off(144000, 60, 1)},
              {{0.0, 1.0, 60, 0.5f, 2}, {0.0, 2.0, 60, 0.5f, 1}}},
             {"an off at its on's frame lasts one frame", {on(60000, 64, 1.0f), off(60000, 64)}, {{0.25, frame, 64, 1.0f, 0}}},
             {"an on before the take starts at 0 s", {on(24000, 64, 1.0f), off(72000, 64)}, {{0.0, 0.5, 64, 1.0f, 0}}},
             {"a held on at or after the end lasts one frame", {on(300000, 64, 1.0f)}, {{5.25, frame, 64, 1.0f, 0}}},
             {"velocities below 1/127 are raised", {on(48000, 64, 0.001f), off(96000, 64)}, {{0.0, 1.0, 64, 1.0f / 127.0f, 0}}},
             {"a chord comes out from the lowest key up",
              {on(48000, 67, 0.5f), on(48000, 60, 0.5f), on(48000, 64, 0.5f), off(96000, 67), off(96000, 60), off(96000, 64)},
              {{0.0, 1.0, 60, 0.5f, 0}, {0.0, 1.0, 64, 0.5f, 0}, {0.0, 1.0, 67, 0.5f, 0}}},
         }) {
        // Note order matters in this comparison, and the case text is printed because the loop
        // carries on after a mismatch.
        EXPECT_EQ(script::notes_from_recorded_midi(c.events, 48000, 240000, 48000), c.notes) << c.what;
    }
}

}  // namespace
