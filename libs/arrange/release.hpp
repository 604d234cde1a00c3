#pragma once
// The one command a finished clip drag sends, if any: a move, copy, trim, stretch or a new track
// for the dragged clips. A drag that ends where it began sends nothing.
#include <optional>

#include "arrange/clips.hpp"
#include "arrange/selection.hpp"
#include "gui/gui_command.hpp"

namespace daw::arrange {

// `over_row` tells whether the pointer was over a track row at release (a release elsewhere
// sends nothing unless the clip was dragged below the last track).
std::optional<gui::GuiCommand> audio_drag_release(const model::Project& project, const ClipSelection& selection,
                                                  const AudioDrag& drag, bool over_row, bool alt);
std::optional<gui::GuiCommand> midi_drag_release(const model::Project& project, const ClipSelection& selection,
                                                 const MidiDrag& drag, bool alt);
std::optional<gui::GuiCommand> video_drag_release(const model::Project& project, const ClipSelection& selection,
                                                  const VideoDrag& drag);

}  // namespace daw::arrange
