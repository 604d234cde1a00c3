/*
 * Turns the options map of a script call into a RenderOptions, starting from the struct's
 * defaults, so a key that is not given keeps its default. Each entry is matched first against the
 * caller's own keys and then against the shared ones, and its type is checked before it is stored.
 * Ranges of seconds are not checked here: a negative start passes.
 */
#include "measure/render_options.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace daw::measure {

namespace {

using script::AppError;
using script::AppResult;

std::unexpected<AppError> invalid(std::string text) { return std::unexpected(AppError::invalid(std::move(text))); }

// Whole numbers count as seconds too, so 2 becomes 2.0; any other type gives nullopt, which the
// parser turns into an error.
std::optional<double> seconds(const rhai::Value& v) {
    if (v.is_float()) return v.as_float();
    if (v.is_int()) return static_cast<double>(v.as_int());
    return std::nullopt;
}

// Only words the unknown-option message; the parser itself takes both track and tracks whatever
// the caller.
std::string accepted_keys(std::span<const std::string> caller_keys) {
    std::string text = "start, end, pre_roll, tail, format, threads";
    if (caller_keys.empty()) {
        text += ", tracks, master";
    } else {
        text += ", track, master";
        for (const std::string& key : caller_keys) text += ", " + key;
    }
    return text;
}

}  // namespace

AppResult<RenderOptions> parse_render_options(const rhai::Map& options, std::span<const std::string> caller_keys) {
    RenderOptions out;
    for (const auto& [key, held] : options) {
        const rhai::Value& value = held.flat();
        // Tested before the shared names, so a caller key spelled like one of them lands in extra
        // unchecked.
        if (std::find(caller_keys.begin(), caller_keys.end(), key) != caller_keys.end()) {
            out.extra.emplace(key, value);
            continue;
        }
        if (key == "start" || key == "pre_roll" || key == "tail" || key == "end") {
            // A unit end leaves out.end absent, the same as not giving the key.
            if (key == "end" && value.is_unit()) continue;
            auto s = seconds(value);
            if (!s) return invalid(fmt::format("render option {} is a number of seconds", key));
            if (key == "start") out.start = *s;
            else if (key == "pre_roll") out.pre_roll = *s;
            else if (key == "tail") out.tail = *s;
            else out.end = *s;
        } else if (key == "track") {
            if (!value.is_int() || value.as_int() < 0) return invalid("track is a track ID");
            out.tracks.push_back(model::TrackId{static_cast<std::uint64_t>(value.as_int())});
        } else if (key == "tracks") {
            if (!value.is_array()) return invalid("tracks is a list of track IDs");
            for (const rhai::Value& held_id : value.as_array()) {
                const rhai::Value& id = held_id.flat();
                if (!id.is_int() || id.as_int() < 0) return invalid("track IDs are numbers");
                // Appends to what track may have added, duplicates included: track 3 with tracks
                // [5, 3] gives 3, 5, 3.
                out.tracks.push_back(model::TrackId{static_cast<std::uint64_t>(id.as_int())});
            }
        } else if (key == "master") {
            if (!value.is_bool()) return invalid("master is true or false");
            out.master = value.as_bool();
        } else if (key == "format") {
            auto format = graph::render_format_from_word(value.to_display());
            if (!format) return invalid("format must be float32, pcm24 or pcm16");
            out.format = *format;
        } else if (key == "threads") {
            if (!value.is_int() || value.as_int() < 0)
                return invalid("threads is a number of chains at once (0: one per core)");
            out.threads = static_cast<std::uint64_t>(value.as_int());
        } else {
            return invalid(fmt::format("unknown option {} ({})", key, accepted_keys(caller_keys)));
        }
    }
    return out;
}

}  // namespace daw::measure
