/*
 * Binds the measuring functions to the script and converts their JSON results into script values.
 * Each call passes through two steps: an options function checks the arguments and returns a
 * struct, then a body measures with it and returns the converted result or the error. Options that
 * the render parser does not handle itself are named to it as extra keys, and the code here reads
 * them later from the extra map. Checks on those extra values may thus sit in the body, where they
 * still run ahead of the measuring.
 */
#include "measure/fn_measure.hpp"

#include <limits>
#include <optional>
#include <string>

#include "analysis/measurement_json.hpp"
#include "measure/ab_compare.hpp"
#include "measure/measure_compare.hpp"
#include "measure/measure_project.hpp"
#include "measure/reference_align.hpp"
#include "measure/part_table.hpp"
#include "measure/render_options.hpp"
#include "measure/report_frame.hpp"
#include "core/start_up.hpp"

namespace daw::measure {

namespace {

using script::AppError;
using script::AppResult;
using script::ScriptSession;

const rhai::Map& options_arg(script::ScriptArgs args, std::size_t index) {
    static const rhai::Map empty;
    return args.size() > index ? args[index].flat().as_map() : empty;
}

// Only the name of the parts key is admitted here; whether its value is a boolean is checked by
// read_parts_option in measure_body.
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
    // A file has no project tracks to choose from, so a track option is refused instead of being
    // ignored.
    if (!options->tracks.empty()) return std::unexpected(AppError::invalid("measure_file has no track option"));
    return options;
}

// Shared by measure and compare_reference. An absent key means false, and a value such as 1 or
// "yes" is an error, not a truth value.
AppResult<bool> read_parts_option(const RenderOptions& options) {
    auto it = options.extra.find("parts");
    if (it == options.extra.end()) return false;
    const rhai::Value& value = it->second.flat();
    if (!value.is_bool()) return std::unexpected(AppError::invalid("parts is true or false"));
    return value.as_bool();
}

AppResult<rhai::Value> measure_body(ScriptSession& session, script::ScriptArgs, const RenderOptions& options) {
    auto parts_option = read_parts_option(options);
    if (!parts_option) return std::unexpected(parts_option.error());
    const bool parts = *parts_option;
    std::optional<model::TrackId> track;
    // The options step let through at most one track, so the front is the whole choice; with none
    // given, the track stays unset.
    if (!options.tracks.empty()) track = options.tracks.front();
    // With parts the script gets a comparison table with an entry for each measured part,
    // otherwise a single measurement, so the shape of the result depends on this option.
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

struct CompareArgs {
    RenderOptions render;
    CompareOptions compare;
};

AppResult<CompareArgs> compare_options(script::ScriptArgs args) {
    static const std::vector<std::string> keys{"align", "match_loudness", "write", "shift", "search", "parts"};
    auto options = parse_render_options(options_arg(args, 1), keys);
    if (!options) return std::unexpected(options.error());
    if (options->tracks.size() > 1) return std::unexpected(AppError::invalid("measure one track at a time"));
    // Reads options->extra, so it must come before options is moved into the result. The extra map
    // travels on inside render, where compare_body still looks up parts.
    auto compare = parse_compare_options(options->extra);
    if (!compare) return std::unexpected(compare.error());
    return CompareArgs{std::move(*options), std::move(*compare)};
}

AppResult<rhai::Value> compare_body(ScriptSession& session, script::ScriptArgs args, const CompareArgs& options) {
    auto parts = read_parts_option(options.render);
    if (!parts) return std::unexpected(parts.error());
    std::optional<model::TrackId> track;
    if (!options.render.tracks.empty()) track = options.render.tracks.front();
    const std::string path = args[0].flat().as_string();
    if (*parts) {
        // Refused before the comparison starts, so the script does not wait for a result that
        // could not be written.
        if (options.compare.write) return std::unexpected(AppError::invalid("write is not for the parts table"));
        auto compared = compare_reference_parts(session, path, options.render, track, options.compare);
        if (!compared) return std::unexpected(compared.error());
        nlohmann::json table = perception_comparison(compared->parts);
        // The alignment and gain belong to the comparison as a whole, so they are added once at
        // the top of the table and not to each part.
        table["alignment"] = alignment_json(compared->alignment);
        table["gain_db"] = analysis::rounded_3(compared->gain_db);
        return json_to_dynamic(table);
    }
    auto compared = compare_reference(session, path, options.render, track, options.compare);
    if (!compared) return std::unexpected(compared.error());
    return json_to_dynamic(comparison_json(*compared));
}

struct GainChangeArgs {
    model::TrackId track;
    InsertSelection selection;
    RenderOptions render;
};

// The track comes as the first argument, so a track among the options is refused; otherwise one
// call could name two different tracks.
AppResult<GainChangeArgs> gain_change_options(script::ScriptArgs args) {
    const std::int64_t id = args[0].flat().as_int();
    if (id < 0) return std::unexpected(AppError::invalid("IDs cannot be negative"));
    static const std::vector<std::string> keys{"insert"};
    auto options = parse_render_options(options_arg(args, 1), keys);
    if (!options) return std::unexpected(options.error());
    if (!options->tracks.empty())
        return std::unexpected(AppError::invalid("gain_change takes its track as the first argument"));
    // The sign was checked above, because casting -1 to unsigned would give a huge ID instead of
    // an error.
    GainChangeArgs out{model::TrackId{static_cast<std::uint64_t>(id)}, {}, std::move(*options)};
    // Looks in out.render because options has just been moved from. Without an insert key the
    // selection keeps its default.
    if (auto it = out.render.extra.find("insert"); it != out.render.extra.end()) {
        const rhai::Value& v = it->second.flat();
        // The word must match exactly, so "Compressor" is refused. A number must be a whole one
        // and not negative: 4 selects insert 4, while 4.0 is an error.
        if (v.is_string() && v.as_string() == "compressor") {
            out.selection.kind = InsertSelection::Kind::Compressor;
        } else if (v.is_int() && v.as_int() >= 0) {
            out.selection.kind = InsertSelection::Kind::One;
            out.selection.insert = model::InsertId{static_cast<std::uint64_t>(v.as_int())};
        } else {
            return std::unexpected(AppError::invalid("insert is a plugin insert ID or \"compressor\""));
        }
    }
    return out;
}

AppResult<rhai::Value> gain_change_body(ScriptSession& session, script::ScriptArgs, const GainChangeArgs& options) {
    auto curve = gain_change(session, options.track, options.selection, options.render);
    if (!curve) return std::unexpected(curve.error());
    return json_to_dynamic(level_curve_json(*curve));
}

}  // namespace

// Walks the JSON tree recursively and builds an equal tree of script values, so reports can be
// written once as JSON and still be read by scripts as maps and arrays.
rhai::Value json_to_dynamic(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::boolean: return rhai::Value(value.get<bool>());
        case nlohmann::json::value_t::number_integer: return rhai::Value(value.get<std::int64_t>());
        // The JSON library keeps unsigned numbers, such as sizes, as a type of their own, while
        // script integers are signed. A count of 5 becomes the integer 5; a value above
        // 9223372036854775807 does not fit and becomes a float, which may lose its last digits.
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
        // Null ends up here and becomes an empty script value, so a figure that is missing in the
        // JSON keeps its key in the map.
        default: return rhai::Value();
    }
}

// Functions with optional options are registered once without the map and once with it, sharing
// one reader and one body. The map's position must agree with the index the reader passes to
// options_arg: 0 for measure, 1 for those that take a path or a track ID first.
DAW_START_UP void register_measure_functions(script::Registrar& r) {
    register_render_cache_functions(r);
    register_report(r, "measure", {}, measure_options, measure_body);
    register_report(r, "measure", {rhai::Kind::Map}, measure_options, measure_body);
    register_report(r, "measure_file", {rhai::Kind::String}, measure_file_options, measure_file_body);
    register_report(r, "measure_file", {rhai::Kind::String, rhai::Kind::Map}, measure_file_options,
                    measure_file_body);
    register_report(r, "compare_reference", {rhai::Kind::String}, compare_options, compare_body);
    register_report(r, "compare_reference", {rhai::Kind::String, rhai::Kind::Map}, compare_options, compare_body);
    register_report(r, "gain_change", {rhai::Kind::Int}, gain_change_options, gain_change_body);
    register_report(r, "gain_change", {rhai::Kind::Int, rhai::Kind::Map}, gain_change_options, gain_change_body);
    register_reference_functions(r);
    register_ab_functions(r);
}

}  // namespace daw::measure
