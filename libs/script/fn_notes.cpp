// Script functions on the analysed notes of audio clips: detection and voice splitting, reading
// notes, the per-note and clip-wide corrections, cutting and joining notes, scales, and moving
// notes in time through the clip's warp map.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "script/clip_ops.hpp"
#include "script/errors.hpp"
#include "script/note_edits.hpp"
#include "script/note_midi.hpp"
#include "script/note_timing.hpp"
#include "script/pitch_match.hpp"
#include "script/pitch_notes.hpp"
#include "script/pitch_tracks.hpp"
#include "script/script_args.hpp"
#include "script/script_frame.hpp"
#include "script/script_results.hpp"
#include "core/start_up.hpp"

namespace daw::script {

using rhai::Kind;
using rhai::Value;
namespace m = model;

namespace {

// The value must already be known to be an integer, either from the declared Kind::Int or from the
// test in note_list_arg. Only the sign is checked here, because the cast would turn a negative
// index into a huge one; whether the clip has such a note is not decided here.
AppResult<std::size_t> note_of(const Value& v) {
    const std::int64_t index = v.flat().as_int();
    if (index < 0) return invalid("note index must be nonnegative and fit usize");
    return static_cast<std::size_t>(index);
}

// An array of note indices, read in order; the first bad element ends the call.
AppResult<std::vector<std::size_t>> note_list_arg(const Value& v) {
    std::vector<std::size_t> out;
    for (const Value& element : v.flat().as_array()) {
        const Value& item = element.flat();
        // Declaring an argument as Kind::Array says nothing about its elements, so each one is
        // tested before note_of reads it as an integer.
        if (!item.is_int()) return invalid("note indices are integers");
        auto index = note_of(item);
        if (!index) return std::unexpected(index.error());
        out.push_back(*index);
    }
    // Order and duplicates are kept as the script gave them, and an empty array gives an empty
    // list.
    return out;
}

// The columns are known to scripts only by position: start, end, pitch and shift. Changing their
// order would change what existing scripts read.
Value note_row(const m::PitchNote& n) {
    return Value(rhai::Array{Value(n.start_sec), Value(n.end_sec), Value(n.pitch_midi), Value(n.shift_cents)});
}

Value note_rows(const std::vector<m::PitchNote>& notes) {
    rhai::Array rows;
    rows.reserve(notes.size());
    for (const m::PitchNote& n : notes) rows.push_back(note_row(n));
    return Value(std::move(rows));
}

// The first four columns are the same as in note_row, so positions 0 to 3 mean the same in the
// rows of detect_notes and of pitch_notes. The corrections follow at 4 to 8, and the voice id
// comes last at 9.
Value full_note_row(const m::PitchNote& n) {
    return Value(rhai::Array{Value(n.start_sec), Value(n.end_sec), Value(n.pitch_midi), Value(n.shift_cents),
                             Value(n.straighten), Value(n.vibrato), Value(n.formant_cents), Value(n.tilt),
                             Value(n.gain_db), Value(static_cast<std::int64_t>(n.voice_id))});
}

// Turns a count of notes into a script integer. An error of the operation passes through, and a
// count too large for a script integer becomes an error too.
AppResult<Value> count_result(const AppResult<std::size_t>& count) {
    if (!count) return std::unexpected(count.error());
    auto value = count_to_script_int(*count);
    if (!value) return std::unexpected(value.error());
    return Value(*value);
}

AppResult<analysis::NoteOptions> note_options_arg(const Value& v) {
    // Starts from the defaults of the analysis, so a map needs to name only the options that
    // differ, and an empty map gives the same result as no map.
    analysis::NoteOptions options;
    for (const auto& [key, value] : v.flat().as_map()) {
        // Each value is converted before its key is looked at. An unknown key whose value is not a
        // number is thus reported as a bad number, not as an unknown option.
        auto number = number_arg(value);
        if (!number) return std::unexpected(number.error());
        // Two script names differ from the fields they set: split_ms goes to min_change_ms and
        // trend_ms goes to smooth_ms. The rest have the same name on both sides.
        if (key == "max_gap_ms") options.max_gap_ms = *number;
        else if (key == "split_cents") options.split_cents = *number;
        else if (key == "split_ms") options.min_change_ms = *number;
        else if (key == "trend_ms") options.smooth_ms = *number;
        else if (key == "min_note_ms") options.min_note_ms = *number;
        else if (key == "dip_db") options.dip_db = *number;
        else return invalid(fmt::format("unknown note detection option {}", key));
    }
    return options;
}

// Both forms of detect_notes end here. The rows returned are the four-column ones; the corrections
// of each note are read with pitch_notes.
AppResult<Value> detect_notes_fn(ScriptSession& s, const Value& clip_value, analysis::NoteOptions options) {
    auto clip = clip_id_arg(clip_value);
    if (!clip) return std::unexpected(clip.error());
    auto notes = detect_notes_op(s, *clip, options);
    if (!notes) return std::unexpected(notes.error());
    return note_rows(*notes);
}

AppResult<Value> detect_voices_fn(ScriptSession& s, const Value& clip_value, double min_ms) {
    auto clip = clip_id_arg(clip_value);
    if (!clip) return std::unexpected(clip.error());
    // Scripts give this time in milliseconds and the operation takes seconds, so the default of
    // 400 becomes 0.4.
    auto notes = detect_voices_op(s, *clip, min_ms / 1000.0);
    if (!notes) return std::unexpected(notes.error());
    return note_rows(*notes);
}

// clip, value: every first-voice note; clip, note, value: one note.
AppResult<Value> param_fn(ScriptSession& s, ScriptArgs a, NoteParam param, bool one_note) {
    auto clip = clip_id_arg(a[0]);
    if (!clip) return std::unexpected(clip.error());
    // Left as constructed, the target stands for all notes of the first voice; it is given an
    // index only in the one-note form.
    NoteTarget target;
    if (one_note) {
        auto note = note_of(a[1]);
        if (!note) return std::unexpected(note.error());
        target = *note;
    }
    // The value comes last in both forms: position 2 after a note index, position 1 without one.
    // The flag must agree with the kinds declared at registration, or the wrong argument is read.
    auto value = number_arg(a[one_note ? 2 : 1]);
    if (!value) return std::unexpected(value.error());
    return unit_value(set_note_param_op(s, *clip, param, target, *value));
}

// Shared by the functions that take a clip, a note index and a number, in that order. Any callable
// with the parameters session, clip, note and double will do as op, as long as unit_value accepts
// its result. It runs only after all three arguments have been converted.
template <class Op>
AppResult<Value> clip_note_number_fn(ScriptSession& s, ScriptArgs a, Op op) {
    auto clip = clip_id_arg(a[0]);
    if (!clip) return std::unexpected(clip.error());
    auto note = note_of(a[1]);
    if (!note) return std::unexpected(note.error());
    auto value = number_arg(a[2]);
    if (!value) return std::unexpected(value.error());
    return unit_value(op(s, *clip, *note, *value));
}

AppResult<Value> retime_fn(ScriptSession& s, ScriptArgs a, NoteTimingKind kind) {
    // Binds the kind by value and puts it where retime_note expects it, so that a call with five
    // parameters fits the four that clip_note_number_fn supplies.
    return clip_note_number_fn(s, a, [kind](ScriptSession& session, m::ClipId clip, std::size_t note, double amount) {
        return retime_note(session, clip, note, kind, amount);
    });
}

// Reads only the two clips from the arguments; the strength arrives converted, since the short
// form has no argument for it and uses 1.0.
AppResult<Value> follow_pitch_fn(ScriptSession& s, ScriptArgs a, double strength) {
    auto clip = clip_id_arg(a[0]);
    if (!clip) return std::unexpected(clip.error());
    auto guide = clip_id_arg(a[1]);
    if (!guide) return std::unexpected(guide.error());
    return unit_value(follow_pitch_op(s, *clip, *guide, strength));
}

// A map of strength, max_cents, min_coverage and keep_octave, or a number read as the strength.
AppResult<PitchMatchOptions> match_options_arg(const Value& v) {
    PitchMatchOptions options;
    const Value& flat = v.flat();
    // A plain number is the short way to give a strength: 0.5 sets strength to 0.5 and leaves the
    // other options at their defaults.
    if (!flat.is_map()) {
        auto strength = number_arg(flat);
        if (!strength) return std::unexpected(strength.error());
        options.strength = *strength;
        return options;
    }
    for (const auto& [key, value] : flat.as_map()) {
        // This option is a flag, so it is handled before the others, which are numbers and share
        // the conversion below. The continue keeps it from reaching the lookup, where its key
        // would count as unknown.
        if (key == "keep_octave") {
            if (!value.flat().is_bool()) return invalid("keep_octave must be true or false");
            options.keep_octave = value.flat().as_bool();
            continue;
        }
        // Picks the field that the key belongs to, so one conversion and one assignment serve all
        // the numeric options. A null pointer marks an unknown key and is refused before the value
        // is converted. To add a numeric option, add a line here.
        double* field = key == "strength" ? &options.strength
                        : key == "max_cents" ? &options.max_cents
                        : key == "min_coverage" ? &options.min_coverage
                                                : nullptr;
        if (!field) return invalid(fmt::format("unknown pitch matching option {}", key));
        auto number = number_arg(value);
        if (!number) return std::unexpected(number.error());
        *field = *number;
    }
    return options;
}

// The prefix goes in front of the matched, skipped and mean shift keys, so results of several
// matches could be put in one map; "notes_detected" has the same key whatever the prefix. With the
// empty prefix used below, the keys are plain.
rhai::Map match_result_map(const PitchMatchReport& report, const std::string& prefix) {
    return rhai::Map{{prefix + "matched", Value(static_cast<std::int64_t>(report.matched))},
                     {prefix + "skipped", Value(static_cast<std::int64_t>(report.skipped))},
                     {prefix + "mean_shift_cents", Value(report.mean_shift_cents)},
                     {"notes_detected", Value(report.notes_detected)}};
}

// Position 0 is the clip to be matched and position 1 is its guide; swapping them swaps the roles.
// The result is a map that reports how many notes were matched and skipped.
AppResult<Value> match_pitch_fn(ScriptSession& s, ScriptArgs a, PitchMatchOptions options) {
    auto dub = clip_id_arg(a[0]);
    if (!dub) return std::unexpected(dub.error());
    auto guide = clip_id_arg(a[1]);
    if (!guide) return std::unexpected(guide.error());
    auto report = match_pitch_op(s, *dub, *guide, options);
    if (!report) return std::unexpected(report.error());
    return Value(match_result_map(*report, ""));
}

AppResult<ExtractMidiOptions> extract_options_arg(const Value& v) {
    ExtractMidiOptions options;
    for (const auto& [key, value] : v.flat().as_map()) {
        // Each option has a type of its own, so the type is tested per key, and a wrong one is
        // refused with a message that names the option.
        const Value& flat = value.flat();
        if (key == "notes") {
            if (!flat.is_array()) return invalid("extract_midi notes are a list of indices");
            auto notes = note_list_arg(flat);
            if (!notes) return std::unexpected(notes.error());
            // Set only when the key is present. Without it the field keeps its default, so leaving
            // out "notes" and giving an empty list are passed on differently if that default is
            // not an empty list.
            options.notes = std::move(*notes);
        } else if (key == "bend") {
            if (!flat.is_string()) return invalid("extract_midi bend is a name");
            // The name is parsed here, so a misspelt mode ends the call before any MIDI is
            // extracted.
            auto mode = parse_pitch_bend_mode(flat.as_string());
            if (!mode) return std::unexpected(mode.error());
            options.bend = *mode;
        } else if (key == "bend_range") {
            auto range = number_arg(flat);
            if (!range) return std::unexpected(range.error());
            options.bend_range = *range;
        } else {
            return invalid(fmt::format("unknown extract_midi option {} (notes, bend, bend_range)", key));
        }
    }
    return options;
}

AppResult<Value> extract_fn(ScriptSession& s, const Value& clip_value, const ExtractMidiOptions& options) {
    auto clip = clip_id_arg(clip_value);
    if (!clip) return std::unexpected(clip.error());
    auto made = extract_midi_op(s, *clip, options);
    if (!made) return std::unexpected(made.error());
    // The operation returns a pair, with the track first and the clip second; the map gives them
    // names so that scripts don't depend on that order.
    return Value(rhai::Map{{"track", Value(static_cast<std::int64_t>(made->first.value))},
                           {"clip", Value(static_cast<std::int64_t>(made->second.value))}});
}

// An empty optional means that the script gave no list. It is kept apart from a list with no
// elements, which is passed on as such. The strength at position 2 is required in both forms.
AppResult<Value> quantize_to_midi_fn(ScriptSession& s, ScriptArgs a, std::optional<std::vector<std::size_t>> notes) {
    auto clip = clip_id_arg(a[0]);
    if (!clip) return std::unexpected(clip.error());
    auto track = track_id_arg(a[1]);
    if (!track) return std::unexpected(track.error());
    auto strength = number_arg(a[2]);
    if (!strength) return std::unexpected(strength.error());
    return count_result(quantize_to_midi_op(s, *clip, *track, *strength, notes));
}

}  // namespace

DAW_START_UP void register_note_functions(Registrar& r) {
    r.locked("detect_notes", {Kind::Int},
             [](ScriptSession& s, ScriptArgs a) { return detect_notes_fn(s, a[0], analysis::NoteOptions{}); });
    r.locked("detect_notes", {Kind::Int, Kind::Map}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        // The clip id is converted here, and then again in detect_notes_fn, so that a bad clip id
        // is reported ahead of a bad option.
        auto clip = clip_id_arg(a[0]);
        if (!clip) return std::unexpected(clip.error());
        auto options = note_options_arg(a[1]);
        if (!options) return std::unexpected(options.error());
        return detect_notes_fn(s, a[0], *options);
    });
    r.locked("detect_voices", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) { return detect_voices_fn(s, a[0], 400.0); });
    r.locked("detect_voices", {Kind::Int, Kind::Map}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        double min_ms = 400.0;
        for (const auto& [key, value] : a[1].flat().as_map()) {
            // min_ms is the one option, so any other key is refused at once. In this function the
            // options are read first, and the clip id is converted afterwards in detect_voices_fn.
            if (key != "min_ms") return invalid(fmt::format("detect_voices has no {} option", key));
            auto number = number_arg(value);
            if (!number) return std::unexpected(number.error());
            min_ms = *number;
        }
        return detect_voices_fn(s, a[0], min_ms);
    });
    r.locked("pitch_notes", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto clip = clip_id_arg(a[0]);
        if (!clip) return std::unexpected(clip.error());
        // Reads the notes already stored in the clip and starts no detection, so a clip whose map
        // holds no notes gives an empty array. A null pointer means that there is no audio clip
        // with this id.
        const m::Clip* found = find_audio_clip(s, *clip);
        if (!found) return not_found("clip", clip->value);
        rhai::Array rows;
        for (const m::PitchNote& n : found->pitch_map.notes) rows.push_back(full_note_row(n));
        return Value(std::move(rows));
    });
    // One row for each correction: the script name that applies it to all first-voice notes, the
    // name that applies it to one note, and the parameter that both of them set.
    struct ParamNames {
        const char* all;
        const char* one;
        NoteParam param;
    };
    for (const ParamNames& names : {ParamNames{"straighten", "straighten_note", NoteParam::Straighten},
                                    ParamNames{"vibrato", "note_vibrato", NoteParam::Vibrato},
                                    ParamNames{"shift_formants", "note_formants", NoteParam::Formants},
                                    ParamNames{"tilt_notes", "note_tilt", NoteParam::Tilt},
                                    ParamNames{"notes_gain", "note_gain", NoteParam::Gain}}) {
        // Copied out of the row so that the functions below capture the parameter itself. The list
        // of rows lives only as long as the loop, while the registered functions are called long
        // after it.
        const NoteParam param = names.param;
        r.locked(names.all, {Kind::Int, Kind::Any},
                 [param](ScriptSession& s, ScriptArgs a) { return param_fn(s, a, param, false); });
        // Has one Kind::Int more than the function above it, for the note index; the true passed
        // to param_fn says to read it.
        r.locked(names.one, {Kind::Int, Kind::Int, Kind::Any},
                 [param](ScriptSession& s, ScriptArgs a) { return param_fn(s, a, param, true); });
    }
    // The three functions that follow hand their operation straight to clip_note_number_fn. They
    // differ only in what the number at position 2 means to that operation.
    r.locked("shift_note", {Kind::Int, Kind::Int, Kind::Any},
             [](ScriptSession& s, ScriptArgs a) { return clip_note_number_fn(s, a, shift_note_op); });
    r.locked("set_note_shift", {Kind::Int, Kind::Int, Kind::Any},
             [](ScriptSession& s, ScriptArgs a) { return clip_note_number_fn(s, a, set_note_shift_op); });
    r.locked("split_note", {Kind::Int, Kind::Int, Kind::Any},
             [](ScriptSession& s, ScriptArgs a) { return clip_note_number_fn(s, a, split_note_op); });
    r.locked("merge_notes", {Kind::Int, Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto clip = clip_id_arg(a[0]);
        if (!clip) return std::unexpected(clip.error());
        auto note = note_of(a[1]);
        if (!note) return std::unexpected(note.error());
        // Takes one index only; which neighbour the note is joined with is settled by
        // merge_notes_op.
        return unit_value(merge_notes_op(s, *clip, *note));
    });
    r.locked("reset_notes", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto clip = clip_id_arg(a[0]);
        if (!clip) return std::unexpected(clip.error());
        // The empty optional says that no list was given. The form below passes a list even when
        // it is empty, so the operation can tell the two apart.
        return count_result(reset_notes_op(s, *clip, std::nullopt));
    });
    r.locked("reset_notes", {Kind::Int, Kind::Array}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto clip = clip_id_arg(a[0]);
        if (!clip) return std::unexpected(clip.error());
        auto notes = note_list_arg(a[1]);
        if (!notes) return std::unexpected(notes.error());
        return count_result(reset_notes_op(s, *clip, *notes));
    });
    // The line is an array of points with two numbers each. The 2 passed to points_arg asks for
    // that width, which is what allows row[0] and row[1] to be read below.
    r.locked("draw_note", {Kind::Int, Kind::Int, Kind::Array}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto clip = clip_id_arg(a[0]);
        if (!clip) return std::unexpected(clip.error());
        auto note = note_of(a[1]);
        if (!note) return std::unexpected(note.error());
        auto rows = points_arg(a[2].flat().as_array(), 2);
        if (!rows) return std::unexpected(rows.error());
        DrawnLine line;
        for (const auto& row : *rows) line.emplace_back(row[0], row[1]);
        // The operation takes a list of pairs, each a note and its line, so this single drawing is
        // wrapped as a list with one entry.
        return unit_value(draw_note_op(s, *clip, {{*note, std::move(line)}}));
    });
    r.locked("note_drawing", {Kind::Int, Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto clip = clip_id_arg(a[0]);
        if (!clip) return std::unexpected(clip.error());
        // Called only for its check: the notes themselves are not used here, but a clip that fails
        // it is reported before the note index is looked at.
        auto notes = analysed_notes_of_clip(s, *clip);
        if (!notes) return std::unexpected(notes.error());
        auto note = note_of(a[1]);
        if (!note) return std::unexpected(note.error());
        auto line = note_drawing_op(s, *clip, *note);
        if (!line) return std::unexpected(line.error());
        rhai::Array points;
        // Each point becomes a pair in an array, the same shape that draw_note takes, so a script
        // can read a drawing, change it and pass it back.
        for (const auto& [t, v] : *line) points.push_back(Value(rhai::Array{Value(t), Value(v)}));
        return Value(std::move(points));
    });
    r.locked("quantize_pitch", {Kind::Int, Kind::String, Kind::Any},
             [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
                 auto clip = clip_id_arg(a[0]);
                 if (!clip) return std::unexpected(clip.error());
                 auto strength = number_arg(a[2]);
                 if (!strength) return std::unexpected(strength.error());
                 // The text at position 1 goes to the operation as it is, after the clip and the
                 // strength have been converted, so an unusable text is reported last.
                 return count_result(quantize_pitch_op(s, *clip, a[1].flat().as_string(), *strength));
             });
    r.locked("follow_pitch", {Kind::Int, Kind::Int}, [](ScriptSession& s, ScriptArgs a) { return follow_pitch_fn(s, a, 1.0); });
    // The strength is converted before the two clip ids, so its error comes first when several
    // arguments are bad.
    r.locked("follow_pitch", {Kind::Int, Kind::Int, Kind::Any}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto strength = number_arg(a[2]);
        if (!strength) return std::unexpected(strength.error());
        return follow_pitch_fn(s, a, *strength);
    });
    r.locked("match_pitch", {Kind::Int, Kind::Int}, [](ScriptSession& s, ScriptArgs a) { return match_pitch_fn(s, a, {}); });
    r.locked("match_pitch", {Kind::Int, Kind::Int, Kind::Any}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        // The third argument may be a map or a number; match_options_arg tells them apart, which
        // is why it is declared Any.
        auto options = match_options_arg(a[2]);
        if (!options) return std::unexpected(options.error());
        return match_pitch_fn(s, a, *options);
    });
    r.locked("extract_midi", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) { return extract_fn(s, a[0], {}); });
    r.locked("extract_midi", {Kind::Int, Kind::Array}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto notes = note_list_arg(a[1]);
        if (!notes) return std::unexpected(notes.error());
        // The list is given by position and not by name, so this relies on notes being the first
        // field of ExtractMidiOptions. The bend settings keep their defaults.
        return extract_fn(s, a[0], ExtractMidiOptions{std::move(*notes)});
    });
    // The same list can be given here under the key "notes", together with the bend options that
    // the array form has no room for.
    r.locked("extract_midi", {Kind::Int, Kind::Map}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto options = extract_options_arg(a[1]);
        if (!options) return std::unexpected(options.error());
        return extract_fn(s, a[0], *options);
    });
    r.locked("quantize_to_midi", {Kind::Int, Kind::Int, Kind::Any},
             [](ScriptSession& s, ScriptArgs a) { return quantize_to_midi_fn(s, a, std::nullopt); });
    // The list is read before the clip, the track and the strength, although it is the last
    // argument, because quantize_to_midi_fn takes it already converted.
    r.locked("quantize_to_midi", {Kind::Int, Kind::Int, Kind::Any, Kind::Array},
             [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
                 auto notes = note_list_arg(a[3]);
                 if (!notes) return std::unexpected(notes.error());
                 return quantize_to_midi_fn(s, a, std::move(*notes));
             });
    r.locked("note_timeline", {Kind::Int, Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto clip = clip_id_arg(a[0]);
        if (!clip) return std::unexpected(clip.error());
        auto note = note_of(a[1]);
        if (!note) return std::unexpected(note.error());
        auto times = note_timeline_op(s, *clip, *note);
        if (!times) return std::unexpected(times.error());
        // The two times are returned as an array of two elements, first and second in the order of
        // the pair that note_timeline_op gives.
        return Value(rhai::Array{Value(times->first), Value(times->second)});
    });
    // The last three functions share retime_fn and differ only in the kind, which tells
    // retime_note how to take the number: as a move, as a new start or as a new duration.
    r.locked("move_note", {Kind::Int, Kind::Int, Kind::Any},
             [](ScriptSession& s, ScriptArgs a) { return retime_fn(s, a, NoteTimingKind::Move); });
    r.locked("set_note_start", {Kind::Int, Kind::Int, Kind::Any},
             [](ScriptSession& s, ScriptArgs a) { return retime_fn(s, a, NoteTimingKind::MoveStart); });
    r.locked("set_note_duration", {Kind::Int, Kind::Int, Kind::Any},
             [](ScriptSession& s, ScriptArgs a) { return retime_fn(s, a, NoteTimingKind::SetDuration); });
}

}  // namespace daw::script
