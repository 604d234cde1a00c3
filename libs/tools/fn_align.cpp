/*
 * Turns script arguments into an AlignRequest, runs the alignment and packs the resulting
 * summaries into script maps. Both functions exist with and without an options argument; the short
 * forms pass a default request, the long ones build it with align_options_arg first. Arguments are
 * fully checked before align_op or align_all_op is called, so a bad ID or option is reported
 * before any alignment starts.
 */
#include "tools/fn_align.hpp"

#include <cmath>
#include <fmt/format.h>

#include "tools/align_takes.hpp"
#include "script/errors.hpp"
#include "script/script_args.hpp"
#include "core/start_up.hpp"

namespace daw::tools {

namespace {

namespace m = model;
using rhai::Kind;
using rhai::Value;
using script::AppResult;
using script::ScriptArgs;

// A map of options read in key order (every value a number first), or a number giving `timing`.
AppResult<AlignRequest> align_options_arg(const Value& v) {
    // Options are collected in a local request, so an error part way through the map discards the
    // ones already read.
    AlignRequest request;
    const Value& flat = v.flat();
    // Anything that is not a map must be a number, so align(a, b, 0.5) means the same as passing a
    // map with only timing set to 0.5.
    if (!flat.is_map()) {
        auto timing = script::number_arg(flat);
        if (!timing) return std::unexpected(timing.error());
        request.options.timing = *timing;
        return request;
    }
    analysis::AlignOptions& o = request.options;
    for (const auto& [key, value] : flat.as_map()) {
        // The value is checked before the key is looked at, so an unknown option with a text value
        // is reported as a bad number, not as an unknown option.
        auto number = script::number_arg(value);
        if (!number) return std::unexpected(number.error());
        const double x = *number;
        // Only the first field comes from the script; the other three are fixed here and have no
        // option of their own.
        if (key == "pitch") request.pitch = script::PitchMatchOptions{x, 300.0, 0.3, true};
        else if (key == "curve") request.curve = x;
        else if (key == "level") request.level = x;
        else if (key == "timing") o.timing = x;
        else if (key == "hop_ms") o.hop_ms = x;
        else if (key == "smoothing_ms") o.smoothing_ms = x;
        else if (key == "onset_weight") o.onset_weight = x;
        else if (key == "tolerance_ms") o.tolerance_ms = x;
        else if (key == "max_offset_ms") o.max_offset_ms = x;
        else if (key == "max_points") {
            // The condition is written as a negated "in range" so that NaN, which fails every
            // comparison, is refused too. 2.5 fails the floor test, and after this check the cast
            // below is exact.
            if (!(x >= 2.0 && x <= 4097.0 && x == std::floor(x)))
                return script::invalid(fmt::format("max_points must be an integer 2..{}", 4097));
            o.max_points = static_cast<std::uint64_t>(x);
        } else {
            return script::invalid(fmt::format("unknown alignment option {}", key));
        }
    }
    return request;
}

rhai::Map summary_map(const AlignSummary& s) {
    // Without a timing result the defaults of AlignTiming stand in, so these five keys are present
    // in each map and points is then the size of the default list.
    const AlignTiming timing = s.timing.value_or(AlignTiming{});
    rhai::Map map{{"points", Value(static_cast<std::int64_t>(timing.points.size()))},
                  {"tolerance_ms", Value(timing.tolerance_ms)},
                  {"mean_shift_ms", Value(timing.mean_shift_ms)},
                  {"max_shift_ms", Value(timing.max_shift_ms)},
                  {"start_shift_ms", Value(timing.start_shift_ms)}};
    // The keys for pitch, curve and level are added only when the summary holds that part, so a
    // script must test for them before reading.
    if (s.match) {
        map["pitch_matched"] = Value(static_cast<std::int64_t>(s.match->matched));
        map["pitch_skipped"] = Value(static_cast<std::int64_t>(s.match->skipped));
        map["pitch_mean_shift_cents"] = Value(s.match->mean_shift_cents);
        map["notes_detected"] = Value(s.match->notes_detected);
    }
    if (s.curve) map["curve"] = Value(*s.curve);
    if (s.level) map["level"] = Value(*s.level);
    return map;
}

// The dub comes first and the guide second, the reverse of align_all_fn, where the guide leads.
// Swapping them here would align the wrong clip.
AppResult<Value> align_fn(script::ScriptSession& s, ScriptArgs a, const AlignRequest& request) {
    auto dub = script::clip_id_arg(a[0]);
    if (!dub) return std::unexpected(dub.error());
    auto guide = script::clip_id_arg(a[1]);
    if (!guide) return std::unexpected(guide.error());
    auto summary = align_op(s, *dub, *guide, request);
    if (!summary) return std::unexpected(summary.error());
    return Value(summary_map(*summary));
}

AppResult<Value> align_all_fn(script::ScriptSession& s, ScriptArgs a, const AlignRequest& request) {
    auto guide = script::clip_id_arg(a[0]);
    if (!guide) return std::unexpected(guide.error());
    std::vector<m::ClipId> dubs;
    for (const Value& element : a[1].flat().as_array()) {
        // Registration checks only that the argument is an array, so each element is checked here;
        // a float such as 3.0 is refused. Duplicates and an empty list are passed on as they are.
        if (!element.flat().is_int()) return script::invalid("dubs must be an array of clip IDs");
        auto dub = script::clip_id_arg(element);
        if (!dub) return std::unexpected(dub.error());
        dubs.push_back(*dub);
    }
    // All dubs go into one call with one shared request, rather than one align_op call per dub.
    auto summaries = align_all_op(s, *guide, dubs, request);
    if (!summaries) return std::unexpected(summaries.error());
    rhai::Array out;
    for (const AlignSummary& summary : *summaries) {
        rhai::Map map = summary_map(summary);
        // The dub's ID is added so that a script can match each map to its clip without relying on
        // the order of the result.
        map["dub"] = Value(static_cast<std::int64_t>(summary.dub.value));
        out.push_back(Value(std::move(map)));
    }
    return Value(std::move(out));
}

}  // namespace

DAW_START_UP void register_align_functions(script::Registrar& r) {
    r.locked("align", {Kind::Int, Kind::Int}, [](script::ScriptSession& s, ScriptArgs a) { return align_fn(s, a, {}); });
    // Kind::Any lets a map, an integer or a float through, and align_options_arg sorts them out.
    // align_fn reads only the first two arguments, so the extra one does it no harm.
    r.locked("align", {Kind::Int, Kind::Int, Kind::Any}, [](script::ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto request = align_options_arg(a[2]);
        if (!request) return std::unexpected(request.error());
        return align_fn(s, a, *request);
    });
    r.locked("align_all", {Kind::Int, Kind::Array},
             [](script::ScriptSession& s, ScriptArgs a) { return align_all_fn(s, a, {}); });
    r.locked("align_all", {Kind::Int, Kind::Array, Kind::Any},
             [](script::ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
                 auto request = align_options_arg(a[2]);
                 if (!request) return std::unexpected(request.error());
                 return align_all_fn(s, a, *request);
             });
}

}  // namespace daw::tools
