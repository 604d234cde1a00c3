/*
 * Binds the reference-matching script functions to the code that does the work. Each JSON report
 * pairs an options reader with a body: the reader turns the option map among the script's
 * arguments into a typed struct, and the body hands that struct, with the path if there is one, to
 * an analysis and converts the result to JSON. The listening functions take no options and give
 * back an empty value or a small map. An error from a reader or an analysis is returned in place
 * of a report.
 */
#include "reference/fn_reference.hpp"

#include <fmt/format.h>

#include "reference/band_owners.hpp"
#include "measure/number_option.hpp"
#include "measure/reference_align.hpp"
#include "reference/reference_dynamics.hpp"
#include "reference/reference_match.hpp"
#include "measure/report_frame.hpp"
#include "reference/stem_balance.hpp"
#include "script/errors.hpp"
#include "script/session_listening.hpp"
#include "core/start_up.hpp"

namespace daw::reference {

namespace {

using script::AppResult;

// Both sides go through normalise_reference_path before the comparison, so two spellings of one
// file can match. The first match wins, and the path passed on is the stored one, not the text the
// script typed.
AppResult<void> listen_to_reference(script::ScriptSession& session, std::string_view text) {
    const std::filesystem::path wanted = measure::normalise_reference_path(session, text);
    for (const model::ReferenceAlignment& r : session.project().references)
        if (measure::normalise_reference_path(session, r.path.string()) == wanted)
            return script::listen_to_stored_reference(session, r.path);
    // Reached when no stored reference matches, which includes a project without references. The
    // message repeats the text as typed so the user can recognise it.
    return script::invalid(fmt::format("{} is not a confirmed reference; confirm it with confirm_reference", text));
}

// The map has the same six keys whatever the state; an absent gain or error becomes an empty
// value, so a script can read either key without testing for it first.
rhai::Value listening_map(const script::ListeningStatus& status) {
    rhai::Map m;
    m.insert_or_assign("path", rhai::Value(script::display_path(status.path)));
    m.insert_or_assign("shift", rhai::Value(status.shift));
    m.insert_or_assign("on", rhai::Value(status.on));
    m.insert_or_assign("gain_db", status.gain_db ? rhai::Value(*status.gain_db) : rhai::Value());
    m.insert_or_assign("measured_sec", rhai::Value(status.measured_sec));
    m.insert_or_assign("error", status.error ? rhai::Value(*status.error) : rhai::Value());
    return rhai::Value(std::move(m));
}

// The options follow the path, hence index 1; band_owners takes no path, so its options sit at
// index 0.
AppResult<MatchOptions> match_options(script::ScriptArgs args) { return read_match_options(measure::options_at(args, 1)); }
AppResult<BandOwnerOptions> owner_options(script::ScriptArgs args) { return read_band_owner_options(measure::options_at(args, 0)); }

// The keys name the options this function takes beyond the shared stem comparison ones;
// dynamics_options hands its own set to the same reader.
AppResult<StemComparisonOptions> stems_options(script::ScriptArgs args) {
    static const std::vector<std::string> keys{"listen_db", "apply"};
    return read_stem_comparison_options(measure::options_at(args, 1), keys);
}

// Keeps the tolerances apart from the stem settings because stem_dynamics_report takes them as two
// arguments.
struct DynamicsOptions {
    StemComparisonOptions stems;
    script::DynamicsTolerances thresholds;
};

AppResult<DynamicsOptions> dynamics_options(script::ScriptArgs args) {
    static const std::vector<std::string> keys{"crest_db", "spread_db", "attack_db", "depth_db", "tail_db"};
    const rhai::Map& map = measure::options_at(args, 1);
    DAW_TRY_ASSIGN(stems, read_stem_comparison_options(map, keys));
    // These are the tolerances in force when the script names none; the loop below overwrites just
    // those it finds.
    DynamicsOptions o{stems, {2.0, 3.0, 3.0, 4.0, 4.0}};
    // Runs parallel to keys: entry k is the field that keys[k] sets. A new key needs its pointer
    // at the same position, or the loop writes to the wrong field or reads past the array. With
    // only depth_db given as 6, k = 3 sets depth_db to 6 and the other four keep their defaults.
    double* fields[] = {&o.thresholds.crest_db, &o.thresholds.spread_db, &o.thresholds.attack_db,
                        &o.thresholds.depth_db, &o.thresholds.tail_db};
    for (std::size_t k = 0; k < keys.size(); ++k)
        if (auto it = stems.range.extra.find(keys[k]); it != stems.range.extra.end()) {
            // A value that can't be read as a number ends the whole call with that error; it
            // doesn't fall back to the default.
            DAW_TRY_ASSIGN(value, measure::read_number_option(it->second, keys[k]));
            *fields[k] = value;
        }
    return o;
}

}  // namespace

DAW_START_UP void register_reference_matching_functions(script::Registrar& r) {
    // The name is registered twice and told apart by the kind of its argument, so the accessor in
    // each body, as_bool here and as_string below, has to agree with the kind listed beside it.
    measure::register_report(r, "listen_reference", {rhai::Kind::Bool}, measure::no_options,
                    [](script::ScriptSession& s, script::ScriptArgs args, measure::NoOptions) -> AppResult<rhai::Value> {
                        if (auto done = script::start_reference_listening(s, args[0].flat().as_bool()); !done)
                            return std::unexpected(done.error());
                        return rhai::Value();
                    });
    measure::register_report(r, "listen_reference", {rhai::Kind::String}, measure::no_options,
                    [](script::ScriptSession& s, script::ScriptArgs args, measure::NoOptions) -> AppResult<rhai::Value> {
                        if (auto done = listen_to_reference(s, args[0].flat().as_string()); !done)
                            return std::unexpected(done.error());
                        return rhai::Value();
                    });
    measure::register_report(r, "reference_listening", {}, measure::no_options,
                    [](script::ScriptSession& s, script::ScriptArgs, measure::NoOptions) -> AppResult<rhai::Value> {
                        auto status = script::reference_listening_status(s);
                        // Without a status the script gets an empty value instead of a map, so it
                        // has to test the result before reading keys.
                        return status ? listening_map(*status) : rhai::Value();
                    });
    measure::register_json_report(r, "match_reference", {rhai::Kind::String}, match_options,
                         [](script::ScriptSession& s, script::ScriptArgs args,
                            const MatchOptions& o) -> AppResult<nlohmann::json> {
                             DAW_TRY_ASSIGN(result, match_to_reference(s, args[0].flat().as_string(), o));
                             return match_report_json(result);
                         });
    measure::register_json_report(r, "band_owners", {}, owner_options,
                         [](script::ScriptSession& s, script::ScriptArgs,
                            const BandOwnerOptions& o) -> AppResult<nlohmann::json> {
                             DAW_TRY_ASSIGN(result, analyse_band_ownership(s, o));
                             return band_owner_report(result);
                         });
    measure::register_json_report(r, "reference_stems", {rhai::Kind::String}, stems_options,
                         [](script::ScriptSession& s, script::ScriptArgs args,
                            const StemComparisonOptions& o) -> AppResult<nlohmann::json> {
                             DAW_TRY_ASSIGN(balance, stem_balance_report(s, args[0].flat().as_string(), o));
                             return stem_balance_value(balance);
                         });
    measure::register_json_report(r, "reference_dynamics", {rhai::Kind::String}, dynamics_options,
                         [](script::ScriptSession& s, script::ScriptArgs args,
                            const DynamicsOptions& o) -> AppResult<nlohmann::json> {
                             DAW_TRY_ASSIGN(report,
                                            stem_dynamics_report(s, args[0].flat().as_string(), o.stems, o.thresholds));
                             return stem_dynamics_json(report);
                         });
}

}  // namespace daw::reference
