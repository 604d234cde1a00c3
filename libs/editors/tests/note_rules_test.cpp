/*
 * Checks the arithmetic behind note edits: deletion, legato, overlap cuts, velocity, pitch
 * correction and dragging, time quantizing and grid steps. Many of the rules take the full note
 * list with the selected indices and hand back just the edited notes or index and value pairs, so
 * the tests check the result's size before reading it by position. The notes passed in stay
 * unchanged, and a caller puts the results back by index. Tables of cases hold the limits: ties,
 * floors, clip ends and missing grids.
 */
#include <gtest/gtest.h>

#include "note_fixtures.hpp"

#include "editors/note_rules.hpp"
#include "editors/quantize.hpp"

namespace daw::editors {
namespace {

// Equal arguments give equal notes, which the duplicate checks below rely on.
MidiNote note(double start, double duration, std::uint8_t key = 60, float velocity = 0.5f) {
    return MidiNote{start, duration, key, velocity, 0};
}

TEST(NoteRules, DeletionGoesByPositionAndReselectionClaimsOneIndexPerNote) {
    // Indices 0 and 2 hold identical notes, and index 9 in the deletion below is past the end and
    // is ignored.
    const std::vector<MidiNote> notes{note(0, 1), note(1, 1), note(0, 1), note(2, 1)};
    // The unselected exact duplicate at index 2 survives the deletion of index 0.
    EXPECT_EQ(remove_notes_at(notes, {0, 3, 9}), (std::vector<MidiNote>{note(1, 1), note(0, 1)}));
    const std::vector<MidiNote> wanted{note(0, 1)};
    EXPECT_EQ(find_equal_notes(notes, 0, notes.size(), wanted), (Selection{0}));
    // The second argument is where the search begins: starting at 1 passes over the first copy and
    // claims the one at index 2.
    EXPECT_EQ(find_equal_notes(notes, 1, notes.size(), wanted), (Selection{2}));
}

TEST(NoteRules, LegatoReachesTheNextStartLaterThanItsOwn) {
    const std::vector<MidiNote> notes{note(0, 0.5), note(0, 0.2, 64), note(1.0, 3.0), note(1.001, 1, 67)};
    struct Case { std::size_t index; double clip_end; double duration; };
    for (const Case& c : std::vector<Case>{
             {0, 10, 1.0},      // a note starting at the same time is ignored
             {2, 10, 0.01},     // 0.001 s to the next start: the 0.01 floor
             {3, 10, 1.0},      // the last note keeps its end
             {3, 1.5, 0.499},   // unless it runs past the clip end
         }) {
        // One note is selected, yet the unselected ones, at other keys too, still count as next
        // starts.
        const auto out = legato(notes, {c.index}, c.clip_end);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_NEAR(out[0].duration_sec, c.duration, 1e-12) << c.index;
        EXPECT_EQ(out[0].key, notes[c.index].key);
    }
}

TEST(NoteRules, RemoveOverlapsCutsOnlyAtTheSameKey) {
    const std::vector<MidiNote> notes{note(0, 2, 60), note(1, 1, 60), note(0.5, 3, 62), note(3, 1, 62)};
    const auto [indices, cut] = remove_overlaps(notes, {0, 1, 2, 3});
    // Only changed notes are reported. Note 0 is cut at 1, where the next 60 starts; note 2 runs
    // from 0.5 to 3.5 and is cut at 3, which leaves 2.5. The note at key 62 does not shorten the
    // ones at 60.
    EXPECT_EQ(indices, (Selection{0, 2}));
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_DOUBLE_EQ(cut[0].duration_sec, 1.0);
    EXPECT_DOUBLE_EQ(cut[1].duration_sec, 2.5);
}

TEST(NoteRules, VelocityNumbersMapToTheModelScale) {
    const std::vector<MidiNote> notes{note(0, 1)};
    EXPECT_EQ(set_velocity(notes, {0}, 127)[0].velocity, 1.0f);
    // Zero is kept as 0 here and not raised to 1.
    EXPECT_EQ(set_velocity(notes, {0}, 0)[0].velocity, 0.0f);
}

using test::pitch_note;

TEST(NoteRules, PitchQuantizeBlendsTheLimitedCorrection) {
    struct Case { double pitch, shift, strength; std::vector<int> scale; double cents; };
    for (const Case& c : std::vector<Case>{
             {60.3, 0, 100, {}, -30},
             {60.3, 0, 50, {}, -15},
             {60.0, 1300, 100, {}, 1200},       // 73 → 1300 limited to 1200 before blending
             {61.2, 0, 100, {0, 2, 4, 5, 7, 9, 11}, 80},  // C major: 61.2 → 62, no C#
         }) {
        // The target is the scale tone nearest to pitch plus shift, and strength moves the present
        // shift part of the way to it: 60.3 needs -30 cents, so 50 % gives -15. An empty scale
        // allows every semitone.
        const auto out = quantize_pitch_shifts(std::vector<PitchNote>{pitch_note(c.pitch, c.shift)}, {0}, c.scale,
                                               c.strength);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_NEAR(out[0].second, c.cents, 1e-9) << c.pitch;
    }
}

TEST(NoteRules, PitchDragMovesTheGrabbedNoteToTheTargetAndTheOthersByTheDelta) {
    const std::vector<PitchNote> notes{pitch_note(60), pitch_note(62, 10), pitch_note(64, 20)};
    // The grabbed note follows the target: 61.004 is 100.4 cents above 60, rounded to 100. The
    // others add the delta to their present shift, 10 + 100.4 giving 110. For note 2 the listed 50
    // replaces its stored 20, giving 150.
    const auto rounded = dragged_pitch_shifts({0, 1, 2}, 0, 61.004, 100.4, {{2, 50}}, notes, false);
    EXPECT_EQ(rounded, (ShiftPairs{{0, 100}, {1, 110}, {2, 150}}));
    const auto exact = dragged_pitch_shifts({0}, 0, 61.004, 0, {}, notes, true);
    EXPECT_NEAR(exact[0].second, 100.4, 1e-9);
}

TEST(Quantize, NotesMoveToTheNearestLineWithStrengthAndSwing) {
    // Swing delays every second line by up to a third of a step: at full swing the line at 0.5
    // moves to 0.667, so a start at 0.3 is nearer to 0. Lines are counted on the timeline: 0.01 in
    // a clip at 0.2 is 0.21, whose line at 0 lies before the clip, so the note stops at the clip's
    // start.
    struct Case { double start, duration, clip_start, step, strength, swing; bool ends; double new_start, new_duration; };
    for (const Case& c : std::vector<Case>{
             {0.26, 0.1, 0, 0.5, 1, 0, false, 0.5, 0.1},
             {0.25, 0.1, 0, 0.5, 1, 0, false, 0.0, 0.1},    // a tie goes to the earlier line
             {0.6, 0.1, 0, 0.5, 1, 1, false, 0.5 + 0.5 / 3, 0.1},
             {0.3, 0.1, 0, 0.5, 1, 1, false, 0.0, 0.1},
             {0.4, 0.1, 0, 0.5, 0.5, 0, false, 0.45, 0.1},
             {0.01, 0.1, 0.2, 0.5, 1, 0, false, 0.0, 0.1},  // never before the clip's start
             {0.1, 0.1, 0, 0.5, 1, 0, true, 0.0, 0.5},      // the end moves to the next line
             {0.3, 0.1, 0, -1, 1, 0, true, 0.3, 0.1},       // no grid: unchanged
             {0.26, 0.004, 0, 0.5, 1, 0, true, 0.5, 0.5},
         }) {
        std::vector<MidiNote> out;
        quantize_notes(std::vector<MidiNote>{note(c.start, c.duration)}, {0}, c.clip_start, c.step, c.strength,
                       c.swing, c.ends, out);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_NEAR(out[0].start_sec, c.new_start, 1e-12) << c.start;
        EXPECT_NEAR(out[0].duration_sec, c.new_duration, 1e-12) << c.start;
    }
}

TEST(Quantize, ReleaseMessagesAndFollowSummary) {
    std::vector<std::vector<std::uint8_t>> out;
    note_release_messages({{1, 64}, {0, 60}}, out);
    // 0x80 is MIDI's note-off with the channel in its low four bits, so channel 1 gives 0x81.
    // Messages come in channel order, not in the order listed.
    EXPECT_EQ(out, (std::vector<std::vector<std::uint8_t>>{{0x80, 60, 0}, {0x81, 64, 0}}));

    model::Clip clip;
    EXPECT_EQ(follow_summary(clip), std::nullopt);
    clip.pitch_follow = model::PitchFollow{model::ClipId{3}, 0.8};
    EXPECT_EQ(follow_summary(clip), "follows curve 80 % of clip 3");
    clip.level_follow = model::LevelFollow{model::ClipId{3}, 0.5};
    EXPECT_EQ(follow_summary(clip), "follows curve 80 % of clip 3, level 50 % of clip 3");
}

TEST(Quantize, GridStepsAndScaleTexts) {
    // Grid 9 doubles its step until the lines are far enough apart: at 100 px per second 0.125 s
    // would be 12.5 px and is refused, 0.25 s is taken. The unknown number 42 falls back to the
    // half note's 1 s.
    const Meter meter{120.0, 3, 4};  // a quarter is 0.5 s, a bar 1.5 s
    struct Case { std::uint8_t grid; double px_per_sec; double step; };
    for (const Case& c : std::vector<Case>{
             {0, 1, 1.5}, {1, 1, 1.0}, {2, 1, 0.5}, {5, 1, 0.0625}, {6, 1, 1.0 / 3}, {8, 1, 1.0 / 12}, {42, 1, 1.0},
             {9, 1000, 0.03125},   // 1/16 quarter is already 31 px wide
             {9, 100, 0.25},       // 1/16 q = 3 px, doubled to 0.25 s = 25 px
             {9, 10, 3.0},         // past a bar: 2 bars = 30 px
             {9, 0.001, 96.0},     // whole bars stop at 64
         })
        EXPECT_DOUBLE_EQ(grid_step_sec(c.grid, meter, c.px_per_sec), c.step) << int(c.grid) << " " << c.px_per_sec;
    EXPECT_EQ(grid_from_name("1/8T"), Grid::EighthTriplet);
    EXPECT_EQ(scale_text(9, ScaleKind::Minor), "A minor");
    EXPECT_EQ(scale_text(6, ScaleKind::MajorPentatonic), "F# major pentatonic");
    // A chromatic scale is the same from any key, so the key is left out.
    EXPECT_EQ(scale_text(3, ScaleKind::Chromatic), "chromatic");
}

}  // namespace
}  // namespace daw::editors
