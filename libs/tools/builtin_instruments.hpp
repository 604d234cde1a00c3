#pragma once
// The built-in instruments as scripts name them ("builtin:synth", "builtin:synth:bass",
// "builtin:kick"), their preset lists, and the patch instrument's patches: reading, checking and
// replacing the patch of an insert, and the texts shown for a patch that does not compile.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dsp/instrument_names.hpp"
#include "dsp/patch_lang.hpp"
#include "model/ids.hpp"
#include "rhai/value.hpp"
#include "script/session.hpp"

namespace daw::tools {

using script::AppResult;
using script::ScriptSession;

struct BuiltinChoice {
    const dsp::InstrumentEntry* instrument = nullptr;
    std::optional<std::string> preset;  // the preset's own name
};

// None for a text without the "builtin:" prefix (any ASCII case): the caller reads it as another
// kind of plug-in reference.
AppResult<std::optional<BuiltinChoice>> resolve_builtin_instrument(std::string_view text);
// "synth, patch, drums".
std::string builtin_instrument_keys();

// "the patch does not compile: {}", the numbered source line and a caret under the column.
std::string format_patch_error(std::string_view text, const dsp::PatchError& error);
// The text itself when it holds "="; else the example patch it names; else the refusal.
AppResult<std::string> resolve_patch_source(std::string_view text);
// #{voices, glide, bend_range, params: [#{name, param, default}]}.
rhai::Value patch_info_map(const dsp::CompiledPatch& patch);
// Volume, then Macro 1..8 at the patch's declared defaults (0.5 beyond them), and the text.
std::vector<std::uint8_t> make_patch_state(const dsp::CompiledPatch& patch, double volume_db);

// check_patch's map: ok and the patch summary, or ok false with line, column, error and text.
AppResult<rhai::Value> check_patch_map(std::string_view text);

// The insert's patch text; the "saws" example when it has none (or its state does not read).
AppResult<std::string> read_patch_text_op(const ScriptSession& session, model::InsertId insert);
// Compiles the patch before anything changes; then one undoable edit gives the insert the new
// state (its volume kept) and clears its parameter values.
AppResult<dsp::CompiledPatch> set_patch_op(ScriptSession& session, model::InsertId insert, std::string_view source);
// The declared param's parameter ID (Macro k is ID k + 1); "the patch has no param {}; it has {}".
AppResult<std::uint32_t> patch_param_id(const ScriptSession& session, model::InsertId insert, std::string_view name);

// One map per instrument: key ("builtin:" + key), id, name, description, presets.
rhai::Array list_builtin_instruments();
// (name, description) of each preset; "no built-in instrument {}; the instruments are {}".
AppResult<std::vector<std::pair<std::string, std::string>>> builtin_presets_op(std::string_view instrument);
// Loads a preset into a built-in instrument insert: the patch instrument's presets are its example
// patches; the others set every parameter, the ones the preset leaves out to their defaults.
AppResult<void> set_builtin_preset_op(ScriptSession& session, model::InsertId insert, std::string_view preset);

}  // namespace daw::tools
