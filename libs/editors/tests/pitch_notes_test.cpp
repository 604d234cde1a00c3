/*
 * Tests of the note editor's and warp editor's calculations, run on plain values without a window.
 * They cover mapping between source and clip time, layout and scrolling, the texts shown, the
 * drags that turn pixels into shifts, shapes and timings, and the builders that turn these into
 * edit commands. Most tests walk a table of cases and print the failing input. Two conventions run
 * through them: a note of pitch 0 is an unvoiced placeholder, and a warp point holds its source
 * time first and its timeline time second.
 */
#include <gtest/gtest.h>

#include "note_fixtures.hpp"

#include <cmath>

#include "editors/pitch_notes.hpp"
#include "editors/warp_edit.hpp"

namespace daw::editors {
namespace {

using test::pitch_note;

TEST(PitchNotes, WarpMappingIsPiecewiseLinearAndNeverExtrapolates) {
    // Two seconds of source play over four seconds of clip, so source 1 is clip 2 and clip 1 is
    // source 0.5. Times outside the map are held at its ends: source 3 gives clip 4, and -1 gives
    // 0 both ways.
    const std::vector<WarpPoint> points{{0, 0}, {2, 4}};
    struct Case { double t, clip, source; };
    for (const Case& c : std::vector<Case>{{1, 2, 0.5}, {3, 4, 1.5}, {-1, 0, 0}, {4, 4, 2}}) {
        EXPECT_DOUBLE_EQ(source_to_clip_time(points, c.t), c.clip) << c.t;
        EXPECT_DOUBLE_EQ(clip_to_source_time(points, c.t), c.source) << c.t;
    }
    // An empty map passes the time through unchanged.
    EXPECT_DOUBLE_EQ(source_to_clip_time({}, 7.5), 7.5);
    model::Clip clip;
    clip.duration_sec = 3;
    // A clip without warp points gets an identity map over its duration, so callers have two ends
    // to work with.
    EXPECT_EQ(warp_map_of_clip(clip), (std::vector<WarpPoint>{{0, 0}, {3, 3}}));
}

TEST(PitchNotes, NoteRectangleAndPitchRange) {
    // Thirteen rows share 130 px, so a row is 10 px high, and the 2 s view takes 200 px from x
    // 100. The note at 1 s therefore starts at x 200, and key 66, six rows above the bottom one,
    // is centred 6.5 rows up at y 65.
    const Rect canvas{100, 0, 300, 130};
    const Rect zero = note_rect(60, 72, canvas, pitch_note(1, 1, 66), {}, 0, 2);
    EXPECT_DOUBLE_EQ(zero.x0, 200);
    EXPECT_DOUBLE_EQ(zero.x1, 201.5);  // zero duration: 1.5 wide
    EXPECT_DOUBLE_EQ(zero.y0, 130 - 6.5 * 10 - 5);
    EXPECT_DOUBLE_EQ(zero.y1, 130 - 6.5 * 10 + 5);
    const std::vector<PitchNote> notes{pitch_note(0, 1, 0), pitch_note(0, 1, 60, -150),
                                       pitch_note(0, 1, std::nan(""))};
    const std::vector<PitchNote> more{pitch_note(0, 1, 0)};
    // The infinities are an empty running range that the first usable pitch replaces. The top is
    // 58.5 because the shift of -150 cents counts; NaN is passed over, while a pitch of 0 does
    // count here and sets the bottom.
    EXPECT_EQ(pitch_range_of_notes(notes, more, INFINITY, -INFINITY), std::make_pair(0.0, 58.5));
}

TEST(PitchNotes, PitchAndStatusTexts) {
    struct Case { double pitch; const char* text; };
    // The name comes from the nearest key, halves rounding up, and the cents are what remains:
    // 61.5 becomes 62, D4, less 50. The octave has to round down rather than toward zero, or key
    // -1 would not land in octave -2.
    for (const Case& c : std::vector<Case>{{60, "C4"}, {61.5, "D4 -50¢"}, {-1, "B-2"}, {69.25, "A4 +25¢"}, {0, "C-1"}})
        EXPECT_EQ(pitch_text(c.pitch), c.text) << c.pitch;
    PitchNote note = pitch_note(1, 2, 60, 25);
    note.straighten = 0.5;
    note.vibrato = 0.8;
    // This map halves the time, so the note at 1 to 2 s of source is reported at 0.500 to 1.000 s.
    const std::vector<WarpPoint> points{{0, 0}, {4, 2}};
    EXPECT_EQ(note_status_text(true, note, points), "C4 +25¢ · 0.500–1.000 s · applied, shift +25¢, straighten 50 %, vibrato 80 %");
    EXPECT_EQ(note_status_text(false, pitch_note(0, 1, 62), {}), "D4 · 0.000–1.000 s · candidate");
    // The second voice takes the place of the word "applied", and straighten and vibrato are left
    // out while they have no effect.
    EXPECT_EQ(note_status_text(true, pitch_note(0, 1, 62, -3, 1), {}), "D4 -3¢ · 0.000–1.000 s · second voice, shift -3¢");
}

TEST(PitchNotes, NoteToolbarStatusHintAndMono) {
    using Kind = NoteToolbarStatus::Kind;
    const std::vector<PitchNote> unvoiced{pitch_note(0, 1, 0)};
    const std::vector<PitchNote> three{pitch_note(0, 1, 60), pitch_note(1, 2, 62, 0, 1), pitch_note(2, 3, 64),
                                       pitch_note(3, 4, 0, 0, 1)};  // an unvoiced second-voice note counts nowhere
    const std::vector<PitchNote> first_voice{pitch_note(0, 1, 60), pitch_note(1, 2, 62), pitch_note(2, 3, 64)};
    struct Case { std::vector<PitchNote> notes; bool empty, busy, in_flight; NoteToolbarStatus status; };
    // The order of the checks decides the text. An empty detection result wins over a busy worker,
    // and busy wins over the count. A request in flight shows as busy only while there is no
    // voiced note to count; with three voiced notes the count stays up. With nothing to report the
    // status is the default one.
    for (const Case& c : std::vector<Case>{
             {three, true, true, true, {Kind::NoNotes, "No notes found"}},
             {three, false, true, false, {Kind::Busy, "Analysing pitch…"}},
             {unvoiced, false, false, true, {Kind::Busy, "Analysing pitch…"}},
             {three, false, false, true, {Kind::Count, "3 notes in pitch map, 1 in the second voice"}},
             {first_voice, false, false, false, {Kind::Count, "3 notes in pitch map"}},
             {unvoiced, false, false, false, {}},
         })
        EXPECT_EQ(note_toolbar_status(c.notes, c.empty, c.busy, c.in_flight), c.status) << c.status.text;

    // The stereo text takes precedence, even when the second flag says there is a note map.
    EXPECT_EQ(note_toolbar_hint(false, true), "A stereo clip: Detect notes makes it mono first (notes are edited on one voice).");
    EXPECT_EQ(note_toolbar_hint(true, false), "Detect notes, then drag them here; the sound changes only when you edit a note.");
    EXPECT_EQ(note_toolbar_hint(true, true), "Clips with a note map cannot be trimmed until the map is cleared.");
    EXPECT_TRUE(detect_notes_hover(false, true).starts_with("A stereo clip is made mono first"));
    EXPECT_TRUE(detect_notes_hover(true, true).starts_with("Analyse the clip again"));
    EXPECT_TRUE(detect_notes_hover(true, false).starts_with("Analyse the clip's pitch"));

    model::Project project = model::project_new("P", 48000, 120.0);
    model::AudioSource stereo;
    stereo.id = model::AudioSourceId{4};
    stereo.channels = 2;
    project.audio_sources.push_back(stereo);
    model::Clip clip;
    clip.source_id = model::AudioSourceId{4};
    EXPECT_FALSE(clip_is_mono(project, clip));
    project.audio_sources[0].channels = 1;
    EXPECT_TRUE(clip_is_mono(project, clip));
    // No source has id 5, and a clip whose source is not in the project counts as mono.
    clip.source_id = model::AudioSourceId{5};  // still being decoded
    EXPECT_TRUE(clip_is_mono(project, clip));
}

TEST(PitchNotes, ShiftAndParamEditBuilders) {
    const std::vector<PitchNote> notes{pitch_note(0, 1, 60), pitch_note(1, 2, 62, 10), pitch_note(2, 3, 0)};
    PendingNoteValues pending;
    using namespace gui::cmd::note;
    // None of the three pairs would change anything: note 1 already has 10 cents, note 2 is
    // unvoiced, and there is no note 7. The result is no edit at all rather than an empty one.
    EXPECT_EQ(shift_edit_from_pairs(pending, notes, {{1, 10}, {2, 50}, {7, 5}}), std::nullopt);
    // A single note gets the single-note command, with 1500 cents limited to 1200.
    auto one = shift_edit_from_pairs(pending, notes, {{0, 1500}});
    ASSERT_TRUE(one && std::holds_alternative<SetNoteShift>(*one));
    EXPECT_EQ(std::get<SetNoteShift>(*one).cents, 1200);
    // Note 1 is asked for the 10 cents it already has, yet it stays in the group, since note 0
    // does change.
    auto two = shift_edit_from_pairs(pending, notes, {{0, 20}, {1, 10}});
    ASSERT_TRUE(two && std::holds_alternative<SetNoteShifts>(*two));
    EXPECT_EQ(std::get<SetNoteShifts>(*two).shifts.size(), 2u);
    // Note 0 has now been shifted twice but takes up one override.
    EXPECT_EQ(pending.live_shift_overrides.size(), 2u);

    auto vibrato = param_edit_for_notes(pending, {1}, ShapeParam::Vibrato, 0.5);
    ASSERT_TRUE(std::holds_alternative<Vibrato>(vibrato));
    EXPECT_EQ(std::get<Vibrato>(vibrato).note, std::optional<std::uint64_t>(1));
    auto many = param_edit_for_notes(pending, {0, 1}, ShapeParam::Tilt, 2.0);
    ASSERT_TRUE(std::holds_alternative<SetNotesParam>(many));
    // SetNotesParam identifies the parameter by number, and that number is not an index into
    // kShapeSpecs: Tilt is 3 here, while entry 3 of that table is Volume.
    EXPECT_EQ(std::get<SetNotesParam>(many).param, 3);

    // The pending value shows on voiced notes only, over the notes sorted by start.
    pending.pending_value_edit = PendingNoteValues::ValueEdit{{0, 2}, ShapeParam::Volume, -6};
    // The notes go in as 2, 0, 1 and come back ordered by start, so the indices in the shift
    // overrides and in the pending edit refer to the sorted list. Index 0 gets the -6 dB; index 2
    // is also named by the edit but is unvoiced and keeps 0.
    const auto shown = apply_pending_edits(std::vector<PitchNote>{notes[2], notes[0], notes[1]}, {{1, 33}}, pending);
    EXPECT_EQ(shown[0].gain_db, -6);
    EXPECT_EQ(shown[1].shift_cents, 33);
    EXPECT_EQ(shown[2].gain_db, 0);
}

TEST(PitchNotes, PencilStrokeStopsHalfwayToTheNextNoteOfTheVoice) {
    // The third note sounds under both others but belongs to voice 1, so it neither takes part of
    // the stroke nor moves the boundary between the first two.
    const std::vector<PitchNote> notes{pitch_note(1, 2, 60), pitch_note(3, 4, 64), pitch_note(1, 4, 50, 0, 1)};
    std::vector<std::pair<double, double>> stroke;
    // Steps of 0.25 are exact in binary, so the loop reaches 2.75 and the times can be compared
    // exactly.
    for (double t = 0.5; t <= 2.75; t += 0.25) stroke.emplace_back(t, 61.0);
    const auto lines = drawn_lines_to_notes(notes, stroke);
    ASSERT_EQ(lines.size(), 2u);
    // The first note ends at 2 and the next starts at 3, which puts the boundary at 2.5; the point
    // drawn there goes to both notes. The point at 0.5 lies before the window and is dropped.
    // Values are semitones relative to each note's own pitch, so the line at 61 reads 1 over key
    // 60 and -3 under key 64.
    EXPECT_EQ(lines[0].first, 0u);
    EXPECT_DOUBLE_EQ(lines[0].second.front().first, 0.75);  // window starts 0.25 s before the first note
    EXPECT_DOUBLE_EQ(lines[0].second.back().first, 2.5);    // and ends halfway to the next one
    EXPECT_DOUBLE_EQ(lines[0].second.front().second, 1.0);
    EXPECT_EQ(lines[1].first, 1u);
    EXPECT_DOUBLE_EQ(lines[1].second.front().first, 2.5);
    EXPECT_DOUBLE_EQ(lines[1].second.back().first, 2.75);
    EXPECT_DOUBLE_EQ(lines[1].second.front().second, -3.0);
}

TEST(PitchNotes, ScrollViewToNote) {
    struct Case { ViewRange view; double old_c, new_c; bool follow; ViewRange out; };
    // The clip is 10 s long and a view is its start and length. Centring 5.9 in a 4 s view gives
    // 5.9 - 2 = 3.9. Centring 11.7 would give 9.7, but a 4 s view can start no later than 10 - 4 =
    // 6. A length of 0 stands for the whole clip and is left alone.
    for (const Case& c : std::vector<Case>{
             {{2, 4}, 4, 4.5, false, {2, 4}},    // well inside: nothing
             {{2, 4}, 4, 5.9, false, {3.9, 4}},  // near the right edge: centred
             {{2, 4}, 4, 5, true, {3, 4}},       // follow: moves with the note
             {{8, 4}, 4, 11.7, false, {6, 4}},   // kept inside the clip
             {{0, 0}, 4, 9, false, {0, 0}},      // the whole clip stays
         }) {
        const ViewRange out = scroll_view_to_note(c.view, 10, c.old_c, c.new_c, c.follow);
        EXPECT_NEAR(out.start, c.out.start, 1e-12) << c.new_c;
        EXPECT_NEAR(out.len, c.out.len, 1e-12) << c.new_c;
    }
}

TEST(PitchNotes, KeyRowsFitTheVoicedNotesWithAtLeastThirteenRows) {
    struct Case { std::vector<PitchNote> notes; std::optional<KeyRows> rows; };
    // One key of room is added on each side of the lowest and highest note, so 40 to 80 becomes 39
    // to 81. A shorter range is widened to thirteen rows around the notes, so 60 becomes 54 to 66.
    // At the ends of the keyboard the range slides instead of shrinking: 127 gives 115 to 127.
    for (const Case& c : std::vector<Case>{
             {{pitch_note(0, 1, 60)}, KeyRows{54, 66}},
             {{pitch_note(0, 1, 127)}, KeyRows{115, 127}},
             {{pitch_note(0, 1, 40), pitch_note(1, 2, 80)}, KeyRows{39, 81}},
             {{pitch_note(0, 1, 60, 250)}, KeyRows{57, 69}},  // the sounding pitch counts, 62.5 rounding up
             {{pitch_note(0, 1, 1.2), pitch_note(1, 2, 2.0)}, KeyRows{0, 12}},  // widened, kept above key 0
             {{pitch_note(0, 1, 126.6)}, KeyRows{115, 127}},
             {{pitch_note(0, 1, 0)}, std::nullopt},            // the placeholder is no note
             {{pitch_note(0, 1, NAN)}, std::nullopt},
         })
        EXPECT_EQ(fitted_key_rows(c.notes), c.rows) << c.notes.front().pitch_midi;
}

TEST(PitchNotes, RowsFollowANoteMovedByTheArrowKeys) {
    struct Case { KeyRows rows; double from, to; bool follow; KeyRows out; };
    // Whatever moves, the number of rows stays the same, so the zoom does not change. At 66 the
    // note needs row 67 above it, which pulls 54 to 66 up to 55 to 67.
    for (const Case& c : std::vector<Case>{
             {{54, 66}, 60, 61, false, {54, 66}},    // well inside: the rows stay
             {{54, 66}, 64.98, 66, false, {55, 67}},  // to the top row: a key of room above it
             {{54, 66}, 55, 54, false, {53, 65}},     // the same below
             {{54, 66}, 60, 61, true, {55, 67}},      // following: the rows move with the note
             {{115, 127}, 126, 127, false, {115, 127}},  // never above key 127
             {{0, 12}, 1, 0, false, {0, 12}},             // nor below key 0
             {{60, 62}, 62, 63, false, {61, 63}},         // three rows: no room is kept
         })
        EXPECT_EQ(rows_following_note(c.rows, c.from, c.to, c.follow), c.out) << c.from << " to " << c.to;
}

TEST(PitchNotes, PitchDragSnapsToSemitoneScaleOrWholeCents) {
    // The shift counts from the note's own 60.3, so landing on a key gives an uneven number. Up
    // one row is 61.3, which snaps to 61, and 61 - 60.3 is 70 cents. Up is negative y.
    const PitchNote n = pitch_note(0, 1, 60.3);  // sounds 30 cents sharp of C4
    const double row = 10.0;
    EXPECT_EQ(dragged_shift(n, 0, -3.0, row, false, nullptr), 0.0);             // under 4 points: nothing
    EXPECT_NEAR(dragged_shift(n, 0, -10.0, row, false, nullptr), 70.0, 1e-9);  // 61.3 snaps to C#4
    EXPECT_EQ(dragged_shift(n, 0, -10.4, row, true, nullptr), 104.0);          // whole cents
    const std::vector<int> c_major{0, 2, 4, 5, 7, 9, 11};
    // Of the scale notes near 61.3, D4 is 0.7 away and C4 is 1.3 away, so the drag gives 62 - 60.3
    // = 170 cents.
    EXPECT_NEAR(dragged_shift(n, 0, -10.0, row, false, &c_major), 170.0, 1e-9);  // 61.3: C#4 is out, D4 nearer
    EXPECT_NEAR(dragged_shift(n, 0, 10.0, row, false, &c_major), -130.0, 1e-9);  // 59.3: B3
    // A hundred rows would be 10000 cents; shifts are held to an octave either way.
    EXPECT_EQ(dragged_shift(n, 0, -1000.0, row, true, nullptr), 1200.0);
    EXPECT_EQ(dragged_shift(n, 0, 1000.0, row, true, nullptr), -1200.0);
}

TEST(PitchNotes, PitchDragIsHeardAtMostEveryTwelfthOfASecondAfterACentOfMovement) {
    struct Case { std::optional<HeardShift> last; double shift, now; bool heard; };
    // Before anything has been heard, the shift is compared with the one the drag began with.
    // After that both conditions must hold: a change of at least a cent from the last shift heard,
    // and enough time since. With the last one at 1.0 s, 1.1 s is still too soon and 1.12 s is
    // heard.
    for (const Case& c : std::vector<Case>{
             {std::nullopt, 0.0, 0.0, false},           // back at the shift the drag began with
             {std::nullopt, 100.0, 0.0, true},          // the first change is heard at once
             {HeardShift{100, 1.0}, 100.5, 2.0, false},  // under a cent
             {HeardShift{100, 1.0}, 200.0, 1.1, false},  // too soon
             {HeardShift{100, 1.0}, 200.0, 1.12, true},
         })
        EXPECT_EQ(hear_dragged_note(c.last, c.shift, 0.0, c.now), c.heard) << c.shift << " at " << c.now;
}

TEST(PitchNotes, ShapeHandlesStraightenWidenAndTilt) {
    PitchNote n = pitch_note(0, 1, 60);
    n.vibrato = 1.5;
    // One handle stands for two settings: above 0 it is the straighten amount, below 0 the vibrato
    // beyond its normal 1. When both are set, as on the next lines, straighten is what shows.
    EXPECT_DOUBLE_EQ(shape_handle_value(n), -0.5);  // a wider vibrato reads below 0
    n.straighten = 0.25;
    EXPECT_DOUBLE_EQ(shape_handle_value(n), 0.25);
    // A full unit is four rows of travel, with down being positive, and the result is held between
    // -1 and 1.
    EXPECT_DOUBLE_EQ(shape_handle_dragged(0.0, 20.0, 10.0), 0.5);  // two rows down
    EXPECT_DOUBLE_EQ(shape_handle_dragged(0.0, -100.0, 10.0), -1.0);
    struct Case { double v; StraightenVibrato out; };
    // This is the way back from handle to settings. One of the two is at its neutral value in
    // every case: -0.5 gives straighten 0 and vibrato 1 + 0.5.
    for (const Case& c : std::vector<Case>{{0.4, {0.4, 1.0}}, {0.0, {0.0, 1.0}}, {-0.5, {0.0, 1.5}}, {-1.0, {0.0, 2.0}}})
        EXPECT_EQ(straighten_vibrato_of(c.v), c.out) << c.v;
    // One row of travel changes the tilt by 2 semitones, and the start corner works in the
    // opposite sense. From 11 the same drag would reach 13 and is held at 12.
    EXPECT_DOUBLE_EQ(tilt_handle_dragged(false, 0.0, -10.0, 10.0), 2.0);  // the end corner up a row
    EXPECT_DOUBLE_EQ(tilt_handle_dragged(true, 0.0, -10.0, 10.0), -2.0);
    EXPECT_DOUBLE_EQ(tilt_handle_dragged(false, 11.0, -10.0, 10.0), 12.0);
}

TEST(PitchNotes, ShiftClickTogglesAndBoxesAddOrReplace) {
    using Choice = NoteChoice;
    struct Toggle { Choice before; std::size_t note; Choice after; };
    // A choice is the list of selected notes followed by the focused one. A note added by the
    // click takes the focus.
    for (const Toggle& c : std::vector<Toggle>{
             {{{1, 3, 5}, 3}, 3, {{1, 5}, 1}},     // leaves the selection; the focus goes to the first
             {{{3}, 3}, 3, {{}, std::nullopt}},    // the last one: nothing selected, nothing focused
             {{{}, 2}, 4, {{2, 4}, 4}},            // an empty selection takes the focused note first
             {{{1}, 1}, 4, {{1, 4}, 4}},
         })
        EXPECT_EQ(toggle_note_choice(c.before, c.note), c.after) << c.note;
    // Each rectangle carries its note's index, as positions in this list (0, 1, 2) differ from the
    // note numbers (0, 2, 4).
    const std::vector<std::pair<std::size_t, Rect>> laid{{0, {0, 0, 10, 10}}, {2, {20, 0, 30, 10}}, {4, {40, 0, 50, 10}}};
    struct Box { Choice before; Rect box; bool add; Choice after; };
    // The focus survives if its note is still selected, otherwise it passes to the first selected
    // note, or to none when the box is empty.
    for (const Box& c : std::vector<Box>{
             {{{4}, 4}, {10, 5, 20, 6}, false, {{0, 2}, 0}},  // the edges touch both; the old focus leaves
             {{{4}, 4}, {10, 5, 20, 6}, true, {{0, 2, 4}, 4}},
             {{{0, 2}, 2}, {31, 0, 39, 10}, false, {{}, std::nullopt}},  // touches nothing: all cleared
             {{{0, 2}, 2}, {25, 0, 45, 3}, false, {{2, 4}, 2}},           // the focus stays while selected
         })
        EXPECT_EQ(box_note_choice(c.before, laid, c.box, c.add), c.after) << c.box.x0 << " add " << c.add;
}

TEST(PitchNotes, RetimePreviewGivesTheWarpMapOrTheRefusalWithoutItsDetails) {
    const std::vector<PitchNote> notes{pitch_note(0.5, 1.0, 60), pitch_note(1.2, 1.6, 62)};
    const std::vector<WarpPoint> points{{0, 0}, {2, 2}};
    EXPECT_FALSE(retime_warp_preview(notes, points, 48000, std::nullopt));
    // Moving the first note 50 ms later squeezes the gap before the second from 0.2 to 0.15 s, a
    // ratio of 0.75, which is within the limit.
    const auto moved = retime_warp_preview(notes, points, 48000, RetimeRequest{0, {RetimeKind::Move, 0.05}});
    ASSERT_TRUE(moved);
    EXPECT_FALSE(moved->error);
    EXPECT_NEAR(source_to_clip_time(moved->points, 0.75), 0.8, 1e-9);  // the note's middle sounds 50 ms later
    // A refusal comes back as a result with an error, unlike the empty result for no request. Here
    // the move would put the first note beyond the second and stretch the 0.5 s before it to 1.5
    // s.
    const auto refused = retime_warp_preview(notes, points, 48000, RetimeRequest{0, {RetimeKind::Move, 1.0}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->error, "note timing change exceeds the 0.5..2 stretch limit of the neighbouring material");
}

TEST(PitchNotes, RetimeDragLandsOnTheGrid) {
    struct Case { RetimeKind kind; double dt; std::optional<Retime> out; };
    // A note from 1.1 s to 1.6 s of clip time on a 0.25 s grid.
    for (const Case& c : std::vector<Case>{
             {RetimeKind::Move, 0.0, Retime{RetimeKind::Move, 1.0 - 1.1}},  // snaps to 1.0 at once
             {RetimeKind::Move, 0.3, Retime{RetimeKind::Move, 1.5 - 1.1}},
             {RetimeKind::Duration, -1.0, Retime{RetimeKind::Duration, 0.25}},  // at least one step
             {RetimeKind::Duration, 0.15, Retime{RetimeKind::Duration, 1.75 - 1.1}},
             {RetimeKind::Start, 1.0, Retime{RetimeKind::Start, 0.5 - 0.25}},  // a step before the end
             {RetimeKind::Start, -0.2, Retime{RetimeKind::Start, 1.0 - 1.1}},
         }) {
        const auto out = retime_for_drag(c.kind, c.dt, 1.1, 1.6, 0.25);
        ASSERT_TRUE(out) << c.dt;
        EXPECT_EQ(out->kind, c.out->kind);
        EXPECT_NEAR(out->value, c.out->value, 1e-9) << c.dt;
    }
    // Start 1.01 snaps back to 1.0, and a drag that changes nothing yields no retime.
    EXPECT_EQ(retime_for_drag(RetimeKind::Move, 0.01, 1.0, 1.5, 0.25), std::nullopt);  // already on the grid
    EXPECT_EQ(retime_for_drag(RetimeKind::Duration, 0.0, 1.0, 1.5, 0.25), std::nullopt);
}

TEST(WarpEdit, MarkerDragKeepsSegmentsBetweenHalfAndTwiceTheirSourceLength) {
    // Each segment holds 1 s of source and may play for 0.5 to 2 s. With both ends fixed, the
    // right segment's minimum keeps the middle marker at 1.5 or earlier and the left one's at 0.5
    // or later.
    std::vector<WarpPoint> points{{0, 0}, {1, 1}, {2, 2}};
    EXPECT_TRUE(drag_warp_marker(points, 1, 100, 0));
    EXPECT_DOUBLE_EQ(points[1].timeline_sec, 1.5);
    EXPECT_TRUE(drag_warp_marker(points, 1, -100, 0));
    EXPECT_DOUBLE_EQ(points[1].timeline_sec, 0.5);
    // The last argument is the snap step, 0 meaning none; 1.26 rounds to 1.5.
    EXPECT_TRUE(drag_warp_marker(points, 1, 1.26, 0.5));
    EXPECT_DOUBLE_EQ(points[1].timeline_sec, 1.5);
    EXPECT_FALSE(drag_warp_marker(points, 0, 0.3, 0));
    EXPECT_FALSE(drag_warp_marker(points, 2, 1.8, 0));
    // NaN needs its own refusal, since comparisons with it are false and limits would let it
    // through.
    EXPECT_FALSE(drag_warp_marker(points, 1, NAN, 0));
    EXPECT_EQ(points[1].source_sec, 1);
}

TEST(WarpEdit, ValidityAndTableButtons) {
    EXPECT_TRUE(warp_points_valid(std::vector<WarpPoint>{{0, 0}, {1, 2}}));
    // In turn: no points, too few, a timeline that stands still, a source time that runs back, a
    // NaN, and a negative time.
    for (const auto& bad : std::vector<std::vector<WarpPoint>>{
             {}, {{0, 0}}, {{0, 0}, {1, 0}}, {{0, 0}, {1, 1}, {0.5, 2}}, {{0, 0}, {NAN, 1}}, {{-1, 0}, {1, 1}}})
        EXPECT_FALSE(warp_points_valid(bad)) << bad.size();

    std::vector<WarpPoint> points{{0, 0}, {1, 2}, {3, 4}};
    // The new marker halves the longest played span, in source as well: between {1, 2} and {3, 4}
    // that is {2, 3}.
    EXPECT_EQ(add_warp_marker(points), std::optional<std::size_t>(2));  // equal spans: the later one
    EXPECT_DOUBLE_EQ(points[2].timeline_sec, 3);
    EXPECT_DOUBLE_EQ(points[2].source_sec, 2);
    // The first and last points frame the map and cannot be removed. Removing an inner one returns
    // the index before it.
    EXPECT_EQ(remove_warp_marker(points, 0), std::nullopt);
    EXPECT_EQ(remove_warp_marker(points, 3), std::nullopt);
    EXPECT_EQ(remove_warp_marker(points, 2), std::optional<std::size_t>(1));
    EXPECT_EQ(warp_insert_point(points, 2.0000001), std::nullopt);  // within a millionth of a marker
    reset_warp_timing(points);
    EXPECT_EQ(points, (std::vector<WarpPoint>{{0, 0}, {3, 3}}));  // the source length, not the played one
}

TEST(WarpEdit, CommitWaitsForTheUserAndTheWorkerAndNeverRepeats) {
    using model::ClipAlgorithm;
    // In the crossed map the middle marker plays at 2.5, after the end at 2.
    const std::vector<WarpPoint> identity{{0, 0}, {2, 2}}, moved{{0, 0}, {1, 1.5}, {2, 2}}, crossed{{0, 0}, {1, 2.5}, {2, 2}};
    // Until the published clip catches up, the edit still differs from it, so without this record
    // of what was last sent the first case would be due again. The algorithm is part of the
    // record, so changing it alone after sending is a new edit.
    const std::pair<std::vector<WarpPoint>, ClipAlgorithm> sent{moved, ClipAlgorithm::Spectral};
    struct Case {
        const char* what;
        WarpCommitState state;
        bool due;
    };
    const Case cases[] = {
        {"a moved marker, let go, worker idle", {moved, identity, ClipAlgorithm::Spectral, ClipAlgorithm::Spectral, nullptr, true, true}, true},
        {"still dragging", {moved, identity, ClipAlgorithm::Spectral, ClipAlgorithm::Spectral, nullptr, false, true}, false},
        {"a command outstanding", {moved, identity, ClipAlgorithm::Spectral, ClipAlgorithm::Spectral, nullptr, true, false}, false},
        {"the untouched identity map", {identity, identity, ClipAlgorithm::Spectral, ClipAlgorithm::Spectral, nullptr, true, true}, false},
        {"only the algorithm", {identity, identity, ClipAlgorithm::Voice, ClipAlgorithm::Spectral, nullptr, true, true}, true},
        {"sent already", {moved, identity, ClipAlgorithm::Spectral, ClipAlgorithm::Spectral, &sent, true, true}, false},
        {"sent, then the algorithm", {moved, identity, ClipAlgorithm::Voice, ClipAlgorithm::Spectral, &sent, true, true}, true},
        {"points that do not increase", {crossed, identity, ClipAlgorithm::Spectral, ClipAlgorithm::Spectral, nullptr, true, true}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(warp_commit_due(c.state), c.due) << c.what;
}

// The working copy is made again whenever the published clip differs from the one it was made
// from; a clip holding a NaN never equals even its own copy.
TEST(WarpEdit, ClipsEqualFieldByFieldAndNeverWithANaN) {
    using Points = std::vector<model::WarpPoint>;
    model::Clip clip;
    clip.id = model::ClipId{3};
    clip.name = "Take";
    clip.duration_sec = 2;
    clip.warp_map.points = model::CowSeq<model::WarpPoint>(Points{{0, 0}, {2, 3}});
    clip.pitch_map.notes = model::CowVec<PitchNote>(std::vector{pitch_note(60)});
    struct Case {
        const char* what;
        // Lambdas without captures convert to this plain function pointer.
        void (*change)(model::Clip&);
        bool equal, equals_its_copy;
    };
    const Case cases[]{
        {"a copy", [](model::Clip&) {}, true, true},
        {"another name", [](model::Clip& c) { c.name = "Take "; }, false, true},
        {"a moved point", [](model::Clip& c) { c.warp_map.points = model::CowSeq<model::WarpPoint>(Points{{0, 0}, {2, 3.5}}); },
         false, true},
        {"a note more",
         [](model::Clip& c) { c.pitch_map.notes = model::CowVec<PitchNote>(std::vector{pitch_note(60), pitch_note(62)}); },
         false, true},
        {"a NaN offset", [](model::Clip& c) { c.source_offset_sec = std::nan(""); }, false, false},
        {"a NaN in a warp point",
         [](model::Clip& c) { c.warp_map.points = model::CowSeq<model::WarpPoint>(Points{{0, 0}, {std::nan(""), 3}}); },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh copy of the clip, so changes do not add up.
        model::Clip changed = clip;
        c.change(changed);
        const model::Clip copy = changed;
        EXPECT_EQ(clips_equal(clip, changed), c.equal);
        // The copy holds the same bits, so comparing bytes would call a NaN clip equal; the fields
        // have to be compared as numbers.
        EXPECT_EQ(clips_equal(copy, changed), c.equals_its_copy);
    }
}

TEST(WarpEdit, SnapStepFollowsGridRulerOrSample) {
    SnapContext c;
    c.meter = Meter{120, 4, 4};
    // At 120 beats a minute a beat is 0.5 s. Shift overrides the grid with a single sample, and a
    // ruler in seconds uses its own tick step, 0.25 s or 25 px at this zoom.
    EXPECT_DOUBLE_EQ(warp_snap_step(c), 0.5);
    c.shift_held = true;
    EXPECT_DOUBLE_EQ(warp_snap_step(c), 1.0 / 48000);
    c.shift_held = false;
    c.time_in_seconds = true;
    c.px_per_sec = 100;
    EXPECT_DOUBLE_EQ(warp_snap_step(c), 0.25);
    // At 0.001 px a second, 24 px would span 24000 s, but the step stops at an hour.
    EXPECT_DOUBLE_EQ(ruler_tick_step(0.001, 24), 3600);
}

TEST(PitchNotes, ShapeValuesTextsAndEdits) {
    struct Case { ShapeParam param; double value; const char* text; };
    for (const Case& c : std::vector<Case>{{ShapeParam::Straighten, 0.4, "40 %"},
                                           {ShapeParam::Vibrato, 2.0, "200 %"},
                                           {ShapeParam::Formant, -35.4, "-35 ¢"},
                                           {ShapeParam::Formant, 0.0, "+0 ¢"},
                                           {ShapeParam::Tilt, 1.5, "+1.50 st"},
                                           {ShapeParam::Volume, -60.0, "-60.0 dB"}})
        EXPECT_EQ(shape_value_text(c.param, c.value), c.text);
    // The slider's left end of Volume is -60 dB.
    const ShapeSpec& volume = kShapeSpecs[3];
    EXPECT_EQ(volume.param, ShapeParam::Volume);
    // The table keeps its limits in slider units; dividing by the factor gives the value stored in
    // a note.
    EXPECT_EQ(volume.min / volume.factor, -60.0);

    PitchNote first, second, unvoiced;
    first.pitch_midi = second.pitch_midi = 60;
    second.voice_id = 1;
    first.tilt = second.tilt = unvoiced.tilt = 2.5;
    // Its tilt now differs from 2.5, so the next check passes just because a note without a pitch
    // is skipped.
    unvoiced.tilt = 0.0;
    const std::vector<PitchNote> notes{first, second, unvoiced};
    EXPECT_FALSE(shape_differs_somewhere(notes, ShapeParam::Tilt, 2.5));  // the unvoiced note does not count
    EXPECT_TRUE(shape_differs_somewhere(notes, ShapeParam::Vibrato, 0.5));

    // Volume is available without Voice mode and for a second voice, while Tilt needs both Voice
    // mode and a note of the first voice.
    EXPECT_TRUE(shape_enabled(ShapeParam::Volume, false, &second));
    EXPECT_FALSE(shape_enabled(ShapeParam::Tilt, false, nullptr));  // needs Voice mode
    EXPECT_TRUE(shape_enabled(ShapeParam::Tilt, true, &first));
    EXPECT_FALSE(shape_enabled(ShapeParam::Tilt, true, &second));  // a second voice's note

    // Without a note index the edit addresses all notes. std::get throws if the builder chose
    // another command, so it checks the type too.
    const auto all = std::get<gui::cmd::note::TiltNotes>(shape_set_edit(ShapeParam::Tilt, 2.5, std::nullopt));
    EXPECT_EQ(all.semitones, 2.5);
    EXPECT_FALSE(all.note);
    const auto one = std::get<gui::cmd::note::NoteGain>(shape_set_edit(ShapeParam::Volume, -6.0, 3));
    EXPECT_EQ(one.note, 3u);
}

}  // namespace
}  // namespace daw::editors
