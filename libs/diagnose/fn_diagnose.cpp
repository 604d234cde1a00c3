/*
 * Registers the mixing and diagnosis reports that scripts can call. Each report is a pair: a
 * parser that turns the script's arguments into an options struct, and a function that runs the
 * analysis on the session with that struct and turns the result into a value for the script. The
 * parsers see only the arguments, not the session, so a wrong option is refused before any
 * analysis begins. Failures travel back as AppResult errors at every step, and the first one ends
 * the call.
 */
#include "diagnose/fn_diagnose.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "tools/drum_map.hpp"
#include "tools/midi_humanize.hpp"
#include "tools/note_details.hpp"
#include "diagnose/report_audibility.hpp"
#include "diagnose/report_chain.hpp"
#include "diagnose/report_ducking.hpp"
#include "measure/report_frame.hpp"
#include "diagnose/report_harshness.hpp"
#include "diagnose/report_hits.hpp"
#include "diagnose/report_noise.hpp"
#include "diagnose/report_presence.hpp"
#include "diagnose/report_smear.hpp"
#include "diagnose/report_stereo.hpp"
#include "tools/sound_wait.hpp"
#include "script/midi_args.hpp"
#include "script/script_args.hpp"
#include "core/start_up.hpp"

namespace daw::diagnose {

namespace {

using script::AppError;
using script::AppResult;
using script::ScriptArgs;
using script::ScriptSession;
using nlohmann::json;

// The keys name the options a report reads for itself from the same map, beside the range options
// that the reports share. A new option therefore needs both its key here and a read in the parser.
AppResult<measure::RenderOptions> render_options_with(const rhai::Map& options, std::vector<std::string> keys) {
    return measure::parse_render_options(options, keys);
}

// An empty goal means the script gave none, and it is handed to audibility_report that way rather
// than as a number.
struct AudibilityOptions {
    measure::RenderOptions range;
    std::optional<double> goal;
    // The parser overwrites this with its own fallback of 80, so the two defaults have to be
    // changed together. The same holds for the other defaults written both in an options struct
    // and in its parser.
    double listen_db = 80.0;
    bool detail = false;
};

AppResult<AudibilityOptions> audibility_options(ScriptArgs args) {
    const rhai::Map& map = measure::options_at(args, 0);
    AudibilityOptions o;
    DAW_TRY_ASSIGN(range, render_options_with(map, {"goal", "listen_db", "detail"}));
    o.range = std::move(range);
    DAW_TRY_ASSIGN(goal, measure::optional_number_option(map, "goal"));
    o.goal = goal;
    DAW_TRY_ASSIGN(listen, measure::number_option(map, "listen_db", 80.0));
    o.listen_db = listen;
    DAW_TRY_ASSIGN(detail, measure::bool_option(map, "detail", false));
    o.detail = detail;
    return o;
}

// The settings go to ride_vocal as one block, with the apply flag among them.
struct RideOptions {
    model::TrackId track;
    measure::RenderOptions range;
    RideSettings settings;
};

// Every option is read before the session lock, so a bad one never waits for it.
AppResult<RideOptions> ride_options(ScriptArgs args) {
    RideOptions o;
    DAW_TRY_ASSIGN(track, measure::id_argument(args[0], "track is a track ID"));
    o.track = track;
    const rhai::Map& map = measure::options_at(args, 1);
    DAW_TRY_ASSIGN(range, render_options_with(map, {"amount", "range_db", "smooth", "apply", "listen_db"}));
    o.range = std::move(range);
    // Applying is off unless the script asks for it.
    DAW_TRY_ASSIGN(apply, measure::bool_option(map, "apply", false));
    DAW_TRY_ASSIGN(amount, measure::number_option(map, "amount", 0.7));
    DAW_TRY_ASSIGN(range_db, measure::number_option(map, "range_db", 6.0));
    DAW_TRY_ASSIGN(smooth, measure::number_option(map, "smooth", 0.5));
    DAW_TRY_ASSIGN(listen, measure::number_option(map, "listen_db", 80.0));
    // The values are matched by position, and four of them are numbers in a row: two of them
    // swapped would still compile. The order has to follow the members of RideSettings, not the
    // order of the reads above.
    o.settings = RideSettings{amount, range_db, smooth, listen, apply};
    return o;
}

AppResult<StereoOptions> stereo_options(ScriptArgs args) {
    const rhai::Map& map = measure::options_at(args, 0);
    StereoOptions o;
    DAW_TRY_ASSIGN(range, render_options_with(map, {"phase_sec", "apply"}));
    o.range = std::move(range);
    auto phase = measure::number_option(map, "phase_sec", 30.0);
    // The reader's own error is replaced by one that names the option, which is why this read does
    // not use DAW_TRY_ASSIGN as its neighbours do.
    if (!phase) return std::unexpected(AppError::invalid("phase_sec is a number"));
    o.phase_sec = *phase;
    DAW_TRY_ASSIGN(apply, measure::bool_option(map, "apply", false));
    o.apply = apply;
    return o;
}

// Both switches are handed to noise_report_op as they stand. They have opposite defaults:
// processed is off and stack is on when the script leaves them out.
struct NoiseOptions {
    measure::RenderOptions range;
    bool processed = false;
    bool stack = true;
};

AppResult<NoiseOptions> noise_options(ScriptArgs args) {
    const rhai::Map& map = measure::options_at(args, 0);
    NoiseOptions o;
    DAW_TRY_ASSIGN(range, render_options_with(map, {"processed", "stack"}));
    o.range = std::move(range);
    DAW_TRY_ASSIGN(processed, measure::bool_option(map, "processed", false));
    DAW_TRY_ASSIGN(stack, measure::bool_option(map, "stack", true));
    o.processed = processed;
    o.stack = stack;
    return o;
}

struct ChainOptions {
    model::TrackId track;
    measure::RenderOptions range;
};

// The track comes from the first argument alone. A tracks option would name a second, possibly
// different one, so it is refused rather than ignored.
AppResult<ChainOptions> chain_options(ScriptArgs args) {
    ChainOptions o;
    DAW_TRY_ASSIGN(track, measure::id_argument(args[0], "IDs cannot be negative"));
    o.track = track;
    // The empty key list says that this report has no options of its own.
    DAW_TRY_ASSIGN(range, render_options_with(measure::options_at(args, 1), {}));
    if (!range.tracks.empty())
        return std::unexpected(AppError::invalid("chain_report takes its track as the first argument"));
    o.range = std::move(range);
    return o;
}

// The hit settings shared by the reports that line up on a track's hits; out-of-range values are
// clamped, not refused.
AppResult<HitSettings> hit_settings(const rhai::Map& map) {
    DAW_TRY_ASSIGN(rise, measure::number_option(map, "rise", 6.0));
    DAW_TRY_ASSIGN(gap, measure::number_option(map, "gap", 0.08));
    // A rise of 0.5 becomes 1 and a gap of 5 becomes 2. Only a value that cannot be read as a
    // number is an error.
    return HitSettings{std::clamp(rise, 1.0, 40.0), std::clamp(gap, 0.02, 2.0)};
}

// Reports about one track or clip take it as their first argument, never from the options.
AppResult<measure::RenderOptions> first_argument_render_options(const rhai::Map& map, std::vector<std::string> keys,
                                                       std::string_view name) {
    DAW_TRY_ASSIGN(range, render_options_with(map, std::move(keys)));
    // The check needs the parsed options, so it comes after render_options_with, and an error in
    // the options themselves is reported first. The name is used only for the message.
    if (!range.tracks.empty())
        return std::unexpected(AppError::invalid(fmt::format("{} takes its track or clip as the first argument", name)));
    return std::move(range);
}

// The trigger is kept apart from the range because the range is known to carry no tracks of its
// own here.
struct DuckingOptions {
    model::TrackId trigger;
    measure::RenderOptions range;
    HitSettings hits;
    std::uint64_t probe = 8;
};

// The options are read before the trigger ID, so when both are wrong the script hears about the
// options.
AppResult<DuckingOptions> ducking_options(ScriptArgs args) {
    const rhai::Map& map = measure::options_at(args, 1);
    DuckingOptions o;
    DAW_TRY_ASSIGN(range, first_argument_render_options(map, {"rise", "gap", "probe"}, "ducking_report"));
    o.range = std::move(range);
    DAW_TRY_ASSIGN(hits, hit_settings(map));
    o.hits = hits;
    // A count is read instead of a plain number, with its own message for a wrong value; 0 is a
    // meaningful answer that turns the probing off.
    DAW_TRY_ASSIGN(probe, measure::count_option(map, "probe", 8, "probe is how many chains to listen along (0: none)"));
    o.probe = probe;
    DAW_TRY_ASSIGN(trigger, measure::id_argument(args[0], "IDs cannot be negative"));
    o.trigger = trigger;
    return o;
}

// The two limits are in dB and reach analyse_smear unclamped, unlike the hit settings.
struct SmearOptions {
    measure::RenderOptions range;
    double smear_limit_db = 6.0;
    double wet_limit_db = -10.0;
};

// Wraps number_option so that the error names the option at fault: a bad wet limit is reported as
// "wet_limit_db is a number of dB".
AppResult<double> db_option(const rhai::Map& map, const std::string& key, double fallback) {
    auto value = measure::number_option(map, key, fallback);
    if (!value) return std::unexpected(AppError::invalid(key + " is a number of dB"));
    return *value;
}

AppResult<SmearOptions> smear_options(ScriptArgs args) {
    const rhai::Map& map = measure::options_at(args, 0);
    SmearOptions o;
    DAW_TRY_ASSIGN(range, render_options_with(map, {"smear_limit_db", "wet_limit_db"}));
    o.range = std::move(range);
    DAW_TRY_ASSIGN(smear, db_option(map, "smear_limit_db", 6.0));
    DAW_TRY_ASSIGN(wet, db_option(map, "wet_limit_db", -10.0));
    o.smear_limit_db = smear;
    o.wet_limit_db = wet;
    return o;
}

// Joins the two option groups that other reports use singly: the hit settings of ducking_report
// and the comparison options of part_presence.
struct HitCompareOptions {
    model::TrackId track;
    measure::RenderOptions range;
    measure::CompareOptions compare;
    HitSettings hits;
};

AppResult<HitCompareOptions> hit_compare_options(ScriptArgs args) {
    // The map is the third argument, after the track and a string. The string is not kept in the
    // struct; the registered function reads it from the arguments.
    const rhai::Map& map = measure::options_at(args, 2);
    HitCompareOptions o;
    DAW_TRY_ASSIGN(range, first_argument_render_options(
                              map, {"align", "match_loudness", "write", "shift", "search", "rise", "gap"}, "hit_compare"));
    o.range = std::move(range);
    // The comparison options are read from the extra part of the parsed range, not from the map.
    // They are taken from o.range because the local range has been moved from by now, so this has
    // to stay below that assignment.
    DAW_TRY_ASSIGN(compare, measure::parse_compare_options(o.range.extra));
    o.compare = std::move(compare);
    DAW_TRY_ASSIGN(hits, hit_settings(map));
    o.hits = hits;
    DAW_TRY_ASSIGN(track, measure::id_argument(args[0], "IDs cannot be negative"));
    o.track = track;
    return o;
}

struct PresenceOptions {
    model::ClipId clip;
    measure::RenderOptions range;
    // Recorded separately because the parsed range alone cannot tell a start of 0 from a missing
    // one.
    bool start_given = false;
    measure::CompareOptions compare;
};

AppResult<PresenceOptions> presence_options(ScriptArgs args) {
    const rhai::Map& map = measure::options_at(args, 2);
    PresenceOptions o;
    DAW_TRY_ASSIGN(range, first_argument_render_options(map, {"align", "match_loudness", "write", "shift", "search"},
                                                        "part_presence"));
    o.range = std::move(range);
    // A start of 0 that the script wrote is a start; only a missing one means "the clip's span".
    o.start_given = map.find("start") != map.end();
    DAW_TRY_ASSIGN(compare, measure::parse_compare_options(o.range.extra));
    o.compare = std::move(compare);
    DAW_TRY_ASSIGN(clip, measure::id_argument(args[0], "IDs cannot be negative"));
    // The ID reader is the one used for tracks, so its bare number is wrapped again as a clip ID.
    o.clip = model::ClipId{clip.value};
    return o;
}

// Settings that the script leaves out keep the defaults of HumanizeSettings, since the parser
// assigns only what it finds in the map.
struct HumanizeOptions {
    model::ClipId clip;
    tools::HumanizeSettings settings;
};

// Only the keys it knows are read; others are ignored.
AppResult<HumanizeOptions> humanize_options(ScriptArgs args) {
    HumanizeOptions o;
    // A negative ID is refused before the cast to unsigned, which would turn -1 into
    // 18446744073709551615.
    if (args[0].flat().as_int() < 0) return std::unexpected(AppError::invalid("clip ID must be positive"));
    o.clip = model::ClipId{static_cast<std::uint64_t>(args[0].flat().as_int())};
    const rhai::Map& map = measure::options_at(args, 1);
    if (auto it = map.find("timing_ms"); it != map.end()) {
        DAW_TRY_ASSIGN(ms, script::number_arg(it->second));
        // Scripts give milliseconds and the settings hold seconds: 15 becomes 0.015.
        o.settings.timing = ms / 1000.0;
    }
    if (auto it = map.find("velocity"); it != map.end()) {
        DAW_TRY_ASSIGN(amount, script::number_arg(it->second));
        // Accepts both a fraction and the MIDI scale: 0.1 stays 0.1, while 10 becomes 10/127,
        // about 0.079. Exactly 1 counts as the fraction, the full amount.
        o.settings.velocity = amount > 1.0 ? amount / 127.0 : amount;
    }
    // A seed that is not an integer counts as 1 instead of being an error; without the key the
    // default seed stays.
    if (auto it = map.find("seed"); it != map.end())
        o.settings.seed = it->second.flat().is_int() ? static_cast<std::uint64_t>(it->second.flat().as_int()) : 1;
    if (auto it = map.find("keys"); it != map.end()) {
        if (!it->second.flat().is_array()) return std::unexpected(AppError::invalid("keys is an array of notes"));
        // One item that is not a note refuses the whole call; the keys read so far go with the
        // discarded options.
        for (const rhai::Value& item : it->second.flat().as_array()) {
            DAW_TRY_ASSIGN(key, script::note_key_arg(item));
            o.settings.keys.push_back(key);
        }
    }
    return o;
}

// The range of keys is stored written out, one entry for each key, in rising order.
struct DrumMapOptions {
    tools::PlayTarget target;
    std::vector<std::uint8_t> keys;
    tools::ProbePlayOptions play;
};

AppResult<DrumMapOptions> drum_map_options(ScriptArgs args) {
    DrumMapOptions o;
    // The target is resolved first, so a wrong one is reported before any fault in the options.
    DAW_TRY_ASSIGN(target, tools::resolve_probe_target(args[0]));
    o.target = target;
    const rhai::Map& map = measure::options_at(args, 1);
    // A missing key gives the fallback, while a present but unreadable one is an error. The two
    // readers differ only in the type they return, a note key or a number.
    auto key_option = [&](const char* name, std::uint8_t fallback) -> AppResult<std::uint8_t> {
        auto it = map.find(name);
        if (it == map.end()) return fallback;
        return script::note_key_arg(it->second);
    };
    auto number = [&](const char* name, double fallback) -> AppResult<double> {
        auto it = map.find(name);
        if (it == map.end()) return fallback;
        return script::number_arg(it->second);
    };
    DAW_TRY_ASSIGN(from, key_option("from", 0));
    DAW_TRY_ASSIGN(to, key_option("to", 127));
    // Equal ends are allowed and give a single key.
    if (to < from) return std::unexpected(AppError::invalid("from is above to"));
    DAW_TRY_ASSIGN(velocity, number("velocity", 0.8));
    DAW_TRY_ASSIGN(hold, number("hold", 0.2));
    DAW_TRY_ASSIGN(tail, number("tail", 1.8));
    // Velocity follows the same rule as in humanize_midi: above 1 it is on the MIDI scale, so 100
    // becomes about 0.787, and 1 is full velocity. The values are matched by position, with hold
    // before tail.
    o.play = tools::ProbePlayOptions{hold, tail, static_cast<float>(velocity > 1.0 ? velocity / 127.0 : velocity), false};
    // From 36 to 38 this lists 36, 37 and 38. The counter is an int because a std::uint8_t would
    // wrap from 255 to 0 and never pass an upper end of 255.
    for (int key = from; key <= to; ++key) o.keys.push_back(static_cast<std::uint8_t>(key));
    return o;
}

// There are three outcomes: a missing option is a success holding nothing, a string is the path,
// and a value of another kind is an error. Callers can thus tell "not given" from "given wrongly".
// Whether the file exists is not looked at here.
AppResult<std::optional<std::string>> path_option(const rhai::Map& options, const std::string& key) {
    auto it = options.find(key);
    if (it == options.end()) return std::nullopt;
    if (!it->second.flat().is_string()) return std::unexpected(AppError::invalid(key + " is a path"));
    return it->second.flat().as_string();
}

AppResult<HarshnessOptions> harshness_options(ScriptArgs args) {
    const rhai::Map& map = measure::options_at(args, 0);
    HarshnessOptions o;
    DAW_TRY_ASSIGN(range, render_options_with(map, {"reference", "shift", "reference_vocal", "listen_db", "dry"}));
    o.range = std::move(range);
    DAW_TRY_ASSIGN(reference, path_option(map, "reference"));
    o.reference = reference;
    // Kept optional so that a shift of 0 written by the script stays different from no shift at
    // all.
    DAW_TRY_ASSIGN(shift, measure::optional_number_option(map, "shift"));
    o.shift = shift;
    DAW_TRY_ASSIGN(vocal, path_option(map, "reference_vocal"));
    o.reference_vocal = vocal;
    DAW_TRY_ASSIGN(listen, measure::number_option(map, "listen_db", 80.0));
    o.listen_db = listen;
    DAW_TRY_ASSIGN(dry, measure::bool_option(map, "dry", false));
    o.dry = dry;
    return o;
}

}  // namespace

// Each call names the script function, the kinds of its leading arguments, the parser and the
// function to run. For most reports the options map is not among the kinds, and its parser looks
// for it right after them: at 0 when the list is empty, at 1 after one argument, at 2 after two. A
// change to the kinds therefore needs the same change to the index in the parser.
DAW_START_UP void register_diagnose_functions(script::Registrar& r) {
    measure::register_json_report(r, "audibility", {}, audibility_options,
                    [](ScriptSession& s, ScriptArgs, const AudibilityOptions& o) -> AppResult<json> {
                        // The tracks chosen in the options are passed a second time as their own
                        // argument, as noise_report does too.
                        DAW_TRY_ASSIGN(report, audibility_report(s, o.range, o.range.tracks, o.detail, o.listen_db, o.goal));
                        return audibility_report_text(report);
                    });
    measure::register_json_report(r, "vocal_ride", {rhai::Kind::Int}, ride_options,
                    [](ScriptSession& s, ScriptArgs, const RideOptions& o) -> AppResult<json> {
                        DAW_TRY_ASSIGN(ride, ride_vocal(s, o.track, o.range, o.settings));
                        return vocal_ride_report_text(ride);
                    });
    measure::register_json_report(r, "stereo_report", {}, stereo_options,
                         [](ScriptSession& s, ScriptArgs, const StereoOptions& o) -> AppResult<json> {
                             DAW_TRY_ASSIGN(report, build_stereo_report(s, o));
                             return stereo_report_text(report);
                         });
    measure::register_json_report(r, "chain_report", {rhai::Kind::Int}, chain_options,
                         [](ScriptSession& s, ScriptArgs, const ChainOptions& o) -> AppResult<json> {
                             DAW_TRY_ASSIGN(stages, chain_report_op(s, o.track, o.range));
                             return chain_stage_json(stages);
                         });
    // There is no options map, so the parser only reads the clip ID. This goes through
    // register_report, whose function returns a script value, and so the JSON is converted by
    // hand.
    measure::register_report(r, "note_details", {rhai::Kind::Int},
                    [](ScriptArgs a) { return script::clip_id_arg(a[0]); },
                    [](ScriptSession& s, ScriptArgs, model::ClipId clip) -> AppResult<rhai::Value> {
                        DAW_TRY_ASSIGN(details, tools::note_details_op(s, clip));
                        return measure::json_to_dynamic(tools::note_detail_json(details));
                    });
    measure::register_json_report(r, "harshness_report", {}, harshness_options,
                         [](ScriptSession& s, ScriptArgs, const HarshnessOptions& o) -> AppResult<json> {
                             DAW_TRY_ASSIGN(analysis, analyse_harshness(s, o));
                             return harshness_report_value(analysis);
                         });
    measure::register_json_report(r, "noise_report", {}, noise_options,
                         [](ScriptSession& s, ScriptArgs, const NoiseOptions& o) -> AppResult<json> {
                             DAW_TRY_ASSIGN(entries, noise_report_op(s, o.range, o.range.tracks, o.processed, o.stack));
                             return noise_report_value(entries);
                         });
    // The trigger, the range and the hit settings arrive already checked or clamped by
    // ducking_options, so the function only passes them on.
    measure::register_json_report(r, "ducking_report", {rhai::Kind::Int}, ducking_options,
                         [](ScriptSession& s, ScriptArgs, const DuckingOptions& o) -> AppResult<json> {
                             DAW_TRY_ASSIGN(analysis, ducking_analysis(s, o.trigger, o.range, o.hits, o.probe));
                             return ducking_report_value(analysis);
                         });
    measure::register_json_report(r, "smear_report", {}, smear_options,
                         [](ScriptSession& s, ScriptArgs, const SmearOptions& o) -> AppResult<json> {
                             DAW_TRY_ASSIGN(tracks, analyse_smear(s, o.range, o.smear_limit_db, o.wet_limit_db));
                             return smear_report_value(tracks);
                         });
    // The string is read from the arguments when the report runs; the String kind in the signature
    // is what makes as_string fit there.
    measure::register_json_report(r, "hit_compare", {rhai::Kind::Int, rhai::Kind::String}, hit_compare_options,
                         [](ScriptSession& s, ScriptArgs args, const HitCompareOptions& o) -> AppResult<json> {
                             DAW_TRY_ASSIGN(comparison, hit_comparison(s, o.track, args[1].flat().as_string(), o.range,
                                                                       o.hits, o.compare));
                             return hit_comparison_value(comparison);
                         });
    measure::register_json_report(r, "part_presence", {rhai::Kind::Int, rhai::Kind::String}, presence_options,
                         [](ScriptSession& s, ScriptArgs args, const PresenceOptions& o) -> AppResult<json> {
                             // start_given goes along with the range so that the analysis can
                             // choose between the clip's own span and a start of 0 that the script
                             // wrote.
                             DAW_TRY_ASSIGN(presence, analyse_part_presence(s, o.clip, args[1].flat().as_string(), o.range,
                                                                            o.start_given, o.compare));
                             return part_presence_value(presence);
                         });
    // Here the map is one of the fixed arguments, so the script has to pass one, even an empty
    // one. The result is a plain number instead of a JSON report, cast to the 64-bit integer that
    // script values hold.
    measure::register_report(r, "humanize_midi", {rhai::Kind::Int, rhai::Kind::Map}, humanize_options,
                    [](ScriptSession& s, ScriptArgs, const HumanizeOptions& o) -> AppResult<rhai::Value> {
                        DAW_TRY_ASSIGN(changed, tools::humanize_midi_op(s, o.clip, o.settings));
                        return rhai::Value(static_cast<std::int64_t>(changed));
                    });
    // The first argument may be of any kind; drum_map_options leaves it to resolve_probe_target to
    // accept or refuse it.
    measure::register_json_report(r, "drum_map", {rhai::Kind::Any}, drum_map_options,
                         [](ScriptSession& s, ScriptArgs, const DrumMapOptions& o) -> AppResult<json> {
                             DAW_TRY_ASSIGN(rows, tools::drum_map_op(s, o.target, o.keys, o.play));
                             return tools::drum_map_value(rows);
                         });
    // This function brings its own registration, so its options are not among the parsers above.
    tools::register_sound_wait_function(r);
}

}  // namespace daw::diagnose
