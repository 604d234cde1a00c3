// Script functions that bring audio files into the project, save it and render the mix.
#include <cmath>
#include <fmt/format.h>

#include "graph/export.hpp"
#include "script/errors.hpp"
#include "script/fn_files.hpp"
#include "script/script_args.hpp"
#include "script/session_import.hpp"
#include "script/session_save.hpp"
#include "core/start_up.hpp"

namespace daw::script {

using rhai::Kind;
using rhai::Value;
namespace m = model;

namespace {

// Returns a reference into the argument, not a copy, so it must not be kept after the argument is
// gone. The value has to be a string already, by its declared kind or by a test.
const std::string& text_of(const Value& v) { return v.flat().as_string(); }

// A script's imports read their files in blocks, as the window's and `orvo import` do: what a
// script imports costs no memory in step with its length, and a render or measurement loads the
// audio when it plays it.
constexpr ImportReading kScriptImport = ImportReading::Blocks;

// The paths are all checked before the import starts, so one wrong item means that no file is
// imported.
AppResult<Value> import_files_to_tracks(ScriptSession& s, const Value& paths, double start) {
    std::vector<ImportEntry> entries;
    for (const Value& item : paths.flat().as_array()) {
        // Kind::Array says nothing about the items inside, so each needs its own string test
        // before as_string.
        const Value& flat = item.flat();
        if (!flat.is_string()) return invalid("import_files takes an array of file paths");
        entries.push_back(ImportEntry{std::nullopt, flat.as_string()});
    }
    // There are two levels of failure: an error here ends the call, while entries in
    // result->failed are handed to the script beside the tracks that were made. A script has to
    // look at "failed" to notice them.
    auto result = import_files(s, entries, start, nullptr, kScriptImport);
    if (!result) return std::unexpected(result.error());
    rhai::Array tracks;
    for (m::TrackId id : result->tracks) {
        auto value = count_to_script_int(id.value);
        if (!value) return std::unexpected(value.error());
        tracks.emplace_back(*value);
    }
    rhai::Array failed;
    // The texts are moved out, which is fine because result is local and its failed list is not
    // read again.
    for (std::string& text : result->failed) failed.emplace_back(std::move(text));
    rhai::Map map;
    map.emplace("tracks", Value(std::move(tracks)));
    map.emplace("failed", Value(std::move(failed)));
    return Value(std::move(map));
}

// Format and length are both settled before rendering starts, so a wrong one writes no file.
// Without seconds, settings.frames keeps its default. The script gets the number of frames
// rendered.
AppResult<Value> render_wav_impl(ScriptSession& s, const std::string& path, std::optional<double> seconds,
                                 const std::string& format) {
    graph::ExportSettings settings;
    // The names are compared exactly, so "PCM16" is refused.
    if (format == "float32")
        settings.format = graph::RenderFormat::Float32;
    else if (format == "pcm24")
        settings.format = graph::RenderFormat::Pcm24;
    else if (format == "pcm16")
        settings.format = graph::RenderFormat::Pcm16;
    else
        return invalid("format must be float32, pcm24 or pcm16");
    if (seconds) {
        // Seconds become whole frames, rounded to the nearest: 1.5 s at 48000 gives 72000, while
        // 0.00001 s at 44100 gives 0.441, rounds to 0 and is refused below.
        const double frames = std::round(static_cast<double>(s.project().sample_rate) * *seconds);
        // Writing !(x > 0.0) also refuses NaN, which x <= 0.0 would let through. The upper bound
        // is 2^64, the first value too large for the 64-bit cast that follows.
        if (!(*seconds > 0.0) || !std::isfinite(frames) || frames < 1.0 || frames >= 18446744073709551616.0)
            return invalid("invalid render duration");
        settings.frames = static_cast<std::uint64_t>(frames);
    }
    settings.block_size = 4096;
    auto summary = render_wav_in_session(s, path, settings);
    if (!summary) return std::unexpected(summary.error());
    // Clipping does not fail the render: a note with the path is added to the session's warnings,
    // and the frame count is still returned.
    if (auto clipping = graph::clipping_note(*summary, 0.0)) s.warnings.push_back(fmt::format("{}: {}", path, clipping->filled()));
    auto frames = count_to_script_int(summary->frames);
    if (!frames) return std::unexpected(frames.error());
    return Value(*frames);
}

// The length is converted to a number before the format is looked at.
AppResult<Value> render_with_seconds(ScriptSession& s, ScriptArgs a, const std::string& format) {
    // The plain number passed on below becomes a filled optional, so the length checks in
    // render_wav_impl run for each call made through here.
    auto seconds = number_arg(a[1]);
    if (!seconds) return std::unexpected(seconds.error());
    return render_wav_impl(s, text_of(a[0]), *seconds, format);
}

}  // namespace

DAW_START_UP void register_file_functions(Registrar& r) {
    r.locked("import_audio", {Kind::String}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = import_audio(s, text_of(a[0]), kScriptImport);
        if (!id) return std::unexpected(id.error());
        auto value = count_to_script_int(id->value);
        if (!value) return std::unexpected(value.error());
        return Value(*value);
    });
    // Without a start argument the files are placed from 0.0; the second form converts the start
    // before any path is looked at.
    r.locked("import_files", {Kind::Array}, [](ScriptSession& s, ScriptArgs a) {
        return import_files_to_tracks(s, a[0], 0.0);
    });
    r.locked("import_files", {Kind::Array, Kind::Any}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto start = number_arg(a[1]);
        if (!start) return std::unexpected(start.error());
        return import_files_to_tracks(s, a[0], *start);
    });
    r.locked("import_clip", {Kind::Int, Kind::String, Kind::Any},
             [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
                 auto track = id_arg(a[0].flat().as_int());
                 if (!track) return std::unexpected(track.error());
                 // The start is converted before import_clip is called, so a bad time is reported
                 // without the file having been imported.
                 auto start = number_arg(a[2]);
                 if (!start) return std::unexpected(start.error());
                 auto clip = import_clip(s, m::TrackId{*track}, text_of(a[1]), *start, kScriptImport);
                 if (!clip) return std::unexpected(clip.error());
                 auto value = count_to_script_int(clip->value);
                 if (!value) return std::unexpected(value.error());
                 return Value(*value);
             });
    r.locked("save_project", {Kind::String}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        if (auto saved = save_project(s, text_of(a[0])); !saved) return std::unexpected(saved.error());
        return Value();
    });
    r.locked("render_wav", {Kind::String}, [](ScriptSession& s, ScriptArgs a) {
        return render_wav_impl(s, text_of(a[0]), std::nullopt, "float32");
    });
    // With two arguments the second may be a format or a length. A string must reach this entry
    // and not the Kind::Any one after it, which would try to read "pcm16" as a number of seconds.
    r.locked("render_wav", {Kind::String, Kind::String}, [](ScriptSession& s, ScriptArgs a) {
        return render_wav_impl(s, text_of(a[0]), std::nullopt, text_of(a[1]));
    });
    r.locked("render_wav", {Kind::String, Kind::Any}, [](ScriptSession& s, ScriptArgs a) {
        return render_with_seconds(s, a, "float32");
    });
    // The only form that takes both a length and a format. The length is argument 1, where
    // render_with_seconds expects it.
    r.locked("render_wav", {Kind::String, Kind::Any, Kind::String}, [](ScriptSession& s, ScriptArgs a) {
        return render_with_seconds(s, a, text_of(a[2]));
    });
}

}  // namespace daw::script
