/*
 * Gives scripts the calls to list, open, monitor, record from and close an audio input. Most
 * entries only convert arguments and results around one operation on the session, which holds the
 * state they share. Opening takes more work, since its channel numbers are counted from 1 in
 * scripts and from 0 below.
 */
#include "tools/fn_audio_input.hpp"

#include "tools/audio_input_ops.hpp"
#include "engine/input.hpp"
#include "script/errors.hpp"
#include "script/script_args.hpp"
#include "script/script_results.hpp"
#include "core/start_up.hpp"

namespace daw::tools {

namespace {

using rhai::Kind;
using rhai::Value;
using script::ScriptArgs;

// No clip becomes the unit value, so a script can tell "nothing was recorded" from a clip ID.
Value clip_or_unit(const std::optional<model::ClipId>& clip) {
    return clip ? Value(static_cast<std::int64_t>(clip->value)) : Value();
}

AppResult<Value> open_fn(ScriptSession& s, ScriptArgs a) {
    auto input = script::audio_input_arg(a[0]);
    if (!input) return std::unexpected(input.error());
    // With one argument both stay 0. The long form cannot produce a count of 0, so
    // open_audio_input_op can tell the two forms apart.
    std::uint16_t first = 0, count = 0;
    if (a.size() == 3) {
        const std::int64_t f = a[1].flat().as_int(), c = a[2].flat().as_int();
        // The range is checked on the 64-bit values, before narrowing: 65537 cast straight to 16
        // bits would become 1. Input 1 becomes channel 0 and 1024 becomes 1023. Whether the device
        // has those channels is not checked here.
        if (f < 1 || f > 1024 || c < 1 || c > 2) return script::invalid("inputs are counted from 1 and one or two are captured");
        first = static_cast<std::uint16_t>(f - 1);
        count = static_cast<std::uint16_t>(c);
    }
    auto name = open_audio_input_op(s, *input, first, count);
    if (!name) return std::unexpected(name.error());
    return Value(*name);
}

}  // namespace

DAW_START_UP void register_audio_input_functions(script::Registrar& r) {
    r.locked("audio_inputs", {}, [](ScriptSession&, ScriptArgs) -> AppResult<Value> {
        auto inputs = audio_inputs_op();
        if (!inputs) return std::unexpected(inputs.error());
        rhai::Array out;
        for (const AudioInputInfo& i : *inputs)
            out.push_back(Value(rhai::Map{{"index", Value(static_cast<std::int64_t>(i.index))},
                                          {"name", Value(i.name)},
                                          {"sample_rate", Value(static_cast<std::int64_t>(i.sample_rate))},
                                          {"channels", Value(static_cast<std::int64_t>(i.channels))}}));
        return Value(std::move(out));
    });
    // Both forms share open_fn, which tells them apart by the number of arguments.
    r.locked("open_audio_input", {Kind::Any}, open_fn);
    r.locked("open_audio_input", {Kind::Any, Kind::Int, Kind::Int}, open_fn);
    // This ends the input through close_audio_input, while record_audio(false) goes through
    // close_audio_input_op. Both answer with a clip ID or unit, but they are separate paths, so a
    // change to one does not reach the other.
    r.locked("close_audio_input", {}, [](ScriptSession& s, ScriptArgs) -> AppResult<Value> {
        auto clip = close_audio_input(s);
        if (!clip) return std::unexpected(clip.error());
        return clip_or_unit(*clip);
    });
    // Answers unit when the session reports no input name.
    r.locked("audio_input", {}, [](ScriptSession& s, ScriptArgs) -> AppResult<Value> {
        const auto name = audio_input_name(s);
        return name ? Value(*name) : Value();
    });
    r.locked("set_input_monitoring", {Kind::Bool}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        set_input_monitoring(s, a[0].flat().as_bool());
        return Value();
    });
    r.locked("input_monitoring", {}, [](ScriptSession& s, ScriptArgs) -> AppResult<Value> { return Value(input_monitoring(s)); });
    r.locked("input_level", {}, [](ScriptSession& s, ScriptArgs) -> AppResult<Value> {
        return Value(static_cast<double>(take_input_level(s)));
    });
    // Kind::Any accepts integers and floats alike; number_arg refuses the rest before the offset
    // is touched.
    r.locked("set_record_offset_ms", {Kind::Any}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto ms = script::number_arg(a[0]);
        if (!ms) return std::unexpected(ms.error());
        return script::unit_value(set_record_offset_ms(s, *ms));
    });
    r.locked("record_offset_ms", {}, [](ScriptSession& s, ScriptArgs) -> AppResult<Value> { return Value(s.record_offset_ms); });
    r.locked("record_latency_ms", {}, [](ScriptSession& s, ScriptArgs) -> AppResult<Value> { return Value(record_latency_ms(s)); });
    r.locked("record_audio", {Kind::Bool}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        // Starting returns unit, but stopping closes the input and returns the recorded clip, so
        // the kind of result depends on the flag.
        if (a[0].flat().as_bool()) return script::unit_value(record_audio_op(s));
        auto clip = close_audio_input_op(s);
        if (!clip) return std::unexpected(clip.error());
        return clip_or_unit(*clip);
    });
}

}  // namespace daw::tools
