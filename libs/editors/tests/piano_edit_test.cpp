/*
 * Checks the piano roll's calculations without a window: pasting, velocities, transposing, pedal
 * stretches, block geometry, dragging and hearing a key. Most rules are plain functions from notes
 * and numbers to new values. Two keep state that the caller holds between calls: a velocity stroke
 * remembers the last pointer position and the values drawn so far, and the sounding key remembers
 * when it is to be released. Pedal edits go round in steps: controls become stretches, stretches
 * are added or removed, and the result is turned back into controls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "editors/piano_edit.hpp"

namespace daw::editors {
namespace {

// Every note gets velocity 0.5; tests that depend on velocity set it afterwards.
MidiNote note(double start, double duration, std::uint8_t key = 60) { return MidiNote{start, duration, key, 0.5f, 0}; }

TEST(PianoEdit, PastePositionAndPastedNotes) {
    // The last note ends at 2.5. Steps of 0.75 from the first note at 0.5 fall on 1.25, 2.0 and
    // 2.75, and 2.75 is the first one past that end.
    const std::vector<MidiNote> notes{note(0.5, 1), note(2, 0.5)};
    struct Case { double playhead; double grid; std::optional<double> at; };
    for (const Case& c : std::vector<Case>{
             {1.3, 0.5, 1.5},   // inside the clip: the snapped playhead
             {-1, 0.75, 2.75},  // outside: the next grid step from the first note past the notes' end
             {9, 0.0, 2.5},     // grid off: right at the end of the last note
         })
        EXPECT_EQ(paste_position(notes, c.playhead, 8, c.grid), c.at) << c.playhead;
    // With the playhead outside and no notes to follow there is no position to offer.
    EXPECT_EQ(paste_position({}, -1, 8, 0.5), std::nullopt);
    const std::vector<MidiNote> clipboard{note(3, 1, 64), note(2, 1, 62), note(5, 1, 67)};
    // The earliest copied note, at 2, lands on 6 and the others keep their distance: 3 becomes 7.
    // The one from 5 would start at 9, past the clip's end at 8, and is dropped. The clipboard's
    // order is kept.
    EXPECT_EQ(pasted_notes(clipboard, 6, 8), (std::vector<MidiNote>{note(7, 1, 64), note(6, 1, 62)}));
    EXPECT_EQ(clipboard_text(3), "Plovatek Sonavel: 3 MIDI notes");
}

TEST(PianoEdit, ToolbarVelocitySummaryAndGridEntries) {
    // Velocity 0.5 is 63.5 on the 127 scale and shows as 64. With nothing selected the toolbar
    // shows the velocity for new notes.
    std::vector<MidiNote> notes{note(0, 1), note(1, 1), note(2, 1)};
    notes[1].velocity = 1.0f;
    notes[2].velocity = 0.0f;
    struct Case { Selection selected; float new_velocity; int shown; };
    for (const Case& c : std::vector<Case>{{{}, 100.0f / 127.0f, 100},
                                           {{2, 1}, 0.5f, 127},  // the lowest index, not the first listed
                                           {{2}, 0.5f, 1},       // never below 1
                                           {{0}, 1.0f, 64}})
        EXPECT_EQ(toolbar_velocity(notes, c.selected, c.new_velocity), c.shown);

    // A bar of 3/4 at 120 lasts 1.5 s, so 6 s are 4 bars.
    EXPECT_EQ(midi_clip_summary(2, 6, Meter{120, 3, 4}), "2 notes · 6.00 s · 4.0 bars");
    EXPECT_EQ(midi_clip_summary(0, 3, Meter{90, 6, 8}), "0 notes · 3.00 s · 1.5 bars");  // a bar of 6/8 is 2 s at 90

    std::vector<std::uint8_t> grids;
    for (const GridEntry& e : quantize_grid_entries()) grids.push_back(e.grid);
    // The entry for the editor's own grid comes first in the menu although its number is the
    // highest.
    EXPECT_EQ(grids, (std::vector<std::uint8_t>{9, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(quantize_grid_text(9), "As the editor's grid");
    EXPECT_EQ(quantize_grid_text(4), "1/16");
}

TEST(PianoEdit, GridLinesFollowTheGridLevel) {
    // Level 0.5 gives the line colour itself. Below it all four channels shrink together, alpha
    // included: 0.25 halves them. Above it they blend towards the text colour: red at full level
    // is 40 + 0.8 × 200 = 200. Levels past 1 are held at 1, and NaN draws nothing.
    const shell::Colour line{40, 60, 80, 200}, text{240, 240, 240, 255};
    struct Case { float level; shell::Colour shown; };
    for (const Case& c : std::vector<Case>{{0.0f, {0, 0, 0, 0}},
                                           {-1.0f, {0, 0, 0, 0}},
                                           {std::nanf(""), {0, 0, 0, 0}},
                                           {0.25f, {20, 30, 40, 100}},
                                           {0.5f, line},
                                           {1.0f, {200, 204, 208, 244}},  // 80 % of the way to the text colour
                                           {3.0f, {200, 204, 208, 244}}})
        EXPECT_EQ(lerp_colour(line, text, c.level), c.shown) << c.level;
}

TEST(PianoEdit, TransposeStaysWithinTheKeyRangeAndStepping) {
    const std::vector<MidiNote> notes{note(0, 1, 120), note(1, 1, 100), note(2, 1, 127)};
    // The limit is taken for the group: 120 has room for 7 semitones, so both notes move by 7 and
    // their interval is kept.
    auto octave = transpose_selection(notes, {0, 1}, 12);
    ASSERT_TRUE(octave);
    EXPECT_EQ((*octave)[0].key, 127);  // limited to 7
    EXPECT_EQ((*octave)[1].key, 107);
    // A selection that cannot move gives no result, so no empty edit has to be made.
    EXPECT_EQ(transpose_selection(notes, {2}, 1), std::nullopt);
    EXPECT_EQ(transpose_selection(notes, {}, 1), std::nullopt);

    // Stepping stops at the first and last note without wrapping round. With nothing selected it
    // enters at the first or the last, depending on the direction, and with several selected a
    // forward step goes on from the highest index.
    EXPECT_EQ(step_selection(3, {2}, true), std::nullopt);
    EXPECT_EQ(step_selection(3, {0}, false), std::nullopt);
    EXPECT_EQ(step_selection(3, {}, true), std::optional<std::size_t>(0));
    EXPECT_EQ(step_selection(3, {}, false), std::optional<std::size_t>(2));
    EXPECT_EQ(step_selection(3, {0, 1}, true), std::optional<std::size_t>(2));

    // The window keeps its 24-key span while it slides: key 80 comes into view with one key to
    // spare above it, and near the top the window stops at 127.
    EXPECT_EQ(follow_key_range({48, 72}, 80, 60, false), (KeyRange{57, 81}));
    EXPECT_EQ(follow_key_range({48, 72}, 62, 60, true), (KeyRange{50, 74}));
    EXPECT_EQ(follow_key_range({100, 124}, 127, 125, true), (KeyRange{103, 127}));
}

TEST(PianoEdit, VelocityStrokeValuesToleranceAndChords) {
    EXPECT_FLOAT_EQ(stroke_velocity(100, 50, 10), 1.0f);
    // The lowest value a stroke gives is 1/127 and not 0.
    EXPECT_FLOAT_EQ(stroke_velocity(100, 50, 140), 1.0f / 127);
    EXPECT_EQ(stroke_tolerance(2), 3);
    EXPECT_EQ(stroke_tolerance(28), 16);
    const std::vector<MidiNote> chord{note(1, 1, 60), note(1, 1, 64), note(1, 1, 67), note(3, 1, 60)};
    const std::vector<double> centres{100, 100, 100, 300};
    // The stroke starts at x 90. Each step covers everything between the previous and the present
    // pointer position, so bars passed between two frames are not missed.
    VelocityStroke stroke{90, {}};
    // Three notes share the centre 100, so the selection decides which of them takes the value.
    velocity_stroke_step(stroke, chord, {1}, centres, 110, 0.25f, 7);
    EXPECT_EQ(stroke.values, (std::vector<std::pair<std::size_t, float>>{{1, 0.25f}}));
    velocity_stroke_step(stroke, chord, {1}, centres, 310, 0.5f, 7);  // sweeps 104.5..315.5: the chord is behind
    // Note 3 is not selected but stands alone at its centre, so it takes the value anyway; the
    // selection matters for chords.
    EXPECT_EQ(stroke.values, (std::vector<std::pair<std::size_t, float>>{{1, 0.25f}, {3, 0.5f}}));
    velocity_stroke_step(stroke, chord, {}, centres, 98, 0.75f, 7);  // without a selection every bar
    EXPECT_EQ(stroke.values.size(), 4u);
    // Going over a bar again replaces its value instead of adding a second entry, and the entries
    // stay in index order.
    EXPECT_EQ(stroke.values.back(), (std::pair<std::size_t, float>{3, 0.75f}));
}

// Controller 64 is MIDI's sustain pedal.
MidiControl pedal(double t, float v, std::uint8_t channel = 0) { return MidiControl{t, 64, v, channel}; }

TEST(PianoEdit, SustainStretchesAndTheirEvents) {
    const std::vector<MidiControl> controls{pedal(0.5, 1), pedal(0.5, 0), pedal(1, 1), pedal(1.5, 0.9f),
                                            pedal(2, 0),   pedal(2.5, 1, 1), MidiControl{2.6, 7, 0.3f, 0}, pedal(3, 1)};
    // Down and up at the same time 0.5 leaves no stretch. The value 0.9 still counts as down, so
    // the stretch runs on to 2. The press at 3 has no release and ends with the clip at 4. Channel
    // 1's pedal is not counted.
    EXPECT_EQ(sustain_stretches(controls, 4), (std::vector<Stretch>{{1, 2}, {3, 4}}));
    // The ends may come in either order. 1.5 to 2.5 overlaps 1 to 2, so the two join into 1 to
    // 2.5.
    auto merged = add_stretch(sustain_stretches(controls, 4), 2.5, 1.5);
    ASSERT_TRUE(merged);
    // 0.005 s is too short to become a stretch.
    EXPECT_EQ(add_stretch({}, 1, 1.005), std::nullopt);
    // The old pedal events on channel 0 are replaced by one press and one release per stretch.
    // Other controllers and channel 1's pedal must come through unchanged, and the list stays in
    // time order.
    const auto events = sustain_controls(controls, *merged);
    const std::vector<MidiControl> expected{pedal(1, 1), pedal(2.5, 1, 1), pedal(2.5, 0), MidiControl{2.6, 7, 0.3f, 0},
                                            pedal(3, 1), pedal(4, 0)};
    EXPECT_EQ(events, expected);
    // Both ends belong to a stretch, so time 2 removes the one ending there and the one starting
    // there. A time that hits nothing gives no result.
    EXPECT_EQ(remove_stretches_at({{1, 2}, {2, 3}, {4, 5}}, 2), (std::optional<std::vector<Stretch>>{{{4, 5}}}));
    EXPECT_EQ(remove_stretches_at({{1, 2}}, 3), std::nullopt);
}

}  // namespace
}  // namespace daw::editors

namespace daw::editors {
namespace {

TEST(PianoRoll, KeyRangeGeometryHitsAndRebuild) {
    struct Case { std::vector<MidiNote> notes; KeyRange range; };
    for (const Case& c : std::vector<Case>{
             {{}, {48, 72}},
             {{note(0, 1, 60)}, {48, 72}},   // one key: 24 keys around it
             {{note(0, 1, 0)}, {0, 24}},
             {{note(0, 1, 127)}, {103, 127}},
             {{note(0, 1, 30), note(0, 1, 90)}, {29, 91}},
         })
        EXPECT_EQ(automatic_key_range(c.notes), c.range);

    // Both end keys are shown, so 60 to 84 makes 25 rows.
    RollGeometry g{0, 1000, 0, 250, 0, 10, {60, 84}};  // 10 px rows, 100 px per second
    const std::vector<MidiNote> notes{note(1, 1, 60), note(1, 0.001, 60)};
    // The row of key 60 is y 240 to 250 and the block leaves 1 px free above and below. Its true
    // width would be 0.1 px.
    EXPECT_EQ(note_block(g, notes[1]), (Rect{100, 241, 103, 249}));  // at least 3 px wide
    EXPECT_EQ(g.key_at(245), 60);
    // A pointer far above the canvas is held at the highest MIDI key, not at the highest row
    // shown.
    EXPECT_EQ(g.key_at(-1000), 127);
    EXPECT_EQ(note_at(g, notes, 100.5, 245), std::make_pair(std::size_t{1}, NotePart::StartEdge));  // the last wins
    EXPECT_EQ(note_at(g, notes, 150, 245), std::make_pair(std::size_t{0}, NotePart::Body));
    EXPECT_EQ(note_at(g, notes, 196, 245), std::make_pair(std::size_t{0}, NotePart::EndEdge));
    EXPECT_EQ(note_at(g, notes, 150, 235), std::nullopt);
    // Rows of 1.5 px (a tall key range on a short canvas): the block keeps 2 px and can be hit.
    const RollGeometry dense{0, 1000, 0, 192, 0, 10, {0, 127}};
    // The row is y 100.5 to 102; the 2 px block is centred on it and so reaches 0.25 px past it on
    // both sides.
    EXPECT_EQ(note_block(dense, notes[0]), (Rect{100, 100.25, 200, 102.25}));
    EXPECT_EQ(note_at(dense, notes, 150, 101.25), std::make_pair(std::size_t{0}, NotePart::Body));
    const std::vector<MidiNote> added{note(0.5, 1, 62)};
    // Index 1 is taken out, and the added note is placed by its start, ahead of the one that
    // stays.
    EXPECT_EQ(rebuild_notes(notes, {1}, added), (std::vector<MidiNote>{note(0.5, 1, 62), note(1, 1, 60)}));
    EXPECT_EQ(key_name(60), "C4");
    EXPECT_EQ(key_name(61), "C#4");
    EXPECT_EQ(key_name(0), "C-1");
}

}  // namespace
}  // namespace daw::editors

namespace daw::editors {
namespace {

TEST(PianoRoll, DraggedNotesKeepTheirSpacingAndStayInRange) {
    const std::vector<MidiNote> notes{note(1, 1, 0), note(2, 1, 127)};
    struct Case { DragMode mode; std::size_t grabbed; double dt; int dkey; double grid; std::vector<MidiNote> out; };
    for (const Case& c : std::vector<Case>{
             {DragMode::Move, 1, -5, 3, 0.5, {note(0, 1, 0), note(1, 1, 127)}},        // stops at 0, no key room
             {DragMode::Move, 0, 0.26, 0, 0.5, {note(1.5, 1, 0), note(2.5, 1, 127)}},  // snapped
             {DragMode::StretchStart, 0, 5, 0, 0.25, {note(1.75, 0.25, 0), note(2.75, 0.25, 127)}},
             {DragMode::StretchEnd, 0, -5, 0, 0, {note(1, 0.01, 0), note(2, 0.01, 127)}},
             {DragMode::Draw, 1, 1.2, 0, 0.5, {note(1, 1, 0), note(2, 1.5, 127)}},  // to the pointer, snapped
         }) {
        // One limited change applies to all notes when moving: the earliest start, 1, allows -1 of
        // the -5, and the note at 127 blocks the key change for both. A start stretched too far
        // leaves one grid step, or 0.01 s without a grid. Drawing sets just the grabbed note's
        // end: 2.2 + 1.2 = 3.4 snaps to 3.5.
        const auto out = drag_notes(notes, c.grabbed, c.mode, 2.2, c.dt, c.dkey, c.grid);
        ASSERT_EQ(out.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_NEAR(out[i].start_sec, c.out[i].start_sec, 1e-12) << int(c.mode);
            EXPECT_NEAR(out[i].duration_sec, c.out[i].duration_sec, 1e-12) << int(c.mode);
            EXPECT_EQ(out[i].key, c.out[i].key) << int(c.mode);
        }
    }
    // A grabbed index past the end returns the notes unchanged.
    EXPECT_EQ(drag_notes(notes, 5, DragMode::Move, 0, 1, 1, 0), notes);

    const MidiNote drawn = new_note_at(3.9, 64, 4, 0.5, 120, 100.0f / 127);
    EXPECT_DOUBLE_EQ(drawn.start_sec, 3.99);  // snapped to 4, kept inside the clip
    EXPECT_DOUBLE_EQ(drawn.duration_sec, 0.5);
    EXPECT_DOUBLE_EQ(new_note_at(1.03, 64, 4, 0, 120, 0.5f).duration_sec, 0.125);  // a sixteenth without a grid
}

}  // namespace
}  // namespace daw::editors

namespace daw::editors {
namespace {

TEST(PianoRoll, OneKeySoundsAtATimeForItsNotesLength) {
    // Empty means that no key is down; both functions below read this value and change it.
    std::optional<SoundingKey> sounding;
    KeyChange first = hear_key(sounding, 60, 0.5, 10.0);
    EXPECT_EQ(first.release, std::nullopt);
    EXPECT_EQ(first.press, std::optional<std::uint8_t>(60));
    // The first key is due at 10.0 + 0.5, so nothing is released yet.
    EXPECT_EQ(release_due(sounding, 10.49), std::nullopt);
    // Another note before the first ends: the first key goes up first.
    KeyChange second = hear_key(sounding, 64, 0.01, 10.2);
    EXPECT_EQ(second.release, std::optional<std::uint8_t>(60));
    EXPECT_EQ(second.press, std::optional<std::uint8_t>(64));
    EXPECT_EQ(sounding, (SoundingKey{64, 10.2 + 0.12}));  // short notes still sound 0.12 s
    EXPECT_EQ(release_due(sounding, 10.32), std::optional<std::uint8_t>(64));
    EXPECT_EQ(release_due(sounding, 11.0), std::nullopt);  // released once
    hear_key(sounding, 48, 8.0, 0.0);
    EXPECT_DOUBLE_EQ(sounding->release_at, 1.5);  // long notes are cut at 1.5 s
    // A length that is not a number counts as the shortest one, so the key still gets a release
    // time.
    hear_key(sounding, 48, std::numeric_limits<double>::quiet_NaN(), 0.0);
    EXPECT_DOUBLE_EQ(sounding->release_at, 0.12);
}

}  // namespace
}  // namespace daw::editors
