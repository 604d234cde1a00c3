/*
 * Lets a script turn a track's controller data into volume automation. cc_options checks the
 * arguments and fills a CcOptions, whose defaults stand for every option left out; cc_body hands
 * those values to cc_to_volume and packs its result into a map with a one-line summary. A bad
 * option ends the call before the track is touched.
 */
#include "measure/fn_levels.hpp"

#include <fmt/format.h>

#include "measure/cc_volume.hpp"
#include "measure/report_frame.hpp"
#include "core/start_up.hpp"

namespace daw::measure {

namespace {

using script::AppError;
using script::AppResult;

struct CcOptions {
    model::TrackId track;
    std::vector<std::uint8_t> controllers{1, 7, 11};
    double range_db = 18.0;
    bool remove = false;
};

AppResult<CcOptions> cc_options(script::ScriptArgs args) {
    const rhai::Value& id = args[0].flat();
    if (id.as_int() < 0) return std::unexpected(AppError::invalid("track ID must be positive"));
    CcOptions o;
    o.track = model::TrackId{static_cast<std::uint64_t>(id.as_int())};
    for (const auto& [key, value] : options_at(args, 1)) {
        const rhai::Value& v = value.flat();
        if (key == "controllers") {
            if (!v.is_array()) return std::unexpected(AppError::invalid("controllers is an array of CC numbers"));
            // A given list replaces the default controllers instead of adding to them, so [11]
            // uses controller 11 alone.
            o.controllers.clear();
            for (const rhai::Value& item : v.as_array()) {
                const rhai::Value& cc = item.flat();
                // The range is checked before the cast to eight bits, which would otherwise turn
                // 300 into 44 and pick another controller without an error.
                if (!cc.is_int() || cc.as_int() < 0 || cc.as_int() > 127)
                    return std::unexpected(AppError::invalid("controllers are 0..127"));
                o.controllers.push_back(static_cast<std::uint8_t>(cc.as_int()));
            }
        } else if (key == "range_db") {
            if (!v.is_float() && !v.is_int()) return std::unexpected(AppError::invalid("range_db is a number"));
            o.range_db = v.is_int() ? static_cast<double>(v.as_int()) : v.as_float();
        } else if (key == "remove") {
            if (!v.is_bool()) return std::unexpected(AppError::invalid("remove is true or false"));
            o.remove = v.as_bool();
        } else {
            return std::unexpected(AppError::invalid(fmt::format("cc_to_volume has no {} option", std::string(key))));
        }
    }
    return o;
}

// The counts are cast to the signed 64-bit integer that script values hold. The levels stay
// unrounded in the map; only the text shortens them to one decimal, with the fader's sign always
// written, as in "+1.5 dB".
AppResult<rhai::Value> cc_body(script::ScriptSession& s, script::ScriptArgs, const CcOptions& o) {
    DAW_TRY_ASSIGN(result, cc_to_volume(s, o.track, o.controllers, o.range_db, o.remove));
    rhai::Map m;
    m.insert_or_assign("points", rhai::Value(static_cast<std::int64_t>(result.points)));
    m.insert_or_assign("changes", rhai::Value(static_cast<std::int64_t>(result.changes)));
    m.insert_or_assign("low_db", rhai::Value(result.low_db));
    m.insert_or_assign("high_db", rhai::Value(result.high_db));
    m.insert_or_assign("fader_db", rhai::Value(result.fader_db));
    m.insert_or_assign("text", rhai::Value(fmt::format("{} controller changes \u2192 {} volume points, {:.1f} \u2026 {:.1f} dB (fader {:+.1f} dB)",
                                                       result.changes, result.points, result.low_db, result.high_db,
                                                       result.fader_db)));
    return rhai::Value(std::move(m));
}

}  // namespace

DAW_START_UP void register_level_functions(script::Registrar& r) {
    // The options are optional, so each call shape has its own signature with the same reader and
    // body. cc_options takes args[0] as an integer without a check of its own and relies on the
    // Int kind named here.
    register_report(r, "cc_to_volume", {rhai::Kind::Int}, cc_options, cc_body);
    register_report(r, "cc_to_volume", {rhai::Kind::Int, rhai::Kind::Map}, cc_options, cc_body);
}

}  // namespace daw::measure
