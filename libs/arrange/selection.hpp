#pragma once
// The clip selection: what a click or a drag start does to it, and the moves of all selected
// clips when one of them is dragged (same number of rows, same time shift, none before 0 s).
#include <vector>

#include "gui/gui_command.hpp"
#include "model/project.hpp"

namespace daw::arrange {

using model::ClipId;
using model::TrackId;

// Selected clip ids in the order they were selected, each once.
using ClipSelection = std::vector<ClipId>;

bool is_selected(const ClipSelection& selection, ClipId clip);

enum class SelectPress { Click, DragStart };
// Shift or Ctrl adds or removes a clicked clip; a plain click makes it the whole selection; a
// drag starting on a selected clip keeps the selection, on another clip replaces it (adds it
// with Shift or Ctrl).
void clip_click_select(ClipSelection& selection, ClipId clip, SelectPress press, bool shift_or_ctrl);

// The moves for the dragged clip landing on `target_track` at `new_start`: the clip alone when it
// is not one of two or more selected clips, else every selected clip, shifted by the same rows
// (a clip whose row would fall outside the list, on a folder, or across the video/other divide
// keeps its track) and by the same time, raised so none starts before 0.
std::vector<gui::cmd::ClipMove> selection_moves(const model::Project& project, const ClipSelection& selection,
                                                ClipId clip, TrackId target_track, double new_start);

}  // namespace daw::arrange
