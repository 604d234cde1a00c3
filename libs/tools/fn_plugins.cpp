/*
 * Makes plug-in inserts scriptable: adding, moving and removing them, their parameters,
 * automation, side chains, status and editors. Handlers follow one path: helpers at the top turn
 * script values into insert IDs, parameter selectors and values, the handler calls an op with the
 * session, and other helpers turn the result into maps, lists or a unit. Errors leave at the first
 * failing step, so an op is not reached with arguments that did not parse. State is kept in the
 * session and its project, not here.
 */
#include "tools/fn_plugins.hpp"

#include <fmt/format.h>

#include "tools/builtin_instruments.hpp"
#include "tools/plugin_automation.hpp"
#include "tools/plugin_inserts.hpp"
#include "tools/plugin_params.hpp"
#include "measure/report_frame.hpp"
#include "core/utf8.hpp"
#include "script/errors.hpp"
#include "script/plugin_instances.hpp"
#include "script/plugin_lookup.hpp"
#include "script/script_args.hpp"
#include "core/start_up.hpp"

namespace daw::tools {

namespace {

namespace m = model;
using rhai::Kind;
using rhai::Value;
using script::ScriptArgs;

// Reads the value as an integer without testing its kind, so it relies on the overloads declaring
// Kind::Int for the insert argument; script::id_arg then judges the number itself.
AppResult<m::InsertId> insert_arg(const Value& v) {
    auto id = script::id_arg(v.flat().as_int());
    if (!id) return std::unexpected(id.error());
    return m::InsertId{*id};
}

// A missing text becomes a unit, which scripts can tell apart from an empty text.
Value optional_text(const std::optional<std::string>& text) { return text ? Value(*text) : Value(); }

// The keys are what scripts read, so renaming one breaks them. text is a unit when the parameter
// carries none.
Value param_map(const plugin::ParamInfo& p) {
    return Value(rhai::Map{{"id", Value(static_cast<std::int64_t>(p.id))},
                           {"name", Value(p.name)},
                           {"module", Value(p.module)},
                           {"min", Value(p.min)},
                           {"max", Value(p.max)},
                           {"default", Value(p.default_value)},
                           {"value", Value(p.value)},
                           {"stepped", Value(p.stepped)},
                           {"automatable", Value(p.automatable)},
                           {"hidden", Value(p.hidden)},
                           {"read_only", Value(p.read_only)},
                           {"text", optional_text(p.text)}});
}

// Takes the op's result whole, so handlers can return it through here without their own error
// check. No parameters gives an empty list.
AppResult<Value> param_maps(AppResult<std::vector<plugin::ParamInfo>> params) {
    if (!params) return std::unexpected(params.error());
    rhai::Array list;
    for (const plugin::ParamInfo& p : *params) list.push_back(param_map(p));
    return Value(std::move(list));
}

Value set_result_map(const ParamSetResult& r) {
    return Value(rhai::Map{{"id", Value(static_cast<std::int64_t>(r.id))},
                           {"name", Value(r.name)},
                           {"value", Value(r.value)},
                           {"text", optional_text(r.text)}});
}

// Text is kept as text for a later conversion, so "50" in quotes takes another path than the
// number 50.
AppResult<ParamValue> value_arg(const Value& v) {
    if (v.flat().is_string()) return ParamValue{v.flat().as_string()};
    auto number = script::number_arg(v);
    if (!number) return std::unexpected(number.error());
    return ParamValue{*number};
}

// Accepts a map such as #{Gain: 0.5} or a list of pairs such as [["Gain", 0.5], [7, "On"]]. Map
// keys become name selectors, so selecting by numeric ID needs the pair form, which also keeps the
// script's order and can name a parameter twice. One malformed entry refuses the whole call; the
// caller writes only after this returns, so nothing has been set by then.
AppResult<std::vector<std::pair<ParamSelector, ParamValue>>> values_arg(const Value& v) {
    constexpr const char* kForm = "parameter values are #{name: value} or [[name or ID, value], ...]";
    std::vector<std::pair<ParamSelector, ParamValue>> entries;
    const Value& flat = v.flat();
    if (flat.is_map()) {
        for (const auto& [name, value] : flat.as_map()) {
            auto parsed = value_arg(value);
            if (!parsed) return std::unexpected(parsed.error());
            entries.emplace_back(ParamSelector{name}, std::move(*parsed));
        }
        return entries;
    }
    if (!flat.is_array()) return script::invalid(kForm);
    for (const Value& item : flat.as_array()) {
        // Tested before pair[0] and pair[1] are read, so entries of one or three items do not
        // reach them.
        if (!item.flat().is_array() || item.flat().as_array().size() != 2) return script::invalid(kForm);
        const rhai::Array& pair = item.flat().as_array();
        auto param = script::plugin_param_arg(pair[0]);
        if (!param) return std::unexpected(param.error());
        auto parsed = value_arg(pair[1]);
        if (!parsed) return std::unexpected(parsed.error());
        entries.emplace_back(std::move(*param), std::move(*parsed));
    }
    return entries;
}

// Ends handlers whose op has nothing to report: success becomes a unit, failure keeps its error.
AppResult<Value> unit(AppResult<void> done) {
    if (!done) return std::unexpected(done.error());
    return Value();
}

Value descriptor_map(const plugin::PluginDescriptor& d) {
    rhai::Array features;
    for (const std::string& f : d.features) features.emplace_back(f);
    // The format has two names here, so whatever is not Clap is reported as VST3; a third format
    // would need a case of its own.
    return Value(rhai::Map{{"instrument", Value(plugin::is_instrument(d))},
                           {"format", Value(std::string(d.format == plugin::PluginFormat::Clap ? "CLAP" : "VST3"))},
                           {"id", Value(d.id)},
                           {"name", Value(d.name)},
                           {"vendor", Value(d.vendor)},
                           {"version", Value(d.version)},
                           {"path", Value(core::display_path(d.path))},
                           {"features", Value(std::move(features))}});
}

Value descriptor_maps(const std::vector<plugin::PluginDescriptor>& plugins) {
    rhai::Array list;
    for (const plugin::PluginDescriptor& d : plugins) list.push_back(descriptor_map(d));
    return Value(std::move(list));
}

// One body for three overloads, told apart by the argument count and the kind of the third value:
// an integer is the position, a text goes to the op as wanted. Whatever is not given stays empty,
// so a missing position differs from position 0.
AppResult<Value> add_plugin_fn(ScriptSession& s, ScriptArgs a) {
    auto track = script::track_id_arg(a[0]);
    if (!track) return std::unexpected(track.error());
    std::optional<std::size_t> position;
    std::optional<std::string> wanted;
    if (a.size() == 3) {
        const Value& third = a[2].flat();
        if (third.is_string()) {
            wanted = third.as_string();
        } else {
            // Only Int and String overloads exist for the third argument, so anything that is not
            // text is an integer here. It must not be negative, as the cast would turn -1 into the
            // largest size_t.
            if (third.as_int() < 0) return script::invalid("point index must be nonnegative and fit usize");
            position = static_cast<std::size_t>(third.as_int());
        }
    }
    auto id = add_plugin_insert(s, *track, a[1].flat().as_string(), wanted, position);
    if (!id) return std::unexpected(id.error());
    return Value(static_cast<std::int64_t>(id->value));
}

// Works like add_plugin_fn, but the third argument can only be a text: this call takes no
// position.
AppResult<Value> set_instrument_fn(ScriptSession& s, ScriptArgs a) {
    auto track = script::track_id_arg(a[0]);
    if (!track) return std::unexpected(track.error());
    std::optional<std::string> wanted;
    if (a.size() == 3) wanted = a[2].flat().as_string();
    auto id = set_instrument_op(s, *track, a[1].flat().as_string(), wanted);
    if (!id) return std::unexpected(id.error());
    return Value(static_cast<std::int64_t>(id->value));
}

// A point value: a number, or a text the plug-in converts to its value.
AppResult<double> automation_value(ScriptSession& s, m::InsertId insert, const ParamSelector& param, const Value& v) {
    // The insert and the parameter are needed because the same text can mean different values for
    // different parameters; a number skips this conversion.
    if (v.flat().is_string()) return plugin_value_op(s, insert, param, v.flat().as_string());
    return script::number_arg(v);
}

// Reads only the first two arguments, so handlers with more can pass their whole argument list.
// The parameter stays a selector, a name or an ID, as nothing has been looked up yet.
AppResult<std::pair<m::InsertId, ParamSelector>> insert_and_param(ScriptArgs a) {
    auto id = insert_arg(a[0]);
    if (!id) return std::unexpected(id.error());
    auto param = script::plugin_param_arg(a[1]);
    if (!param) return std::unexpected(param.error());
    return std::pair{*id, std::move(*param)};
}

// Goes one step further than insert_and_param and resolves the selector to the numeric ID, for the
// ops that address a lane by number. This needs the session, and a selector that cannot be
// resolved ends here as an error.
AppResult<std::pair<m::InsertId, std::uint32_t>> insert_and_param_id(ScriptSession& s, ScriptArgs a) {
    auto target = insert_and_param(a);
    if (!target) return std::unexpected(target.error());
    auto param = plugin_param_id(s, target->first, target->second);
    if (!param) return std::unexpected(param.error());
    return std::pair{target->first, *param};
}

// Widens the 32-bit ID to the script's 64-bit integer, so values above 2147483647 stay positive.
AppResult<Value> id_value(AppResult<std::uint32_t> id) {
    if (!id) return std::unexpected(id.error());
    return Value(static_cast<std::int64_t>(*id));
}

AppResult<Value> set_sidechain_fn(ScriptSession& s, ScriptArgs a) {
    auto id = insert_arg(a[0]);
    if (!id) return std::unexpected(id.error());
    auto source = script::track_id_arg(a[1]);
    if (!source) return std::unexpected(source.error());
    // Stays true unless the options map says otherwise, so the call with two arguments and one
    // with an empty map act alike.
    bool pre_fader = true;
    if (a.size() == 3)
        for (const auto& [key, value] : a[2].flat().as_map()) {
            // An unknown key is refused instead of skipped, so a misspelt pre_fader cannot pass
            // silently as the default.
            if (key != "pre_fader") return script::invalid(fmt::format("unknown side-chain option {} (pre_fader)", key));
            if (!value.flat().is_bool()) return script::invalid("pre_fader is true or false");
            pre_fader = value.flat().as_bool();
        }
    return id_value(set_sidechain_op(s, *id, true, *source, pre_fader));
}

}  // namespace

namespace {

DAW_START_UP void register_insert_functions(script::Registrar& r) {
    r.locked("add_plugin", {Kind::Int, Kind::String}, add_plugin_fn);
    r.locked("add_plugin", {Kind::Int, Kind::String, Kind::Int}, add_plugin_fn);
    r.locked("add_plugin", {Kind::Int, Kind::String, Kind::String}, add_plugin_fn);
    r.locked("set_instrument", {Kind::Int, Kind::String}, set_instrument_fn);
    r.locked("set_instrument", {Kind::Int, Kind::String, Kind::String}, set_instrument_fn);
    // Without an argument the call equals plugins(false); the text overload starts from that same
    // list and then filters it.
    r.locked("plugins", {}, [](ScriptSession& s, ScriptArgs) -> AppResult<Value> {
        return descriptor_maps(list_plugins(s, false));
    });
    r.locked("plugins", {Kind::Bool}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        return descriptor_maps(list_plugins(s, a[0].flat().as_bool()));
    });
    r.locked("plugins", {Kind::String}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        return descriptor_maps(filter_plugins(list_plugins(s, false), a[0].flat().as_string()));
    });
    r.locked("plugin_inserts", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto track = script::track_id_arg(a[0]);
        if (!track) return std::unexpected(track.error());
        auto ids = list_plugin_inserts(s, *track);
        if (!ids) return std::unexpected(ids.error());
        rhai::Array list;
        for (m::InsertId id : *ids) list.emplace_back(static_cast<std::int64_t>(id.value));
        return Value(std::move(list));
    });
    r.locked("bypass_plugin", {Kind::Int, Kind::Bool}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = insert_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        return unit(bypass_plugin_op(s, *id, a[1].flat().as_bool()));
    });
    r.locked("remove_plugin", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = insert_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        return unit(remove_plugin_op(s, *id));
    });
    r.locked("reload_plugin", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = insert_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        return unit(reload_plugin_op(s, *id));
    });
}

// Where a parameter is named here, it may be an ID or a name, read by script::plugin_param_arg.
// The exceptions are reset_plugin_param, which takes only an ID, and set_patch_param, which takes
// only a name.
DAW_START_UP void register_param_functions(script::Registrar& r) {
    r.locked("plugin_params", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = insert_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        return param_maps(plugin_param_list(s, *id));
    });
    r.locked("plugin_params", {Kind::Int, Kind::Any}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = insert_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        // The kind of the second argument picks the lookup: a text searches the names, a list
        // selects the parameters it gives by name or ID. A bare number is refused, so parameter 7
        // is asked for as [7] here, or as 7 through plugin_param.
        const Value& filter = a[1].flat();
        if (filter.is_string()) return param_maps(find_plugin_params_by_text(s, *id, filter.as_string()));
        if (!filter.is_array()) return script::invalid("plugin_params takes a list of names or IDs, or text in the names");
        std::vector<ParamSelector> params;
        for (const Value& item : filter.as_array()) {
            auto param = script::plugin_param_arg(item);
            if (!param) return std::unexpected(param.error());
            params.push_back(std::move(*param));
        }
        return param_maps(plugin_param_op(s, *id, params));
    });
    r.locked("plugin_param", {Kind::Int, Kind::Any}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = insert_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        auto param = script::plugin_param_arg(a[1]);
        if (!param) return std::unexpected(param.error());
        // The list op is reused with a single selector. front() on an empty list is undefined, so
        // an empty result has to be caught below and gives a unit.
        auto found = plugin_param_op(s, *id, {*param});
        if (!found) return std::unexpected(found.error());
        return found->empty() ? Value() : param_map(found->front());
    });
    r.locked("set_plugin_params", {Kind::Int, Kind::Any}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = insert_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        // All entries are parsed before the first write, so a malformed value late in the list
        // leaves the parameters untouched.
        auto entries = values_arg(a[1]);
        if (!entries) return std::unexpected(entries.error());
        auto results = set_plugin_params_op(s, *id, *entries);
        if (!results) return std::unexpected(results.error());
        rhai::Array list;
        for (const ParamSetResult& result : *results) list.push_back(set_result_map(result));
        return Value(std::move(list));
    });
    r.locked("set_plugin_param", {Kind::Int, Kind::Any, Kind::Any},
             [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
                 auto id = insert_arg(a[0]);
                 if (!id) return std::unexpected(id.error());
                 auto param = script::plugin_param_arg(a[1]);
                 if (!param) return std::unexpected(param.error());
                 auto value = value_arg(a[2]);
                 if (!value) return std::unexpected(value.error());
                 // Text and numbers have separate ops. The held alternative is tested before
                 // std::get, which throws on the wrong one, and the two ops need a common result
                 // type for the conditional to compile.
                 auto set = std::holds_alternative<std::string>(*value)
                                ? set_plugin_param_text_op(s, *id, *param, std::get<std::string>(*value))
                                : set_plugin_param_op(s, *id, *param, std::get<double>(*value));
                 if (!set) return std::unexpected(set.error());
                 return Value(*set);
             });
    // Asks which value a text stands for and does not go through the set ops, unlike
    // set_plugin_param with the same text.
    r.locked("plugin_value", {Kind::Int, Kind::Any, Kind::String},
             [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
                 auto id = insert_arg(a[0]);
                 if (!id) return std::unexpected(id.error());
                 auto param = script::plugin_param_arg(a[1]);
                 if (!param) return std::unexpected(param.error());
                 auto value = plugin_value_op(s, *id, *param, a[2].flat().as_string());
                 if (!value) return std::unexpected(value.error());
                 return Value(*value);
             });
    // The opposite of plugin_value: a number goes in and the parameter's text comes out, or a unit
    // when there is none.
    r.locked("plugin_text", {Kind::Int, Kind::Any, Kind::Any}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = insert_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        auto param = script::plugin_param_arg(a[1]);
        if (!param) return std::unexpected(param.error());
        auto number = script::number_arg(a[2]);
        if (!number) return std::unexpected(number.error());
        auto text = plugin_text_op(s, *id, *param, *number);
        if (!text) return std::unexpected(text.error());
        return optional_text(*text);
    });
    r.locked("plugin_choices", {Kind::Int, Kind::Any}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = insert_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        auto param = script::plugin_param_arg(a[1]);
        if (!param) return std::unexpected(param.error());
        auto choices = plugin_choices_op(s, *id, *param);
        if (!choices) return std::unexpected(choices.error());
        rhai::Array list;
        for (const auto& [value, text] : *choices) list.emplace_back(rhai::Map{{"value", Value(value)}, {"text", Value(text)}});
        return Value(std::move(list));
    });
    r.locked("reset_plugin_param", {Kind::Int, Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = insert_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        const std::int64_t param = a[1].flat().as_int();
        if (param < 0) return script::invalid("IDs cannot be negative");
        // The ID is passed on in 32 bits: without this test 4294967296 would become 0 and reset
        // parameter 0.
        if (param > 4294967295LL) return script::invalid("parameter ID must fit 32 bits");
        return unit(reset_plugin_param_op(s, *id, static_cast<std::uint32_t>(param)));
    });
    r.locked("set_patch_param", {Kind::Int, Kind::String, Kind::Any},
             [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
                 const std::int64_t raw = a[0].flat().as_int();
                 if (raw < 0) return script::invalid("plugin ID must be positive");
                 const m::InsertId id{static_cast<std::uint64_t>(raw)};
                 auto number = script::number_arg(a[2]);
                 if (!number) return std::unexpected(number.error());
                 // The name is resolved to an ID first, so the write below can use the common
                 // parameter op with a single entry.
                 auto param = patch_param_id(s, id, a[1].flat().as_string());
                 if (!param) return std::unexpected(param.error());
                 auto results = set_plugin_params_op(s, id, {{ParamSelector{*param}, ParamValue{*number}}});
                 if (!results) return std::unexpected(results.error());
                 // front() relies on a result for the one entry sent. Only value and text are
                 // returned, since the script already knows which parameter it named.
                 return Value(rhai::Map{{"value", Value(results->front().value)},
                                        {"text", optional_text(results->front().text)}});
             }, measure::kReportLockPoisoned);
}

// The functions that accept texts as point values, automate_plugin and add_automation_point, keep
// the selector for the conversion; those that read or remove points resolve it to a number first.
DAW_START_UP void register_plugin_automation_functions(script::Registrar& r) {
    r.locked("plugin_automation", {Kind::Int, Kind::Any}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto target = insert_and_param_id(s, a);
        if (!target) return std::unexpected(target.error());
        auto lane = read_plugin_automation(s, target->first, target->second);
        if (!lane) return std::unexpected(lane.error());
        // A point becomes a map with its time in seconds, value and curve; a lane without points
        // gives an empty list.
        rhai::Array list;
        for (const m::AutomationPoint& p : *lane)
            list.emplace_back(rhai::Map{{"time", Value(p.time_sec)}, {"value", Value(p.value)}, {"curve", Value(p.curve)}});
        return Value(std::move(list));
    });
    r.locked("automate_plugin", {Kind::Int, Kind::Any, Kind::Array}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto target = insert_and_param(a);
        if (!target) return std::unexpected(target.error());
        // Point values may be numbers or texts, so the parser gets a callback that knows the
        // insert and the parameter. It captures locals by reference and therefore must not be kept
        // beyond this call.
        auto points = script::automation_points_arg(a[2].flat().as_array(), [&](const Value& v) {
            return automation_value(s, target->first, target->second, v);
        });
        if (!points) return std::unexpected(points.error());
        return id_value(automate_plugin_op(s, target->first, target->second, std::move(*points)));
    });
    r.locked("add_automation_point", {Kind::Int, Kind::Any, Kind::Any, Kind::Any},
             [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
                 auto target = insert_and_param(a);
                 if (!target) return std::unexpected(target.error());
                 auto time = script::number_arg(a[2]);
                 if (!time) return std::unexpected(time.error());
                 auto value = automation_value(s, target->first, target->second, a[3]);
                 if (!value) return std::unexpected(value.error());
                 // The script gives only time and value for a single point; the third field is
                 // fixed at 0.0.
                 return id_value(add_automation_point_op(s, target->first, target->second, {*time, *value, 0.0}));
             });
    r.locked("remove_automation_point", {Kind::Int, Kind::Any, Kind::Int},
             [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
                 // The index is tested before the target is resolved, so with both wrong the
                 // script hears of the index. A negative one must not reach the cast to size_t,
                 // where it would become a huge position.
                 const std::int64_t index = a[2].flat().as_int();
                 if (index < 0) return script::invalid("point index must be nonnegative and fit usize");
                 auto target = insert_and_param_id(s, a);
                 if (!target) return std::unexpected(target.error());
                 return unit(remove_automation_point_op(s, target->first, target->second, static_cast<std::size_t>(index)));
             });
    r.locked("clear_automation", {Kind::Int, Kind::Any}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto target = insert_and_param_id(s, a);
        if (!target) return std::unexpected(target.error());
        return unit(clear_plugin_automation_op(s, target->first, target->second));
    });
    r.locked("automated_params", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = insert_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        // Read straight from the project, without a parameter lookup. Only the keys of the
        // automation map are listed, not the points.
        auto found = script::find_plugin_insert(s.project(), *id);
        if (!found) return std::unexpected(found.error());
        rhai::Array list;
        for (const auto& [param, lane] : found->insert->automation) list.emplace_back(static_cast<std::int64_t>(param));
        return Value(std::move(list));
    });
}

DAW_START_UP void register_sidechain_functions(script::Registrar& r) {
    r.locked("set_sidechain", {Kind::Int, Kind::Int}, set_sidechain_fn);
    r.locked("set_sidechain", {Kind::Int, Kind::Int, Kind::Map}, set_sidechain_fn);
    r.locked("clear_sidechain", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = insert_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        // Clearing uses the same op as setting, with false as the switch. The number it returns is
        // dropped, so scripts get a unit here but an integer from set_sidechain.
        auto cleared = set_sidechain_op(s, *id, false, m::TrackId{0}, true);
        if (!cleared) return std::unexpected(cleared.error());
        return Value();
    });
    r.locked("sidechain", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = insert_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        auto found = script::find_plugin_insert(s.project(), *id);
        if (!found) return std::unexpected(found.error());
        // Must come before the reads below, which follow the optional. Having no side chain is a
        // normal answer, given as a unit, not an error.
        if (!found->insert->sidechain) return Value();
        return Value(rhai::Map{{"source", Value(static_cast<std::int64_t>(found->insert->sidechain->source.value))},
                               {"pre_fader", Value(found->insert->sidechain->pre_fader)}});
    });
}

DAW_START_UP void register_order_and_status_functions(script::Registrar& r) {
    r.locked("move_plugin", {Kind::Int, Kind::Int, Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = insert_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        auto track = script::track_id_arg(a[1]);
        if (!track) return std::unexpected(track.error());
        // Tested after the insert and the track, so their errors come first; the cast to size_t
        // needs a value of 0 or more.
        if (a[2].flat().as_int() < 0) return script::invalid("point index must be nonnegative and fit usize");
        return unit(move_plugin_insert(s, *id, *track, static_cast<std::size_t>(a[2].flat().as_int())));
    });
    r.locked("plugin_status", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = insert_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        auto status = script::plugin_status_op(s, *id);
        if (!status) return std::unexpected(status.error());
        // Script integers are signed 64-bit, so one generic lambda converts the numeric status
        // fields whatever their own type. failure is a unit when the status holds none.
        const auto integer = [](auto v) { return Value(static_cast<std::int64_t>(v)); };
        return Value(rhai::Map{{"insert", integer(status->insert.value)},
                               {"track", integer(status->track.value)},
                               {"name", Value(status->name)},
                               {"bypass", Value(status->bypass)},
                               {"running", Value(status->running)},
                               {"failure", status->failure ? Value(*status->failure) : Value()},
                               {"latency", integer(status->latency)},
                               {"has_editor", Value(status->has_editor)},
                               {"sidechain_input", integer(status->sidechain_input)},
                               {"failed_blocks", integer(status->failed_blocks)}});
    });
    r.locked("track_latency", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto track = script::track_id_arg(a[0]);
        if (!track) return std::unexpected(track.error());
        auto latency = script::track_latency_op(s, *track);
        if (!latency) return std::unexpected(latency.error());
        return Value(static_cast<std::int64_t>(*latency));
    });
}

// plugin_editor_open only asks and answers with a value, while open_plugin_editor and
// close_plugin_editor act and answer with a unit. The first two names differ only in word order,
// so take care which one a change is meant for.
DAW_START_UP void register_editor_functions(script::Registrar& r) {
    r.locked("plugin_editor_open", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = insert_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        return Value(script::plugin_editor_open_op(s, *id));
    });
    r.locked("open_plugin_editor", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = insert_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        return unit(open_plugin_editor_op(s, *id, false));
    });
    r.locked("close_plugin_editor", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = insert_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        return unit(close_plugin_editor_op(s, *id));
    });
}

}  // namespace

// The one entry here that is visible to other code; a group dropped from this list leaves its
// functions unknown to scripts. No function name occurs in two groups, so the groups do not depend
// on their order.
DAW_START_UP void register_plugin_functions(script::Registrar& r) {
    register_insert_functions(r);
    register_param_functions(r);
    register_plugin_automation_functions(r);
    register_sidechain_functions(r);
    register_order_and_status_functions(r);
    register_editor_functions(r);
}

}  // namespace daw::tools
