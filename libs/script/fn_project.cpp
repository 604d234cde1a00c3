// Script functions of the project as a whole, its track list, folders, outputs and snapshots.
#include "model/queries.hpp"
#include "script/errors.hpp"
#include "script/script_args.hpp"
#include "script/script_results.hpp"
#include "script/script_frame.hpp"
#include "script/session_edits.hpp"
#include "script/snapshot.hpp"
#include "core/start_up.hpp"

namespace daw::script {

using rhai::Kind;
using rhai::Value;
namespace m = model;

namespace {

// Lets scripts edit and read the project's name, tempo, tracks and snapshots. Edits convert their
// arguments first and call a session function only once these are good, so a bad argument leaves
// the project as it was. Track reads share one helper that looks the track up and passes it to a
// small lambda, while project-wide reads take their values straight from the session. Track ids
// travel as signed script integers, and 0 stands for no folder or no output in results. Strings
// are borrowed from the arguments by reference, so they are used within the call.
const std::string& text_of(const Value& v) { return v.flat().as_string(); }

// The integer argument as a track ID, refusing negative values.
AppResult<Value> new_id(AppResult<m::TrackId> id) {
    // Takes the result of an add function: a failed add passes its error on, and a successful one
    // gives the script the id of the new track, to be used in later calls.
    if (!id) return std::unexpected(id.error());
    return Value(static_cast<std::int64_t>(id->value));
}

// Runs `read` on the track named by the first argument.
template <class Read>
AppResult<Value> read_track(ScriptSession& s, ScriptArgs a, Read read) {
    // The lambda runs only when the id is valid and the track was found, so it needs no checks of
    // its own. It gets a const reference that is meant for this call; the values it returns are
    // built from the track's fields.
    auto id = track_id_arg(a[0]);
    if (!id) return std::unexpected(id.error());
    auto track = find_track(s, *id);
    if (!track) return std::unexpected(track.error());
    return read(**track);
}

// Shared by the tempo and the master gain, which differ only in the target. The value must pass
// number_arg before the session sees it.
AppResult<Value> set_value(ScriptSession& s, m::ValueTarget target, const Value& v) {
    auto number = number_arg(v);
    if (!number) return std::unexpected(number.error());
    return unit_value(session_set_value(s, target, *number));
}

}  // namespace

// Parameter kinds in each entry match the way its lambda reads the arguments, for instance
// Kind::String with text_of and Kind::Map with as_map. Change the two together.
DAW_START_UP void register_project_functions(Registrar& r) {
    r.locked("set_project_name", {Kind::String}, [](ScriptSession& s, ScriptArgs a) {
        return unit_value(set_project_name(s, text_of(a[0])));
    });
    r.locked("project_name", {}, [](ScriptSession& s, ScriptArgs) -> AppResult<Value> { return Value(s.project().name); });
    // Kind::Any leaves the check to number_arg inside set_value, so the error for a wrong kind
    // comes from there.
    r.locked("set_tempo", {Kind::Any}, [](ScriptSession& s, ScriptArgs a) {
        return set_value(s, m::ValueTarget::tempo_bpm(), a[0]);
    });
    r.locked("tempo", {}, [](ScriptSession& s, ScriptArgs) -> AppResult<Value> { return Value(s.project().tempo_bpm); });
    r.locked("set_master_gain", {Kind::Any}, [](ScriptSession& s, ScriptArgs a) {
        return set_value(s, m::ValueTarget::master_gain_db(), a[0]);
    });
    r.locked("add_track", {Kind::String}, [](ScriptSession& s, ScriptArgs a) { return new_id(add_track(s, text_of(a[0]))); });
    r.locked("remove_track", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = track_id_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        return unit_value(session_remove_track(s, *id));
    });
    r.locked("add_folder_track", {Kind::String}, [](ScriptSession& s, ScriptArgs a) {
        return new_id(add_folder_track(s, text_of(a[0]), true, std::nullopt));
    });
    r.locked("set_track_folder", {Kind::Int, Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = track_id_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        // The folder goes through the same id check as the track, so a malformed id is an error
        // and is not taken for "no folder".
        auto folder = track_id_arg(a[1]);
        if (!folder) return std::unexpected(folder.error());
        std::optional<m::TrackId> target;
        // Folder 0 takes the track out of its folder: arguments 5 and 0 pass an empty target,
        // while 5 and 3 pass folder 3.
        if (folder->value != 0) target = *folder;
        return unit_value(set_track_folder(s, *id, target));
    });
    r.locked("track_folder", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) {
        return read_track(s, a, [](const m::Track& t) -> AppResult<Value> {
            // Mirrors set_track_folder: a track without a parent gives 0, so the result can be
            // passed back there to restore the same place.
            return Value(static_cast<std::int64_t>(t.parent ? t.parent->value : 0));
        });
    });
    r.locked("is_folder", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) {
        return read_track(s, a, [](const m::Track& t) -> AppResult<Value> { return Value(t.folder); });
    });
    // Group and effect tracks are made by the same session call and differ only in the bus kind
    // given to it.
    r.locked("add_group_track", {Kind::String}, [](ScriptSession& s, ScriptArgs a) {
        return new_id(add_bus_track(s, text_of(a[0]), m::BusKind::Group));
    });
    r.locked("add_fx_track", {Kind::String}, [](ScriptSession& s, ScriptArgs a) {
        return new_id(add_bus_track(s, text_of(a[0]), m::BusKind::Effect));
    });
    r.locked("is_bus", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) {
        // True for a bus of either kind; the kind itself is not reported.
        return read_track(s, a, [](const m::Track& t) -> AppResult<Value> { return Value(t.bus.has_value()); });
    });
    // Unlike set_track_folder, this gives 0 no special treatment here: whatever id passes the
    // check goes on to session_set_output as it is.
    r.locked("set_output", {Kind::Int, Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = track_id_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        auto bus = track_id_arg(a[1]);
        if (!bus) return std::unexpected(bus.error());
        return unit_value(session_set_output(s, *id, *bus));
    });
    r.locked("track_output", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) {
        return read_track(s, a, [](const m::Track& t) -> AppResult<Value> {
            // A track with no output set gives 0, in the same way as track_folder.
            return Value(static_cast<std::int64_t>(t.output ? t.output->value : 0));
        });
    });
    // Without a map the snapshot uses default-constructed options; the overload below takes them
    // from the script.
    r.locked("project_snapshot", {}, [](ScriptSession& s, ScriptArgs) -> AppResult<Value> {
        auto text = project_snapshot_json(s, SnapshotOptions{});
        if (!text) return std::unexpected(text.error());
        return Value(std::move(*text));
    });
    r.locked("project_snapshot", {Kind::Map}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        // Options are parsed in full before the snapshot is built, so an error in the map costs no
        // work on the project.
        auto options = snapshot_options_arg(a[0].flat().as_map());
        if (!options) return std::unexpected(options.error());
        auto text = project_snapshot_json(s, *options);
        if (!text) return std::unexpected(text.error());
        return Value(std::move(*text));
    });
    r.locked("save_snapshot", {Kind::String}, [](ScriptSession& s, ScriptArgs a) {
        return unit_value(save_snapshot_file(s, text_of(a[0]), SnapshotOptions{}));
    });
    // The path is the first argument and the options the second. A bad options map returns before
    // save_snapshot_file runs, so nothing is written.
    r.locked("save_snapshot", {Kind::String, Kind::Map}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto options = snapshot_options_arg(a[1].flat().as_map());
        if (!options) return std::unexpected(options.error());
        return unit_value(save_snapshot_file(s, text_of(a[0]), *options));
    });

    // The track list: names, colours and order.
    r.locked("rename_track", {Kind::Int, Kind::String}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = track_id_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        return unit_value(rename_track(s, *id, text_of(a[1])));
    });
    r.locked("track_name", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) {
        return read_track(s, a, [](const m::Track& t) -> AppResult<Value> { return Value(t.name); });
    });
    r.locked("set_track_color", {Kind::Int, Kind::String}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = track_id_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        // The colour arrives as text and is parsed before the edit; text that color_arg refuses
        // leaves the track's colour unchanged.
        auto color = color_arg(text_of(a[1]));
        if (!color) return std::unexpected(color.error());
        return unit_value(session_set_track_color(s, *id, *color));
    });
    r.locked("move_track", {Kind::Int, Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        const std::int64_t index = a[1].flat().as_int();
        // Must come before the cast to std::size_t, where -1 would turn into the largest possible
        // index. It also precedes the id check, so when both arguments are bad the index is the
        // one reported. There is no upper limit here; the index goes on to session_move_track_to.
        if (index < 0) return invalid("track index must not be negative");
        auto id = track_id_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        return unit_value(session_move_track_to(s, *id, static_cast<std::size_t>(index)));
    });
    // Places a track relative to another one instead of by index, so the script need not work out
    // positions. Both ids are checked before the move.
    r.locked("move_track_below", {Kind::Int, Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = track_id_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        auto anchor = track_id_arg(a[1]);
        if (!anchor) return std::unexpected(anchor.error());
        return unit_value(move_track_below(s, *id, *anchor));
    });
    // Ids come in the order of the project's track list, so an entry's place in the array is the
    // track's index, counted from 0. The array is a copy and does not follow later edits.
    r.locked("track_ids", {}, [](ScriptSession& s, ScriptArgs) -> AppResult<Value> {
        rhai::Array ids;
        for (const m::Track& t : s.project().tracks) ids.emplace_back(static_cast<std::int64_t>(t.id.value));
        return Value(std::move(ids));
    });
    r.locked("track_count", {}, [](ScriptSession& s, ScriptArgs) -> AppResult<Value> {
        return Value(static_cast<std::int64_t>(s.project().tracks.size()));
    });
    r.locked("analysis_issues", {}, [](ScriptSession& s, ScriptArgs) -> AppResult<Value> {
        rhai::Array issues;
        // Each warning is copied into the array as a string of its own; with no warnings the
        // script gets an empty array, not an error.
        for (const std::string& text : s.analyses->warnings) issues.emplace_back(text);
        return Value(std::move(issues));
    });
}

}  // namespace daw::script
