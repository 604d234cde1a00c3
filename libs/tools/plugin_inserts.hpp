#pragma once
// Plug-in references and inserts: the catalog of the plug-ins the computer offers (kept in the
// session, refreshed through the scan cache), turning a user's reference (a catalog ID or name, a
// bundle path or a "builtin:" name) into a loadable plug-in, adding and moving effect inserts and
// giving a track its instrument. A new plug-in is started before the edit that adds it, so only a
// plug-in that runs enters the project.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/ids.hpp"
#include "model/plugin.hpp"
#include "plugin/protocol.hpp"
#include "script/session.hpp"

namespace daw::tools {

using script::AppResult;
using script::ScriptSession;

// A copy of the session's catalog; the first call, and every call with `rescan`, refreshes it.
std::vector<plugin::PluginDescriptor> list_plugins(ScriptSession& session, bool rescan);
// The descriptors whose name or vendor contains the text, compared in lower case.
std::vector<plugin::PluginDescriptor> filter_plugins(const std::vector<plugin::PluginDescriptor>& plugins,
                                                     std::string_view text);

AppResult<plugin::PluginDescriptor> resolve_plugin(ScriptSession& session, std::string_view reference,
                                                   const std::optional<std::string>& wanted_id);
// Whether the reference, without a plug-in ID to choose by, names no loadable plug-in.
bool plugin_name_unavailable(ScriptSession& session, std::string_view name);
// Every descriptor whose name is exactly this text (case matters), in catalogue order.
std::vector<plugin::PluginDescriptor> catalog_entries_named(const std::vector<plugin::PluginDescriptor>& entries,
                                                            std::string_view name);

// Track 0: the master chain. No position: the end of the chain.
AppResult<model::InsertId> add_plugin_insert(ScriptSession& session, model::TrackId track, std::string_view reference,
                                             const std::optional<std::string>& wanted_id,
                                             std::optional<std::size_t> position);
AppResult<void> move_plugin_insert(ScriptSession& session, model::InsertId insert, model::TrackId track,
                                   std::size_t position);

// The instrument insert for a reference, with the patch or preset a "builtin:" name carries.
AppResult<model::PluginInsert> make_instrument_insert(ScriptSession& session, model::InsertId id,
                                                      std::string_view reference,
                                                      const std::optional<std::string>& wanted_id);
AppResult<model::InsertId> set_instrument_op(ScriptSession& session, model::TrackId track, std::string_view reference,
                                             const std::optional<std::string>& wanted_id);

}  // namespace daw::tools
