// The Pitch Tune panel's SELECTED NOTE and SHAPE rules, fed frame by frame as the toolkit reports
// the Shift field and the sliders: which edit leaves, and what shows until the worker has it.
#include "editors/note_panel_rules.hpp"

#include <gtest/gtest.h>

namespace daw::editors {
namespace {

namespace note = gui::cmd::note;

// Two voiced notes and an unvoiced placeholder at the end, by start.
std::vector<PitchNote> three_notes() {
    std::vector<PitchNote> notes(3);
    const double pitch[] = {57, 60, 0};
    for (std::size_t i = 0; i < notes.size(); ++i) {
        notes[i].start_sec = static_cast<double>(i);
        notes[i].end_sec = static_cast<double>(i + 1);
        notes[i].pitch_midi = pitch[i];
    }
    notes[1].shift_cents = 30;
    return notes;
}

TEST(NotePanelRules, SplitNeedsTheCursorWellInsideAndMergeAVoicedNext) {
    const auto notes = three_notes();
    EXPECT_TRUE(can_split_at_cursor(notes, 0, 0.5));
    EXPECT_TRUE(can_split_at_cursor(notes, 0, 0.01));
    EXPECT_FALSE(can_split_at_cursor(notes, 0, 0.005));  // too near the start
    EXPECT_FALSE(can_split_at_cursor(notes, 0, 0.995));
    EXPECT_FALSE(can_split_at_cursor(notes, 0, 1.5));  // in the next note
    EXPECT_FALSE(can_split_at_cursor(notes, 0, std::nullopt));
    EXPECT_FALSE(can_split_at_cursor(notes, std::nullopt, 0.5));

    EXPECT_TRUE(can_merge_with_next(notes, 0));
    EXPECT_FALSE(can_merge_with_next(notes, 1));  // the next one is unvoiced
    EXPECT_FALSE(can_merge_with_next(std::span(notes).first(2), 1));  // the last note
    EXPECT_FALSE(can_merge_with_next(notes, std::nullopt));
}

TEST(NotePanelRules, ShiftFieldSendsOnLettingGoAndEscapeSendsNothing) {
    const auto notes = three_notes();
    NotePanelState st;
    PendingNoteValues pending;
    // Typed as 50 over two frames, then focus leaves.
    EXPECT_FALSE(shift_field_frame(st, pending, notes, 1, {true, false, false, 5.0}));
    EXPECT_FALSE(shift_field_frame(st, pending, notes, 1, {true, false, false, 50.0}));
    EXPECT_EQ(shown_shift(st, notes, 1), 50.0);
    EXPECT_EQ(shown_shift(st, notes, 0), 0.0);  // another note shows its own
    const auto sent = shift_field_frame(st, pending, notes, 1, {false, true, false, 50.0});
    ASSERT_TRUE(sent);
    const auto& shift = std::get<note::SetNoteShift>(*sent);
    EXPECT_EQ(shift.note, 1u);
    EXPECT_EQ(shift.cents, 50.0);
    EXPECT_FALSE(st.shift_edit);
    // The new shift shows until the worker has caught up.
    EXPECT_EQ(pending.live_shift_overrides, (ShiftPairs{{1, 50.0}}));

    // Esc while typing: the field lets go in the same frame and nothing is sent.
    PendingNoteValues untouched;
    EXPECT_FALSE(shift_field_frame(st, untouched, notes, 1, {true, false, false, 75.0}));
    EXPECT_FALSE(shift_field_frame(st, untouched, notes, 1, {false, true, true, 75.0}));
    EXPECT_EQ(shown_shift(st, notes, 1), 30.0);
    EXPECT_TRUE(untouched.live_shift_overrides.empty());

    // Letting go of an unchanged value, or of an unvoiced note's, sends nothing.
    EXPECT_FALSE(shift_field_frame(st, untouched, notes, 1, {true, true, false, 30.0}));
    EXPECT_FALSE(shift_field_frame(st, untouched, notes, 2, {true, true, false, 80.0}));
    // Values past the range are held at it.
    const auto clamped = shift_field_frame(st, untouched, notes, 0, {true, true, false, 5000.0});
    ASSERT_TRUE(clamped);
    EXPECT_EQ(std::get<note::SetNoteShift>(*clamped).cents, 1200.0);
}

TEST(NotePanelRules, SliderDragAppliesOnReleaseAndEscapeHoldsTheSliders) {
    const auto notes = three_notes();
    NotePanelState st;
    PendingNoteValues pending;
    const ShapeParam vib = ShapeParam::Vibrato;
    // Vibrato dragged from 100 % to 0 % on note 0: one edit on release.
    EXPECT_FALSE(shape_slider_frame(st, pending, notes, 0, vib, {true, true, false, true, false, 1.0}));
    EXPECT_FALSE(shape_slider_frame(st, pending, notes, 0, vib, {false, true, false, true, false, 0.4}));
    EXPECT_EQ(shape_shown_value(st, pending, notes, 0, vib), 0.4);
    // The focus moving during the drag does not move the edit.
    const auto sent = shape_slider_frame(st, pending, notes, 1, vib, {false, false, true, false, false, 0.0});
    ASSERT_TRUE(sent);
    const auto& v = std::get<note::Vibrato>(*sent);
    EXPECT_EQ(v.amount, 0.0);
    EXPECT_EQ(v.note, std::optional<std::uint64_t>(0));
    EXPECT_EQ(shape_shown_value(st, pending, notes, 0, vib), 0.0);  // sent, not yet seen
    EXPECT_EQ(shape_shown_value(st, pending, notes, 1, vib), 1.0);

    // Esc during the drag: nothing is sent, the stored value shows, the sliders wait for the button.
    PendingNoteValues none;
    EXPECT_FALSE(shape_slider_frame(st, none, notes, 0, vib, {true, true, false, true, false, 1.0}));
    EXPECT_FALSE(shape_slider_frame(st, none, notes, 0, vib, {false, true, false, true, false, 0.2}));
    EXPECT_FALSE(shape_slider_frame(st, none, notes, 0, vib, {false, true, false, true, true, 0.2}));
    EXPECT_TRUE(st.esc_latch);
    EXPECT_EQ(shape_shown_value(st, none, notes, 0, vib), 1.0);
    EXPECT_FALSE(shape_slider_frame(st, none, notes, 0, vib, {false, true, false, true, false, 0.1}));
    EXPECT_FALSE(shape_slider_frame(st, none, notes, 0, vib, {false, false, true, false, false, 0.1}));
    EXPECT_FALSE(shape_slider_frame(st, none, notes, 0, vib, {true, true, false, true, false, 0.5}));  // held
    EXPECT_FALSE(st.shape_drag);
    EXPECT_FALSE(none.panel_value);
    shape_pointer_released(st);
    EXPECT_FALSE(st.esc_latch);

    // A value set without a drag (typed, or by a screen reader) applies at once.
    const auto typed = shape_slider_frame(st, none, notes, 1, ShapeParam::Volume, {false, false, false, true, false, -6});
    ASSERT_TRUE(typed);
    EXPECT_EQ(std::get<note::NoteGain>(*typed).gain_db, -6.0);
}

TEST(NotePanelRules, WithoutAFocusedNoteTheValueWaitsForToAllNotes) {
    auto notes = three_notes();
    NotePanelState st;
    PendingNoteValues pending;
    const ShapeParam tilt = ShapeParam::Tilt;
    // The slider at 250 is 2.5 semitones, kept and not sent.
    EXPECT_FALSE(shape_slider_frame(st, pending, notes, std::nullopt, tilt, {true, true, false, true, false, 2.5}));
    EXPECT_FALSE(to_all_notes_enabled(st, notes, true, tilt, 2.5));  // a slider is held
    EXPECT_FALSE(shape_slider_frame(st, pending, notes, std::nullopt, tilt, {false, false, true, false, false, 2.5}));
    EXPECT_FALSE(pending.panel_value);
    EXPECT_EQ(shape_shown_value(st, pending, notes, std::nullopt, tilt), 2.5);

    ASSERT_TRUE(to_all_notes_enabled(st, notes, true, tilt, 2.5));
    EXPECT_FALSE(to_all_notes_enabled(st, notes, false, tilt, 2.5));  // the value is disabled
    const auto all = std::get<note::TiltNotes>(to_all_notes(st, pending, tilt, 2.5));
    EXPECT_EQ(all.semitones, 2.5);
    EXPECT_EQ(all.note, std::nullopt);
    // Shown on the focused note too until the worker has it.
    EXPECT_EQ(shape_shown_value(st, pending, notes, 1, tilt), 2.5);

    // Once every voiced note holds the value there is nothing to do.
    for (PitchNote& n : notes) n.tilt = 2.5;
    notes[2].tilt = 0.0;  // the placeholder does not count
    EXPECT_FALSE(to_all_notes_enabled(st, notes, true, tilt, 2.5));
}

TEST(NotePanelRules, AnotherClipKeepsTheValuesForEveryNoteAndTheScale) {
    NotePanelState st;
    st.all_notes_values[static_cast<std::size_t>(ShapeParam::Tilt)] = 2.5;
    st.shift_edit = NotePanelState::ShiftEdit{1, 40};
    st.shape_drag = NotePanelState::ShapeDrag{0, 0.5, ShapeParam::Vibrato};
    st.esc_latch = true;
    st.bend = gui::cmd::PitchBendMode::Glide;
    st.quantize.scale_key = 2;
    st.quantize.snap_to_scale = true;
    const NotePanelState next = note_panel_for_next_clip(st);
    EXPECT_EQ(next.all_notes_values, st.all_notes_values);
    EXPECT_EQ(next.quantize.scale_key, 2);
    EXPECT_FALSE(next.quantize.snap_to_scale);
    EXPECT_FALSE(next.shift_edit);
    EXPECT_FALSE(next.shape_drag);
    EXPECT_FALSE(next.esc_latch);
    EXPECT_EQ(next.bend, gui::cmd::PitchBendMode::Off);
}

}  // namespace
}  // namespace daw::editors
