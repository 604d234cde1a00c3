/*
 * Puts the preset library in reach of scripts by registering five functions on the registrar. The
 * four that work on a plug-in insert turn the script's integer into an insert ID first, then hand
 * the session and that ID to the library, and pass its first error back unchanged. Paths go to the
 * script in display form, while presets are addressed by name.
 */
#include "tools/fn_presets.hpp"

#include "tools/preset_library.hpp"
#include "core/utf8.hpp"
#include "script/script_args.hpp"
#include "core/start_up.hpp"

namespace daw::tools {

namespace {

using rhai::Kind;
using script::ScriptArgs;

// Reads the value as an integer without checking its kind, so callers must register that argument
// as Kind::Int. Whether the number can be an ID is decided by script::id_arg.
AppResult<model::InsertId> insert_arg(const rhai::Value& value) {
    auto id = script::id_arg(value.flat().as_int());
    if (!id) return std::unexpected(id.error());
    return model::InsertId{*id};
}

}  // namespace

DAW_START_UP void register_preset_functions(script::Registrar& r) {
    r.locked("plugin_presets", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<rhai::Value> {
        auto id = insert_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        auto entries = list_plugin_presets(s, *id);
        if (!entries) return std::unexpected(entries.error());
        rhai::Array list;
        for (const PresetEntry& entry : *entries) {
            rhai::Map row{{"name", rhai::Value(entry.name)},
                          {"path", rhai::Value(core::display_path(entry.path))},
                          {"source", rhai::Value(entry.source)}};
            // One entry's error doesn't fail the listing: its row stays and gains an "error" key.
            // Rows without a problem lack the key, so scripts test for its presence.
            if (entry.error) row.emplace("error", rhai::Value(*entry.error));
            list.emplace_back(std::move(row));
        }
        return rhai::Value(std::move(list));
    });
    r.locked("load_plugin_preset", {Kind::Int, Kind::String}, [](ScriptSession& s, ScriptArgs a) -> AppResult<rhai::Value> {
        auto id = insert_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        auto name = load_plugin_preset_into_insert(s, *id, a[1].flat().as_string(), running_plugins());
        if (!name) return std::unexpected(name.error());
        return rhai::Value(std::move(*name));
    });
    r.locked("save_plugin_preset", {Kind::Int, Kind::String}, [](ScriptSession& s, ScriptArgs a) -> AppResult<rhai::Value> {
        auto id = insert_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        auto path = save_insert_preset(s, *id, a[1].flat().as_string(), running_plugins());
        if (!path) return std::unexpected(path.error());
        return rhai::Value(core::display_path(*path));
    });
    r.locked("delete_plugin_preset", {Kind::Int, Kind::String}, [](ScriptSession& s, ScriptArgs a) -> AppResult<rhai::Value> {
        auto id = insert_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        auto deleted = delete_library_preset(s, *id, a[1].flat().as_string());
        if (!deleted) return std::unexpected(deleted.error());
        return rhai::Value(*deleted);
    });
    // Registered with free because the callback needs no session. When there is no root folder the
    // script gets an empty value, not an error.
    r.free("preset_folder", {}, [](ScriptArgs) -> AppResult<rhai::Value> {
        auto folder = preset_root_folder();
        return folder ? rhai::Value(core::display_path(*folder)) : rhai::Value();
    });
}

}  // namespace daw::tools
