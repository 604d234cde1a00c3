/*
 * Decides what the panel's buttons, Shift field and shape sliders may do and which edit comes out,
 * without drawing anything. The Shift field and the sliders work alike: a value is held in
 * NotePanelState while the control is in use, and letting go clears it and builds the edit. A
 * committed value is also noted in PendingNoteValues, so the panel can show it before the notes
 * carry it. shape_pointer_released has to run after the sliders' frames to end a leftover drag and
 * lift the Esc latch.
 */
#include "editors/note_panel_rules.hpp"

#include <algorithm>

namespace daw::editors {

namespace {

// The number indexes all_notes_values, which has five entries, so a further ShapeParam needs a
// larger array.
std::size_t param_index(ShapeParam p) { return static_cast<std::size_t>(p); }

// The range check comes first, so callers may ask about the index after the last note and get
// false.
bool voiced(std::span<const PitchNote> notes, std::size_t i) { return i < notes.size() && notes[i].pitch_midi != 0.0; }

}  // namespace

// Starts from a fresh state because an open shift edit or slider drag holds a note index that
// means nothing in another clip. The Esc latch and the bend mode return to their defaults too.
NotePanelState note_panel_for_next_clip(const NotePanelState& st) {
    NotePanelState next;
    next.all_notes_values = st.all_notes_values;
    next.quantize = quantize_state_for_next_clip(st.quantize);
    return next;
}

bool can_split_at_cursor(std::span<const PitchNote> notes, std::optional<std::size_t> focused,
                         std::optional<double> cursor) {
    if (!focused || !cursor || !voiced(notes, *focused)) return false;
    const PitchNote& n = notes[*focused];
    // For a note from 1.00 to 1.50 s a cursor at 1.20 passes and one at 1.495 does not. A note
    // shorter than 0.02 s has no place that passes.
    return *cursor >= n.start_sec + 0.01 && *cursor <= n.end_sec - 0.01;
}

bool can_merge_with_next(std::span<const PitchNote> notes, std::optional<std::size_t> focused) {
    // With the focus on the last note, *focused + 1 is past the end and voiced answers false.
    return focused && voiced(notes, *focused) && voiced(notes, *focused + 1);
}

double shown_shift(const NotePanelState& st, std::span<const PitchNote> notes, std::size_t focused) {
    // The held value counts only for the note it was made on; after a change of focus the other
    // note shows its own shift.
    if (st.shift_edit && st.shift_edit->note == focused) return st.shift_edit->cents;
    return focused < notes.size() ? notes[focused].shift_cents : 0.0;
}

std::optional<gui::cmd::NoteOp> shift_field_frame(NotePanelState& st, PendingNoteValues& pending,
                                                  std::span<const PitchNote> notes, std::size_t focused,
                                                  const ShiftFieldFrame& frame) {
    // Checked before `active`: the field may still be active in the frame of the Esc and would
    // store the value again.
    if (frame.escape) {
        st.shift_edit.reset();
        return std::nullopt;
    }
    // Comes before the release test, so a frame that is both active and deactivated stores its
    // value and commits it.
    if (frame.active) st.shift_edit = NotePanelState::ShiftEdit{focused, std::clamp(frame.cents, -1200.0, 1200.0)};
    if (!frame.deactivated || !st.shift_edit) return std::nullopt;
    const NotePanelState::ShiftEdit done = *st.shift_edit;
    st.shift_edit.reset();
    // Sets the shown shift until the worker has it; nothing for an unvoiced or unchanged note.
    return shift_edit_from_pairs(pending, notes, {{done.note, done.cents}});
}

double shape_shown_value(const NotePanelState& st, const PendingNoteValues& pending, std::span<const PitchNote> notes,
                         std::optional<std::size_t> focused, ShapeParam param) {
    // Three layers, the later ones winning: the note's or the kept value, then a value already
    // sent, then the drag.
    double v = focused && *focused < notes.size() ? shape_value(notes[*focused], param)
                                                  : st.all_notes_values[param_index(param)];
    // A sent value without a note was meant for every note and shows whatever is focused. One sent
    // for note 3 shows only while note 3 is focused.
    if (const auto& sent = pending.panel_value;
        sent && sent->param == param && (!sent->note || (focused && *sent->note == *focused)))
        v = sent->value;
    if (st.shape_drag && st.shape_drag->param == param) v = st.shape_drag->value;
    return v;
}

namespace {

std::optional<gui::cmd::NoteOp> commit_shape(NotePanelState& st, PendingNoteValues& pending,
                                             std::span<const PitchNote> notes, std::optional<std::size_t> note,
                                             ShapeParam param, double value) {
    if (!note) {
        st.all_notes_values[param_index(param)] = value;  // "To all notes" sends it
        return std::nullopt;
    }
    // An unvoiced note or an exactly equal value sends nothing, so no pending value is left behind
    // either.
    if (!voiced(notes, *note) || shape_value(notes[*note], param) == value) return std::nullopt;
    pending.panel_value = PendingNoteValues::PanelValue{note, param, value};
    return shape_set_edit(param, value, note);
}

}  // namespace

std::optional<gui::cmd::NoteOp> shape_slider_frame(NotePanelState& st, PendingNoteValues& pending,
                                                   std::span<const PitchNote> notes, std::optional<std::size_t> focused,
                                                   ShapeParam param, const ShapeSliderFrame& frame) {
    // The focused note is stored with the drag, so the release edits that note even if the focus
    // has moved meanwhile.
    if (frame.activated && !st.esc_latch) st.shape_drag = NotePanelState::ShapeDrag{focused, frame.value, param};
    // There is one drag for all rows, so each row must check that it is its own.
    const bool dragging = st.shape_drag && st.shape_drag->param == param;
    if (!dragging) {
        // A value set without a drag (typed, or by a screen reader) applies at once.
        if (frame.changed && !frame.escape && !st.esc_latch)
            return commit_shape(st, pending, notes, focused, param, frame.value);
        return std::nullopt;
    }
    if (frame.escape) {
        st.shape_drag.reset();
        st.esc_latch = true;
        return std::nullopt;
    }
    // Stored before the release test, so the value of the last frame is the one committed.
    st.shape_drag->value = frame.value;
    if (!frame.deactivated) return std::nullopt;
    const NotePanelState::ShapeDrag done = *st.shape_drag;
    st.shape_drag.reset();
    return commit_shape(st, pending, notes, done.note, param, done.value);
}

bool to_all_notes_enabled(const NotePanelState& st, std::span<const PitchNote> notes, bool param_enabled,
                          ShapeParam param, double value) {
    // While any slider is held the button is off for every row, not just for the dragged one.
    return param_enabled && !st.shape_drag && shape_differs_somewhere(notes, param, value);
}

gui::cmd::NoteOp to_all_notes(NotePanelState& st, PendingNoteValues& pending, ShapeParam param, double value) {
    // Kept as well as sent, so the row shows the same value when no note is focused.
    st.all_notes_values[param_index(param)] = value;
    pending.panel_value = PendingNoteValues::PanelValue{std::nullopt, param, value};
    return shape_set_edit(param, value, std::nullopt);
}

void shape_pointer_released(NotePanelState& st) {
    st.shape_drag.reset();
    st.esc_latch = false;
}

const char* shape_hint(bool voice_clip, bool note_focused) {
    if (!voice_clip) return "Straighten, vibrato and formants need Voice mode: choose Voice · formants above.";
    if (note_focused)
        return "Release a slider to apply it to the selected note (one undo step) · Esc cancels · vibrato 100 % = "
               "unchanged";
    return "Select a note to edit it, or set a value and press To all notes · vibrato 100 % and formant 0 ¢ = "
           "unchanged";
}

const char* shape_disabled_hover(const PitchNote* focused) {
    // Tested first, since for such a note switching to Voice mode would not enable the slider.
    if (focused && focused->voice_id != 0) return "A second voice's note takes a shift and a volume only";
    return "Needs Voice mode";
}

}  // namespace daw::editors
