/*
 * Lets scripts tie MIDI controllers to a track's gain, its pan or a plug-in parameter, by naming
 * the controller or by learning it, and feed controller values in. The map, learn and unmap
 * functions first build a MidiTarget with param_target or track_target and pass it, error
 * included, to map_fn, learn_fn or unmap_fn, which call the op. The mappings live in the session's
 * project, and polling also brings running playback up to date.
 */
#include "tools/fn_midi_mapping.hpp"

#include <fmt/format.h>

#include "tools/midi_mapping.hpp"
#include "tools/plugin_params.hpp"
#include "script/errors.hpp"
#include "script/midi_args.hpp"
#include "script/script_args.hpp"
#include "script/session_playback.hpp"
#include "core/start_up.hpp"

namespace daw::tools {

namespace {

namespace m = model;
using rhai::Kind;
using rhai::Value;
using script::ScriptArgs;
using script::ScriptSession;

// Turns a result without a value into the unit a script expects, keeping the error.
AppResult<Value> unit(AppResult<void> done) {
    if (!done) return std::unexpected(done.error());
    return Value();
}

// A plug-in parameter target: the insert's ID and a parameter ID or name.
AppResult<m::MidiTarget> param_target(ScriptSession& s, const Value& insert_value, const Value& param_value) {
    auto insert = script::id_arg(insert_value.flat().as_int());
    if (!insert) return std::unexpected(insert.error());
    auto selector = script::plugin_param_arg(param_value);
    if (!selector) return std::unexpected(selector.error());
    // A numeric ID is taken as it is, without a look at the parameter list; only a name needs the
    // lookup below.
    if (const auto* id = std::get_if<std::uint32_t>(&*selector)) return m::MidiTarget::plugin_param(m::InsertId{*insert}, *id);
    // Names must match exactly, upper and lower case included, and the first match wins when two
    // parameters share a name.
    auto params = plugin_param_list(s, m::InsertId{*insert});
    if (!params) return std::unexpected(params.error());
    for (const plugin::ParamInfo& p : *params)
        if (p.name == std::get<std::string>(*selector)) return m::MidiTarget::plugin_param(m::InsertId{*insert}, p.id);
    return script::invalid(fmt::format("plugin insert {} has no writable parameter {}", *insert,
                                       std::get<std::string>(*selector)));
}

// One helper serves both targets: gain true selects the track's gain, false its pan.
AppResult<m::MidiTarget> track_target(const Value& v, bool gain) {
    auto track = script::track_id_arg(v);
    if (!track) return std::unexpected(track.error());
    return gain ? m::MidiTarget::gain(*track) : m::MidiTarget::pan(*track);
}

// The target arrives already evaluated, perhaps as an error, but the controller is checked first,
// so with both wrong the script sees the controller's error.
AppResult<Value> map_fn(ScriptSession& s, const Value& controller_value, AppResult<m::MidiTarget> target) {
    auto controller = script::controller_arg(controller_value);
    if (!controller) return std::unexpected(controller.error());
    if (!target) return std::unexpected(target.error());
    // Scripts have no argument for a channel, so the mapping is made without one.
    return unit(map_midi_op(s, *controller, std::nullopt, *target));
}

AppResult<Value> learn_fn(ScriptSession& s, AppResult<m::MidiTarget> target) {
    if (!target) return std::unexpected(target.error());
    return unit(start_midi_learn(s, *target));
}

AppResult<Value> unmap_fn(ScriptSession& s, AppResult<m::MidiTarget> target) {
    if (!target) return std::unexpected(target.error());
    return unit(unmap_midi_op(s, *target));
}

// The keys depend on the target: a parameter has insert and param, while gain and pan have track
// instead, so scripts need to read target first. channel is a unit when the mapping has none.
Value mapping_map(const m::MidiMapping& mapping) {
    rhai::Map map{{"controller", Value(static_cast<std::int64_t>(mapping.controller))},
                  {"channel", mapping.channel ? Value(static_cast<std::int64_t>(*mapping.channel)) : Value()}};
    if (mapping.target.kind == m::MidiTarget::Kind::PluginParam) {
        map["target"] = Value("param");
        map["insert"] = Value(static_cast<std::int64_t>(mapping.target.insert_id.value));
        map["param"] = Value(static_cast<std::int64_t>(mapping.target.param_id));
    } else {
        map["target"] = Value(mapping.target.kind == m::MidiTarget::Kind::Gain ? "gain" : "pan");
        map["track"] = Value(static_cast<std::int64_t>(mapping.target.track.value));
    }
    return Value(std::move(map));
}

}  // namespace

DAW_START_UP void register_midi_mapping_functions(script::Registrar& r) {
    r.locked("map_midi_param", {Kind::Any, Kind::Int, Kind::Any}, [](ScriptSession& s, ScriptArgs a) {
        return map_fn(s, a[0], param_target(s, a[1], a[2]));
    });
    r.locked("map_midi_gain", {Kind::Any, Kind::Int}, [](ScriptSession& s, ScriptArgs a) { return map_fn(s, a[0], track_target(a[1], true)); });
    r.locked("map_midi_pan", {Kind::Any, Kind::Int}, [](ScriptSession& s, ScriptArgs a) { return map_fn(s, a[0], track_target(a[1], false)); });
    r.locked("learn_midi_param", {Kind::Int, Kind::Any}, [](ScriptSession& s, ScriptArgs a) { return learn_fn(s, param_target(s, a[0], a[1])); });
    r.locked("learn_midi_gain", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) { return learn_fn(s, track_target(a[0], true)); });
    r.locked("learn_midi_pan", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) { return learn_fn(s, track_target(a[0], false)); });
    // Cancelling means starting to learn with no target.
    r.locked("cancel_midi_learn", {}, [](ScriptSession& s, ScriptArgs) { return unit(start_midi_learn(s, std::nullopt)); });
    r.locked("midi_learning", {}, [](ScriptSession& s, ScriptArgs) -> AppResult<Value> { return Value(s.midi_input.learning()); });
    r.locked("unmap_midi_param", {Kind::Int, Kind::Any}, [](ScriptSession& s, ScriptArgs a) { return unmap_fn(s, param_target(s, a[0], a[1])); });
    r.locked("unmap_midi_gain", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) { return unmap_fn(s, track_target(a[0], true)); });
    r.locked("unmap_midi_pan", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) { return unmap_fn(s, track_target(a[0], false)); });
    r.locked("midi_mappings", {}, [](ScriptSession& s, ScriptArgs) -> AppResult<Value> {
        rhai::Array out;
        for (const m::MidiMapping& mapping : s.project().midi_mappings) out.push_back(mapping_map(mapping));
        return Value(std::move(out));
    });
    r.locked("poll_midi", {}, [](ScriptSession& s, ScriptArgs) -> AppResult<Value> {
        auto changed = poll_midi_op(s);
        if (!changed) return std::unexpected(changed.error());
        // Playback is synced only after a change, and only if it exists and its graph is stale;
        // the tests run in this order so that the graph is not asked about without playback. A
        // failed sync is returned in place of the result.
        if (*changed && s.playback && script::live_graph_is_stale(s))
            if (auto synced = script::sync_playback(s); !synced) return std::unexpected(synced.error());
        return Value(*changed);
    });
    r.locked("send_control", {Kind::Any, Kind::Any}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto controller = script::controller_arg(a[0]);
        if (!controller) return std::unexpected(controller.error());
        auto value = script::number_arg(a[1]);
        if (!value) return std::unexpected(value.error());
        double v = *value;
        // Values up to 1 count as already scaled, larger ones as raw MIDI steps: 64 on controller
        // 7 becomes 64 / 127 = 0.504, and 8192 on controller 129 becomes 8192 / 16383 = 0.50003. A
        // raw 1 therefore means full scale, not one step.
        if (v > 1.0) v /= *controller == 129 ? 16383.0 : 127.0;
        // Written as a negated range so that NaN is refused too. Raw values that are too large
        // also end here: 200 / 127 = 1.57.
        if (*controller > 129 || !(v >= 0.0 && v <= 1.0))
            return script::invalid("MIDI controllers are 0..129, channels 0..15 and values 0..1");
        // Control values from scripts are sent on channel 0.
        auto changed = send_control(s, ControlValue{*controller, 0, static_cast<float>(v)});
        if (!changed) return std::unexpected(changed.error());
        return Value(*changed);
    });
}

}  // namespace daw::tools
