/*
 * Turns script calls about tempo, grid and timing into operations on one session. Each call is a
 * short chain: the script arguments are read into typed values, one operation does the work, and
 * its result goes back as a script value; only the plain grid query reads the project directly.
 * The first refused argument or failed step ends the chain and its error is returned. Where a
 * function can be called with or without an options map, both forms share one body, which treats a
 * missing map as an empty one.
 */
#include "tools/fn_timing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "measure/fn_measure.hpp"
#include "measure/render_options.hpp"
#include "tools/timing_grid.hpp"
#include "measure/report_frame.hpp"
#include "script/script_args.hpp"
#include "core/start_up.hpp"

namespace daw::tools {

namespace {

using rhai::Kind;
using script::AppError;
using script::AppResult;
using script::ScriptArgs;
using script::ScriptSession;

// The fallback is static because the function returns a reference, and a temporary map would be
// gone before the caller could read it. A call with just a track ID has one argument, so index 1
// yields this empty map.
const rhai::Map& map_arg(ScriptArgs args, std::size_t index) {
    static const rhai::Map empty;
    return args.size() > index ? args[index].flat().as_map() : empty;
}

// Null means that the key was not given. The pointer leads into the map held by options, so it
// must not outlive options or a change to extra.
const rhai::Value* extra_option(const measure::RenderOptions& options, const std::string& key) {
    const auto it = options.extra.find(key);
    return it == options.extra.end() ? nullptr : &it->second.flat();
}

// There are three outcomes: an error for a value of another kind, an empty optional for an absent
// key, and the number itself. Integers are widened, so 2 and 2.0 mean the same to a script.
AppResult<std::optional<double>> number_option(const measure::RenderOptions& options, const std::string& key) {
    const rhai::Value* v = extra_option(options, key);
    if (!v) return std::nullopt;
    if (v->is_int()) return static_cast<double>(v->as_int());
    if (v->is_float()) return v->as_float();
    return std::unexpected(AppError::invalid(fmt::format("{} is a number", key)));
}

// Only an absent key takes the fallback. A value of the wrong kind stays an error, so a script's
// mistake is not hidden behind the default.
AppResult<double> number_option_or(const measure::RenderOptions& options, const std::string& key, double fallback) {
    auto v = number_option(options, key);
    if (!v) return std::unexpected(v.error());
    return v->value_or(fallback);
}

AppResult<std::uint32_t> subdivision_option(const measure::RenderOptions& options) {
    auto v = number_option_or(options, "subdivision", 0.0);
    if (!v) return std::unexpected(v.error());
    // The NaN test must come first: std::clamp lets NaN through, and casting NaN to an integer is
    // undefined. The clamp bounds the cast for the rest: 4.9 gives 4, -3 gives 0 and 1e12 gives
    // 4294967295.
    const double clamped = std::isnan(*v) ? 0.0 : std::clamp(std::trunc(*v), 0.0, 4294967295.0);
    return static_cast<std::uint32_t>(clamped);
}

AppResult<model::TrackId> track_arg(std::int64_t id) {
    // Script integers are signed and track IDs are not, so without this check -1 would turn into
    // 18446744073709551615.
    if (id < 0) return std::unexpected(AppError::invalid("track ID must be positive"));
    return model::TrackId{static_cast<std::uint64_t>(id)};
}

// The keys are the option names that the calling body later looks up itself in extra; a body that
// reads a new option has to list it here as well.
AppResult<measure::RenderOptions> options_with(ScriptArgs args, std::size_t index, std::vector<std::string> keys) {
    return measure::parse_render_options(map_arg(args, index), keys);
}

AppResult<rhai::Value> find_tempo_body(ScriptSession& session, ScriptArgs args) {
    auto options = options_with(args, 0, {"band"});
    if (!options) return std::unexpected(options.error());
    // The shared options can carry several tracks, but the tempo search takes at most one. With
    // none given, track stays unset.
    if (options->tracks.size() > 1) return std::unexpected(AppError::invalid("one track at a time"));
    std::optional<model::TrackId> track;
    if (!options->tracks.empty()) track = options->tracks.front();
    std::optional<std::string> band;
    // A band that is not a string is taken by its display text instead of being refused.
    if (const rhai::Value* v = extra_option(*options, "band"))
        band = v->is_string() ? v->as_string() : v->to_display();
    auto found = find_tempo_op(session, track, *options, band);
    if (!found) return std::unexpected(found.error());
    return measure::json_to_dynamic(tempo_report(found->estimate));
}

AppResult<rhai::Value> confirm_grid_map_body(ScriptSession& session, ScriptArgs args) {
    const rhai::Map& estimate = map_arg(args, 0);
    // Follows the same number rule as number_option, but on a bare map, and the caller picks what
    // a missing key stands for. Keys other than the two read below are passed over.
    const auto read = [&](const char* key, double missing) -> AppResult<double> {
        const auto it = estimate.find(key);
        if (it == estimate.end()) return missing;
        const rhai::Value& v = it->second.flat();
        if (v.is_int()) return static_cast<double>(v.as_int());
        if (v.is_float()) return v.as_float();
        return std::unexpected(AppError::invalid(fmt::format("{} is a number", key)));
    };
    // A missing tempo is not a number, so the tempo rule reports it.
    auto bpm = read("bpm", std::numeric_limits<double>::quiet_NaN());
    if (!bpm) return std::unexpected(bpm.error());
    // Unlike the tempo, the offset may be left out; the grid then starts at 0.
    auto offset = read("offset_sec", 0.0);
    if (!offset) return std::unexpected(offset.error());
    auto stored = confirm_grid_op(session, *bpm, *offset);
    if (!stored) return std::unexpected(stored.error());
    return rhai::Value(*stored);
}

AppResult<rhai::Value> grid_body(ScriptSession& session, ScriptArgs) {
    const model::Project& p = session.project();
    // At 120 beats per minute a beat lasts 0.5 s, and a bar of four beats 2 s.
    const double beat = 60.0 / p.tempo_bpm;
    // JSON has no infinity or NaN, hence the finite_or_null around each number: a tempo of 0 would
    // make the beat length infinite.
    nlohmann::json grid = {{"bpm", finite_or_null(p.tempo_bpm)},
                           {"offset_sec", finite_or_null(p.grid_offset_sec)},
                           {"beat_sec", finite_or_null(beat)},
                           {"signature", model::time_signature_text(p.time_signature)},
                           {"bar_sec", finite_or_null(beats_per_bar(p.time_signature) * beat)}};
    return measure::json_to_dynamic(grid);
}

AppResult<rhai::Value> auto_tempo_body(ScriptSession& session, ScriptArgs) {
    auto result = auto_tempo_op(session, measure::RenderOptions{});
    if (!result) return std::unexpected(result.error());
    return measure::json_to_dynamic(auto_tempo_report(*result));
}

AppResult<rhai::Value> set_time_signature_body(ScriptSession& session, ScriptArgs args) {
    const std::int64_t n = args[0].as_int();
    const std::int64_t d = args[1].as_int();
    // Guards the narrowing to eight bits below: 260 would wrap to 4 and look like a proper count.
    // It is wider than the range in the message, so 33 still reaches set_time_signature_op.
    if (n < 0 || n > 255 || d < 0 || d > 255)
        return std::unexpected(AppError::invalid("a time signature is 1..32 notes of 1/2..1/32"));
    auto applied = set_time_signature_op(session, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(d));
    if (!applied) return std::unexpected(applied.error());
    return rhai::Value();
}

AppResult<rhai::Value> timing_report_body(ScriptSession& session, ScriptArgs args) {
    auto track = track_arg(args[0].as_int());
    if (!track) return std::unexpected(track.error());
    auto options = options_with(args, 1, {"subdivision", "loose_ms"});
    if (!options) return std::unexpected(options.error());
    auto subdivision = subdivision_option(*options);
    if (!subdivision) return std::unexpected(subdivision.error());
    auto loose = number_option_or(*options, "loose_ms", 25.0);
    if (!loose) return std::unexpected(loose.error());
    auto report = timing_report_op(session, *track, *options, *subdivision, *loose);
    if (!report) return std::unexpected(report.error());
    // The report gets the same loose limit as the measurement, so the two cannot disagree when the
    // default of 25 ms was used.
    return measure::json_to_dynamic(timing_report_value(*report, *loose));
}

AppResult<rhai::Value> align_to_grid_body(ScriptSession& session, ScriptArgs args) {
    auto track = track_arg(args[0].as_int());
    if (!track) return std::unexpected(track.error());
    auto options = options_with(args, 1, {"strength", "min_ms", "max_ms", "subdivision", "keep_lean"});
    if (!options) return std::unexpected(options.error());
    AlignOptions align;
    // Each key is paired with a pointer to its field, and the field's present value is the
    // fallback, so the defaults live in AlignOptions alone. The order of the pairs decides which
    // bad value is reported first.
    for (auto [key, field] : {std::pair{"strength", &align.strength}, std::pair{"min_ms", &align.min_ms},
                              std::pair{"max_ms", &align.max_ms}}) {
        auto v = number_option_or(*options, key, *field);
        if (!v) return std::unexpected(v.error());
        *field = *v;
    }
    auto subdivision = subdivision_option(*options);
    if (!subdivision) return std::unexpected(subdivision.error());
    align.subdivision = *subdivision;
    if (const rhai::Value* v = extra_option(*options, "keep_lean")) {
        // Only a true boolean is accepted, so 1 or "true" is an error. An absent key keeps the
        // default of AlignOptions.
        if (!v->is_bool()) return std::unexpected(AppError::invalid("keep_lean is true or false"));
        align.keep_lean = v->as_bool();
    }
    auto result = align_to_grid_op(session, *track, *options, align);
    if (!result) return std::unexpected(result.error());
    return measure::json_to_dynamic({{"moved", result->moved},
                            {"skipped", result->skipped},
                            {"clips", result->clips},
                            {"mean_shift_ms", finite_or_null(result->mean_shift_ms)},
                            {"max_shift_ms", finite_or_null(result->max_shift_ms)}});
}

}  // namespace

DAW_START_UP void register_beat_grid_functions(script::Registrar& r) {
    r.locked("find_tempo", {}, find_tempo_body, measure::kReportLockPoisoned);
    r.locked("find_tempo", {Kind::Map}, find_tempo_body, measure::kReportLockPoisoned);
    // This form takes the tempo and the offset by position; the map form below reads them by key.
    // Both end in confirm_grid_op and return what it stored.
    r.locked("confirm_grid", {Kind::Float, Kind::Float}, [](ScriptSession& session, ScriptArgs args) -> AppResult<rhai::Value> {
        auto stored = confirm_grid_op(session, args[0].as_float(), args[1].as_float());
        if (!stored) return std::unexpected(stored.error());
        return rhai::Value(*stored);
    }, measure::kReportLockPoisoned);
    r.locked("confirm_grid", {Kind::Map}, confirm_grid_map_body, measure::kReportLockPoisoned);
    r.locked("grid", {}, grid_body, measure::kReportLockPoisoned);
    r.locked("auto_tempo", {}, auto_tempo_body, measure::kReportLockPoisoned);
    r.locked("set_time_signature", {Kind::Int, Kind::Int}, set_time_signature_body, measure::kReportLockPoisoned);
    r.locked("timing_report", {Kind::Int}, timing_report_body, measure::kReportLockPoisoned);
    r.locked("timing_report", {Kind::Int, Kind::Map}, timing_report_body, measure::kReportLockPoisoned);
    r.locked("align_to_grid", {Kind::Int}, align_to_grid_body, measure::kReportLockPoisoned);
    r.locked("align_to_grid", {Kind::Int, Kind::Map}, align_to_grid_body, measure::kReportLockPoisoned);
}

}  // namespace daw::tools
