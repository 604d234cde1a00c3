/*
 * Binds chord_map and bass_from_di to script calls: a body turns the script arguments into a typed
 * options struct, runs one op on the session and turns the result back into a script value. The
 * optional map goes through measure::parse_render_options first, which is told the extra keys and
 * hands them back in extra, while the shared render settings travel on in options.range. A failed
 * step returns its error at once, so the op runs only on options that parsed in full.
 */
#include "tools/fn_harmony.hpp"

#include <fmt/format.h>

#include "tools/bass_line.hpp"
#include "measure/fn_measure.hpp"
#include "tools/harmony.hpp"
#include "measure/report_frame.hpp"
#include "core/start_up.hpp"

namespace daw::tools {

namespace {

using script::AppError;
using script::AppResult;

// A missing key gives an empty list, not an error, so the caller decides what empty means. One ID
// becomes a list of one: 3 gives [3], and [3, 5] gives both in order, duplicates kept. A single
// negative or non-integer item refuses the whole list, since the cast to the unsigned ID would
// turn -1 into 18446744073709551615.
AppResult<std::vector<model::TrackId>> track_list_option(const rhai::Map& extra, const std::string& key) {
    const auto it = extra.find(key);
    if (it == extra.end()) return std::vector<model::TrackId>{};
    const rhai::Value& v = it->second.flat();
    const auto refused = [&] {
        return std::unexpected(AppError::invalid(fmt::format("{} is a track ID or an array of them", key)));
    };
    if (v.is_int()) {
        if (v.as_int() < 0) return refused();
        return std::vector<model::TrackId>{model::TrackId{static_cast<std::uint64_t>(v.as_int())}};
    }
    if (!v.is_array()) return refused();
    std::vector<model::TrackId> ids;
    for (const rhai::Value& item : v.as_array()) {
        const rhai::Value& id = item.flat();
        if (!id.is_int() || id.as_int() < 0) return refused();
        ids.push_back(model::TrackId{static_cast<std::uint64_t>(id.as_int())});
    }
    return ids;
}

AppResult<rhai::Value> chord_map_body(script::ScriptSession& session, script::ScriptArgs args) {
    // The static map serves the call without arguments, so both overloads share this body.
    static const rhai::Map empty;
    static const std::vector<std::string> keys{"harmony", "bass", "per_bar"};
    auto range = measure::parse_render_options(args.empty() ? empty : args[0].flat().as_map(), keys);
    if (!range) return std::unexpected(range.error());
    ChordMapOptions options;
    auto harmony = track_list_option(range->extra, "harmony");
    if (!harmony) return std::unexpected(harmony.error());
    auto bass = track_list_option(range->extra, "bass");
    if (!bass) return std::unexpected(bass.error());
    options.harmony = std::move(*harmony);
    options.bass = std::move(*bass);
    if (const auto it = range->extra.find("per_bar"); it != range->extra.end()) {
        const rhai::Value& v = it->second.flat();
        // The upper bound is the largest 32-bit value, so the cast below cannot drop bits.
        if (!v.is_int() || v.as_int() < 0 || v.as_int() > 4294967295)
            return std::unexpected(AppError::invalid("per_bar is 1, 2 or 4"));
        options.per_bar = static_cast<std::uint32_t>(v.as_int());
    }
    // Moved last: extra lives inside range and is read by the steps above.
    options.range = std::move(*range);
    auto map = chord_map_op(session, options);
    if (!map) return std::unexpected(map.error());
    return measure::json_to_dynamic(chord_map_report(*map));
}

AppResult<BassLineOptions> bass_line_options(const rhai::Map& map) {
    static const std::vector<std::string> keys{"key", "name", "onto", "octave", "lean_ms", "subdivision", "longest_bars"};
    auto range = measure::parse_render_options(map, keys);
    if (!range) return std::unexpected(range.error());
    BassLineOptions options;
    const auto number = [&](const rhai::Value& v, const std::string& key) -> AppResult<double> {
        if (v.is_int()) return static_cast<double>(v.as_int());
        if (v.is_float()) return v.as_float();
        return std::unexpected(AppError::invalid(fmt::format("{} is a number", key)));
    };
    // Keys the script left out are not visited, so their fields keep the defaults of
    // BassLineOptions.
    for (const auto& [key, value] : range->extra) {
        const rhai::Value& v = value.flat();
        if (key == "key") {
            if (!v.is_string()) return std::unexpected(AppError::invalid("key is a scale name"));
            options.key = v.as_string();
        } else if (key == "name") {
            if (!v.is_string()) return std::unexpected(AppError::invalid("name is text"));
            options.name = v.as_string();
        } else if (key == "onto") {
            // The list reader is reused for a single target, so an array is accepted and its first
            // ID taken: [5, 7] gives track 5. An empty array passes the reader and has to be
            // refused here, before front().
            auto tracks = track_list_option(range->extra, "onto");
            if (!tracks) return std::unexpected(tracks.error());
            if (tracks->empty()) return std::unexpected(AppError::invalid("onto is a track ID"));
            options.onto = tracks->front();
        } else if (key == "octave") {
            // Counted in semitones, so a shift of one octave is 12, not 1; the bounds keep the
            // cast within 32 bits.
            if (!v.is_int() || v.as_int() < INT32_MIN || v.as_int() > INT32_MAX)
                return std::unexpected(AppError::invalid("octave is semitones"));
            options.octave = static_cast<std::int32_t>(v.as_int());
        } else if (key == "subdivision") {
            if (!v.is_int() || v.as_int() < 0 || v.as_int() > 16)
                return std::unexpected(AppError::invalid("subdivision is 0..16"));
            options.subdivision = static_cast<std::uint32_t>(v.as_int());
        } else {
            // A key not matched above must be a number; lean_ms goes to its own field and anything
            // else to longest_bars, so a new key in the list needs its own branch before this one.
            auto x = number(v, key);
            if (!x) return std::unexpected(x.error());
            (key == "lean_ms" ? options.lean_ms : options.longest_bars) = *x;
        }
    }
    options.range = std::move(*range);
    return options;
}

AppResult<rhai::Value> bass_from_di_body(script::ScriptSession& session, script::ScriptArgs args) {
    static const rhai::Map empty;
    const std::int64_t id = args[0].flat().as_int();
    if (id < 0) return std::unexpected(AppError::invalid("track ID must be positive"));
    auto options = bass_line_options(args.size() > 1 ? args[1].flat().as_map() : empty);
    if (!options) return std::unexpected(options.error());
    auto result = bass_from_di_op(session, model::TrackId{static_cast<std::uint64_t>(id)}, *options);
    if (!result) return std::unexpected(result.error());
    // Without written notes both ends read 0.
    std::int64_t low = result->notes.empty() ? 0 : 127, high = 0;
    // low starts at the top of the MIDI key range and high at the bottom, so the first note sets
    // both: keys 40, 43 and 38 end as 38 and 43.
    for (const model::MidiNote& n : result->notes) {
        low = std::min<std::int64_t>(low, n.key);
        high = std::max<std::int64_t>(high, n.key);
    }
    // key is a unit when the result carries none, so scripts must test it before using it as text.
    return rhai::Value(rhai::Map{
        {"track", rhai::Value(static_cast<std::int64_t>(result->track.value))},
        {"notes", rhai::Value(static_cast<std::int64_t>(result->notes.size()))},
        {"attacks", rhai::Value(static_cast<std::int64_t>(result->attacks))},
        {"unclear", rhai::Value(static_cast<std::int64_t>(result->unclear))},
        {"joined", rhai::Value(static_cast<std::int64_t>(result->joined))},
        {"key", result->key ? rhai::Value(*result->key) : rhai::Value()},
        {"tuning_cents", rhai::Value(result->tuning_cents)},
        {"low_key", rhai::Value(low)},
        {"high_key", rhai::Value(high)},
        {"text", rhai::Value(bass_line_text(*result))},
    });
}

}  // namespace

DAW_START_UP void register_harmony_functions(script::Registrar& r) {
    r.locked("chord_map", {}, chord_map_body, measure::kReportLockPoisoned);
    r.locked("chord_map", {rhai::Kind::Map}, chord_map_body, measure::kReportLockPoisoned);
    r.locked("bass_from_di", {rhai::Kind::Int}, bass_from_di_body, measure::kReportLockPoisoned);
    r.locked("bass_from_di", {rhai::Kind::Int, rhai::Kind::Map}, bass_from_di_body, measure::kReportLockPoisoned);
}

}  // namespace daw::tools
