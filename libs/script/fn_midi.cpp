// Script functions on MIDI clips: making, filling, moving, resizing, listing and removing them,
// reading their notes and controller changes, and Standard MIDI File import and export.
#include <fmt/format.h>

#include "script/clip_ops.hpp"
#include "script/errors.hpp"
#include "script/midi_args.hpp"
#include "script/midi_clip_ops.hpp"
#include "script/script_args.hpp"
#include "script/script_frame.hpp"
#include "script/script_results.hpp"
#include "script/session_edits.hpp"
#include "core/start_up.hpp"

namespace daw::script {

using rhai::Kind;
using rhai::Value;
namespace m = model;

namespace {

// Ids and counts are unsigned 64-bit numbers while a script integer is signed, so the conversion
// is checked and its error is passed on instead of letting a large number turn negative.
AppResult<Value> id_value(std::uint64_t id) {
    auto value = count_to_script_int(id);
    if (!value) return std::unexpected(value.error());
    return Value(*value);
}

// Reads the value with as_int, so the caller must have made sure it is an integer; both callers do
// so by declaring the argument as Kind::Int. The negative case is refused here because the cast
// would turn -1 into a huge index. Whether the index lies within the clip is not tested here.
AppResult<std::size_t> index_of(const Value& v, const char* refusal) {
    const std::int64_t index = v.flat().as_int();
    if (index < 0) return invalid(refusal);
    return static_cast<std::size_t>(index);
}

// Serves both forms of add_midi_clip. The parameter times is the position of the start argument,
// and the duration is the one after it: 1 and 2 without a name, 2 and 3 when a name stands at
// position 1.
AppResult<Value> add_clip_fn(ScriptSession& s, ScriptArgs a, std::string name, std::size_t times) {
    auto track = track_id_arg(a[0]);
    if (!track) return std::unexpected(track.error());
    auto start = number_arg(a[times]);
    if (!start) return std::unexpected(start.error());
    auto duration = number_arg(a[times + 1]);
    if (!duration) return std::unexpected(duration.error());
    auto id = add_midi_clip_op(s, *track, std::move(name), *start, *duration);
    if (!id) return std::unexpected(id.error());
    return id_value(id->value);
}

// Converts a script array element by element, keeping its order. The first element that fails ends
// the call with its error and drops what was collected, so a caller gets the whole list or none of
// it. An empty array gives an empty list. Item has to be named by the caller, since it can't be
// deduced from the arguments.
template <class Item, class Convert>
AppResult<std::vector<Item>> items_of(const Value& v, Convert convert) {
    std::vector<Item> out;
    for (const Value& element : v.flat().as_array()) {
        auto item = convert(element);
        if (!item) return std::unexpected(item.error());
        out.push_back(*item);
    }
    return out;
}

AppResult<m::MidiTextEncoding> export_options(const Value& v) {
    const rhai::Map& map = v.flat().as_map();
    // All keys are checked before any value is used, so a misspelt key is refused even when a
    // valid "names" stands beside it.
    for (const auto& [key, value] : map)
        if (key != "names") return invalid(fmt::format("unknown MIDI export option {} (names)", key));
    // An empty map leaves this default. The export forms without a map don't come through here:
    // they take system_midi_text_encoding() instead, so leaving out the map and passing an empty
    // one are separate cases.
    std::string names = "ansi";
    if (auto it = map.find("names"); it != map.end()) {
        const Value& value = it->second.flat();
        // A value that is not a string is turned into its display text, so the number 5 is handed
        // on as "5" and parse_midi_text_encoding decides on it like on any other name.
        names = value.is_string() ? value.as_string() : value.to_display();
    }
    return parse_midi_text_encoding(names);
}

// Takes the whole result of an operation, so callers can wrap the call directly: an error passes
// through and a count goes on to the checked conversion in id_value.
AppResult<Value> count_value(const AppResult<std::size_t>& count) {
    if (!count) return std::unexpected(count.error());
    return id_value(*count);
}

// The start is a separate parameter because only one of the two import_midi forms has a third
// argument; the other passes 0.0. The track sits at position 0 and the file path at position 1 in
// both.
AppResult<Value> import_fn(ScriptSession& s, ScriptArgs a, double start) {
    auto track = track_id_arg(a[0]);
    if (!track) return std::unexpected(track.error());
    auto id = import_midi_op(s, *track, fs::path(a[1].flat().as_string()), start);
    if (!id) return std::unexpected(id.error());
    return id_value(id->value);
}

// The encoding is settled by the caller, and the clip id is converted before the export operation
// is called, so an id that can't be converted never reaches it.
AppResult<Value> export_clip_fn(ScriptSession& s, ScriptArgs a, m::MidiTextEncoding encoding) {
    auto clip = clip_id_arg(a[0]);
    if (!clip) return std::unexpected(clip.error());
    return count_value(export_midi_clip_op(s, *clip, fs::path(a[1].flat().as_string()), encoding));
}

}  // namespace

namespace {

// The functions here share one pattern: convert the arguments, return the first conversion error,
// then call one session operation. The operation runs only when every argument has been converted,
// so a bad argument can't leave an edit half made. A new function should list its kinds in the
// order of the positions it reads from a.
DAW_START_UP void register_midi_edit_functions(Registrar& r) {
    r.locked("instrument", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto track = track_id_arg(a[0]);
        if (!track) return std::unexpected(track.error());
        auto found = find_track(s, *track);
        if (!found) return std::unexpected(found.error());
        // A track without an instrument is not an error: the script gets an empty value, which it
        // can tell from an id.
        if (!(*found)->instrument) return Value();
        return id_value((*found)->instrument->id.value);
    });
    // The form without a name uses the fixed name "MIDI" and finds the start at position 1.
    r.locked("add_midi_clip", {Kind::Int, Kind::Any, Kind::Any},
             [](ScriptSession& s, ScriptArgs a) { return add_clip_fn(s, a, "MIDI", 1); });
    // The name takes position 1 and moves the two times along by one, hence the 2.
    r.locked("add_midi_clip", {Kind::Int, Kind::String, Kind::Any, Kind::Any},
             [](ScriptSession& s, ScriptArgs a) { return add_clip_fn(s, a, a[1].flat().as_string(), 2); });
    r.locked("add_midi_note", {Kind::Int, Kind::Any, Kind::Any, Kind::Any, Kind::Any},
             [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
                 auto clip = clip_id_arg(a[0]);
                 if (!clip) return std::unexpected(clip.error());
                 // The four loose arguments are packed into an array so that midi_note_item
                 // converts them just as it does an element of set_midi_notes. Their order in the
                 // array must therefore be the order that midi_note_item reads.
                 auto note = midi_note_item(Value(rhai::Array{a[1], a[2], a[3], a[4]}));
                 if (!note) return std::unexpected(note.error());
                 return count_value(add_midi_note_op(s, *clip, *note));
             });
    // The whole list is converted before the clip is changed. If the third of five notes is bad,
    // set_midi_notes_op is not called at all. An empty array is passed on as an empty list.
    r.locked("set_midi_notes", {Kind::Int, Kind::Array}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto clip = clip_id_arg(a[0]);
        if (!clip) return std::unexpected(clip.error());
        auto notes = items_of<m::MidiNote>(a[1], midi_note_item);
        if (!notes) return std::unexpected(notes.error());
        return unit_value(set_midi_notes_op(s, *clip, std::move(*notes)));
    });
    r.locked("remove_midi_note", {Kind::Int, Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto clip = clip_id_arg(a[0]);
        if (!clip) return std::unexpected(clip.error());
        auto index = index_of(a[1], "note index must be nonnegative and fit usize");
        if (!index) return std::unexpected(index.error());
        // The index counts from 0; a negative one has already been turned away by index_of.
        return unit_value(remove_midi_note_op(s, *clip, *index));
    });
    r.locked("add_midi_control", {Kind::Int, Kind::Any, Kind::Any, Kind::Any},
             [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
                 auto clip = clip_id_arg(a[0]);
                 if (!clip) return std::unexpected(clip.error());
                 // Packs the three arguments for midi_control_item, the same converter that
                 // set_midi_controls applies to each element of its list.
                 auto control = midi_control_item(Value(rhai::Array{a[1], a[2], a[3]}));
                 if (!control) return std::unexpected(control.error());
                 return count_value(add_midi_control_op(s, *clip, *control));
             });
    // As with the notes, a single bad element ends the call before set_midi_controls_op sees the
    // list.
    r.locked("set_midi_controls", {Kind::Int, Kind::Array}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto clip = clip_id_arg(a[0]);
        if (!clip) return std::unexpected(clip.error());
        auto controls = items_of<m::MidiControl>(a[1], midi_control_item);
        if (!controls) return std::unexpected(controls.error());
        return unit_value(set_midi_controls_op(s, *clip, std::move(*controls)));
    });
    r.locked("remove_midi_control", {Kind::Int, Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto clip = clip_id_arg(a[0]);
        if (!clip) return std::unexpected(clip.error());
        auto index = index_of(a[1], "note index must be nonnegative and fit usize");
        if (!index) return std::unexpected(index.error());
        return unit_value(remove_midi_control_op(s, *clip, *index));
    });
    // The target track has no default, so a script that wants to move a clip only in time passes
    // the id of the track the clip is already on.
    r.locked("move_midi_clip", {Kind::Int, Kind::Int, Kind::Any}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto clip = clip_id_arg(a[0]);
        if (!clip) return std::unexpected(clip.error());
        auto track = track_id_arg(a[1]);
        if (!track) return std::unexpected(track.error());
        auto start = number_arg(a[2]);
        if (!start) return std::unexpected(start.error());
        return unit_value(move_midi_clip_op(s, *clip, *track, *start));
    });
    // Only a new duration is taken; the start is not an argument here and is changed through
    // move_midi_clip.
    r.locked("resize_midi_clip", {Kind::Int, Kind::Any}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto clip = clip_id_arg(a[0]);
        if (!clip) return std::unexpected(clip.error());
        auto duration = number_arg(a[1]);
        if (!duration) return std::unexpected(duration.error());
        return unit_value(resize_midi_clip_op(s, *clip, *duration));
    });
    r.locked("remove_midi_clip", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto clip = clip_id_arg(a[0]);
        if (!clip) return std::unexpected(clip.error());
        return unit_value(remove_midi_clip_op(s, *clip));
    });
}

// These functions build new script values from the project, copying names and numbers into them. A
// script that changes a returned array or map changes only its own copy; to alter the project it
// has to call one of the editing functions.
DAW_START_UP void register_midi_reading_functions(Registrar& r) {
    r.locked("midi_clips", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto track = track_id_arg(a[0]);
        if (!track) return std::unexpected(track.error());
        auto ids = list_midi_clips(s, *track);
        if (!ids) return std::unexpected(ids.error());
        rhai::Array out;
        for (m::ClipId id : *ids) {
            auto value = id_value(id.value);
            // One id that doesn't fit a script integer fails the whole call, so a script never
            // gets a list with entries silently left out.
            if (!value) return std::unexpected(value.error());
            out.push_back(std::move(*value));
        }
        return Value(std::move(out));
    });
    r.locked("midi_clip_info", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto clip = clip_id_arg(a[0]);
        if (!clip) return std::unexpected(clip.error());
        // Walks the tracks itself instead of calling find_midi_clip_or_fail, because the answer
        // also needs the id of the track that holds the clip. The map gives the sizes of the note
        // and control lists, not their contents.
        for (const m::Track& track : s.project().tracks)
            for (const m::MidiClip& c : track.midi_clips)
                if (c.id == *clip)
                    return Value(rhai::Map{{"track", Value(static_cast<std::int64_t>(track.id.value))},
                                           {"name", Value(c.name)},
                                           {"start", Value(c.timeline_start_sec)},
                                           {"duration", Value(c.duration_sec)},
                                           {"notes", Value(static_cast<std::int64_t>(c.notes.size()))},
                                           {"controls", Value(static_cast<std::int64_t>(c.controls.size()))}});
        // Reached only when no track holds a clip with this id, so an unknown clip ends in an
        // error, not in an empty map.
        return no_midi_clip(s.project(), *clip);
    });
    r.locked("midi_notes", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto clip = clip_id_arg(a[0]);
        if (!clip) return std::unexpected(clip.error());
        auto found = find_midi_clip_or_fail(s, *clip);
        if (!found) return std::unexpected(found.error());
        rhai::Array out;
        // The notes are listed in the order the clip stores them, one map for each. The braces
        // around the key and the channel widen them to 64 bits and would not compile if the
        // conversion could lose a value; the velocity is cast to the double that scripts use.
        for (const m::MidiNote& n : (*found)->notes)
            out.emplace_back(rhai::Map{{"start", Value(n.start_sec)},
                                       {"duration", Value(n.duration_sec)},
                                       {"key", Value(std::int64_t{n.key})},
                                       {"velocity", Value(static_cast<double>(n.velocity))},
                                       {"channel", Value(std::int64_t{n.channel})}});
        return Value(std::move(out));
    });
    r.locked("midi_controls", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto clip = clip_id_arg(a[0]);
        if (!clip) return std::unexpected(clip.error());
        auto found = find_midi_clip_or_fail(s, *clip);
        if (!found) return std::unexpected(found.error());
        rhai::Array out;
        // The controller changes also keep their stored order. A clip without any gives an empty
        // array, while an unknown clip has already returned an error above.
        for (const m::MidiControl& c : (*found)->controls)
            out.emplace_back(rhai::Map{{"time", Value(c.time_sec)},
                                       {"controller", Value(std::int64_t{c.controller})},
                                       {"value", Value(static_cast<double>(c.value))},
                                       {"channel", Value(std::int64_t{c.channel})}});
        return Value(std::move(out));
    });
}

// Registers the functions that read or write MIDI files, together with remove_instrument. The
// counts and ids they give back go through id_value, so each of them is range checked.
DAW_START_UP void register_midi_file_functions(Registrar& r) {
    // One function serves both forms of import_midi_tracks. It captures nothing, so it can be
    // copied into both registrations.
    auto import_tracks = [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        double at = 0.0;
        // The number of arguments tells the two forms apart. Position 1 may be read only in the
        // longer form; the shorter one keeps the start at 0 seconds.
        if (a.size() > 1) {
            auto start = number_arg(a[1]);
            if (!start) return std::unexpected(start.error());
            at = *start;
        }
        auto ids = import_midi_tracks_op(s, a[0].flat().as_string(), at);
        if (!ids) return std::unexpected(ids.error());
        rhai::Array out;
        for (const m::TrackId id : *ids) {
            auto value = id_value(id.value);
            // The conversion error is returned as it stands, which works because value already has
            // the return type of this function. By then the import has been done; only the list of
            // ids is lost.
            if (!value) return value;
            out.push_back(std::move(*value));
        }
        return Value(std::move(out));
    };
    r.locked("import_midi_tracks", {Kind::String}, import_tracks);
    r.locked("import_midi_tracks", {Kind::String, Kind::Any}, import_tracks);
    r.locked("remove_instrument", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto track = track_id_arg(a[0]);
        if (!track) return std::unexpected(track.error());
        return unit_value(remove_instrument_op(s, *track));
    });
    r.locked("import_midi", {Kind::Int, Kind::String},
             [](ScriptSession& s, ScriptArgs a) { return import_fn(s, a, 0.0); });
    // The start is converted before import_fn looks at the track, so when both are bad the script
    // sees the error of the start.
    r.locked("import_midi", {Kind::Int, Kind::String, Kind::Any},
             [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
                 auto start = number_arg(a[2]);
                 if (!start) return std::unexpected(start.error());
                 return import_fn(s, a, *start);
             });
    // The encoding is asked for inside the function, at each call, and not once when the functions
    // are registered.
    r.locked("export_midi_clip", {Kind::Int, Kind::String},
             [](ScriptSession& s, ScriptArgs a) { return export_clip_fn(s, a, system_midi_text_encoding()); });
    // The options are parsed first, so an unknown option or encoding name is reported ahead of a
    // bad clip id, and nothing is exported.
    r.locked("export_midi_clip", {Kind::Int, Kind::String, Kind::Map},
             [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
                 auto encoding = export_options(a[2]);
                 if (!encoding) return std::unexpected(encoding.error());
                 return export_clip_fn(s, a, *encoding);
             });
    // No clip id is taken here: the export works on the session as a whole, and the script gets
    // the count that export_midi_clips_file returns.
    r.locked("export_midi", {Kind::String}, [](ScriptSession& s, ScriptArgs a) {
        return count_value(export_midi_clips_file(s, fs::path(a[0].flat().as_string()), system_midi_text_encoding()));
    });
    // With no clip argument the map stands at position 1, where export_midi_clip has it at
    // position 2.
    r.locked("export_midi", {Kind::String, Kind::Map}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto encoding = export_options(a[1]);
        if (!encoding) return std::unexpected(encoding.error());
        return count_value(export_midi_clips_file(s, fs::path(a[0].flat().as_string()), *encoding));
    });
}

}  // namespace

// The one entry point of this group. The three parts only divide a long list by purpose, and no
// function name is registered by more than one of them.
DAW_START_UP void register_midi_functions(Registrar& r) {
    register_midi_edit_functions(r);
    register_midi_reading_functions(r);
    register_midi_file_functions(r);
}

}  // namespace daw::script
