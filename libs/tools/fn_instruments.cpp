/*
 * Gives scripts the patch instrument, the built-in instruments and their presets. The functions
 * that take a plug-in ID check it with plugin_arg, hand it with the session to one op and pass on
 * the op's error or value; those with nothing to return give a unit. Checking a patch text and
 * reading the patch help or examples need no session and are registered as free functions, while
 * the rest run under the session lock.
 */
#include "tools/fn_instruments.hpp"

#include "tools/builtin_instruments.hpp"
#include "tools/nexus_presets.hpp"
#include "measure/report_frame.hpp"
#include "script/errors.hpp"
#include "core/start_up.hpp"

namespace daw::tools {

namespace {

using rhai::Kind;
using rhai::Value;
using script::ScriptArgs;

// Refuses a negative ID before the cast, which would otherwise wrap it to a huge unsigned one.
// Whether an insert with that ID exists is not checked here.
AppResult<model::InsertId> plugin_arg(const Value& v) {
    const std::int64_t id = v.flat().as_int();
    if (id < 0) return script::invalid("plugin ID must be positive");
    return model::InsertId{static_cast<std::uint64_t>(id)};
}

}  // namespace

DAW_START_UP void register_instrument_functions(script::Registrar& r) {
    r.locked("set_patch", {Kind::Int, Kind::String}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = plugin_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        // The op returns the compiled patch, from which the script gets an info map instead of its
        // own text back.
        auto compiled = set_patch_op(s, *id, a[1].flat().as_string());
        if (!compiled) return std::unexpected(compiled.error());
        return patch_info_map(*compiled);
    }, measure::kReportLockPoisoned);
    r.locked("patch", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = plugin_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        auto text = read_patch_text_op(s, *id);
        if (!text) return std::unexpected(text.error());
        return Value(std::move(*text));
    }, measure::kReportLockPoisoned);
    r.free("check_patch", {Kind::String}, [](ScriptArgs a) { return check_patch_map(a[0].flat().as_string()); });
    r.free("patch_reference", {}, [](ScriptArgs) -> AppResult<Value> { return Value(dsp::patch_help_text()); });
    r.free("patch_examples", {}, [](ScriptArgs) -> AppResult<Value> {
        // Index 1 is fixed: the examples are the presets of the second entry in the built-in
        // table, so reordering that table changes what is listed here. A preset without a patch
        // text still appears, with an empty text.
        rhai::Array list;
        for (const dsp::NamedEntry& example : dsp::builtin_instruments()[1].presets)
            list.emplace_back(rhai::Map{{"name", Value(example.name)},
                                        {"description", Value(example.description)},
                                        {"text", Value(dsp::builtin_patch_text(example.name).value_or(""))}});
        return Value(std::move(list));
    });
    // The table is constant; the lock is taken all the same, so a poisoned session refuses it.
    r.locked("builtin_instruments", {},
             [](ScriptSession&, ScriptArgs) -> AppResult<Value> { return Value(list_builtin_instruments()); });
    r.locked("set_builtin_preset", {Kind::Int, Kind::String}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = plugin_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        // The op has no value to pass on, so the script gets a unit on success and the error
        // otherwise.
        if (auto loaded = set_builtin_preset_op(s, *id, a[1].flat().as_string()); !loaded)
            return std::unexpected(loaded.error());
        return Value();
    });
    r.locked("load_nexus_preset", {Kind::Int, Kind::String, Kind::String},
             [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
                 auto id = plugin_arg(a[0]);
                 if (!id) return std::unexpected(id.error());
                 auto name = load_nexus_preset_op(s, *id, a[1].flat().as_string(), a[2].flat().as_string());
                 if (!name) return std::unexpected(name.error());
                 return Value(std::move(*name));
             });
    r.locked("clear_nexus_preset", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = plugin_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        if (auto cleared = clear_nexus_preset_op(s, *id); !cleared) return std::unexpected(cleared.error());
        return Value();
    });
    // The session itself is not used, but the lookup still runs under its lock, and it can fail
    // for the given text.
    r.locked("builtin_presets", {Kind::String}, [](ScriptSession&, ScriptArgs a) -> AppResult<Value> {
        auto presets = builtin_presets_op(a[0].flat().as_string());
        if (!presets) return std::unexpected(presets.error());
        rhai::Array list;
        for (auto& [name, description] : *presets)
            list.emplace_back(rhai::Map{{"name", Value(name)}, {"description", Value(description)}});
        return Value(std::move(list));
    });
}

}  // namespace daw::tools
