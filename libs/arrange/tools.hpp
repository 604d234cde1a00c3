#pragma once
// The edit tools that act on a click on a clip (scissors, mute, colour), as plain functions: the
// command a click sends and the line the scissors show.
#include <cstdint>
#include <optional>

#include "arrange/selection.hpp"
#include "gui/gui_command.hpp"
#include "model/project.hpp"

namespace daw::arrange {

// The window's edit tool numbers.
inline constexpr std::uint8_t kToolSelect = 0, kToolStretch = 1, kToolScissors = 2, kToolMute = 3, kToolColour = 4;

// The colour tool paints this colour until another is chosen.
inline constexpr model::Color kDefaultPaintColour{127, 178, 232};

// A click with the tool takes the clip instead of the clip's zones (selection and stretch keep
// the zones).
bool tool_takes_clips(std::uint8_t tool);

// The clips a tool click acts on: the selection when the clicked clip is in it, else the clip.
std::vector<ClipId> tool_clips(const ClipSelection& selection, ClipId clip);

// The command of a click with `tool` on `clip` at the (snapped) time `at`: the scissors split,
// the mute tool flips the clicked clip's mute for all, the colour tool paints. None for the other
// tools, or when the clip is not in the project.
std::optional<gui::GuiCommand> clip_tool_command(const model::Project& project, const ClipSelection& selection,
                                                 std::uint8_t tool, ClipId clip, double at, model::Color paint);

}  // namespace daw::arrange
