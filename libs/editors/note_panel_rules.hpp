#pragma once
// The Pitch Tune side panel's rules apart from its drawing: what the panel keeps between frames,
// when Split and Merge can act, and what the Shift field and the shape sliders make of one frame
// of the toolkit's report (a press, a drag, a release, Esc), down to the edit they send.
#include <array>
#include <cstddef>
#include <optional>
#include <span>

#include "editors/note_quantize.hpp"
#include "editors/pitch_notes.hpp"
#include "gui/gui_command.hpp"

namespace daw::editors {

struct NotePanelState {
    struct ShiftEdit {
        std::size_t note = 0;
        double cents = 0.0;
    };
    std::optional<ShiftEdit> shift_edit;  // while the Shift field is typed into or dragged
    bool shift_field_focused = false;     // the Shift field had the keyboard in the frame before
    struct ShapeDrag {
        std::optional<std::size_t> note;
        double value = 0.0;
        ShapeParam param = ShapeParam::Straighten;
    };
    std::optional<ShapeDrag> shape_drag;
    // The values set while no note is focused, for "To all notes" (by ShapeParam's number).
    std::array<double, 5> all_notes_values{0.0, 1.0, 0.0, 0.0, 0.0};
    bool esc_latch = false;  // Esc cancelled a drag: the sliders wait until no button is down
    gui::cmd::PitchBendMode bend = gui::cmd::PitchBendMode::Off;
    QuantizeState quantize;  // the canvas snaps to its scale and draws its reference notes
};

// What another clip's panel starts with: the values for every note, the scale and the strength.
NotePanelState note_panel_for_next_clip(const NotePanelState& st);

// Split needs the cursor inside the focused note, 0.01 s or more from either end; Merge a voiced
// note after the focused one. `notes` are by start.
bool can_split_at_cursor(std::span<const PitchNote> notes, std::optional<std::size_t> focused,
                         std::optional<double> cursor);
bool can_merge_with_next(std::span<const PitchNote> notes, std::optional<std::size_t> focused);

// The focused note's shift as the field shows it: the typed or dragged value while there is one.
double shown_shift(const NotePanelState& st, std::span<const PitchNote> notes, std::size_t focused);

// One frame of the Shift field of the focused note.
struct ShiftFieldFrame {
    bool active = false;       // typed into or dragged this frame
    bool deactivated = false;  // let go this frame: a drag ended, Enter, or focus left
    bool escape = false;
    double cents = 0.0;  // the field's value
};
// The shift edit when the field let go of a changed value (the new shift then shows until the
// worker has it); Esc drops the typed value.
std::optional<gui::cmd::NoteOp> shift_field_frame(NotePanelState& st, PendingNoteValues& pending,
                                                  std::span<const PitchNote> notes, std::size_t focused,
                                                  const ShiftFieldFrame& frame);

// The value a shape row shows: the focused note's (or the one kept for every note), replaced by a
// value sent for it and not yet seen, and by the drag in progress.
double shape_shown_value(const NotePanelState& st, const PendingNoteValues& pending, std::span<const PitchNote> notes,
                         std::optional<std::size_t> focused, ShapeParam param);

// One frame of a shape slider; `value` in the note's units.
struct ShapeSliderFrame {
    bool activated = false, active = false, deactivated = false, changed = false, escape = false;
    double value = 0.0;
};
// A release sets the value on the note focused when the drag began, or, without one, keeps it for
// "To all notes"; Esc during a drag drops it and holds the sliders until the pointer is let go.
std::optional<gui::cmd::NoteOp> shape_slider_frame(NotePanelState& st, PendingNoteValues& pending,
                                                   std::span<const PitchNote> notes, std::optional<std::size_t> focused,
                                                   ShapeParam param, const ShapeSliderFrame& frame);
// "To all notes": there is a note to change and no slider is held; the click's edit.
bool to_all_notes_enabled(const NotePanelState& st, std::span<const PitchNote> notes, bool param_enabled,
                          ShapeParam param, double value);
gui::cmd::NoteOp to_all_notes(NotePanelState& st, PendingNoteValues& pending, ShapeParam param, double value);
// No pointer button is down: any drag is over and the sliders are free again.
void shape_pointer_released(NotePanelState& st);

// The line under the sliders.
const char* shape_hint(bool voice_clip, bool note_focused);
// Why a slider is disabled.
const char* shape_disabled_hover(const PitchNote* focused);

}  // namespace daw::editors
