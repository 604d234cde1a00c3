#pragma once
// MIDI controllers mapped to faders, pans and plug-in parameters: the project's mapping list,
// learning a mapping from the next controller moved, keeping the input callback's filter in step
// with the list, and applying incoming controller values on the control side, where fader and pan
// moves merge into one undo step while the same target keeps moving. Callers hold the session lock.
#include <chrono>
#include <cstdint>
#include <optional>

#include "model/midi.hpp"
#include "script/session.hpp"

namespace daw::tools {

using script::AppResult;

inline constexpr std::size_t kMaxMidiMappings = 4096;

AppResult<void> check_midi_target(script::ScriptSession& session, const model::MidiTarget& target);
// The new mapping replaces those with its target and those on its controller whose channel
// overlaps; one undoable edit.
AppResult<void> map_midi_op(script::ScriptSession& session, std::uint8_t controller, std::optional<std::uint8_t> channel,
                            const model::MidiTarget& target);
AppResult<void> unmap_midi_op(script::ScriptSession& session, const model::MidiTarget& target);
// A target that passes the check waits for the next controller; none cancels learning.
AppResult<void> start_midi_learn(script::ScriptSession& session, std::optional<model::MidiTarget> target);
// Rebuilds the input's filter when the project's list changed since it was last published.
void refresh_midi_mappings(script::ScriptSession& session);

struct ControlValue {
    std::uint8_t controller = 0;  // 0..129
    std::uint8_t channel = 0;
    float value = 0.0f;  // 0..1
};
// One controller change as the input would send it; true when a value changed.
AppResult<bool> send_control(script::ScriptSession& session, const ControlValue& change,
                             std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
// Applies every change the input queued, in order; the first error after all were handled.
AppResult<bool> poll_midi_op(script::ScriptSession& session);

// A fader (dB; track 0 is the master) or pan (-1..1) value; merges with the previous move of the
// same target within a second when nothing else was edited in between.
AppResult<bool> apply_mixer_value(script::ScriptSession& session, const model::MidiTarget& target, double value,
                                  std::chrono::steady_clock::time_point now);

// The window's fader or pan move: the value clamped to the fader's (-120..24 dB) or the pan's
// (-1..1) range, then applied as a mapped controller's move is. A plug-in parameter or the
// master's pan is refused, as is a value that is not finite.
AppResult<bool> move_fader(script::ScriptSession& session, const model::MidiTarget& target, double value,
                           std::chrono::steady_clock::time_point now);

// A fader's or pan's value set where a drag of it is let go: when the last move was that control's,
// with no edit since, the value is applied as one more move, so the whole gesture is one undo
// step; nothing (std::nullopt) for any other value.
std::optional<AppResult<bool>> end_fader_move(script::ScriptSession& session, const model::ValueTarget& target,
                                              double value, std::chrono::steady_clock::time_point now);

// A track's send level set from the window or a phone. A `live` move (a drag still held, a phone's
// slider) of a send's level alone folds into the previous move of that send within a second, as a
// fader's does; the level set where the drag is let go folds in when the last move was that send's,
// with no edit since. Anything else is a step of its own. The refusals of session_set_send; true
// when the send changed.
AppResult<bool> move_send_level(script::ScriptSession& session, model::TrackId track, model::TrackId bus,
                                double level_db, bool pre_fader, bool live, std::chrono::steady_clock::time_point now);

}  // namespace daw::tools
