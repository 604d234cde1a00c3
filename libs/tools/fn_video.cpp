// Script functions of video import and export and of the mix export.
#include <cmath>
#include <fmt/format.h>

#include "tools/video_ops.hpp"
#include "core/float_cast.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "graph/export.hpp"
#include "script/errors.hpp"
#include "script/script_args.hpp"
#include "script/script_frame.hpp"
#include "core/start_up.hpp"

namespace daw::tools {

namespace {

namespace m = model;
using rhai::Kind;
using rhai::Value;
using script::ScriptArgs;

// Script integers are signed 64-bit, so an ID keeps its value only up to 9223372036854775807.
Value id_value(std::uint64_t id) { return Value(static_cast<std::int64_t>(id)); }

// The options of export_mix, read in a fixed order so the first refused value is always the same
// one; keys it does not know are passed over. Each number saturates into its field's range.
AppResult<MixExportRequest> mix_export_arg(const rhai::Map& options) {
    // Null means that the key is absent. The pointer leads into the caller's map and is used only
    // while this function runs.
    const auto find = [&](const char* key) -> const Value* {
        auto it = options.find(key);
        return it == options.end() ? nullptr : &it->second.flat();
    };
    // An absent key gives an empty optional and a value that is no number gives an error, so each
    // use below tests twice: first for the error, then for presence.
    const auto number = [&](const char* key) -> AppResult<std::optional<double>> {
        const Value* value = find(key);
        if (!value) return std::nullopt;
        auto n = script::number_arg(*value);
        if (!n) return std::unexpected(n.error());
        return *n;
    };
    // More lenient than the numbers: a value that is not a boolean counts as absent, so mono given
    // as 1 leaves the export in stereo.
    const auto flag = [&](const char* key, bool otherwise) {
        const Value* value = find(key);
        return value && value->is_bool() ? value->as_bool() : otherwise;
    };
    MixExportRequest request;
    const Value* format_value = find("format");
    // Lower case makes "WAV" and "wav" the same, and without the key the export is a wav.
    const std::string format = format_value ? core::to_lower(format_value->to_display()) : "wav";
    // Both numbers are read before the format is looked at, so a bad bits value is refused even
    // for mp3, which does not use it.
    auto bits = number("bits");
    if (!bits) return std::unexpected(bits.error());
    auto kbps = number("kbps");
    if (!kbps) return std::unexpected(kbps.error());
    // Saturation keeps odd input harmless to the choice below: 70000 becomes 65535, which is
    // neither 16 nor 32 and so ends up in the same branch as the default of 24.
    const std::uint32_t bit_depth = bits->has_value() ? core::saturating_cast<std::uint16_t>(**bits) : 24;
    const auto rate_kbps = [&](std::uint32_t absent) {
        return kbps->has_value() ? core::saturating_cast<std::uint32_t>(**kbps) : absent;
    };
    video::SoundExportSettings& e = request.encoding;
    if (format == "wav") {
        e.kind = video::ExportKind::Wav;
        // Depths of 16 and 32 select codes 0 and 2; any other number, 20 as well as 24, selects
        // code 1.
        e.wav_format = bit_depth == 16 ? 0 : bit_depth == 32 ? 2 : 1;
    } else if (format == "flac") {
        e.kind = video::ExportKind::Flac;
        // There is no 32-bit choice here, so a request for 32 is written with 24 bits.
        e.flac_bits = bit_depth == 16 ? 16 : 24;
    } else if (format == "mp3") {
        e.kind = video::ExportKind::Mp3;
        // Without kbps the top rate is used. Requests outside the range are moved to its edge, not
        // refused: 500 gives 320 and 32 gives 64.
        e.bit_rate_kbps = std::clamp<std::uint32_t>(rate_kbps(320), 64, 320);
    } else if (format == "m4a" || format == "aac") {
        e.kind = video::ExportKind::M4a;
        // The default is again the upper limit: 320 comes down to 192, and 64 goes up to 96.
        e.bit_rate_kbps = std::clamp<std::uint32_t>(rate_kbps(192), 96, 192);
    } else {
        return script::invalid(fmt::format("unknown sound format \"{}\" (wav, flac, mp3, m4a)", format));
    }
    auto start = number("start");
    if (!start) return std::unexpected(start.error());
    // An absent start or tail keeps the value that MixExportRequest was built with.
    request.start = start->value_or(request.start);
    auto end = number("end");
    if (!end) return std::unexpected(end.error());
    if (end->has_value()) request.end = **end;
    auto tail = number("tail");
    if (!tail) return std::unexpected(tail.error());
    request.tail = tail->value_or(request.tail);
    auto rate = number("rate");
    if (!rate) return std::unexpected(rate.error());
    // The rate counts only together with use_rate, so both are set in one place; without the key
    // the settings keep their own choice.
    if (rate->has_value()) {
        e.use_rate = true;
        e.rate = core::saturating_cast<std::uint32_t>(**rate);
    }
    e.mono = flag("mono", false);
    auto normalize = number("normalize");
    if (!normalize) return std::unexpected(normalize.error());
    // The option is a level, not a switch: its presence turns normalizing on and its value is the
    // peak in decibels, so -1 asks for a peak of -1 dB.
    if (normalize->has_value()) {
        e.normalize = true;
        e.peak_db = **normalize;
    }
    e.dither = flag("dither", true);
    return request;
}

AppResult<Value> export_video_fn(ScriptSession& s, const std::string& path,
                                 std::optional<std::pair<double, double>> range) {
    // Whole exports and range exports both pass through here, so they get the same size settings.
    const video::VideoExportSettings settings = video::video_export_size(s.project(), false, 2160);
    auto written = export_video_op(s, path, range, settings);
    if (!written) return std::unexpected(written.error());
    // Script text is UTF-8. For a file name that is not, the returned text can differ from the
    // real path.
    return Value(core::lossy_utf8(written->string()));
}

}  // namespace

DAW_START_UP void register_video_functions(script::Registrar& r) {
    const auto export_mix = [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        // The map is a temporary that ends with this statement. That works because mix_export_arg
        // copies numbers and flags out of it and keeps no reference.
        auto request = mix_export_arg(a.size() == 2 ? a[1].flat().as_map() : rhai::Map{});
        if (!request) return std::unexpected(request.error());
        auto exported = export_mix_op(s, a[0].flat().as_string(), *request);
        if (!exported) return std::unexpected(exported.error());
        rhai::Map map{{"rate", Value(static_cast<std::int64_t>(exported->rate))},
                      {"channels", Value(static_cast<std::int64_t>(exported->channels))},
                      {"bits", Value(static_cast<std::int64_t>(exported->bits))},
                      {"seconds", Value(exported->length_sec)},
                      {"peak_db", Value(exported->peak_db)},
                      {"clipped", Value(static_cast<std::int64_t>(exported->clips.samples))}};
        // The key is added only when something clipped, so a script has to test for it before
        // reading. The note is built from the same clips, rate and start, and must exist whenever
        // a first clipped time does.
        if (auto first = graph::first_clipped_sec(exported->clips, exported->rate, request->start)) {
            map.emplace("first_clipped_sec", Value(*first));
            s.warnings.push_back(graph::clipping_note(exported->clips, exported->rate, request->start)->filled());
        }
        return Value(std::move(map));
    };
    r.locked("export_mix", {Kind::String}, export_mix);
    r.locked("export_mix", {Kind::String, Kind::Map}, export_mix);
    // The position is of any kind so that scripts may pass 2 or 2.5; number_arg sorts out the
    // rest.
    r.locked("import_video", {Kind::String, Kind::Any, Kind::Bool}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto at = script::number_arg(a[1]);
        if (!at) return std::unexpected(at.error());
        auto imported = import_video_op(s, a[0].flat().as_string(), std::nullopt, *at, a[2].flat().as_bool(), "Video");
        if (!imported) return std::unexpected(imported.error());
        rhai::Map map{{"track", id_value(imported->track.value)}, {"clip", id_value(imported->clip.value)}};
        // The two sound IDs are missing from the result when no sound was imported, instead of
        // holding a made-up ID.
        if (imported->has_sound) {
            map.emplace("sound_track", id_value(imported->sound_track.value));
            map.emplace("sound_clip", id_value(imported->sound_clip.value));
        }
        return Value(std::move(map));
    });
    r.locked("import_video_to", {Kind::Int, Kind::String, Kind::Any, Kind::Bool},
             [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
                 // Must come before the cast to unsigned, which would turn a negative ID into a
                 // huge one.
                 if (a[0].flat().as_int() < 0) return script::invalid("IDs cannot be negative");
                 auto at = script::number_arg(a[2]);
                 if (!at) return std::unexpected(at.error());
                 auto imported = import_video_op(s, a[1].flat().as_string(),
                                                 m::TrackId{static_cast<std::uint64_t>(a[0].flat().as_int())}, *at,
                                                 a[3].flat().as_bool(), "Video");
                 if (!imported) return std::unexpected(imported.error());
                 // The caller named the track, so only the clip's ID goes back, as a plain integer
                 // and not as a map.
                 return id_value(imported->clip.value);
             });
    r.locked("add_video_track", {Kind::String}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = add_video_track_op(s, a[0].flat().as_string(), std::nullopt);
        if (!id) return std::unexpected(id.error());
        return id_value(id->value);
    });
    r.locked("export_video", {Kind::String}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        return export_video_fn(s, a[0].flat().as_string(), std::nullopt);
    });
    r.locked("export_video_range", {Kind::String, Kind::Any, Kind::Any},
             [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
                 // The start is checked first, so when both ends are bad its error is the one
                 // reported.
                 auto start = script::number_arg(a[1]);
                 if (!start) return std::unexpected(start.error());
                 auto end = script::number_arg(a[2]);
                 if (!end) return std::unexpected(end.error());
                 return export_video_fn(s, a[0].flat().as_string(), std::pair{*start, *end});
             });
    r.locked("crossfade_video", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = script::id_arg(a[0].flat().as_int());
        if (!id) return std::unexpected(id.error());
        auto faded = crossfade_video_op(s, m::ClipId{*id});
        // The result has two layers: an error means that the operation failed, while false means
        // that it ran and found nothing to fade.
        if (!faded) return std::unexpected(faded.error());
        // false alone would leave a script's author guessing why nothing changed.
        if (!*faded)
            s.warnings.push_back(fmt::format("crossfade_video: video clip {} overlaps no earlier clip on its track, so "
                                             "nothing was faded; start it before the clip ahead of it ends",
                                             *id));
        return Value(*faded);
    });
}

}  // namespace daw::tools
