/*
 * Binds the intake report and the MIDI fitter to the script. For each function an options reader
 * turns the script's arguments into a plain struct, then a body runs the measuring call with it
 * and builds a JSON object whose text member is the printable report. Option errors therefore come
 * back before any measuring starts. Without apply, fit_midi only reports its candidates; with it,
 * the first one is also placed in the project.
 */
#include "measure/fn_intake.hpp"

#include <cmath>
#include <optional>

#include <fmt/format.h>

#include "measure/intake_report.hpp"
#include "measure/midi_fit.hpp"
#include "measure/report_frame.hpp"
#include "core/start_up.hpp"

namespace daw::measure {

namespace {

using script::AppResult;
using script::ScriptArgs;
using script::ScriptSession;

struct IntakeOptions {
    RenderOptions range;
    bool apply = false;
};

// Both readers see the same map: parse_render_options is told of the apply key, which is not one
// of its own, and bool_option then reads its value, false when the key is absent.
AppResult<IntakeOptions> intake_options(ScriptArgs args) {
    const rhai::Map& map = options_at(args, 0);
    DAW_TRY_ASSIGN(range, parse_render_options(map, std::vector<std::string>{"apply"}));
    DAW_TRY_ASSIGN(apply, bool_option(map, "apply", false));
    return IntakeOptions{std::move(range), apply};
}

AppResult<nlohmann::json> intake_body(ScriptSession& s, ScriptArgs, const IntakeOptions& o) {
    DAW_TRY_ASSIGN(report, intake_report(s, o.range, o.apply));
    nlohmann::json out = intake_report_json(report);
    out["text"] = intake_report_text(report);
    return out;
}

struct FitOptions {
    std::string file;
    std::vector<model::TrackId> guides;
    std::optional<double> bpm;
    double min_offset = -30.0;
    double max_offset = 180.0;
    std::optional<std::string> apply;  // the new track's name; empty: the file's name
};

constexpr std::string_view kGuideText = "guide is a track ID or an array of them";

// Serves both call shapes, so a lone ID and an array end up in the same list. The first bad item
// ends the reading with its error, and the caller then drops the whole FitOptions.
AppResult<void> read_guides(const rhai::Value& guide, std::vector<model::TrackId>& guides) {
    if (guide.is_array()) {
        for (const rhai::Value& item : guide.as_array()) {
            DAW_TRY_ASSIGN(id, id_argument(item, kGuideText));
            guides.push_back(id);
        }
        return {};
    }
    DAW_TRY_ASSIGN(id, id_argument(guide, kGuideText));
    guides.push_back(id);
    return {};
}

// Two call shapes: fit_midi(file, guide[, options]) and fit_midi(file[, options]) with the guide
// among the options; a map in second place is always the options.
AppResult<FitOptions> fit_options(ScriptArgs args) {
    FitOptions o;
    o.file = args[0].flat().as_string();
    // The second argument decides: fit_midi("a.mid", 3) has its guide in place and looks for
    // options at index 2, while fit_midi("a.mid", #{guide: 3}) reads the map at index 1.
    const bool guide_in_options = args.size() == 1 || (args.size() == 2 && args[1].flat().is_map());
    if (!guide_in_options)
        if (auto read = read_guides(args[1].flat(), o.guides); !read) return std::unexpected(read.error());
    // The map keeps its keys in ascending order, so the first bad key in that order is reported.
    for (const auto& [key, held] : options_at(args, guide_in_options ? 1 : 2)) {
        const rhai::Value& v = held.flat();
        // When the guide was already given as an argument, this key falls through to the
        // unknown-option error, so a call cannot name its guides twice.
        if (key == "guide" && guide_in_options) {
            if (auto read = read_guides(v, o.guides); !read) return std::unexpected(read.error());
        } else if (key == "apply") {
            if (v.is_bool()) {
                // false leaves apply unset and nothing is placed; true stores an empty name, which
                // fit_body replaces with the file's name.
                if (v.as_bool()) o.apply = std::string();
            } else if (v.is_string()) {
                o.apply = v.as_string();
            } else {
                return std::unexpected(script::AppError::invalid("apply is true or a track name"));
            }
        } else if (key == "bpm" || key == "min_offset" || key == "max_offset") {
            if (!v.is_int() && !v.is_float())
                return std::unexpected(script::AppError::invalid(fmt::format("{} is a number", key)));
            // Whole numbers are accepted too, so a script may write 120 as well as 120.0.
            const double number = v.is_int() ? static_cast<double>(v.as_int()) : v.as_float();
            if (key == "bpm") o.bpm = number;
            else if (key == "min_offset") o.min_offset = number;
            else o.max_offset = number;
        } else {
            return std::unexpected(script::AppError::invalid(fmt::format("fit_midi has no {} option", key)));
        }
    }
    return o;
}

nlohmann::json fit_json(const MidiFit& fit, double bar_sec) {
    // JSON has no NaN or infinity, so such a figure is written as null.
    const auto number = [](double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr); };
    return {{"scale", number(fit.tempo_factor)},   {"offset_sec", number(fit.offset)},
            {"offset_bars", number(fit.offset / bar_sec)}, {"onsets", number(fit.onset_score)},
            {"harmony", number(fit.chroma_score)}, {"score", number(fit.score)}};
}

AppResult<nlohmann::json> fit_body(ScriptSession& s, ScriptArgs, const FitOptions& o) {
    DAW_TRY_ASSIGN(result, fit_midi(s, o.file, o.guides, o.bpm, o.min_offset, o.max_offset));
    std::optional<model::TrackId> placed;
    if (o.apply) {
        // The first fit counts as the best, so this relies on fit_midi returning them best first.
        // Placing comes before the report is built: if it fails, the script gets the error and no
        // figures.
        const MidiFit& best = result.fits.front();
        DAW_TRY_ASSIGN(id, place_fitted_midi(s, o.file, o.apply->empty() ? result.name : *o.apply,
                                             best.tempo_factor, best.offset));
        placed = id;
    }
    // Seconds in a bar of four beats, 4 * 60 / BPM: at 120 BPM a bar lasts 2 s, and an offset of 3
    // s reads as 1.50 bars.
    const double bar_sec = 240.0 / result.song_bpm;
    std::string text = fmt::format("{}: file {:.1f} BPM, song {:.1f} BPM\n", result.name, result.file_bpm,
                                   result.song_bpm);
    nlohmann::json fits = nlohmann::json::array();
    for (std::size_t i = 0; i < result.fits.size(); ++i) {
        const MidiFit& f = result.fits[i];
        // The JSON keeps up to 12 fits and the text up to 6: of 9 fits all go into the array,
        // while the text shows "best" and "or 1" to "or 5".
        if (i < 12) fits.push_back(fit_json(f, bar_sec));
        if (i >= 6) continue;
        text += fmt::format("  {}{}: \u00d7{:.4f} {:+.3f} s ({:+.2f} bars), onsets {:.1f}\u03c3, harmony {:.2f}, score {:.3f}\n",
                            i == 0 ? "best" : "or", i == 0 ? std::string() : fmt::format(" {}", i), f.tempo_factor,
                            f.offset, f.offset / bar_sec, f.onset_score, f.chroma_score, f.score);
    }
    if (placed) text += fmt::format("  placed on track {}\n", placed->value);
    nlohmann::json out = nlohmann::json::object();
    out["name"] = result.name;
    out["file_bpm"] = result.file_bpm;
    out["bpm"] = result.song_bpm;
    // Copies the first entry, so it has to run before fits is moved from on the next line.
    out["best"] = fits.empty() ? nlohmann::json(nullptr) : fits[0];
    out["fits"] = std::move(fits);
    out["track"] = placed ? nlohmann::json(placed->value) : nlohmann::json(nullptr);
    out["text"] = std::move(text);
    return out;
}

}  // namespace

DAW_START_UP void register_intake_functions(script::Registrar& r) {
    register_json_report(r, "intake_report", {}, intake_options, intake_body);
    register_json_report(r, "fit_midi", {rhai::Kind::String}, fit_options, fit_body);
    // The second argument is of any kind because it may be an ID, an array of IDs or the options
    // map; fit_options tells them apart.
    register_json_report(r, "fit_midi", {rhai::Kind::String, rhai::Kind::Any}, fit_options, fit_body);
}

}  // namespace daw::measure
