#pragma once
// The script forms of MIDI keys, controllers, notes and controller changes. Each reader refuses
// with an Invalid error before any work, so a failed call changes nothing.
#include <cstdint>
#include <string_view>

#include "model/midi.hpp"
#include "rhai/value.hpp"
#include "script/app_error.hpp"

namespace daw::script {

// A key 0..127 from its number ("60") or a note name ("C4", "F#3", "Bb-1").
AppResult<std::uint8_t> parse_note_key(std::string_view text);
// A controller 0..129 from its number or a name ("sustain", "pitch bend").
AppResult<std::uint8_t> parse_controller_name(std::string_view text);
// An integer (read as its decimal text) or a text for the parsers above.
AppResult<std::uint8_t> note_key_arg(const rhai::Value& value);
AppResult<std::uint8_t> controller_arg(const rhai::Value& value);
// A controller value: above 1 it is on the MIDI scale, 16383 for pitch bend and 127 otherwise.
float midi_control_value(std::uint8_t controller, double value);
// [start, duration, key, velocity(, channel)] or #{start, duration, key, velocity(, channel)}.
AppResult<model::MidiNote> midi_note_item(const rhai::Value& value);
// [time, controller, value(, channel)] or #{time, controller, value(, channel)}.
AppResult<model::MidiControl> midi_control_item(const rhai::Value& value);

}  // namespace daw::script
