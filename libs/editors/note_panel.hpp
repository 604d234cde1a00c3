#pragma once
// The Pitch Tune side panel: the selected note (its pitch, shift, split, merge, reset and MIDI
// extraction) and the five shape values of a note or of every note. Toolkit code.
#include <array>
#include <optional>
#include <set>
#include <vector>

#include "editors/pitch_notes.hpp"
#include "gui/gui_command.hpp"
#include "shell/view_host.hpp"

namespace daw::editors {

struct NotePanelState {
    struct ShiftEdit {
        std::size_t note = 0;
        double cents = 0.0;
    };
    std::optional<ShiftEdit> shift_edit;  // while the Shift field is typed into or dragged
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
};

struct NotePanelInput {
    const model::Clip& clip;
    const std::vector<PitchNote>& notes;  // by start, with the pending edits laid over
    std::optional<std::size_t> focused;
    const std::set<std::size_t>& selection;
    std::optional<double> cursor;  // source seconds
};

// Draws the panel; the command it produced, if any. Edits of shape values are remembered in
// `pending` so the canvas and the sliders show them until the worker has caught up.
std::optional<gui::GuiCommand> note_side_panel(shell::FrameContext& ctx, NotePanelState& st,
                                               PendingNoteValues& pending, const NotePanelInput& in);

}  // namespace daw::editors
