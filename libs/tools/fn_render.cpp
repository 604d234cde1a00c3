/*
 * Gives scripts their rendering and sound description functions. A call's arguments are first
 * turned into render options, then an operation does the work on the session, and its outcome
 * becomes a script value or JSON report. Most functions are registered through the registrar or
 * the report helpers, which hand the callback a session. The exception is render_variants, which
 * takes the session lock itself because it calls back into the script between renders: it applies
 * an edit in a batch, renders, and rolls the batch back before the next variant.
 */
#include "tools/fn_render.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "tools/render_files.hpp"
#include "measure/render_layer.hpp"
#include "measure/render_options.hpp"
#include "measure/report_frame.hpp"
#include "tools/sound_description.hpp"
#include "tools/spectrogram.hpp"
#include "script/session_edits.hpp"
#include "script/session_save.hpp"
#include "core/utf8.hpp"
#include "script/batch.hpp"
#include "script/errors.hpp"
#include "script/script_args.hpp"
#include "core/start_up.hpp"

namespace daw::tools {

namespace {

using rhai::Kind;
using rhai::Value;
using script::AppResult;
using script::ScriptArgs;
using script::ScriptSession;

// A missing key gives the fallback, and a float is refused even if it is whole. The cap of 1 << 20
// is applied while the number is still 64 bits wide, so 5000000000 becomes 1048576; narrowing
// first would wrap it to 705032704.
AppResult<std::uint32_t> pixels_option(const rhai::Map& options, const std::string& key, std::uint32_t fallback) {
    auto it = options.find(key);
    if (it == options.end()) return fallback;
    const Value& v = it->second.flat();
    if (!v.is_int()) return script::invalid(fmt::format("{} is a number", key));
    if (v.as_int() < 0) return script::invalid(fmt::format("{} is positive", key));
    return static_cast<std::uint32_t>(std::min<std::int64_t>(v.as_int(), 1 << 20));
}

AppResult<Value> save_spectrogram(ScriptSession& s, ScriptArgs a) {
    const rhai::Map& map = measure::options_at(a, 1);
    // The parser is told of width and height as extra keys, and their values are read separately
    // by pixels_option below.
    auto options = measure::parse_render_options(map, std::vector<std::string>{"width", "height"});
    if (!options) return std::unexpected(options.error());
    auto width = pixels_option(map, "width", 1600);
    if (!width) return std::unexpected(width.error());
    auto height = pixels_option(map, "height", 400);
    if (!height) return std::unexpected(height.error());
    // An absent or empty track list leaves track unset, and that is passed on to
    // save_spectrogram_op as it is.
    if (options->tracks.size() > 1) return script::invalid("one track at a time");
    std::optional<model::TrackId> track;
    if (!options->tracks.empty()) track = options->tracks.front();
    auto written = save_spectrogram_op(s, a[0].flat().as_string(), track, *options, *width, *height);
    if (!written) return std::unexpected(written.error());
    return Value(core::display_path(*written));
}

// Takes integers as well as floats, so a script can write 4 instead of 4.0. Only the kind is
// checked here; negative or reversed times pass through to the caller.
AppResult<double> seconds_arg(const Value& value, std::string_view name) {
    const Value& v = value.flat();
    if (v.is_float()) return v.as_float();
    if (v.is_int()) return static_cast<double>(v.as_int());
    return script::invalid(fmt::format("render option {} is a number of seconds", name));
}

// The text in no_tracks is both switch and message: when it isn't empty, a map that names tracks
// fails with it. An empty text lets tracks through, as render_stems needs.
AppResult<measure::RenderOptions> plain_render_options(const rhai::Map& map, std::string_view no_tracks) {
    auto options = measure::parse_render_options(map, {});
    if (!options) return std::unexpected(options.error());
    if (!no_tracks.empty() && !options->tracks.empty()) return script::invalid(std::string(no_tracks));
    return options;
}

// Reads two neighbouring arguments starting at index first. With length set, the second is added
// to the start: 10 and 4 give the range 10 to 14. Without it, the second is the end itself, so 10
// and 14 give the same range. Other options keep their defaults.
AppResult<measure::RenderOptions> range_arguments(ScriptArgs a, std::size_t first, bool length) {
    auto start = seconds_arg(a[first], "start");
    if (!start) return std::unexpected(start.error());
    auto second = seconds_arg(a[first + 1], length ? "length" : "end");
    if (!second) return std::unexpected(second.error());
    measure::RenderOptions options;
    options.start = *start;
    options.end = length ? *start + *second : *second;
    return options;
}

AppResult<Value> outcome_value(AppResult<measure::RenderOutcome> outcome) {
    if (!outcome) return std::unexpected(outcome.error());
    return render_result_map(*outcome);
}

// The edit is kept as a function pointer and called without arguments when the variant's turn
// comes.
struct Variant {
    std::string name;
    rhai::FnPtr edit;
};

// Checks the whole list before returning, so a malformed last entry is reported before the first
// edit has run. Keys other than name and edit are ignored. Errors are script runtime errors, since
// render_variants reports to the engine directly.
rhai::Result<std::vector<Variant>> read_variants(const rhai::Array& list) {
    std::vector<Variant> out;
    for (const Value& item : list) {
        const Value& v = item.flat();
        if (!v.is_map()) return std::unexpected(rhai::Error::runtime("a variant is #{name: \"...\", edit: || { ... }}"));
        const rhai::Map& map = v.as_map();
        auto name = map.find("name");
        if (name == map.end() || !name->second.flat().is_string())
            return std::unexpected(rhai::Error::runtime("a variant needs a name"));
        auto edit = map.find("edit");
        if (edit == map.end() || !edit->second.flat().is_fn_ptr())
            return std::unexpected(rhai::Error::runtime("a variant needs an edit function"));
        out.push_back({name->second.flat().as_string(), edit->second.flat().as_fn_ptr()});
    }
    return out;
}

// Each variant's edit runs inside a batch that is rolled back after its render. The session lock
// is held from the first edit to the last rollback (the edits' own script calls take it again on
// this thread), so no other user of the session edits the project while a variant is applied.
rhai::Result<Value> render_variants(const script::SharedSession& shared, rhai::CallContext& ctx, ScriptArgs a) {
    // Turns application errors into the runtime errors that this function's return type carries.
    auto error = [](const script::AppError& e) { return std::unexpected(script::script_error_to_runtime(e)); };
    auto options = plain_render_options(measure::options_at(a, 2), "render_variants has no tracks option");
    if (!options) return error(options.error());
    auto variants = read_variants(a[1].flat().as_array());
    if (!variants) return std::unexpected(variants.error());
    auto guard = shared.lock();
    if (!guard) return std::unexpected(rhai::Error::runtime(script::kScriptLockPoisoned));
    ScriptSession& session = **guard;
    if (auto ok = measure::check_render_range(*options); !ok) return error(ok.error());
    const std::string folder = a[0].flat().as_string();
    std::vector<std::filesystem::path> paths;
    // Output paths for the whole list are settled before the project is touched. Duplicates are
    // found by comparing paths, not names, so two different names that lead to the same file are
    // refused too, and no variant can overwrite another's render.
    for (const Variant& variant : *variants) {
        auto path = prepare_variant_output(session, folder, variant.name);
        if (!path) return error(path.error());
        if (std::find(paths.begin(), paths.end(), *path) != paths.end())
            return error(script::AppError::invalid(fmt::format("two variants are named {}", variant.name)));
        paths.push_back(std::move(*path));
    }
    // Must come before the progress scope, which reads the first variant's name.
    if (variants->empty()) return Value(rhai::Array{});
    measure::RenderProgressScope scope(session, variants->front().name, variants->size());
    rhai::Array out;
    for (std::size_t i = 0; i < variants->size(); ++i) {
        const Variant& variant = (*variants)[i];
        script::begin_session_batch(session);
        // Measured after the batch is opened, so depth includes the variant's own batch. The
        // checks and the rollback below compare against this level.
        const std::size_t depth = session.controller.batch_depth();
        // The entry marks the variant's batch as held for the time of the edit. It is popped right
        // after the call, whether or not the edit succeeded, along with entries the edit left at
        // this depth or deeper.
        session.held_batches.push_back(script::HeldBatch{depth, "render_variants", "edit"});
        rhai::Result<Value> edited = ctx.call_fn_ptr(variant.edit, {});
        while (!session.held_batches.empty() && session.held_batches.back().depth >= depth) session.held_batches.pop_back();
        // Three states are told apart later: empty means no render was tried, an error means the
        // render failed, and a value is the finished outcome.
        std::optional<script::AppResult<measure::RenderOutcome>> rendered;
        // Renders only if the edit succeeded and the batch depth is what it was before the call.
        // The copy is taken here, while the edit is still applied; after the rollback it would
        // show the unedited project.
        if (edited && session.controller.batch_depth() == depth) {
            const measure::RenderCopy copy = measure::project_copy_for_render(session);
            auto graph = measure::prepare_render_input(session, copy, *options);
            rendered = graph ? measure::render_file_cached(session, copy, *graph, *options, paths[i], variant.name, i)
                             : script::AppResult<measure::RenderOutcome>(std::unexpected(graph.error()));
        }
        // Back to where the variant started, whatever its edit left open or closed.
        while (session.controller.batch_depth() >= depth)
            if (auto rolled = script::rollback_batch_in_session(session); !rolled) return error(rolled.error());
        // Failures are reported after the rollback, so returning here doesn't leave the variant's
        // edit in the project. The edit's own error is tested first because a failed edit also
        // leaves rendered empty and would otherwise get the message below.
        if (!edited)
            return std::unexpected(rhai::Error::runtime(fmt::format("variant {}: {}", variant.name, edited.error().to_string())));
        if (!rendered)
            return std::unexpected(
                rhai::Error::runtime(fmt::format("variant {}: the edit closed the variant's batch", variant.name)));
        // One failed render ends the whole call, and the outcomes gathered from earlier variants
        // are not returned.
        if (!*rendered) return error(rendered->error());
        out.push_back(render_result_map(**rendered));
    }
    return Value(std::move(out));
}

struct DescribeOptions {
    measure::RenderOptions range;
    bool processed = false;
};

// Names "processed" to the parser as an extra key, then reads it with a default of false. The rest
// of the map ends up in range, including the tracks that describe_tracks uses.
AppResult<DescribeOptions> describe_options(const rhai::Map& map) {
    DescribeOptions o;
    DAW_TRY_ASSIGN(range, measure::parse_render_options(map, std::vector<std::string>{"processed"}));
    o.range = std::move(range);
    DAW_TRY_ASSIGN(processed, measure::bool_option(map, "processed", false));
    o.processed = processed;
    return o;
}

// Joins the positional track ID with the options, so that the report callback gets both from one
// parsed value.
struct DescribeTrackOptions {
    model::TrackId track;
    DescribeOptions describe;
};

// The description of one track and its name, or the first failure.
AppResult<nlohmann::json> described_track(ScriptSession& s, model::TrackId id, const DescribeOptions& o) {
    DAW_TRY_ASSIGN(audio, measure::describe_render(s, id, o.range, o.processed));
    const analysis::MixDescription description = analysis::describe_mix(audio.left, audio.right, s.project().sample_rate);
    DAW_TRY_ASSIGN(track, script::find_track(s, id));
    return description_to_json(track->name, description);
}

}  // namespace

// The JSON reports are registered as a pair of callbacks: the first sees just the arguments and
// parses them, the second gets the session and the parsed options. Functions with optional
// settings are registered once per argument form, and options_at copes with the form that has no
// map.
DAW_START_UP void register_render_functions(script::Registrar& r) {
    measure::register_json_report(
        r, "describe_track", {Kind::Int},
        [](ScriptArgs a) -> AppResult<DescribeTrackOptions> {
            DAW_TRY_ASSIGN(track, measure::id_argument(a[0], "track ID must be positive"));
            DAW_TRY_ASSIGN(describe, describe_options(measure::options_at(a, 1)));
            return DescribeTrackOptions{track, std::move(describe)};
        },
        [](ScriptSession& s, ScriptArgs, const DescribeTrackOptions& o) { return described_track(s, o.track, o.describe); });
    measure::register_json_report(
        r, "describe_tracks", {}, [](ScriptArgs a) { return describe_options(measure::options_at(a, 0)); },
        [](ScriptSession& s, ScriptArgs, const DescribeOptions& o) -> AppResult<nlohmann::json> {
            // Without a tracks option the report falls back to the project's default report
            // tracks. With one, the tracks come out in the order the options hold them.
            const std::vector<model::TrackId> ids = o.range.tracks.empty() ? measure::default_report_tracks(s.project()) : o.range.tracks;
            nlohmann::json tracks = nlohmann::json::array();
            std::string text;
            for (const model::TrackId id : ids) {
                DAW_TRY_ASSIGN(described, described_track(s, id, o));
                // The separator depends on tracks still being empty for the first description, so
                // this line must stay ahead of the push_back: texts A and B join as "A\nB" with no
                // newline at either end. The text must also be read before described is moved
                // away.
                text += (tracks.empty() ? "" : "\n") + described["text"].get<std::string>();
                described["track"] = id.value;
                tracks.push_back(std::move(described));
            }
            return nlohmann::json{{"tracks", std::move(tracks)}, {"text", std::move(text)}};
        });
    measure::register_report(r, "describe_file", {Kind::String}, measure::no_options,
                    [](ScriptSession& s, ScriptArgs a, const measure::NoOptions&) -> AppResult<Value> {
                        const std::filesystem::path path(a[0].flat().as_string());
                        DAW_TRY_ASSIGN(description, script::describe_session_file(s, path));
                        // The report is titled with the file name without its extension, so
                        // drums/loop.wav appears as "loop". A path with no file name, such as
                        // drums/, is shown whole.
                        const std::string name = path.has_stem() ? core::display_path(path.stem())
                                                                 : core::display_path(path);
                        return measure::json_to_dynamic(description_to_json(name, description));
                    });
    r.locked("render_range", {Kind::String, Kind::Any, Kind::Any}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto options = range_arguments(a, 1, false);
        if (!options) return std::unexpected(options.error());
        return outcome_value(measure::render_range_op(s, a[0].flat().as_string(), *options));
    });
    // The map form shares its name with the positional one above and differs in the kinds it
    // accepts. It can carry further render options, but a track list is refused.
    r.locked("render_range", {Kind::String, Kind::Map}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto options = plain_render_options(a[1].flat().as_map(), "render_range has no tracks option (see render_stems)");
        if (!options) return std::unexpected(options.error());
        return outcome_value(measure::render_range_op(s, a[0].flat().as_string(), *options));
    });
    auto stems = [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto options = plain_render_options(measure::options_at(a, 1), "");
        if (!options) return std::unexpected(options.error());
        // The track list is passed on even when empty, so render_stems_op decides what that means.
        // The script gets one result map per outcome, in the order returned.
        auto outcomes = render_stems_op(s, a[0].flat().as_string(), options->tracks, *options, options->master);
        if (!outcomes) return std::unexpected(outcomes.error());
        rhai::Array out;
        for (const measure::RenderOutcome& outcome : *outcomes) out.push_back(render_result_map(outcome));
        return Value(std::move(out));
    };
    r.locked("render_stems", {Kind::String}, stems);
    r.locked("render_stems", {Kind::String, Kind::Map}, stems);
    // Goes to the engine directly because the function needs the call context to run the edits.
    // The closure keeps its own handle to the shared session and locks it inside render_variants.
    for (std::vector<Kind> form : {std::vector<Kind>{Kind::String, Kind::Array}, std::vector<Kind>{Kind::String, Kind::Array, Kind::Map}})
        r.engine.register_fn("render_variants", std::move(form),
                             [shared = r.session](rhai::CallContext& ctx, ScriptArgs a) { return render_variants(shared, ctx, a); });
    // The second argument is a length, unlike render_range: render_preview(30, 5) covers 30 to 35
    // seconds.
    r.locked("render_preview", {Kind::Any, Kind::Any}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto options = range_arguments(a, 0, true);
        if (!options) return std::unexpected(options.error());
        return outcome_value(render_preview_op(s, *options));
    });
    auto profile = [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto options = plain_render_options(measure::options_at(a, 0), "profile_render has no tracks option");
        if (!options) return std::unexpected(options.error());
        auto measured = profile_render_op(s, *options);
        if (!measured) return std::unexpected(measured.error());
        return measure::json_to_dynamic(measure::profile_render_report(*measured));
    };
    r.locked("profile_render", {}, profile);
    r.locked("profile_render", {Kind::Map}, profile);
    r.locked("save_spectrogram", {Kind::String}, save_spectrogram, measure::kReportLockPoisoned);
    r.locked("save_spectrogram", {Kind::String, Kind::Map}, save_spectrogram, measure::kReportLockPoisoned);
}

}  // namespace daw::tools
