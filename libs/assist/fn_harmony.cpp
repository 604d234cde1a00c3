#include "assist/fn_harmony.hpp"

#include <fmt/format.h>

#include "assist/fn_measure.hpp"
#include "assist/harmony.hpp"

namespace daw::assist {

namespace {

using script::AppError;
using script::AppResult;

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
    static const rhai::Map empty;
    static const std::vector<std::string> keys{"harmony", "bass", "per_bar"};
    auto range = parse_render_options(args.empty() ? empty : args[0].flat().as_map(), keys);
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
        if (!v.is_int() || v.as_int() < 0 || v.as_int() > 4294967295)
            return std::unexpected(AppError::invalid("per_bar is 1, 2 or 4"));
        options.per_bar = static_cast<std::uint32_t>(v.as_int());
    }
    options.range = std::move(*range);
    auto map = chord_map_op(session, options);
    if (!map) return std::unexpected(map.error());
    return json_to_dynamic(chord_map_report(*map));
}

}  // namespace

void register_harmony_functions(script::Registrar& r) {
    r.locked("chord_map", {}, chord_map_body);
    r.locked("chord_map", {rhai::Kind::Map}, chord_map_body);
}

}  // namespace daw::assist
