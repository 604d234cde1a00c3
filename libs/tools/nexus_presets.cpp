/*
 * Puts a sample-library preset into the built-in synthesizer's insert, or takes it out again, by
 * rewriting the insert's stored state bytes. Loading and clearing share one path: find the insert,
 * decode its present state so the parameters carry over, encode a new state and pass it to
 * store_state. That helper makes the edit and then gives the state to the running plug-in. Loading
 * first checks the sample rate, both paths and the sampler build, so a refusal there leaves the
 * project untouched.
 */
#include "tools/nexus_presets.hpp"

#include <fmt/format.h>

#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "dsp/state_blob.hpp"
#include "model/edit.hpp"
#include "nexus/live_sampler.hpp"
#include "tools/preset_library.hpp"
#include "script/errors.hpp"
#include "script/plugin_lookup.hpp"
#include "script/session_edits.hpp"

namespace daw::tools {

namespace m = model;
namespace fs = std::filesystem;
using script::AppResult;
using script::invalid;

namespace {

constexpr std::string_view kSynthId = "com.plovatek.synth";

// Gives a pointer found in the session's project, so use it before an edit replaces what it points
// to.
AppResult<const m::PluginInsert*> synth_insert(const script::ScriptSession& session, m::InsertId id) {
    auto found = script::find_plugin_insert(session.project(), id);
    if (!found) return std::unexpected(found.error());
    if (found->insert->plugin.id != kSynthId) return invalid("Nexus FXP import requires Plovatek Synth");
    return found->insert;
}

// fs::canonical needs an existing path, so a missing file or library fails here. The UTF-8 check
// matters because both paths are written into the state as text.
AppResult<std::string> canonical_text(const script::ScriptSession& session, const fs::path& path) {
    std::error_code ec;
    const fs::path full = fs::canonical(script::resolve_session_path(session, path), ec);
    if (ec) return std::unexpected(script::io_error(path, ec));
    std::string text = full.string();
    if (!core::is_valid_utf8(text)) return invalid("Nexus paths must be Unicode");
    return text;
}

// An insert with no state, or with bytes that cannot be decoded, counts as default parameters and
// no preset.
dsp::InstrumentState current_state(const m::PluginInsert& insert) {
    if (insert.state)
        if (auto state = dsp::read_instrument_state(insert.state->vec())) return std::move(*state);
    return {};
}

// Stores the state and gives it to the running synthesizer; a refused state is taken back.
AppResult<void> store_state(script::ScriptSession& session, const m::PluginInsert& insert,
                            std::vector<std::uint8_t> bytes) {
    // Both are copied before the edit, since insert refers into the project being edited; before
    // is what a refused state is put back to.
    const std::optional<m::PluginState> before = insert.state;
    const m::InsertId id = insert.id;
    if (auto applied = script::apply_session_edit(session, m::edits::SetPluginState{id, m::PluginState(std::move(bytes))});
        !applied)
        return std::unexpected(applied.error());
    // The hand-over takes only the id, not the bytes, so the edit above has to come first.
    if (auto handed = running_plugins().hand_over_saved_state(session, id); !handed) {
        (void)script::apply_session_edit(session, m::edits::SetPluginState{id, before});
        return invalid("Synth state was rejected");
    }
    return {};
}

}  // namespace

AppResult<std::string> load_nexus_preset_op(script::ScriptSession& session, m::InsertId id, const fs::path& preset,
                                            const fs::path& library) {
    auto insert = synth_insert(session, id);
    if (!insert) return std::unexpected(insert.error());
    if (session.project().sample_rate != 44100) return invalid("Nexus FXP import requires a 44.1 kHz project");
    auto preset_text = canonical_text(session, preset);
    if (!preset_text) return std::unexpected(preset_text.error());
    auto library_text = canonical_text(session, library);
    if (!library_text) return std::unexpected(library_text.error());
    const fs::path preset_path(*preset_text);
    // The extension's case is ignored: "Lead.FXP" passes.
    if (!core::equal_ascii_nocase(core::display_path(preset_path.extension()), ".fxp"))
        return invalid("Select a Nexus .fxp file");
    const std::string name = core::display_path(preset_path.stem());
    if (name.empty()) return invalid("The Nexus preset has no name");

    // The preset must play before it reaches the project.
    if (auto sampler = nexus::build_nexus_sampler(preset_path, *library_text, 1); !sampler)
        return invalid(sampler.error().text);
    const dsp::InstrumentState state = current_state(**insert);
    // Only the parameters are kept from the old state; an earlier preset's paths are replaced.
    auto bytes = dsp::write_nexus_state(state.params, *preset_text, *library_text);
    if (!bytes) return invalid(std::string(bytes.error().message()));
    if (auto stored = store_state(session, **insert, std::move(*bytes)); !stored) return std::unexpected(stored.error());
    return name;
}

AppResult<void> clear_nexus_preset_op(script::ScriptSession& session, m::InsertId id) {
    auto insert = synth_insert(session, id);
    if (!insert) return std::unexpected(insert.error());
    const dsp::InstrumentState state = current_state(**insert);
    // Returning before the edit keeps a needless step out of the undo history.
    if (!state.nexus) return {};
    return store_state(session, **insert, dsp::write_instrument_state(state.params, std::nullopt));
}

}  // namespace daw::tools
