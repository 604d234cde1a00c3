#include "assist/plugin_inserts.hpp"
#include "assist/plugin_params.hpp"
#include "gui/command_bodies.hpp"
#include "gui/handler.hpp"

namespace daw::gui::detail {

Reply body(Ctx& ctx, cmd::RefreshPlugins& c) {
    auto view = std::make_shared<PluginCatalogView>();
    view->plugins = assist::list_plugins(ctx.session(), c.rescan);
    view->failures = ctx.session().catalog_failures;
    view->loaded = true;
    ctx.backend.plugin_catalog = std::move(view);
    return std::nullopt;
}

Reply body(Ctx& ctx, cmd::AddPluginInsert& c) {
    auto bundle = path_as_text(c.bundle);
    if (!bundle) return bundle.error();
    return error_status(assist::add_plugin_insert(ctx.session(), c.track, *bundle, c.plugin_id, std::nullopt));
}

Reply body(Ctx& ctx, cmd::SetInstrument& c) {
    auto bundle = path_as_text(c.bundle);
    if (!bundle) return bundle.error();
    return error_status(assist::set_instrument_op(ctx.session(), c.track, *bundle, c.plugin_id));
}

Reply body(Ctx& ctx, cmd::RemovePluginInsert& c) { return error_status(assist::remove_plugin_op(ctx.session(), c.insert)); }

Reply body(Ctx& ctx, cmd::MovePluginInsert& c) {
    return error_status(assist::move_plugin_insert(ctx.session(), c.insert, c.track, c.position));
}

Reply body(Ctx& ctx, cmd::SetPluginBypass& c) {
    return error_status(assist::bypass_plugin_op(ctx.session(), c.insert, c.bypassed));
}

Reply body(Ctx& ctx, cmd::ReloadPluginInsert& c) { return error_status(assist::reload_plugin_op(ctx.session(), c.insert)); }

}  // namespace daw::gui::detail
