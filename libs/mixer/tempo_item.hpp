#pragma once
// The tempo item's rules: the tempo field shows the value under the gesture and sends one tempo
// change when the gesture ends; the time signature's numerator the same way; "Auto" waits for the
// worker and for a clip to listen to.
#include <optional>
#include <string>

#include "gui/gui_command.hpp"
#include "mixer/menus.hpp"
#include "mixer/strip_logic.hpp"
#include "model/project.hpp"

namespace daw::mixer {

inline constexpr double kTempoMin = 20.0, kTempoMax = 400.0;
inline const std::string kTempoKey = "tempo";
inline const std::string kNumeratorKey = "time-signature numerator";

// One frame of a drag value kept in the pending values under `key`: a change (to `value`) is kept,
// within `min`..`max`; the gesture ends when the drag stops, or when the value changed without a
// drag (typed or stepped). Returns the value to send when it ended with one kept.
std::optional<double> pending_field_frame(PendingLevels& pending, const std::string& key, bool changed, double value,
                                          bool dragging, bool drag_ended, double min, double max);

// The tempo field's frame: the command to send, if any.
std::optional<gui::GuiCommand> tempo_field_frame(PendingLevels& pending, bool changed, double value, bool dragging,
                                                 bool drag_ended);
// The numerator field's frame: a signature change when the gesture ended on another numerator.
std::optional<gui::GuiCommand> numerator_field_frame(PendingLevels& pending, Signature stored, bool changed, double value,
                                                     bool dragging, bool drag_ended);

// "Auto" is enabled once every command sent was handled and some track has a clip.
bool auto_tempo_enabled(bool caught_up, const model::Project& project);

}  // namespace daw::mixer
