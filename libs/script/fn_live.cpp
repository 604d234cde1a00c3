// Script functions of live MIDI: the input ports, the live track, single live notes and MIDI
// recording.
#include "script/errors.hpp"
#include "script/live_midi.hpp"
#include "script/midi_args.hpp"
#include "script/script_args.hpp"
#include "script/script_frame.hpp"
#include "script/script_results.hpp"
#include "core/start_up.hpp"

namespace daw::script {

using rhai::Kind;
using rhai::Value;
namespace m = model;

namespace {

AppResult<Value> text_or_unit(const std::optional<std::string>& text) { return text ? Value(*text) : Value(); }

// The key is read before the velocity; a velocity above 1 is on the MIDI scale of 0 to 127.
AppResult<Value> note_fn(ScriptSession& s, const Value& key_value, const Value* velocity_value) {
    // The clip-free path here needs only a key, so a bad key ends the call before the velocity is
    // looked at.
    auto key = note_key_arg(key_value);
    if (!key) return std::unexpected(key.error());
    // stop_note passes a null velocity_value, so the velocity stays 0.0 and both functions end in
    // the same play_live_note call.
    double velocity = 0.0;
    if (velocity_value) {
        auto number = number_arg(*velocity_value);
        if (!number) return std::unexpected(number.error());
        // For example 64 becomes 64 / 127, about 0.504, while 0.5 stays 0.5. Exactly 1 is not
        // above 1, so it stays 1.0, the full level, and does not become 1 / 127.
        velocity = *number > 1.0 ? *number / 127.0 : *number;
    }
    return unit_value(play_live_note(s, *key, velocity, 0));
}

}  // namespace

DAW_START_UP void register_live_functions(Registrar& r) {
    r.locked("midi_inputs", {}, [](ScriptSession& s, ScriptArgs) -> AppResult<Value> {
        auto ports = midi_inputs_op(s);
        if (!ports) return std::unexpected(ports.error());
        rhai::Array names;
        // The names are moved out of the returned list, which is local to this call; the loop
        // variable is a non-const reference so that the move can take effect.
        for (std::string& name : *ports) names.push_back(Value(std::move(name)));
        return Value(std::move(names));
    });
    // The argument is declared Any since it may be an integer or a string. An integer is written
    // as decimal text, so index 2 and the text "2" reach open_midi_input_op alike.
    r.locked("open_midi_input", {Kind::Any}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        const Value& port = a[0].flat();
        std::string text;
        if (port.is_int()) text = std::to_string(port.as_int());
        else if (port.is_string()) text = port.as_string();
        else return invalid("a MIDI input is named by its index or name");
        auto name = open_midi_input_op(s, text);
        if (!name) return std::unexpected(name.error());
        return Value(*name);
    });
    r.locked("close_midi_input", {}, [](ScriptSession& s, ScriptArgs) -> AppResult<Value> {
        close_midi_input_op(s);
        return Value();
    });
    r.locked("midi_input", {}, [](ScriptSession& s, ScriptArgs) { return text_or_unit(midi_input_name(s)); });
    r.locked("set_live_track", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto track = track_id_arg(a[0]);
        if (!track) return std::unexpected(track.error());
        return unit_value(set_live_track_op(s, *track));
    });
    // Clearing goes through the same operation as setting, with an empty optional in place of a
    // track id.
    r.locked("clear_live_track", {}, [](ScriptSession& s, ScriptArgs) { return unit_value(set_live_track_op(s, std::nullopt)); });
    r.locked("live_track", {}, [](ScriptSession& s, ScriptArgs) -> AppResult<Value> {
        const auto& track = s.recording_state.live_track;
        // With no live track the script gets an empty value, not an error.
        if (!track) return Value();
        return Value(static_cast<std::int64_t>(track->value));
    });
    r.locked("play_note", {Kind::Any, Kind::Any}, [](ScriptSession& s, ScriptArgs a) { return note_fn(s, a[0], &a[1]); });
    r.locked("stop_note", {Kind::Any}, [](ScriptSession& s, ScriptArgs a) { return note_fn(s, a[0], nullptr); });
    // The flag selects one of two steps: true arms the recording and false calls record_midi_op,
    // which may hand back a clip.
    r.locked("record_midi", {Kind::Bool}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        if (a[0].flat().as_bool()) return unit_value(arm_midi_recording(s));
        auto clip = record_midi_op(s);
        if (!clip) return std::unexpected(clip.error());
        // The result has two layers: the outer one holds an error, the inner one is empty when no
        // clip came back. An empty inner layer gives the script an empty value; otherwise it gets
        // the clip id.
        if (!*clip) return Value();
        return Value(static_cast<std::int64_t>((*clip)->value));
    });
}

}  // namespace daw::script
