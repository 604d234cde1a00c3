#pragma once
// Result builders shared by several script functions, and two small texts of the reports.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/ids.hpp"
#include "model/plugin.hpp"
#include "rhai/value.hpp"
#include "script/app_error.hpp"

namespace daw::script {

// The unit value for a body that succeeded, or its error.
inline AppResult<rhai::Value> unit_value(AppResult<void> r) {
    if (!r) return std::unexpected(r.error());
    return rhai::Value();
}

// #{time, value} per point, with `curve` only when it is not 0.
rhai::Array automation_points_array(const model::AutomationLane& points);
// #{name, description} per pair.
rhai::Array name_description_array(const std::vector<std::pair<std::string, std::string>>& pairs);
rhai::Array text_array(const std::vector<std::string>& texts);
// #{track, clip}.
AppResult<rhai::Map> extract_midi_result_map(model::TrackId track, model::ClipId clip);
// "?" one character, "*" any run, everything else itself; characters are Unicode scalar values.
bool track_name_matches(std::string_view pattern, std::string_view name);
// "?" when absent; tabs and line breaks become blanks.
std::string one_line_text(const std::optional<std::string>& text);
// Sign, one decimal, right-aligned in five characters; "    ." when absent.
std::string signed_tenths_text(std::optional<double> value);

}  // namespace daw::script
