// Script functions that place, trim, colour, re-gain and remove audio clips and read their IDs,
// fades and sources.
#include <array>
#include <fmt/format.h>

#include "model/edit.hpp"
#include "script/clip_ops.hpp"
#include "script/errors.hpp"
#include "script/script_args.hpp"
#include "script/script_frame.hpp"
#include "script/script_results.hpp"
#include "script/session_edits.hpp"
#include "core/start_up.hpp"

namespace daw::script {

using rhai::Kind;
using rhai::Value;
namespace m = model;
namespace ed = model::edits;

namespace {

// Gives a bare number for tracks, clips and sources alike; the caller wraps it in TrackId, ClipId
// or AudioSourceId. The wrapper chosen there is what decides the meaning, so the compiler cannot
// notice a wrong argument index. The argument must be declared as Kind::Int.
AppResult<std::uint64_t> id_of(const Value& v) { return id_arg(v.flat().as_int()); }

// The way back to the script can fail too: IDs are unsigned 64-bit, script integers are signed, so
// an ID above 9223372036854775807 has no script value.
AppResult<Value> id_value(std::uint64_t id) {
    auto value = count_to_script_int(id);
    if (!value) return std::unexpected(value.error());
    return Value(*value);
}

// Numbers from the arguments `first` on, converted in order.
template <std::size_t N>
AppResult<std::array<double, N>> numbers(ScriptArgs a, std::size_t first) {
    // N is fixed at compile time, so the caller must have declared at least first + N arguments:
    // numbers<2>(a, 3) reads a[3] and a[4]. The first failure ends the loop, and its error is
    // returned without the numbers already read.
    std::array<double, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        auto number = number_arg(a[first + i]);
        if (!number) return std::unexpected(number.error());
        out[i] = *number;
    }
    return out;
}

// Serves both forms of add_clip. Errors come in the order track, source, the two times, offset,
// and the clip is added only after all of them convert.
AppResult<Value> add_clip_fn(ScriptSession& s, ScriptArgs a, bool with_offset) {
    auto track = id_of(a[0]);
    if (!track) return std::unexpected(track.error());
    auto source = id_of(a[1]);
    if (!source) return std::unexpected(source.error());
    auto times = numbers<2>(a, 3);
    if (!times) return std::unexpected(times.error());
    double offset = 0.0;
    // with_offset may be true only for the six-argument form, because a[5] does not exist in the
    // other. Without it the offset stays 0.0.
    if (with_offset) {
        auto number = number_arg(a[5]);
        if (!number) return std::unexpected(number.error());
        offset = *number;
    }
    auto id = add_clip(s, m::TrackId{*track}, m::AudioSourceId{*source}, a[2].flat().as_string(), (*times)[0],
                       (*times)[1], offset);
    if (!id) return std::unexpected(id.error());
    // The new clip's ID is the script's result, for use in later calls such as move_clip or
    // trim_clip.
    return id_value(id->value);
}

}  // namespace

DAW_START_UP void register_clip_functions(Registrar& r) {
    // The two entries share a name and differ in argument count; the flag tells the common
    // function which of them was called.
    r.locked("add_clip", {Kind::Int, Kind::Int, Kind::String, Kind::Any, Kind::Any},
             [](ScriptSession& s, ScriptArgs a) { return add_clip_fn(s, a, false); });
    r.locked("add_clip", {Kind::Int, Kind::Int, Kind::String, Kind::Any, Kind::Any, Kind::Any},
             [](ScriptSession& s, ScriptArgs a) { return add_clip_fn(s, a, true); });
    // Clip, track and start are all converted before the move, so a bad start does not leave the
    // clip on the new track at its old time.
    r.locked("move_clip", {Kind::Int, Kind::Int, Kind::Any}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto clip = id_of(a[0]);
        if (!clip) return std::unexpected(clip.error());
        auto track = id_of(a[1]);
        if (!track) return std::unexpected(track.error());
        auto start = number_arg(a[2]);
        if (!start) return std::unexpected(start.error());
        return unit_value(session_move_clip(s, m::ClipId{*clip}, m::TrackId{*track}, *start));
    });
    r.locked("trim_clip", {Kind::Int, Kind::Any, Kind::Any, Kind::Any},
             [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
                 auto clip = id_of(a[0]);
                 if (!clip) return std::unexpected(clip.error());
                 // Reads arguments 1 to 3 in order and hands them to trim_clip in the same order.
                 auto v = numbers<3>(a, 1);
                 if (!v) return std::unexpected(v.error());
                 return unit_value(trim_clip(s, m::ClipId{*clip}, (*v)[0], (*v)[1], (*v)[2]));
             });
    r.locked("remove_clip", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto clip = id_of(a[0]);
        if (!clip) return std::unexpected(clip.error());
        return unit_value(remove_clip(s, m::ClipId{*clip}));
    });
    // Builds the model edit directly and passes it to apply_session_edit, where the neighbouring
    // functions call a helper made for their change.
    r.locked("bring_clip_to_front", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto clip = id_of(a[0]);
        if (!clip) return std::unexpected(clip.error());
        return unit_value(apply_session_edit(s, ed::BringClipToFront{m::ClipId{*clip}}));
    });
    r.locked("set_clip_gain", {Kind::Int, Kind::Any}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto clip = id_of(a[0]);
        if (!clip) return std::unexpected(clip.error());
        auto gain = number_arg(a[1]);
        if (!gain) return std::unexpected(gain.error());
        // the edit looks the clip up, after its checks of the gain
        return unit_value(session_set_value(s, m::ValueTarget::clip_gain_db(m::ClipId{*clip}), *gain));
    });
    r.locked("clip_muted", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto clip = id_of(a[0]);
        if (!clip) return std::unexpected(clip.error());
        const m::ClipId id{*clip};
        // The lookup gives a plain pointer that is null when nothing matches, so it must be tested
        // before use. The handler does not own the clip and copies out only the flag.
        const m::Clip* found = find_audio_clip(s, id);
        if (!found) return not_found("clip", id.value);
        return Value(found->muted);
    });
    r.locked("clip_fades", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto clip = id_of(a[0]);
        if (!clip) return std::unexpected(clip.error());
        const m::Clip* found = find_audio_clip(s, m::ClipId{*clip});
        // The same failed lookup is worded differently from clip_muted: here the message says that
        // the ID is not an audio clip, for example "clip 7 is not an audio clip".
        if (!found) return invalid(fmt::format("clip {} is not an audio clip", *clip));
        rhai::Map map;
        map.emplace("fade_in", Value(found->fade_in_sec));
        map.emplace("fade_out", Value(found->fade_out_sec));
        return Value(std::move(map));
    });
    r.locked("set_clip_color", {Kind::Int, Kind::String}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto clip = id_of(a[0]);
        if (!clip) return std::unexpected(clip.error());
        // The colour text is parsed before the edit, so an unreadable colour changes nothing.
        auto color = color_arg(a[1].flat().as_string());
        if (!color) return std::unexpected(color.error());
        // set_clip_color takes a group of clips; the inner braces make a group of one.
        return unit_value(set_clip_color(s, {m::ClipId{*clip}}, *color));
    });
    r.locked("clip_ids", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = id_of(a[0]);
        if (!id) return std::unexpected(id.error());
        auto track = find_track(s, m::TrackId{*id});
        if (!track) return std::unexpected(track.error());
        rhai::Array out;
        // IDs come out in the track's stored clip order. One that does not fit a script integer
        // fails the whole call, so a script does not get a shortened list.
        for (const m::Clip& c : (*track)->clips) {
            auto value = id_value(c.id.value);
            if (!value) return std::unexpected(value.error());
            out.push_back(std::move(*value));
        }
        return Value(std::move(out));
    });
    // The pattern is compared with track names, not clip names: each matching track adds all its
    // clips, in project order. No match gives an empty array, not an error.
    r.locked("find_clips", {Kind::String}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        const std::string& pattern = a[0].flat().as_string();
        rhai::Array out;
        for (const m::Track& track : s.project().tracks) {
            if (!track_name_matches(pattern, track.name)) continue;
            // IDs of a session's project fit the script's integers.
            for (const m::Clip& c : track.clips) out.emplace_back(static_cast<std::int64_t>(c.id.value));
        }
        return Value(std::move(out));
    });
    // The length in seconds uses the source's own sample rate, not the project's. Both numbers are
    // cast before the division to keep the fraction: 72000 frames at 48000 give 1.5.
    r.locked("source_duration", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = id_of(a[0]);
        if (!id) return std::unexpected(id.error());
        for (const m::AudioSource& source : s.project().audio_sources)
            if (source.id.value == *id)
                return Value(static_cast<double>(source.duration_frames) / static_cast<double>(source.sample_rate));
        // Reached only when no source has the ID, since a match returns from inside the loop.
        return not_found("source", *id);
    });
}

}  // namespace daw::script
