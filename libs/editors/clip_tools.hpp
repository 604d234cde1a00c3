#pragma once
// What the transport's clip tools do to a clip under the pointer: the scissors' cut time, the
// clips a tool acts on, and the one command a click sends.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "gui/gui_command.hpp"
#include "model/project.hpp"

namespace daw::editors {

// The transport's tool number: 0 and 1 select (and stretch), 2 scissors, 3 mute, 4 and above colour.
enum class ClipTool : std::uint8_t { None, Scissors, Mute, Colour };
ClipTool clip_tool_of(std::uint8_t tool);

// The cut time under the pointer: never before the song's start, on the nearest grid line when
// a snapping step is given (unsnapped when that line is not finite).
double scissors_time(double pointer_time, std::optional<double> step);

// A tool acts on the whole selection when the clicked clip is part of it, else on that clip alone.
std::vector<model::ClipId> acted_on_clips(std::span<const model::ClipId> selected, model::ClipId clicked);

// The audio, MIDI or video clip's own mute; false when no clip has the id.
bool clip_muted(const model::Project& project, model::ClipId clip);

// The command a primary click of `tool` on `clicked` sends; none for the selection tools.
std::optional<gui::GuiCommand> clip_tool_click(ClipTool tool, const model::Project& project,
                                               std::span<const model::ClipId> selected, model::ClipId clicked,
                                               double cut_time, model::Color colour);

}  // namespace daw::editors
