// Script functions of video import and export and of the mix export.
#include <cmath>
#include <fmt/format.h>

#include "assist/video_ops.hpp"
#include "core/float_cast.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "script/errors.hpp"
#include "script/script_args.hpp"
#include "script/script_frame.hpp"

namespace daw::assist {

namespace {

namespace m = model;
using rhai::Kind;
using rhai::Value;
using script::ScriptArgs;

Value id_value(std::uint64_t id) { return Value(static_cast<std::int64_t>(id)); }

// The options of export_mix; each number saturates into its field's range.
AppResult<MixExportRequest> mix_export_arg(const rhai::Map& options) {
    MixExportRequest request;
    std::string format = "wav";
    std::uint32_t bits = 24;
    std::optional<std::uint32_t> kbps;
    for (const auto& [key, value] : options) {
        if (key == "format") {
            format = core::to_lower(value.flat().to_display());
            continue;
        }
        if (key == "mono" || key == "dither") {
            if (!value.flat().is_bool()) return script::invalid(fmt::format("{} is true or false", key));
            (key == "mono" ? request.encoding.mono : request.encoding.dither) = value.flat().as_bool();
            continue;
        }
        auto number = script::number_arg(value);
        if (!number) return std::unexpected(number.error());
        if (key == "start") request.start = *number;
        else if (key == "end") request.end = *number;
        else if (key == "tail") request.tail = *number;
        else if (key == "bits") bits = core::saturating_cast<std::uint16_t>(*number);
        else if (key == "kbps") kbps = core::saturating_cast<std::uint32_t>(*number);
        else if (key == "rate") {
            request.encoding.use_rate = true;
            request.encoding.rate = core::saturating_cast<std::uint32_t>(*number);
        } else if (key == "normalize") {
            request.encoding.normalize = true;
            request.encoding.peak_db = *number;
        } else {
            return script::invalid(fmt::format(
                "unknown export option {} (start, end, tail, format, bits, kbps, rate, normalize, mono, dither)", key));
        }
    }
    video::SoundExportSettings& e = request.encoding;
    if (format == "wav") {
        e.kind = video::ExportKind::Wav;
        e.wav_format = bits == 16 ? 0 : bits == 32 ? 2 : 1;
    } else if (format == "flac") {
        e.kind = video::ExportKind::Flac;
        e.flac_bits = bits == 16 ? 16 : 24;
    } else if (format == "mp3") {
        e.kind = video::ExportKind::Mp3;
        e.bit_rate_kbps = std::clamp<std::uint32_t>(kbps.value_or(320), 64, 320);
    } else if (format == "m4a" || format == "aac") {
        e.kind = video::ExportKind::M4a;
        e.bit_rate_kbps = std::clamp<std::uint32_t>(kbps.value_or(192), 96, 192);
    } else {
        return script::invalid(fmt::format("unknown sound format \"{}\" (wav, flac, mp3, m4a)", format));
    }
    return request;
}

AppResult<Value> export_video_fn(ScriptSession& s, const std::string& path,
                                 std::optional<std::pair<double, double>> range) {
    const video::VideoExportSettings settings = video::video_export_size(s.project(), false, 2160);
    auto written = export_video_op(s, path, range, settings);
    if (!written) return std::unexpected(written.error());
    return Value(core::lossy_utf8(written->string()));
}

}  // namespace

void register_video_functions(script::Registrar& r) {
    const auto export_mix = [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        MixExportRequest request;
        if (a.size() == 2) {
            auto parsed = mix_export_arg(a[1].flat().as_map());
            if (!parsed) return std::unexpected(parsed.error());
            request = std::move(*parsed);
        }
        auto exported = export_mix_op(s, a[0].flat().as_string(), request);
        if (!exported) return std::unexpected(exported.error());
        return Value(rhai::Map{{"rate", Value(static_cast<std::int64_t>(exported->rate))},
                               {"channels", Value(static_cast<std::int64_t>(exported->channels))},
                               {"bits", Value(static_cast<std::int64_t>(exported->bits))},
                               {"seconds", Value(exported->length_sec)},
                               {"peak_db", Value(exported->peak_db)}});
    };
    r.locked("export_mix", {Kind::String}, export_mix);
    r.locked("export_mix", {Kind::String, Kind::Map}, export_mix);
    r.locked("import_video", {Kind::String, Kind::Any, Kind::Bool}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto at = script::number_arg(a[1]);
        if (!at) return std::unexpected(at.error());
        auto imported = import_video_op(s, a[0].flat().as_string(), std::nullopt, *at, a[2].flat().as_bool(), "Video");
        if (!imported) return std::unexpected(imported.error());
        rhai::Map map{{"track", id_value(imported->track.value)}, {"clip", id_value(imported->clip.value)}};
        if (imported->has_sound) {
            map.emplace("sound_track", id_value(imported->sound_track.value));
            map.emplace("sound_clip", id_value(imported->sound_clip.value));
        }
        return Value(std::move(map));
    });
    r.locked("import_video_to", {Kind::Int, Kind::String, Kind::Any, Kind::Bool},
             [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
                 if (a[0].flat().as_int() < 0) return script::invalid("IDs cannot be negative");
                 auto at = script::number_arg(a[2]);
                 if (!at) return std::unexpected(at.error());
                 auto imported = import_video_op(s, a[1].flat().as_string(),
                                                 m::TrackId{static_cast<std::uint64_t>(a[0].flat().as_int())}, *at,
                                                 a[3].flat().as_bool(), "Video");
                 if (!imported) return std::unexpected(imported.error());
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
        if (!faded) return std::unexpected(faded.error());
        return Value(*faded);
    });
}

}  // namespace daw::assist
