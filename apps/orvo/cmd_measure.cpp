// measure: loudness, peaks, stereo image and spectrum of an audio file or of a project's mix (or
// one of its tracks) as JSON.
#include "orvo/commands.hpp"

#include "analysis/measurement_json.hpp"
#include "interchange/interchange_import.hpp"
#include "measure/measure_compare.hpp"
#include "measure/measure_file.hpp"
#include "measure/measure_project.hpp"
#include "core/number_parse.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "script/session.hpp"
#include "model/queries.hpp"
#include "orvo/project_io.hpp"

#include <cstdio>
#include <fmt/format.h>
#include <optional>

namespace orvo {
namespace {

struct MeasureArgs {
    std::string input;
    double start = 0.0;
    std::optional<double> end;
    std::optional<std::uint64_t> track;
    std::optional<std::string> reference;
    std::optional<double> shift;
};

std::expected<MeasureArgs, std::string> read_measure_args(const Args& args) {
    MeasureArgs out;
    bool have_input = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!daw::core::is_valid_utf8(arg)) return std::unexpected(std::string("arguments must be valid text"));
        const bool option = arg == "--start" || arg == "--end" || arg == "--track" || arg == "--reference" ||
                            arg == "--shift";
        if (!option && looks_like_option(arg)) return std::unexpected(unknown_option_error("measure", arg));
        if (!option) {
            if (have_input) return std::unexpected(usage_error("measure", fmt::format("one input only, not also '{}'", arg)));
            out.input = arg;
            have_input = true;
            continue;
        }
        if (i + 1 >= args.size() || !daw::core::is_valid_utf8(args[i + 1]))
            return std::unexpected(fmt::format("{} expects a value", arg));
        const std::string& value = args[++i];
        if (arg == "--track") {
            auto v = daw::core::parse_u64(value);
            if (!v) return std::unexpected(number_argument_error(arg, value, v.error()));
            out.track = *v;
        } else if (arg == "--reference") {
            out.reference = value;
        } else {
            auto v = daw::core::parse_f64(value);
            if (!v) return std::unexpected(number_argument_error(arg, value, v.error()));
            if (arg == "--start") out.start = *v;
            else if (arg == "--end") out.end = *v;
            else out.shift = *v;
        }
    }
    if (!have_input) return std::unexpected(missing_arguments("measure", 0));
    return out;
}

std::string lower_extension(const std::string& path) {
    std::filesystem::path p(path);
    std::string ext = p.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    return daw::core::ascii_lower(ext);
}

CommandResult print_json(const nlohmann::json& report) {
    std::string text = daw::analysis::report_json_text(report);
    text += '\n';
    std::fwrite(text.data(), 1, text.size(), stdout);
    return {};
}

CommandResult print_measurement(const daw::analysis::Measurement& measurement) {
    return print_json(daw::analysis::measurement_json(measurement));
}

// What the render said of the project's plug-ins (an insert left out, blocks one missed).
void print_warnings(const daw::script::ScriptSession& session) {
    for (const std::string& warning : session.warnings) fmt::print(stderr, "Warning: {}\n", warning);
}

CommandResult measure_project(const MeasureArgs& args) {
    auto session = daw::interchange::open_or_import_project(args.input);
    if (!session) return std::unexpected(session.error().message());
    daw::measure::RenderOptions options;
    options.start = args.start;
    options.end = args.end;
    std::optional<daw::model::TrackId> track;
    if (args.track) track = daw::model::TrackId{*args.track};
    if (track && !daw::model::project_track_by_id(session->project(), *track))
        return std::unexpected(track_not_found(session->project(), fmt::format("track {} not found", *args.track)));
    if (args.reference) {
        daw::measure::CompareOptions compare;
        compare.shift = args.shift;
        auto comparison = daw::measure::compare_reference(*session, *args.reference, options, track, compare);
        if (!comparison) return std::unexpected(comparison.error().message());
        print_warnings(*session);
        return print_json(daw::measure::comparison_json(*comparison));
    }
    auto measurement = daw::measure::measure_range(*session, options, track);
    if (!measurement) return std::unexpected(measurement.error().message());
    print_warnings(*session);
    return print_measurement(*measurement);
}

}  // namespace

CommandResult cmd_measure(const Args& args) {
    auto parsed = read_measure_args(args);
    if (!parsed) return std::unexpected(parsed.error());
    const std::string ext = lower_extension(parsed->input);
    if (ext == "orvo" || ext == "cpr" || ext == "dawproject") return measure_project(*parsed);
    if (parsed->shift || parsed->track || parsed->reference)
        return std::unexpected(std::string("--track and --reference need a project"));
    std::vector<std::string> warnings;
    auto measurement = daw::measure::measure_audio_file(parsed->input, parsed->start, parsed->end, 48000, &warnings);
    if (!measurement) return std::unexpected(measurement.error().message());
    for (const std::string& warning : warnings) fmt::print(stderr, "Warning: {}: {}\n", parsed->input, warning);
    return print_measurement(*measurement);
}

}  // namespace orvo
