/*
 * Finds built-in instruments and presets by the text a user types, and reads, checks and replaces
 * the patch text of patch instruments. A patch lives in the insert's saved state, next to rows for
 * the volume and eight macros, while the insert's params hold values that take precedence over
 * that state. set_patch_op is the central path: it resolves and compiles the text, builds a new
 * state, tries it on a separate instance and only then edits the project. Choosing a preset of the
 * patch instrument goes down the same path; presets of the others are written as parameter values.
 */
#include "tools/builtin_instruments.hpp"

#include <fmt/format.h>

#include "tools/plugin_params.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "core/white_space.hpp"
#include "dsp/state_blob.hpp"
#include "model/edit.hpp"
#include "script/errors.hpp"
#include "script/plugin_instances.hpp"
#include "script/plugin_lookup.hpp"
#include "script/session_edits.hpp"

namespace daw::tools {

namespace m = model;
namespace ed = model::edits;
using script::invalid;

namespace {

constexpr std::string_view kPrefix = "builtin:";
// Used by set_patch_op when neither the insert's params nor its saved state holds a volume.
constexpr double kDefaultPatchVolume = -6.0;
constexpr std::uint32_t kVolumeParam = 1;
// Macro k, counted from 0, has parameter id 2 + k, so the eight macros take ids 2 to 9, right
// after the volume. make_patch_state and patch_param_id both rely on this layout.
constexpr std::uint32_t kFirstMacro = 2;
constexpr std::size_t kMacroCount = 8;

// The same lookup also serves names typed by users, so the id is compared as well: only an insert
// whose plugin id is exactly the entry's passes.
bool is_patch_instrument(const m::PluginInsert& insert) {
    const dsp::InstrumentEntry* entry = dsp::builtin_instrument_kind(insert.plugin.id);
    return entry && entry->plugin_id == insert.plugin.id && entry->key == "patch";
}

// Ignores ASCII case. The result points into the instrument's own preset list, and is null when no
// name matches.
const dsp::NamedEntry* preset_named(const dsp::InstrumentEntry& instrument, std::string_view name) {
    for (const dsp::NamedEntry& preset : instrument.presets)
        if (core::equal_ascii_nocase(preset.name, name)) return &preset;
    return nullptr;
}

// Entry 1 of the instrument table is taken to be the patch instrument, here and in
// resolve_patch_source; reordering the table would break both.
std::string example_names() { return dsp::join_names(dsp::builtin_instruments()[1].presets); }

// Gate for the patch operations: an unknown insert and one of another kind each give an error. The
// pointer refers to the insert found in the project, so take what you need from it before applying
// an edit.
AppResult<const m::PluginInsert*> patch_insert(const ScriptSession& session, m::InsertId id) {
    auto found = script::find_plugin_insert(session.project(), id);
    if (!found) return std::unexpected(found.error());
    if (!is_patch_instrument(*found->insert))
        return invalid(fmt::format("{} is not a patch instrument; make one with set_instrument(track, \"builtin:patch\")",
                                   found->insert->plugin.name));
    return found->insert;
}

// No state and a state that cannot be read look the same to callers, which then use their
// defaults.
std::optional<dsp::InstrumentState> saved_state(const m::PluginInsert& insert) {
    if (!insert.state) return std::nullopt;
    auto state = dsp::read_instrument_state(insert.state->vec());
    if (!state) return std::nullopt;
    return std::move(*state);
}

// Turns a compile error into the text with the source line and a caret, for callers that don't
// need the position as numbers.
AppResult<dsp::CompiledPatch> compile_checked(std::string_view text) {
    auto compiled = dsp::compile_patch(text);
    if (!compiled) return invalid(format_patch_error(text, compiled.error()));
    return std::move(*compiled);
}

}  // namespace

std::string builtin_instrument_keys() {
    std::string keys;
    for (const dsp::InstrumentEntry& e : dsp::builtin_instruments()) keys += (keys.empty() ? "" : ", ") + e.key;
    return keys;
}

// Has three outcomes. Text without the prefix gives an empty optional, so the caller can look
// elsewhere; a prefix with an unknown name is an error; otherwise the choice holds the instrument
// and perhaps a preset.
AppResult<std::optional<BuiltinChoice>> resolve_builtin_instrument(std::string_view text) {
    if (text.size() < kPrefix.size() || !core::equal_ascii_nocase(text.substr(0, kPrefix.size()), kPrefix))
        return std::optional<BuiltinChoice>{};
    const std::string_view rest = core::trim_white_space(text.substr(kPrefix.size()));
    const auto not_found = [&](std::string_view name) {
        return invalid(fmt::format("{}: no built-in instrument or preset {}; the instruments are {}", text, name,
                                   builtin_instrument_keys()));
    };
    // With a second colon the part before it must name an instrument, and the preset is searched
    // in that instrument alone. A blank preset, as in "builtin:patch:", means the instrument
    // without one.
    if (const std::size_t colon = rest.find(':'); colon != std::string_view::npos) {
        const std::string_view name = core::trim_white_space(rest.substr(0, colon));
        const std::string_view preset = core::trim_white_space(rest.substr(colon + 1));
        const dsp::InstrumentEntry* instrument = dsp::builtin_instrument_kind(name);
        if (!instrument) return not_found(name);
        if (preset.empty()) return std::optional<BuiltinChoice>{BuiltinChoice{instrument, std::nullopt}};
        const dsp::NamedEntry* found = preset_named(*instrument, preset);
        if (!found)
            return invalid(fmt::format("{} has no preset {}; its presets are {}", instrument->display_name, preset,
                                       dsp::join_names(instrument->presets)));
        // The preset's name is passed on in the table's spelling, not the user's, because later
        // lookups may match exactly.
        return std::optional<BuiltinChoice>{BuiltinChoice{instrument, found->name}};
    }
    // A bare name is tried as an instrument first, so an instrument wins over a preset with the
    // same name. Among presets, the first match in table order wins.
    if (const dsp::InstrumentEntry* instrument = dsp::builtin_instrument_kind(rest))
        return std::optional<BuiltinChoice>{BuiltinChoice{instrument, std::nullopt}};
    for (const dsp::InstrumentEntry& instrument : dsp::builtin_instruments())
        if (const dsp::NamedEntry* found = preset_named(instrument, rest))
            return std::optional<BuiltinChoice>{BuiltinChoice{&instrument, found->name}};
    return not_found(rest);
}

std::string format_patch_error(std::string_view text, const dsp::PatchError& error) {
    std::string_view line;
    std::size_t start = 0;
    // Lines count from 1. The <= lets the loop reach an empty last line after a final newline, or
    // the only line of an empty text.
    for (std::uint64_t n = 1; start <= text.size(); ++n) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        if (n == error.line) {
            line = text.substr(start, end - start);
            // A carriage return left from a Windows line ending would otherwise move the cursor
            // and spoil the excerpt.
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            break;
        }
        start = end + 1;
    }
    const std::string prefix = fmt::format("{:>4} | ", error.line);
    const std::size_t indent = prefix.size() + (error.column > 0 ? error.column - 1 : 0);
    return fmt::format("the patch does not compile: {}\n{}{}\n{}^", error.message, prefix, line,
                       std::string(indent, ' '));
}

AppResult<std::string> resolve_patch_source(std::string_view text) {
    // An equals sign alone marks the text as a patch; whether it is a valid one is left to the
    // compiler.
    if (text.find('=') != std::string_view::npos) return std::string(text);
    // Example names match exactly: "Kick" is not the kick example.
    const std::string_view name = core::trim_white_space(text);
    for (const dsp::NamedEntry& example : dsp::builtin_instruments()[1].presets)
        if (example.name == name)
            if (auto found = dsp::builtin_patch_text(name)) return std::move(*found);
    return invalid(fmt::format("{} is neither a patch (lines of name = expression) nor an example; the examples are {}",
                               core::quoted_text(text), example_names()));
}

rhai::Value patch_info_map(const dsp::CompiledPatch& patch) {
    rhai::Array params;
    // The patch's own name for a param is paired with the macro that drives it: the first param is
    // "Macro 1".
    for (std::size_t i = 0; i < patch.params.size(); ++i)
        params.emplace_back(rhai::Map{{"name", rhai::Value(patch.params[i].name)},
                                      {"param", rhai::Value(fmt::format("Macro {}", i + 1))},
                                      {"default", rhai::Value(patch.params[i].default_value)}});
    return rhai::Value(rhai::Map{{"voices", rhai::Value(static_cast<std::int64_t>(patch.voices))},
                                 {"glide", rhai::Value(patch.glide)},
                                 {"bend_range", rhai::Value(patch.bend_range)},
                                 {"params", rhai::Value(std::move(params))}});
}

std::vector<std::uint8_t> make_patch_state(const dsp::CompiledPatch& patch, double volume_db) {
    std::vector<dsp::StateParam> rows{{kVolumeParam, volume_db}};
    // All eight macro rows are written whatever the patch uses, so none keeps an earlier value.
    // With two params, ids 2 and 3 get their defaults and ids 4 to 9 get 0.5.
    for (std::size_t k = 0; k < kMacroCount; ++k)
        rows.push_back({kFirstMacro + static_cast<std::uint32_t>(k),
                        k < patch.params.size() ? patch.params[k].default_value : 0.5});
    return dsp::write_instrument_state(rows, patch.source);
}

// A patch that does not compile is a normal answer here, with ok false and the position. Only text
// that is neither a patch nor an example name returns an error.
AppResult<rhai::Value> check_patch_map(std::string_view text) {
    auto source = resolve_patch_source(text);
    if (!source) return std::unexpected(source.error());
    auto compiled = dsp::compile_patch(*source);
    if (compiled) {
        rhai::Value info = patch_info_map(*compiled);
        rhai::Map map = info.as_map();
        map.emplace("ok", rhai::Value(true));
        return rhai::Value(std::move(map));
    }
    const dsp::PatchError& error = compiled.error();
    return rhai::Value(rhai::Map{{"ok", rhai::Value(false)},
                                 {"line", rhai::Value(static_cast<std::int64_t>(error.line))},
                                 {"column", rhai::Value(static_cast<std::int64_t>(error.column))},
                                 {"error", rhai::Value(error.message)},
                                 {"text", rhai::Value(format_patch_error(*source, error))}});
}

AppResult<std::string> read_patch_text_op(const ScriptSession& session, m::InsertId id) {
    auto insert = patch_insert(session, id);
    if (!insert) return std::unexpected(insert.error());
    // An insert with no readable patch text reports the default example. The dereference below
    // relies on that example being present in the built-in set.
    if (auto state = saved_state(**insert); state && state->patch_text) return *state->patch_text;
    return *dsp::builtin_patch_text(dsp::kDefaultPatchExample);
}

// The order matters: volume and param ids are read from the insert first, then the text is
// compiled, then tried out, and the project is edited last. An error in any of these steps leaves
// the project unchanged.
AppResult<dsp::CompiledPatch> set_patch_op(ScriptSession& session, m::InsertId id, std::string_view text) {
    auto insert = patch_insert(session, id);
    if (!insert) return std::unexpected(insert.error());
    double volume = kDefaultPatchVolume;
    // The user's volume survives a change of patch. A value in the insert's params wins over the
    // one in the saved state, and the default applies when neither has it.
    if (auto held = (*insert)->params.find(kVolumeParam); held != (*insert)->params.end()) {
        volume = held->second;
    } else if (auto state = saved_state(**insert)) {
        for (const dsp::StateParam& row : state->params)
            if (row.id == kVolumeParam) volume = row.value;
    }
    // An empty value stands for removing a param. Values held for the old patch's macros would
    // otherwise override the defaults in the new state; the volume can go too, as it is now part
    // of that state.
    std::vector<std::pair<std::uint32_t, std::optional<double>>> cleared;
    for (const auto& [param, value] : (*insert)->params) cleared.emplace_back(param, std::nullopt);

    // The patch compiles before anything changes, so a patch that cannot play never reaches the
    // project or the running instrument.
    auto source = resolve_patch_source(text);
    if (!source) return std::unexpected(source.error());
    auto compiled = compile_checked(*source);
    if (!compiled) return std::unexpected(compiled.error());

    const m::PluginState state(make_patch_state(*compiled, volume));

    // The instrument with the new patch is started on its own first: a patch the instrument
    // refuses never reaches the project, and the running instrument keeps playing the old one.
    m::PluginInsert changed = **insert;
    // The trial copy gets the new state and no params, just what the insert will hold after the
    // edit.
    changed.state = state;
    changed.params.clear();
    script::PluginInstances trial;
    // Only the client is shared. The trial has its own set of instances, so starting one there
    // does not replace the session's.
    trial.client = script::session_plugin_instances(session).client;
    if (!script::restore_plugin_instance(trial, changed, session.project().sample_rate, session.base_folder)) {
        // Failures are recorded by insert id, and the copy still has the id of the real insert.
        const auto failure = trial.failed.find(id);
        return invalid(script::insert_not_running_text(id, changed.plugin.name,
                                                       failure == trial.failed.end() ? "unknown reason"
                                                                                     : failure->second.reason));
    }

    // State and param removal form one batch, so undo brings back the old patch together with its
    // macro values.
    std::vector<m::Edit> edits;
    edits.emplace_back(ed::SetPluginState{id, state});
    if (!cleared.empty()) edits.emplace_back(ed::SetPluginParams{id, std::move(cleared)});
    if (auto ok = script::apply_session_edit(session, ed::Batch{std::move(edits)}); !ok)
        return std::unexpected(ok.error());
    (void)script::ensure_plugin_instance(session, id);
    // The edit is in place by now, so the outcome of starting the session's instance does not
    // alter the result.
    return std::move(*compiled);
}

// Compiles the patch the insert holds and finds the param by its position: the third one has id 2
// + 2 = 4. Names must match exactly, and the ones passed over are gathered for the error text.
AppResult<std::uint32_t> patch_param_id(const ScriptSession& session, m::InsertId insert, std::string_view name) {
    auto text = read_patch_text_op(session, insert);
    if (!text) return std::unexpected(text.error());
    auto compiled = compile_checked(*text);
    if (!compiled) return std::unexpected(compiled.error());
    std::string names;
    for (std::size_t i = 0; i < compiled->params.size(); ++i) {
        if (compiled->params[i].name == name) return kFirstMacro + static_cast<std::uint32_t>(i);
        names += (names.empty() ? "" : ", ") + compiled->params[i].name;
    }
    return invalid(fmt::format("the patch has no param {}; it has {}", core::quoted_text(name),
                               names.empty() ? "none" : names));
}

rhai::Array list_builtin_instruments() {
    rhai::Array list;
    for (const dsp::InstrumentEntry& e : dsp::builtin_instruments()) {
        rhai::Array presets;
        // The key carries the prefix, so a script can hand it straight back to
        // resolve_builtin_instrument.
        for (const dsp::NamedEntry& preset : e.presets) presets.emplace_back(preset.name);
        list.emplace_back(rhai::Map{{"key", rhai::Value(std::string(kPrefix) + e.key)},
                                    {"id", rhai::Value(e.plugin_id)},
                                    {"name", rhai::Value(e.display_name)},
                                    {"description", rhai::Value(e.description)},
                                    {"presets", rhai::Value(std::move(presets))}});
    }
    return list;
}

AppResult<std::vector<std::pair<std::string, std::string>>> builtin_presets_op(std::string_view instrument) {
    std::string_view name = instrument;
    // The prefix is optional here, so both "builtin:patch" and "patch" work.
    if (name.starts_with(kPrefix)) name.remove_prefix(kPrefix.size());
    const dsp::InstrumentEntry* entry = dsp::builtin_instrument_kind(name);
    if (!entry)
        return invalid(fmt::format("no built-in instrument \"{}\"; the instruments are {}", name, builtin_instrument_keys()));
    std::vector<std::pair<std::string, std::string>> presets;
    for (const dsp::NamedEntry& preset : entry->presets) presets.emplace_back(preset.name, preset.description);
    return presets;
}

// Works on an existing insert and does not change its instrument: the preset must belong to the
// one already there.
AppResult<void> set_builtin_preset_op(ScriptSession& session, model::InsertId insert, std::string_view preset) {
    auto found = script::find_plugin_insert(session.project(), insert);
    if (!found) return std::unexpected(found.error());
    const dsp::InstrumentEntry* instrument = nullptr;
    for (const dsp::InstrumentEntry& e : dsp::builtin_instruments())
        if (e.plugin_id == found->insert->plugin.id) instrument = &e;
    if (!instrument)
        return invalid(fmt::format("{} is not a built-in instrument; presets of other plugins load with load_plugin_preset",
                                   found->insert->plugin.name));
    const dsp::NamedEntry* named = dsp::find_named_entry(instrument->presets, preset);
    if (!named)
        return invalid(fmt::format("{} has no preset \"{}\"; its presets are {}", instrument->display_name, preset,
                                   dsp::join_names(instrument->presets)));
    // A patch preset is source text, not a set of values, so it goes through set_patch_op with its
    // compile and trial. The table's spelling is passed because resolve_patch_source matches
    // example names exactly.
    if (instrument->key == "patch") {
        auto compiled = set_patch_op(session, insert, named->name);
        if (!compiled) return std::unexpected(compiled.error());
        return {};
    }
    // For the other instruments the preset becomes parameter values, handed over in a single call.
    std::vector<std::pair<ParamSelector, ParamValue>> entries;
    for (const auto& [id, value] : dsp::preset_parameter_values(*instrument, named))
        entries.emplace_back(ParamSelector(id), ParamValue(value));
    auto set = set_plugin_params_op(session, insert, entries);
    if (!set) return std::unexpected(set.error());
    return {};
}

}  // namespace daw::tools
