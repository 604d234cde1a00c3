#pragma once
// The audio editor's side panel: the clip's header rows, undo and redo, the warp points table of
// Time Warp and the note side panel of Pitch Tune. One body serves both the editor's own column
// and the inspector, which holds it while the audio editor is the main window's current tab.
#include <cstdint>
#include <optional>
#include <vector>

#include "editors/view_nav.hpp"
#include "editors/warp_edit.hpp"
#include "gui/gui_command.hpp"
#include "model/audio_clip.hpp"
#include "shell/view_host.hpp"

namespace daw::editors {

// How wide the editor's own side column is when the inspector does not hold the side panel.
inline constexpr float kSideColumnWidth = 300.0f;

// The audio editor's working copy of one clip's warp points and stretch algorithm.
struct WarpState {
    std::uint64_t clip = 0;
    model::Clip published;  // the clip as it was when the copy was made
    std::vector<WarpPoint> points;
    std::optional<std::vector<WarpPoint>> drag_start;
    std::size_t selected = 0;
    model::ClipAlgorithm algorithm = model::ClipAlgorithm::Spectral;
    // What the last commit carried: the same points and algorithm are not sent twice.
    std::optional<std::pair<std::vector<WarpPoint>, model::ClipAlgorithm>> sent;
    EditorView view;  // the audio editor's, kept when the mode changes
};

// The working copy is made again from the published clip when it changed, but only once the
// worker has done every command sent, so that an older snapshot never undoes the window's own
// edit; a drag in progress keeps it. True when the copy belongs to the clip (a clip just opened
// while commands are outstanding has none yet).
bool sync_warp_state(WarpState& st, const model::Clip& clip, bool caught_up);

// The stretch algorithm the header shows for `clip`: the working copy's while the copy is of that
// clip, else the clip's own. A click on a choice changes the copy only then; true when it did.
model::ClipAlgorithm shown_algorithm(const WarpState& warp, const model::Clip& clip);
bool choose_algorithm(WarpState& warp, const model::Clip& clip, model::ClipAlgorithm choice);

// The audio editor's working copy (the editor area keeps it).
WarpState& audio_editor_warp(shell::FrameContext& ctx);

// The clip's name with the mode's help behind a "?", then the stretch algorithm: the working
// copy's when it belongs to the clip (a click changes the copy), else the clip's own (a click
// changes nothing).
void clip_header_rows(shell::FrameContext& ctx, WarpState& warp, const model::Clip& clip);
// Undo and Redo, enabled as the worker reports.
void undo_redo_row(shell::FrameContext& ctx);
// The played length, the chosen point's two times, the marker buttons and the warning of points
// that cannot be applied; changes only the working copy.
void warp_points_table(shell::FrameContext& ctx, WarpState& warp, std::uint32_t sample_rate);

// Time Warp: undo and redo, then the header rows and the table of `clip` (whose working copy
// `warp` is), or without one the hint.
void time_warp_section_body(shell::FrameContext& ctx, WarpState& warp, const model::Clip* clip);
// Pitch Tune: the header rows, undo and redo, the note editor's toolbar, then the note side
// panel; at most one command, the panel's replacing the toolbar's. The warp table stays in the
// Time Warp card: above the toolbar it pushed Detect notes out of a short inspector's view.
std::optional<gui::GuiCommand> audio_editor_side_panel_body(shell::FrameContext& ctx, bool editing, const model::Clip& clip);

// The note side panel of the clip the Pitch Tune editor shows (none for another clip, or before
// its notes are found), and the sending of its command as the editor sends its own edits.
std::optional<gui::GuiCommand> pitch_side_panel(shell::FrameContext& ctx, const model::Clip& clip);
// Detect notes and Second voice, Hear notes, the canvas tools, the old line's strength, the note
// map's status and the hint: nothing for a clip the editor does not show.
std::optional<gui::GuiCommand> note_editor_toolbar(shell::FrameContext& ctx, const model::Clip& clip);
void send_pitch_edit(shell::FrameContext& ctx, const model::Clip& clip, gui::GuiCommand command);

// The inspector's top while the audio editor is current: the mode's card.
void sample_editor_side_content(shell::FrameContext& ctx);

}  // namespace daw::editors
