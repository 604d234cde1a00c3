#pragma once
// Automation lanes of plug-in parameters, side-chain inputs of inserts, and the plug-ins' own
// editor windows. Lanes and side-chains are part of the project (each change one undoable edit,
// an unchanged result no edit); editor windows belong to the plug-in's host and change nothing in
// the project. Callers hold the session lock.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/ids.hpp"
#include "model/plugin.hpp"
#include "script/script_args.hpp"
#include "script/session.hpp"

namespace daw::tools {

using script::AppResult;
using script::ParamSelector;
using script::ScriptSession;

// An ID is taken as it is, without asking the plug-in; a name is looked up on the running plug-in.
AppResult<std::uint32_t> plugin_param_id(ScriptSession& session, model::InsertId insert, const ParamSelector& param);

// A copy of the lane; empty when the parameter has none.
AppResult<std::vector<model::AutomationPoint>> read_plugin_automation(const ScriptSession& session,
                                                                      model::InsertId insert, std::uint32_t param);
// Checks, sorts (stably) and clamps the points into the parameter's range, then stores them as the
// lane (an empty list removes it). Returns the parameter's ID.
AppResult<std::uint32_t> automate_plugin_op(ScriptSession& session, model::InsertId insert, const ParamSelector& param,
                                            std::vector<model::AutomationPoint> points);
// Adds the point after every point at or before its time.
AppResult<std::uint32_t> add_automation_point_op(ScriptSession& session, model::InsertId insert,
                                                 const ParamSelector& param, model::AutomationPoint point);
AppResult<void> remove_automation_point_op(ScriptSession& session, model::InsertId insert, std::uint32_t param,
                                           std::size_t index);
AppResult<void> clear_plugin_automation_op(ScriptSession& session, model::InsertId insert, std::uint32_t param);

// Sets (or, with `set` false, clears) the insert's side-chain; returns the running plug-in's
// side-chain input channels, 0 when it has none or does not run.
AppResult<std::uint32_t> set_sidechain_op(ScriptSession& session, model::InsertId insert, bool set,
                                          model::TrackId source, bool pre_fader);

// The editor of the insert's running plug-in, titled "{plug-in} — {track}" ("Stereo Out" for the
// master chain) and owned by the session's window when it has one.
AppResult<void> open_plugin_editor_op(ScriptSession& session, model::InsertId insert, bool hidden);
// Closes the editor of a running plug-in; nothing to do otherwise.
AppResult<void> close_plugin_editor_op(ScriptSession& session, model::InsertId insert);

}  // namespace daw::tools
