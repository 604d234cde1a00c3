#include "tools/plugin_params.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <map>

#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "core/white_space.hpp"
#include "model/edit.hpp"
#include "model/queries.hpp"
#include "script/errors.hpp"
#include "script/plugin_instances.hpp"
#include "script/plugin_lookup.hpp"
#include "script/session_edits.hpp"

namespace daw::tools {

namespace m = model;
namespace ed = model::edits;
using script::invalid;

namespace {

constexpr std::int64_t kMaxChoices = 1024;

std::unexpected<script::AppError> client_error(const plugin::PluginClientError& error) {
    return invalid(error.message());
}

// A display text the plug-in side could not read: its parser's own words, which already say what
// was wrong with the text; a failure of the host itself keeps the client's full message.
std::string conversion_error_text(const plugin::PluginClientError& error) {
    return error.kind == plugin::PluginClientError::Kind::Plugin ? error.text : error.message();
}

// The unit part of a display text: from its first letter or "%" to the end, trimmed.
std::string unit_of(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t at = pos;
        const char32_t c = core::next_code_point(text, pos);
        if (c == U'%' || core::is_alphabetic(c)) return std::string(core::trim_white_space(text.substr(at)));
    }
    return {};
}

std::string selector_text(const ParamSelector& param) {
    if (const auto* id = std::get_if<std::uint32_t>(&param)) return std::to_string(*id);
    return std::get<std::string>(param);
}

}  // namespace

AppResult<plugin::SharedPluginSession> running_plugin_insert(ScriptSession& session, m::InsertId insert) {
    auto found = script::find_plugin_insert(session.project(), insert);
    if (!found) return std::unexpected(found.error());
    if (plugin::SharedPluginSession running = script::ensure_plugin_instance(session, insert)) return running;
    const auto& failed = script::session_plugin_instances(session).failed;
    const auto failure = failed.find(insert);
    return invalid(script::insert_not_running_text(insert, found->insert->plugin.name,
                                                   failure == failed.end() ? "unknown reason" : failure->second.reason));
}

AppResult<plugin::ParamInfo> find_plugin_param(const std::vector<plugin::ParamInfo>& params, const ParamSelector& param) {
    for (const plugin::ParamInfo& info : params) {
        if (const auto* id = std::get_if<std::uint32_t>(&param); id && info.id == *id) return info;
        if (const auto* name = std::get_if<std::string>(&param); name && core::equal_ascii_nocase(info.name, *name))
            return info;
    }
    return invalid(fmt::format("the plugin has no parameter {}", selector_text(param)));
}

AppResult<plugin::ParamInfo> running_plugin_param(ScriptSession& session, m::InsertId insert, const ParamSelector& param) {
    auto running = running_plugin_insert(session, insert);
    if (!running) return std::unexpected(running.error());
    return find_plugin_param((*running)->loaded().params, param);
}

ClampedValue clamp_param_value(const plugin::ParamInfo& param, double value) {
    if (!std::isfinite(param.min) || !std::isfinite(param.max))
        return {value, fmt::format("{}: its range {}…{} is not a pair of numbers, so {} was not clamped", param.name,
                                   param.min, param.max, value)};
    // Some plug-ins report their bounds the wrong way round; the range is the same either way.
    const double low = std::min(param.min, param.max);
    const double high = std::max(param.min, param.max);
    ClampedValue out{std::clamp(value, low, high), std::nullopt};
    if (!param.stepped && (value < low || value > high)) {
        const std::string shown = param.text.value_or("");
        const std::string unit = unit_of(shown);
        const std::string hint = unit.empty() ? std::string("give the value as the plugin shows it, with its unit")
                                              : fmt::format("give it with its unit: \"{} {}\"", value, unit);
        out.warning = fmt::format("{}: {} is outside its range {}…{} and was clamped (it shows \"{}\"); {}", param.name,
                                  value, low, high, shown, hint);
    }
    return out;
}

AppResult<std::vector<ParamSetResult>> set_plugin_params_op(
    ScriptSession& session, m::InsertId insert, const std::vector<std::pair<ParamSelector, ParamValue>>& entries) {
    auto running = running_plugin_insert(session, insert);
    if (!running) return std::unexpected(running.error());
    std::vector<ParamSetResult> results;
    for (const auto& [selector, given] : entries) {
        auto param = find_plugin_param((*running)->loaded().params, selector);
        if (!param) return std::unexpected(param.error());
        if (param->read_only) return invalid(fmt::format("parameter {} is read-only", param->name));
        double value = 0.0;
        if (const auto* text = std::get_if<std::string>(&given)) {
            auto parsed = (*running)->parse_param_text(param->id, *text);
            if (!parsed) return invalid(fmt::format("{}: {}", param->name, conversion_error_text(parsed.error())));
            value = *parsed;
        } else {
            value = std::get<double>(given);
            if (!std::isfinite(value)) return invalid(fmt::format("{}: parameter value must be finite", param->name));
        }
        ClampedValue clamped = clamp_param_value(*param, value);
        // A converted text takes the plug-in's own value: no warning for it.
        if (clamped.warning && std::holds_alternative<double>(given)) session.warnings.push_back(*clamped.warning);
        results.push_back({param->id, param->name, clamped.value, std::nullopt});
    }

    auto found = script::find_plugin_insert(session.project(), insert);
    if (!found) return std::unexpected(found.error());
    std::map<std::uint32_t, double> stored = found->insert->params;
    for (const ParamSetResult& r : results) stored[r.id] = r.value;
    std::vector<std::pair<std::uint32_t, std::optional<double>>> changes;
    for (const auto& [id, value] : stored) {
        const auto before = found->insert->params.find(id);
        if (before == found->insert->params.end() || before->second != value) changes.emplace_back(id, value);
    }
    if (!changes.empty())
        if (auto ok = script::apply_session_edit(session, ed::SetPluginParams{insert, std::move(changes)}); !ok)
            return std::unexpected(ok.error());

    auto again = running_plugin_insert(session, insert);
    if (!again) return std::unexpected(again.error());
    std::vector<std::uint32_t> ids;
    for (const ParamSetResult& r : results) ids.push_back(r.id);
    if (ids.empty()) return results;
    auto current = (*again)->params_of(ids);
    if (!current) return client_error(current.error());
    for (ParamSetResult& r : results)
        for (const plugin::ParamInfo& info : *current)
            if (info.id == r.id) {
                r.text = info.text;
                break;
            }
    return results;
}

AppResult<double> set_plugin_param_op(ScriptSession& session, m::InsertId insert, const ParamSelector& param,
                                      double value) {
    auto results = set_plugin_params_op(session, insert, {{param, ParamValue{value}}});
    if (!results) return std::unexpected(results.error());
    return results->front().value;
}

AppResult<double> plugin_value_op(ScriptSession& session, m::InsertId insert, const ParamSelector& param,
                                  const std::string& text) {
    auto info = running_plugin_param(session, insert, param);
    if (!info) return std::unexpected(info.error());
    auto value = (*running_plugin_insert(session, insert))->parse_param_text(info->id, text);
    if (!value) return invalid(conversion_error_text(value.error()));
    return *value;
}

AppResult<double> set_plugin_param_text_op(ScriptSession& session, m::InsertId insert, const ParamSelector& param,
                                           const std::string& text) {
    auto value = plugin_value_op(session, insert, param, text);
    if (!value) return std::unexpected(value.error());
    return set_plugin_param_op(session, insert, param, *value);
}

AppResult<std::optional<std::string>> plugin_text_op(ScriptSession& session, m::InsertId insert,
                                                     const ParamSelector& param, double value) {
    auto info = running_plugin_param(session, insert, param);
    if (!info) return std::unexpected(info.error());
    auto texts = (*running_plugin_insert(session, insert))->param_texts(info->id, {value});
    if (!texts) return client_error(texts.error());
    if (texts->empty()) return std::optional<std::string>{};
    return texts->back();
}

AppResult<std::vector<std::pair<double, std::string>>> plugin_choices_op(ScriptSession& session, m::InsertId insert,
                                                      const ParamSelector& param) {
    auto info = running_plugin_param(session, insert, param);
    if (!info) return std::unexpected(info.error());
    const double span = std::round(info->max - info->min);
    if (!info->stepped || !(span >= 0.0 && span <= static_cast<double>(kMaxChoices)))
        return invalid(fmt::format("{} is not a list of steps (at most {})", info->name, kMaxChoices));
    std::vector<double> steps;
    for (double v = std::round(info->min); v <= info->max + 1e-9; v += 1.0) steps.push_back(v);
    auto texts = (*running_plugin_insert(session, insert))->param_texts(info->id, steps);
    if (!texts) return client_error(texts.error());
    std::vector<std::pair<double, std::string>> choices;
    for (std::size_t i = 0; i < steps.size(); ++i)
        choices.emplace_back(steps[i], i < texts->size() && (*texts)[i] ? *(*texts)[i] : fmt::format("{}", steps[i]));
    return choices;
}

AppResult<std::vector<plugin::ParamInfo>> plugin_param_list(ScriptSession& session, m::InsertId insert) {
    auto running = running_plugin_insert(session, insert);
    if (!running) return std::unexpected(running.error());
    auto params = (*running)->refresh_params();
    if (!params) return client_error(params.error());
    return std::move(*params);
}

AppResult<std::vector<plugin::ParamInfo>> find_plugin_params_by_text(ScriptSession& session, m::InsertId insert,
                                                                     const std::string& text) {
    auto running = running_plugin_insert(session, insert);
    if (!running) return std::unexpected(running.error());
    const std::string wanted = core::to_lower(text);
    std::vector<std::uint32_t> ids;
    for (const plugin::ParamInfo& info : (*running)->loaded().params)
        if (core::to_lower(info.name).find(wanted) != std::string::npos) ids.push_back(info.id);
    if (ids.empty()) return std::vector<plugin::ParamInfo>{};
    auto params = (*running)->params_of(ids);
    if (!params) return client_error(params.error());
    return std::move(*params);
}

AppResult<std::vector<plugin::ParamInfo>> plugin_param_op(ScriptSession& session, m::InsertId insert,
                                                          const std::vector<ParamSelector>& params) {
    auto running = running_plugin_insert(session, insert);
    if (!running) return std::unexpected(running.error());
    std::vector<std::uint32_t> ids;
    for (const ParamSelector& selector : params) {
        auto info = find_plugin_param((*running)->loaded().params, selector);
        if (!info) return std::unexpected(info.error());
        ids.push_back(info->id);
    }
    auto answered = (*running)->params_of(ids);
    if (!answered) return client_error(answered.error());
    std::vector<plugin::ParamInfo> out;
    for (std::uint32_t id : ids)
        for (const plugin::ParamInfo& info : *answered)
            if (info.id == id) {
                out.push_back(info);
                break;
            }
    return out;
}

AppResult<void> reset_plugin_param_op(ScriptSession& session, m::InsertId insert, std::uint32_t param) {
    auto found = script::find_plugin_insert(session.project(), insert);
    if (!found) return std::unexpected(found.error());
    if (!found->insert->params.contains(param)) return {};
    if (auto ok = script::apply_session_edit(session, ed::SetPluginParams{insert, {{param, std::nullopt}}}); !ok)
        return ok;
    (void)script::ensure_plugin_instance(session, insert);
    return {};
}

AppResult<void> bypass_plugin_op(ScriptSession& session, m::InsertId insert, bool bypass) {
    auto found = script::find_plugin_insert(session.project(), insert);
    if (!found) return std::unexpected(found.error());
    if (found->insert->bypass == bypass) return {};
    return script::apply_session_edit(session, ed::SetPluginBypass{insert, bypass});
}

AppResult<void> remove_plugin_op(ScriptSession& session, m::InsertId insert) {
    auto found = script::find_plugin_insert(session.project(), insert);
    if (!found) return std::unexpected(found.error());
    if (found->owner.value != 0) {
        auto track = script::find_track(session, found->owner);
        if (!track) return std::unexpected(track.error());
        if ((*track)->instrument && (*track)->instrument->id == insert)
            return script::apply_session_edit(session, ed::SetInstrument{found->owner, std::nullopt});
    }
    return script::apply_session_edit(session, ed::RemovePluginInsert{insert});
}

AppResult<void> reload_plugin_op(ScriptSession& session, m::InsertId insert) {
    auto found = script::find_plugin_insert(session.project(), insert);
    if (!found) return std::unexpected(found.error());
    script::PluginInstances& instances = script::session_plugin_instances(session);
    script::forget_plugin_instance(instances, insert);
    (void)script::sync_plugin_instances(instances, session.project(), session.base_folder);
    if (auto failure = instances.failed.find(insert); failure != instances.failed.end())
        return invalid(failure->second.reason);
    return {};
}

AppResult<std::vector<m::InsertId>> list_plugin_inserts(const ScriptSession& session, m::TrackId track) {
    std::vector<m::InsertId> ids;
    if (track.value == 0) {
        for (const m::PluginInsert& insert : session.project().master_inserts) ids.push_back(insert.id);
        return ids;
    }
    auto found = script::find_track(session, track);
    if (!found) return std::unexpected(found.error());
    for (const m::PluginInsert& insert : (*found)->inserts) ids.push_back(insert.id);
    return ids;
}

}  // namespace daw::tools
