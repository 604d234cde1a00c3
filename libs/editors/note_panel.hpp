#pragma once
// The Pitch Tune side panel: the selected note (its pitch, shift, split, merge, reset and MIDI
// extraction), the five shape values of a note or of every note, the scale notes are pulled to
// and the MIDI track they follow. Toolkit code.
#include <imgui.h>

#include <optional>
#include <set>
#include <span>
#include <vector>

#include "editors/note_panel_rules.hpp"
#include "editors/pitch_notes.hpp"
#include "gui/gui_command.hpp"
#include "shell/view_host.hpp"

namespace daw::editors {

struct NotePanelInput {
    const model::Clip& clip;
    const std::vector<PitchNote>& notes;  // by start, with the pending edits laid over
    std::optional<std::size_t> focused;
    const std::set<std::size_t>& selection;
    std::optional<double> cursor;  // source seconds
    bool detection_notice = false;  // a detection found no notes: the canvas says so, the panel waits
};

// Draws the panel; the command it produced, if any. Edits of shape values are remembered in
// `pending` so the canvas and the sliders show them until the worker has caught up.
std::optional<gui::GuiCommand> note_side_panel(shell::FrameContext& ctx, NotePanelState& st,
                                               PendingNoteValues& pending, const NotePanelInput& in);

// The reference track's notes behind the note blocks: the canvas with its rows lo..hi and the
// view of clip seconds.
void draw_reference_notes(ImDrawList* draw, const shell::ThemePalette& palette, std::span<const ReferenceNote> notes,
                          const Rect& canvas, int lo, int hi, double view_start, double view_len);

}  // namespace daw::editors
