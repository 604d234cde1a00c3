/*
 * Checks that humanizing notes is repeatable per seed, draws alike for a note whether or not
 * others are filtered out, and keeps starts and velocities in range; each test works on fresh
 * copies of one short list.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tools/midi_humanize.hpp"

namespace {

using namespace daw;
using model::MidiNote;

// The values sit on the limits: a start at 0, one at 1.9999 (the last allowed in a 2 s clip),
// velocities of 1/127 and 1. The last note starts before the two ahead of it, so the list is not
// in time order.
std::vector<MidiNote> notes() {
    return {MidiNote{0.0, 0.2, 60, 0.5f, 0}, MidiNote{1.0, 0.2, 62, 1.0f / 127.0f, 0}, MidiNote{1.9999, 0.1, 64, 1.0f, 0},
            MidiNote{0.5, 0.2, 67, 0.5f, 0}};
}

TEST(HumanizeMidi, OneSeedGivesEachNoteTheSameDrawWhateverTheFilter) {
    const tools::HumanizeSettings all{0.1, 1.0, 7, {}};
    std::vector<MidiNote> a = notes(), b = notes(), c = notes();
    EXPECT_EQ(tools::humanize_notes(a, 2.0, all), 4u);
    tools::humanize_notes(b, 2.0, all);
    EXPECT_EQ(a, b);
    tools::HumanizeSettings other = all;
    other.seed = 8;
    tools::humanize_notes(c, 2.0, other);
    EXPECT_NE(a, c);

    // Filtering out the first note leaves it alone and changes nothing about the draws of the rest.
    tools::HumanizeSettings some = all;
    // Key 60, the first note's, is left out, so three of the four count.
    some.keys = {62, 64, 67};
    std::vector<MidiNote> filtered = notes();
    EXPECT_EQ(tools::humanize_notes(filtered, 2.0, some), 3u);
    EXPECT_EQ(filtered[0], notes()[0]);
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(filtered[i], a[i]) << i;

    // Starts stay within 0 .. the clip's end less 0.1 ms, velocities within 1/127 .. 1.
    for (std::uint64_t seed = 1; seed < 200; ++seed) {
        std::vector<MidiNote> n = notes();
        tools::humanize_notes(n, 2.0, {0.1, 1.0, seed, {}});
        for (const MidiNote& note : n) {
            EXPECT_GE(note.start_sec, 0.0);
            EXPECT_LE(note.start_sec, 2.0 - 0.0001);
            EXPECT_GE(note.velocity, 1.0f / 127.0f);
            EXPECT_LE(note.velocity, 1.0f);
        }
    }
}

TEST(HumanizeMidi, NoAmountsChangeNoValueButCountTheNotes) {
    std::vector<MidiNote> n = notes();
    EXPECT_EQ(tools::humanize_notes(n, 2.0, {0.0, 0.0, 3, {60, 64}}), 2u);
    EXPECT_EQ(n, notes());
}

}  // namespace
