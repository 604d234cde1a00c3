/*
 * Runs the window's plug-in, MIDI-mapping and A/B commands. Each body turns one command's fields
 * into a call on the session and answers with a Reply, which is empty on success and otherwise
 * holds the text of the refusal. Parameter values take two paths: an edit through the tools
 * operations, or a live value handed to the running plug-in by set_running_value.
 * SetPluginParameter can need both, since live moves may have left the plug-in away from the
 * project's value. Parameter bodies clear params_refreshed_at after a success, and a refusal
 * leaves it standing.
 */
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/utf8.hpp"

#include "measure/ab_compare.hpp"
#include "tools/midi_mapping.hpp"
#include "tools/nexus_presets.hpp"
#include "tools/plugin_automation.hpp"
#include "tools/plugin_inserts.hpp"
#include "tools/plugin_params.hpp"
#include "gui/command_bodies.hpp"
#include "gui/handler.hpp"
#include "gui/text.hpp"
#include "model/queries.hpp"
#include "script/plugin_instances.hpp"
#include "script/plugin_lookup.hpp"
#include "script/session_listening.hpp"

namespace daw::gui::detail {

// The view is filled completely before it replaces the backend's, so whoever still holds the
// previous pointer keeps an unchanged list. Failures are copied after list_plugins has run, so
// they are the ones the session holds once any rescan is over.
Reply body(Ctx& ctx, cmd::RefreshPlugins& c) {
    auto view = std::make_shared<PluginCatalogView>();
    view->plugins = tools::list_plugins(ctx.session(), c.rescan);
    view->failures = ctx.session().catalog_failures;
    view->loaded = true;
    ctx.backend.plugin_catalog = std::move(view);
    return std::nullopt;
}

Reply body(Ctx& ctx, cmd::AddPluginInsert& c) {
    // The path is converted before the session is touched, so a path that has no text form changes
    // nothing on the track.
    auto bundle = path_as_text(c.bundle);
    if (!bundle) return bundle.error();
    return error_status(tools::add_plugin_insert(ctx.session(), c.track, *bundle, c.plugin_id, std::nullopt));
}

Reply body(Ctx& ctx, cmd::SetInstrument& c) {
    auto bundle = path_as_text(c.bundle);
    if (!bundle) return bundle.error();
    return error_status(tools::set_instrument_op(ctx.session(), c.track, *bundle, c.plugin_id));
}

Reply body(Ctx& ctx, cmd::RemovePluginInsert& c) {
    // The editor window goes first; an editor that will not close does not keep the insert.
    auto& instances = script::session_plugin_instances(ctx.session());
    // Looked up with find, so an insert whose plug-in is not running gets no entry and simply has
    // no editor to close.
    if (auto running = instances.running.find(c.insert); running != instances.running.end())
        (void)running->second.plugin->request_close_editor();
    return error_status(tools::remove_plugin_op(ctx.session(), c.insert));
}

Reply body(Ctx& ctx, cmd::MovePluginInsert& c) {
    return error_status(tools::move_plugin_insert(ctx.session(), c.insert, c.track, c.position));
}

Reply body(Ctx& ctx, cmd::SetPluginBypass& c) {
    return error_status(tools::bypass_plugin_op(ctx.session(), c.insert, c.bypassed));
}

Reply body(Ctx& ctx, cmd::ReloadPluginInsert& c) { return error_status(tools::reload_plugin_op(ctx.session(), c.insert)); }

Reply body(Ctx& ctx, cmd::LoadNexusPreset& c) {
    // Both paths are checked before the operation starts, so one unusable path refuses the pair
    // and the insert keeps what it had.
    if (!core::is_valid_utf8(c.preset.string()) || !core::is_valid_utf8(c.library.string()))
        return tr("Nexus paths must be Unicode.");
    return error_status(tools::load_nexus_preset_op(ctx.session(), c.insert, c.preset, c.library));
}

Reply body(Ctx& ctx, cmd::ClearNexusPreset& c) {
    return error_status(tools::clear_nexus_preset_op(ctx.session(), c.insert));
}

}  // namespace daw::gui::detail

namespace daw::gui::detail {

Reply body(Ctx& ctx, cmd::OpenPluginEditor& c) {
    return error_status(tools::open_plugin_editor_op(ctx.session(), c.insert, false));
}
// Same operation as OpenPluginEditor; only the last argument, true here, asks for the hidden form.
Reply body(Ctx& ctx, cmd::OpenPluginEditorHidden& c) {
    return error_status(tools::open_plugin_editor_op(ctx.session(), c.insert, true));
}
Reply body(Ctx& ctx, cmd::ClosePluginEditor& c) {
    return error_status(tools::close_plugin_editor_op(ctx.session(), c.insert));
}

// The window always takes the side-chain before the source's fader.
Reply body(Ctx& ctx, cmd::SetSidechain& c) {
    // The operation answers with a channel count, so a success has two cases. Switching on with 0
    // channels still succeeds but leaves a notice; switching off with 0 channels says nothing.
    auto channels = tools::set_sidechain_op(ctx.session(), c.insert, c.on, c.source, true);
    if (!channels) return channels.error().message();
    if (c.on && *channels == 0) ctx.backend.notice_text = tr("This plugin has no side-chain input; the setting is kept.");
    return std::nullopt;
}

Reply body(Ctx& ctx, cmd::AutomatePluginParameter& c) {
    auto id = tools::automate_plugin_op(ctx.session(), c.insert, script::ParamSelector{c.param}, c.points);
    if (!id) return id.error().message();
    // Reached only when the automation was accepted; the ID it returned is not needed here.
    ctx.backend.params_refreshed_at.reset();
    return std::nullopt;
}

Reply body(Ctx& ctx, cmd::SetMidiLearnTarget& c) { return error_status(tools::start_midi_learn(ctx.session(), c.target)); }
Reply body(Ctx& ctx, cmd::ForgetMidiMapping& c) { return error_status(tools::unmap_midi_op(ctx.session(), c.target)); }

// The A/B panel: a variant the set lacks is refused; stopping and closing cannot fail.
Reply body(Ctx& ctx, cmd::AbPlayVariant& c) {
    return error_status(measure::ab_play_variant(ctx.session(), static_cast<std::size_t>(c.index)));
}
Reply body(Ctx& ctx, cmd::AbStop&) {
    measure::stop_ab_audition(ctx.session());
    return std::nullopt;
}
Reply body(Ctx& ctx, cmd::AbClear&) {
    measure::clear_ab_variants(ctx.session());
    return std::nullopt;
}
Reply body(Ctx& ctx, cmd::ListenReference& c) {
    return error_status(script::start_reference_listening(ctx.session(), c.on));
}

namespace {

// A value straight to the running plug-in, with no edit; nothing to move without a running
// plug-in or a writable parameter of that ID.
Reply set_running_value(Ctx& ctx, model::InsertId insert, std::uint32_t id, double given) {
    // NaN compares false with every limit, so a range check alone could let it through. The test
    // comes before the lookup, so a non-finite value is refused even when the plug-in is not
    // running.
    if (!std::isfinite(given)) return std::string("a parameter value must be finite");
    script::ScriptSession& s = ctx.session();
    auto& instances = script::session_plugin_instances(s);
    auto running = instances.running.find(insert);
    // An empty Reply, not an error: SetPluginParameter calls this after its edit was accepted, and
    // any text returned here would be reported as a refusal of that edit.
    if (running == instances.running.end()) return std::nullopt;
    // The parameter table the host answered at load: a live move asks the host nothing first.
    const auto& params = running->second.plugin->loaded().params;
    // Searched by ID because the ID is the plug-in's own number and not a position in the table.
    const auto param = std::find_if(params.begin(), params.end(), [&](const plugin::ParamInfo& p) { return p.id == id; });
    if (param == params.end() || param->read_only) return std::nullopt;
    const double value = tools::clamp_param_value(*param, given).value;
    if (auto sent = running->second.plugin->set_param_value(id, value); !sent) return sent.error().message();
    // Set only after the plug-in took the value. This path makes no project edit, so the
    // controller's revision does not move and cannot show that something changed.
    s.plugin_state_dirty = true;
    return std::nullopt;
}

}  // namespace

Reply body(Ctx& ctx, cmd::SetPluginParameter& c) {
    script::ScriptSession& s = ctx.session();
    // Taken before the edit to tell afterwards whether it changed the project. Say the project
    // holds 0.5, live moves took the plug-in to 0.8 and the drag ends at 0.5: the revision stays
    // at, say, 41, and 0.5 is sent straight to the plug-in. Had the edit moved it to 42, nothing
    // more would be sent here.
    const std::uint64_t before = s.controller.revision();
    const script::ParamSelector param{c.param};
    // Text wins over the number when the command carries both. Either way the result holds the
    // value as a number, which the live path below reuses.
    auto set = c.text ? tools::set_plugin_param_text_op(s, c.insert, param, *c.text)
                      : tools::set_plugin_param_op(s, c.insert, param, c.value);
    if (!set) return set.error().message();
    // A drag let go where the project's value already was: no edit goes to the plug-in, which
    // still plays the drag's last live move.
    if (s.controller.revision() == before)
        if (auto refused = set_running_value(ctx, c.insert, c.param, *set)) return refused;
    ctx.backend.params_refreshed_at.reset();
    return std::nullopt;
}

Reply body(Ctx& ctx, cmd::ResetPluginParameter& c) {
    if (auto reset = tools::reset_plugin_param_op(ctx.session(), c.insert, c.param); !reset) return reset.error().message();
    ctx.backend.params_refreshed_at.reset();
    return std::nullopt;
}

// Serves the moves of a drag before it is let go: the project keeps its old value until
// SetPluginParameter makes the edit. An insert that is not running counts as a success.
Reply body(Ctx& ctx, cmd::SetPluginParameterLive& c) {
    if (auto refused = set_running_value(ctx, c.insert, c.param, c.value)) return refused;
    ctx.backend.params_refreshed_at.reset();
    return std::nullopt;
}

}  // namespace daw::gui::detail
