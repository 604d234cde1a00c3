/*
 * Binds the clip editing operations to script functions: warp maps, pitch and transposition, level
 * and pitch links, and splitting, sizing, fades, muting and mono copies. Each binding converts its
 * arguments from left to right, returns the first error it meets, and only then calls a single
 * operation that does the edit. Shared helpers turn script values into clip IDs, point indexes,
 * warp rows and pitch notes, and clip_reader builds the functions that only read one clip.
 * register_clip_tool_functions is the way in and calls the four groups in turn.
 */
#include "tools/fn_clip_tools.hpp"

#include <cmath>

#include "tools/clip_tools.hpp"
#include "core/float_cast.hpp"
#include "model/edit.hpp"
#include "script/clip_ops.hpp"
#include "script/clip_settings.hpp"
#include "script/errors.hpp"
#include "script/script_args.hpp"
#include "core/start_up.hpp"

namespace daw::tools {

namespace {

namespace m = model;
namespace ed = model::edits;
using rhai::Kind;
using rhai::Value;
using script::ScriptArgs;

// Calls as_int without testing the type, so it may be used only for arguments registered as
// Kind::Int.
AppResult<m::ClipId> clip_arg(const Value& v) {
    auto id = script::id_arg(v.flat().as_int());
    if (!id) return std::unexpected(id.error());
    return m::ClipId{*id};
}

// The sign is tested before the cast, because -1 would otherwise turn into 18446744073709551615.
// Whether a point with this index exists is left to the operation that uses it.
AppResult<std::uint64_t> index_arg(const Value& v) {
    const std::int64_t index = v.flat().as_int();
    if (index < 0) return script::invalid("point index must be nonnegative and fit usize");
    return static_cast<std::uint64_t>(index);
}

// Gives edits that have no result of their own the unit value a script expects, and passes errors
// on unchanged.
AppResult<Value> unit(AppResult<void> done) {
    if (!done) return std::unexpected(done.error());
    return Value();
}

// Level and pitch links share this shape, so a script can read both in the same way.
Value follow_map(m::ClipId guide, double strength) {
    return Value(rhai::Map{{"guide", Value(static_cast<std::int64_t>(guide.value))}, {"strength", Value(strength)}});
}

// A row is source time, then timeline time, the same order that warp_points returns, so a script
// can read a map, change it and hand it back to set_warp.
AppResult<std::vector<m::WarpPoint>> warp_rows(const Value& v) {
    auto rows = script::points_arg(v.flat().as_array(), 2);
    if (!rows) return std::unexpected(rows.error());
    std::vector<m::WarpPoint> points;
    for (const auto& row : *rows) points.push_back({row[0], row[1]});
    return points;
}

AppResult<std::vector<m::PitchNote>> pitch_rows(const Value& v) {
    const rhai::Array& items = v.flat().as_array();
    // The first row sets the width asked of all rows. When the array is empty or its first item is
    // not an array, the width stays 4 and points_arg judges the input.
    std::size_t width = 4;
    if (!items.empty() && items.front().flat().is_array()) {
        width = items.front().flat().as_array().size();
        // Widths 5 and 8 are refused because some columns come in pairs: straighten with vibrato,
        // and tilt with gain_db. The seventh column, formant_cents, and the tenth, voice_id, may
        // each end a row.
        if (width != 4 && width != 6 && width != 7 && width != 9 && width != 10)
            return script::invalid("pitch note rows need 4, 6, 7, 9 or 10 numbers");
    }
    auto rows = script::points_arg(items, width);
    if (!rows) return std::unexpected(rows.error());
    std::vector<m::PitchNote> notes;
    for (const auto& row : *rows) {
        m::PitchNote note;
        note.start_sec = row[0];
        note.end_sec = row[1];
        note.pitch_midi = row[2];
        note.shift_cents = row[3];
        // Columns the rows do not have leave the PitchNote defaults in place: a 7-wide row sets
        // everything up to formant_cents but not tilt, gain_db or voice_id.
        if (width > 4) note.straighten = row[4];
        if (width > 5) note.vibrato = row[5];
        if (width > 6) note.formant_cents = row[6];
        if (width > 7) note.tilt = row[7];
        if (width > 8) note.gain_db = row[8];
        // The fraction is dropped first, so 2.9 gives voice 2. A plain static_cast from a double
        // outside the range of a byte would be undefined behaviour, hence the saturating cast.
        if (width > 9) note.voice_id = core::saturating_cast<std::uint8_t>(std::trunc(row[9]));
        notes.push_back(std::move(note));
    }
    return notes;
}

// with_cents must be true only for the three-argument form, since a[2] does not exist in the
// other.
AppResult<Value> transpose_fn(script::ScriptSession& s, ScriptArgs a, bool with_cents) {
    auto clip = clip_arg(a[0]);
    if (!clip) return std::unexpected(clip.error());
    auto semitones = script::number_arg(a[1]);
    if (!semitones) return std::unexpected(semitones.error());
    // Semitones and cents are merged into one value in cents: 2 semitones and -30 cents give 170,
    // which clip_transpose reads back as 1.7. Fractional semitones work too, so 1.5 gives 150.
    double cents = *semitones * 100.0;
    if (with_cents) {
        auto extra = script::number_arg(a[2]);
        if (!extra) return std::unexpected(extra.error());
        cents += *extra;
    }
    return unit(script::set_clip_transpose_op(s, {*clip}, cents));
}

// strength_at is the position of the strength argument, or empty for the short form, which links
// at full strength 1.0.
AppResult<Value> follow_level_fn(script::ScriptSession& s, ScriptArgs a, std::optional<std::size_t> strength_at) {
    auto clip = clip_arg(a[0]);
    if (!clip) return std::unexpected(clip.error());
    auto guide = clip_arg(a[1]);
    if (!guide) return std::unexpected(guide.error());
    double strength = 1.0;
    if (strength_at) {
        auto number = script::number_arg(a[*strength_at]);
        if (!number) return std::unexpected(number.error());
        strength = *number;
    }
    // This call only checks the link and builds the value to store; the clip changes in the edit
    // below. For strength 0 it yields no link, so that same edit then clears the clip's level
    // link, as unfollow_level does.
    auto follow = set_level_follow(s, *clip, *guide, strength);
    if (!follow) return std::unexpected(follow.error());
    return unit(script::edit_clip_settings(s, ed::SetClipLevelFollow{*clip, *follow}));
}

// Reads one field of an audio clip ("clip {} not found" otherwise).
template <class Read>
auto clip_reader(Read read) {
    // The reader is captured by copy because the returned function is kept by the registrar and
    // outlives this call.
    return [read](script::ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto clip = clip_arg(a[0]);
        if (!clip) return std::unexpected(clip.error());
        auto found = script::find_audio_clip_checked(s, *clip);
        if (!found) return std::unexpected(found.error());
        // The first star unwraps the result and the second follows the pointer to the clip. The
        // reader must build its Value from the clip at once and not keep the reference.
        return read(**found);
    };
}

}  // namespace

namespace {

// Registers the functions that read, replace and edit the warp map of a clip.
DAW_START_UP void register_warp_functions(script::Registrar& r) {
    // ---- warp maps
    r.locked("warp_points", {Kind::Int}, [](script::ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto clip = clip_arg(a[0]);
        if (!clip) return std::unexpected(clip.error());
        auto points = script::warp_points_op(s, *clip);
        if (!points) return std::unexpected(points.error());
        rhai::Array rows;
        // Each point becomes a two-element array, so the script gets a copy and changing it has no
        // effect on the clip until it is passed to set_warp.
        for (const m::WarpPoint& p : *points)
            rows.emplace_back(rhai::Array{Value(p.source_sec), Value(p.timeline_sec)});
        return Value(std::move(rows));
    });
    // Replaces the points as a whole; all rows are converted before the operation sees any of
    // them, so one malformed row stops the edit.
    r.locked("set_warp", {Kind::Int, Kind::Array}, [](script::ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto clip = clip_arg(a[0]);
        if (!clip) return std::unexpected(clip.error());
        auto points = warp_rows(a[1]);
        if (!points) return std::unexpected(points.error());
        return unit(script::set_warp_op(s, *clip, std::move(*points)));
    });
    // The index comes first, then source and timeline time in the same order as in a row. Times
    // are Kind::Any so that a script may write 2 as well as 2.0.
    r.locked("set_warp_point", {Kind::Int, Kind::Int, Kind::Any, Kind::Any},
             [](script::ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
                 auto clip = clip_arg(a[0]);
                 if (!clip) return std::unexpected(clip.error());
                 auto index = index_arg(a[1]);
                 if (!index) return std::unexpected(index.error());
                 auto source = script::number_arg(a[2]);
                 if (!source) return std::unexpected(source.error());
                 auto timeline = script::number_arg(a[3]);
                 if (!timeline) return std::unexpected(timeline.error());
                 return unit(script::set_warp_point_op(s, *clip, *index, *source, *timeline));
             });
    r.locked("add_warp_point", {Kind::Int, Kind::Any, Kind::Any},
             [](script::ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
                 auto clip = clip_arg(a[0]);
                 if (!clip) return std::unexpected(clip.error());
                 auto source = script::number_arg(a[1]);
                 if (!source) return std::unexpected(source.error());
                 auto timeline = script::number_arg(a[2]);
                 if (!timeline) return std::unexpected(timeline.error());
                 return unit(script::add_warp_point_op(s, *clip, *source, *timeline));
             });
    // Indexes count from 0, as in the array from warp_points, where the first point is element 0.
    r.locked("remove_warp_point", {Kind::Int, Kind::Int}, [](script::ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto clip = clip_arg(a[0]);
        if (!clip) return std::unexpected(clip.error());
        auto index = index_arg(a[1]);
        if (!index) return std::unexpected(index.error());
        return unit(script::remove_warp_point_op(s, *clip, *index));
    });
    r.locked("reset_warp", {Kind::Int}, [](script::ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto clip = clip_arg(a[0]);
        if (!clip) return std::unexpected(clip.error());
        return unit(script::reset_warp_op(s, *clip));
    });
    // Only checks that the ratio is a number; limits on its size are up to stretch_clip_op.
    r.locked("stretch_clip", {Kind::Int, Kind::Any}, [](script::ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto clip = clip_arg(a[0]);
        if (!clip) return std::unexpected(clip.error());
        auto ratio = script::number_arg(a[1]);
        if (!ratio) return std::unexpected(ratio.error());
        return unit(script::stretch_clip_op(s, *clip, *ratio));
    });

}

// Registers the functions for pitch, transposition and the choice of algorithm.
DAW_START_UP void register_pitch_functions(script::Registrar& r) {
    // ---- pitch, transposition and algorithm
    r.locked("set_clip_pitch", {Kind::Int, Kind::Any}, [](script::ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto clip = clip_arg(a[0]);
        if (!clip) return std::unexpected(clip.error());
        auto semitones = script::number_arg(a[1]);
        if (!semitones) return std::unexpected(semitones.error());
        return unit(script::set_clip_pitch_op(s, *clip, *semitones));
    });
    // The rows are start, end, pitch and shift, with the optional columns that pitch_rows
    // describes.
    r.locked("set_pitch_map", {Kind::Int, Kind::Array}, [](script::ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto clip = clip_arg(a[0]);
        if (!clip) return std::unexpected(clip.error());
        auto notes = pitch_rows(a[1]);
        if (!notes) return std::unexpected(notes.error());
        return unit(script::set_clip_pitch_notes_op(s, *clip, std::move(*notes)));
    });
    // The two forms differ only in the flag, which must agree with the number of arguments
    // registered beside it.
    r.locked("set_clip_transpose", {Kind::Int, Kind::Any},
             [](script::ScriptSession& s, ScriptArgs a) { return transpose_fn(s, a, false); });
    r.locked("set_clip_transpose", {Kind::Int, Kind::Any, Kind::Any},
             [](script::ScriptSession& s, ScriptArgs a) { return transpose_fn(s, a, true); });
    // The clip stores cents while scripts work in semitones, so this undoes the factor of 100
    // applied in transpose_fn.
    r.locked("clip_transpose", {Kind::Int},
             clip_reader([](const m::Clip& c) -> AppResult<Value> { return Value(c.transpose_cents / 100.0); }));
    r.locked("set_clip_algorithm", {Kind::Int, Kind::String},
             [](script::ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
                 const std::string& text = a[1].flat().as_string();
                 // The name is checked before the clip ID, so a call with both wrong reports the
                 // algorithm. The match is exact, and "Voice" with a capital is refused.
                 if (text != "spectral" && text != "voice") return script::invalid("algorithm must be spectral or voice");
                 auto clip = clip_arg(a[0]);
                 if (!clip) return std::unexpected(clip.error());
                 const auto algorithm = text == "voice" ? m::ClipAlgorithm::Voice : m::ClipAlgorithm::Spectral;
                 return unit(script::set_clip_algorithm_op(s, *clip, algorithm));
             });
    // Returns the same two words that set_clip_algorithm accepts, so the result can be passed
    // straight back. An algorithm other than Voice reads as "spectral", so a new enum value would
    // need its own branch here.
    r.locked("clip_algorithm", {Kind::Int}, clip_reader([](const m::Clip& c) -> AppResult<Value> {
                 return Value(std::string(c.algorithm == m::ClipAlgorithm::Voice ? "voice" : "spectral"));
             }));

}

// Registers the functions that make, clear and read the links from a clip to its guide.
DAW_START_UP void register_follow_functions(script::Registrar& r) {
    // ---- level and pitch links
    r.locked("follow_level", {Kind::Int, Kind::Int},
             [](script::ScriptSession& s, ScriptArgs a) { return follow_level_fn(s, a, std::nullopt); });
    // The 2 is the position of the strength in the argument list and must move if the signature
    // changes.
    r.locked("follow_level", {Kind::Int, Kind::Int, Kind::Any},
             [](script::ScriptSession& s, ScriptArgs a) { return follow_level_fn(s, a, 2); });
    // Clearing needs no guide or strength, so it skips set_level_follow and stores an empty link
    // directly.
    r.locked("unfollow_level", {Kind::Int}, [](script::ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto clip = clip_arg(a[0]);
        if (!clip) return std::unexpected(clip.error());
        return unit(script::edit_clip_settings(s, ed::SetClipLevelFollow{*clip, std::nullopt}));
    });
    // A clip without a link gives unit instead of a map, so a script must test for that before
    // reading guide or strength.
    r.locked("level_follow", {Kind::Int}, clip_reader([](const m::Clip& c) -> AppResult<Value> {
                 return c.level_follow ? follow_map(c.level_follow->guide, c.level_follow->strength) : Value();
             }));
    r.locked("unfollow_pitch", {Kind::Int}, [](script::ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto clip = clip_arg(a[0]);
        if (!clip) return std::unexpected(clip.error());
        return unit(script::edit_clip_settings(s, ed::SetClipPitchFollow{*clip, std::nullopt}));
    });
    r.locked("pitch_follow", {Kind::Int}, clip_reader([](const m::Clip& c) -> AppResult<Value> {
                 return c.pitch_follow ? follow_map(c.pitch_follow->guide, c.pitch_follow->strength) : Value();
             }));

}

// Registers the functions that change the extent, fades, mute state or channels of a clip.
DAW_START_UP void register_clip_edit_functions(script::Registrar& r) {
    // ---- clip tools
    r.locked("split_clip", {Kind::Int, Kind::Any}, [](script::ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto clip = clip_arg(a[0]);
        if (!clip) return std::unexpected(clip.error());
        auto time = script::number_arg(a[1]);
        if (!time) return std::unexpected(time.error());
        // The operation takes a list of clips; with one clip in it, the result holds at most the
        // one new clip.
        auto made = split_clip_op(s, {*clip}, *time);
        if (!made) return std::unexpected(made.error());
        // A time at or within one sample period of either end splits nothing. That is not an
        // error, and the script gets -1 in place of an ID.
        if (made->empty()) return Value(std::int64_t{-1});
        // By now the split has been made; this only converts the new clip's ID to a script
        // integer, with an error if that fails.
        auto id = script::count_to_script_int(made->front().value);
        if (!id) return std::unexpected(id.error());
        return Value(*id);
    });
    // Takes the new start and the new length, not an end time: a clip meant to run from 4 to 10
    // seconds needs 4 and 6.
    r.locked("size_clip", {Kind::Int, Kind::Any, Kind::Any},
             [](script::ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
                 auto clip = clip_arg(a[0]);
                 if (!clip) return std::unexpected(clip.error());
                 auto start = script::number_arg(a[1]);
                 if (!start) return std::unexpected(start.error());
                 auto length = script::number_arg(a[2]);
                 if (!length) return std::unexpected(length.error());
                 return unit(size_clip_edit(s, *clip, *start, *length));
             });
    // Both fades are given in each call, so a script that wants to change one must pass the
    // current value of the other as well.
    r.locked("set_clip_fades", {Kind::Int, Kind::Any, Kind::Any},
             [](script::ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
                 auto clip = clip_arg(a[0]);
                 if (!clip) return std::unexpected(clip.error());
                 auto fade_in = script::number_arg(a[1]);
                 if (!fade_in) return std::unexpected(fade_in.error());
                 auto fade_out = script::number_arg(a[2]);
                 if (!fade_out) return std::unexpected(fade_out.error());
                 return unit(set_clip_fades_op(s, *clip, *fade_in, *fade_out));
             });
    // Sets the state given rather than toggling it, so repeating a call asks for the same result.
    r.locked("set_clip_mute", {Kind::Int, Kind::Bool}, [](script::ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto clip = clip_arg(a[0]);
        if (!clip) return std::unexpected(clip.error());
        return unit(set_clip_mute_op(s, {*clip}, a[1].flat().as_bool()));
    });
    r.locked("make_clip_mono", {Kind::Int}, [](script::ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto clip = clip_arg(a[0]);
        if (!clip) return std::unexpected(clip.error());
        auto made = make_clip_mono_op(s, *clip);
        if (!made) return std::unexpected(made.error());
        // True means the clip now plays a new mono file; false means it was mono already, which is
        // not an error.
        return Value(*made);
    });
}

}  // namespace

// No function name occurs in two of the groups. A new function belongs in one of them, or in a new
// group called from here, since nothing else in these groups' scope reaches the registrar.
DAW_START_UP void register_clip_tool_functions(script::Registrar& r) {
    register_warp_functions(r);
    register_pitch_functions(r);
    register_follow_functions(r);
    register_clip_edit_functions(r);
}

}  // namespace daw::tools
