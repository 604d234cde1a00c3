#include "assist/fn_measure.hpp"

#include <limits>
#include <optional>
#include <string>

#include "analysis/measurement_json.hpp"
#include "assist/measure_project.hpp"
#include "assist/part_table.hpp"
#include "assist/render_options.hpp"
#include "assist/report_frame.hpp"

namespace daw::assist {

namespace {

using script::AppError;
using script::AppResult;
using script::ScriptSession;

const rhai::Map& options_arg(script::ScriptArgs args, std::size_t index) {
    static const rhai::Map empty;
    return args.size() > index ? args[index].flat().as_map() : empty;
}

AppResult<RenderOptions> measure_options(script::ScriptArgs args) {
    static const std::vector<std::string> keys{"parts"};
    auto options = parse_render_options(options_arg(args, 0), keys);
    if (!options) return std::unexpected(options.error());
    if (options->tracks.size() > 1) return std::unexpected(AppError::invalid("measure one track at a time"));
    return options;
}

AppResult<RenderOptions> measure_file_options(script::ScriptArgs args) {
    auto options = parse_render_options(options_arg(args, 1), {});
    if (!options) return std::unexpected(options.error());
    if (!options->tracks.empty()) return std::unexpected(AppError::invalid("measure_file has no track option"));
    return options;
}

AppResult<rhai::Value> measure_body(ScriptSession& session, script::ScriptArgs, const RenderOptions& options) {
    bool parts = false;
    if (auto it = options.extra.find("parts"); it != options.extra.end()) {
        const rhai::Value& value = it->second.flat();
        if (!value.is_bool()) return std::unexpected(AppError::invalid("parts is true or false"));
        parts = value.as_bool();
    }
    std::optional<model::TrackId> track;
    if (!options.tracks.empty()) track = options.tracks.front();
    if (parts) {
        auto entries = measure_parts(session, options, track);
        if (!entries) return std::unexpected(entries.error());
        return json_to_dynamic(perception_comparison(*entries));
    }
    auto measurement = measure_range(session, options, track);
    if (!measurement) return std::unexpected(measurement.error());
    return json_to_dynamic(analysis::measurement_json(*measurement));
}

AppResult<rhai::Value> measure_file_body(ScriptSession& session, script::ScriptArgs args,
                                         const RenderOptions& options) {
    auto measurement = measure_file(session, args[0].flat().as_string(), options.start, options.end);
    if (!measurement) return std::unexpected(measurement.error());
    return json_to_dynamic(analysis::measurement_json(*measurement));
}

}  // namespace

rhai::Value json_to_dynamic(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::boolean: return rhai::Value(value.get<bool>());
        case nlohmann::json::value_t::number_integer: return rhai::Value(value.get<std::int64_t>());
        case nlohmann::json::value_t::number_unsigned: {
            const auto v = value.get<std::uint64_t>();
            if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return rhai::Value(static_cast<std::int64_t>(v));
            return rhai::Value(static_cast<double>(v));
        }
        case nlohmann::json::value_t::number_float: return rhai::Value(value.get<double>());
        case nlohmann::json::value_t::string: return rhai::Value(value.get<std::string>());
        case nlohmann::json::value_t::array: {
            rhai::Array items;
            items.reserve(value.size());
            for (const auto& item : value) items.push_back(json_to_dynamic(item));
            return rhai::Value(std::move(items));
        }
        case nlohmann::json::value_t::object: {
            rhai::Map map;
            for (const auto& [key, member] : value.items()) map.insert_or_assign(key, json_to_dynamic(member));
            return rhai::Value(std::move(map));
        }
        default: return rhai::Value();
    }
}

void register_measure_functions(script::Registrar& r) {
    register_render_cache_functions(r);
    register_report(r, "measure", {}, measure_options, measure_body);
    register_report(r, "measure", {rhai::Kind::Map}, measure_options, measure_body);
    register_report(r, "measure_file", {rhai::Kind::String}, measure_file_options, measure_file_body);
    register_report(r, "measure_file", {rhai::Kind::String, rhai::Kind::Map}, measure_file_options,
                       measure_file_body);
}

}  // namespace daw::assist
