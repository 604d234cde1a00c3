#pragma once
// Parameters of a plug-in insert: read from its running plug-in, converted between values and the
// plug-in's texts, and set by ID or by name as stored values of the insert (one undoable edit for
// a whole list, checked entry by entry before anything is stored). Callers hold the session lock.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/ids.hpp"
#include "plugin/client.hpp"
#include "script/script_args.hpp"
#include "script/session.hpp"

namespace daw::tools {

using script::AppResult;
using script::ParamSelector;
using script::ScriptSession;

// The insert's running plug-in: "plugin insert {} is not running: {}" (the recorded failure, or
// "unknown reason") when it cannot run.
AppResult<plugin::SharedPluginSession> running_plugin_insert(ScriptSession& session, model::InsertId insert);
// The first descriptor with the ID, or whose name equals the text in any ASCII case.
AppResult<plugin::ParamInfo> find_plugin_param(const std::vector<plugin::ParamInfo>& params,
                                               const ParamSelector& param);
AppResult<plugin::ParamInfo> running_plugin_param(ScriptSession& session, model::InsertId insert,
                                                  const ParamSelector& param);

// A number for a parameter: clamped to its range, ordered when the plug-in reports the bounds the
// wrong way round; a bound that is not a number leaves the value unclamped. `warning` is the text
// for the session's warnings, when there is one.
struct ClampedValue {
    double value = 0.0;
    std::optional<std::string> warning;
};
ClampedValue clamp_param_value(const plugin::ParamInfo& param, double value);

struct ParamSetResult {
    std::uint32_t id = 0;
    std::string name;
    double value = 0.0;
    std::optional<std::string> text;
};
using ParamValue = std::variant<double, std::string>;

AppResult<std::vector<ParamSetResult>> set_plugin_params_op(ScriptSession& session, model::InsertId insert,
                                                            const std::vector<std::pair<ParamSelector, ParamValue>>& entries);
AppResult<double> set_plugin_param_op(ScriptSession& session, model::InsertId insert, const ParamSelector& param,
                                      double value);
AppResult<double> set_plugin_param_text_op(ScriptSession& session, model::InsertId insert, const ParamSelector& param,
                                           const std::string& text);
AppResult<double> plugin_value_op(ScriptSession& session, model::InsertId insert, const ParamSelector& param,
                                  const std::string& text);
AppResult<std::optional<std::string>> plugin_text_op(ScriptSession& session, model::InsertId insert,
                                                     const ParamSelector& param, double value);
// Each whole step of a stepped parameter with its display text.
AppResult<std::vector<std::pair<double, std::string>>> plugin_choices_op(ScriptSession& session, model::InsertId insert,
                                                      const ParamSelector& param);
AppResult<std::vector<plugin::ParamInfo>> plugin_param_list(ScriptSession& session, model::InsertId insert);
AppResult<std::vector<plugin::ParamInfo>> find_plugin_params_by_text(ScriptSession& session, model::InsertId insert,
                                                                     const std::string& text);
AppResult<std::vector<plugin::ParamInfo>> plugin_param_op(ScriptSession& session, model::InsertId insert,
                                                          const std::vector<ParamSelector>& params);
// Removes the stored value; none stored changes nothing.
AppResult<void> reset_plugin_param_op(ScriptSession& session, model::InsertId insert, std::uint32_t param);

// ---- inserts

AppResult<void> bypass_plugin_op(ScriptSession& session, model::InsertId insert, bool bypass);
AppResult<void> remove_plugin_op(ScriptSession& session, model::InsertId insert);
// Starts the insert's plug-in afresh; its failure text as recorded when it does not start.
AppResult<void> reload_plugin_op(ScriptSession& session, model::InsertId insert);
// The chain's insert IDs (0: the master chain); a track's instrument is not in it.
AppResult<std::vector<model::InsertId>> list_plugin_inserts(const ScriptSession& session, model::TrackId track);

}  // namespace daw::tools
