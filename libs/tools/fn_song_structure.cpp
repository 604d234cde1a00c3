/*
 * Registers the script functions for song parts, part levels, notes and roles. Each registration
 * pairs an argument reader, which sees only the arguments, with a body that gets the session and
 * the reader's value; where nothing needs reading ahead, no_options fills the reader's place.
 * Bodies that change something hand the work to the script operations and return an empty value
 * through unit, while the queries read the project and build maps and lists. DAW_TRY_ASSIGN leaves
 * a body early with the error when an ID or time cannot be read.
 */
#include "tools/fn_song_structure.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "measure/report_frame.hpp"
#include "model/queries.hpp"
#include "model/roles.hpp"
#include "script/parts_ops.hpp"
#include "script/plugin_lookup.hpp"
#include "script/session_edits.hpp"
#include "core/start_up.hpp"

namespace daw::tools {

namespace {

using rhai::Kind;
using script::AppError;
using script::AppResult;
using script::ScriptArgs;
using script::ScriptSession;
using nlohmann::json;

// Adapts an edit's result to what a script function returns: success becomes the empty script
// value, and an error passes through unchanged.
AppResult<rhai::Value> unit(AppResult<void> done) {
    if (!done) return std::unexpected(done.error());
    return rhai::Value();
}

std::unexpected<AppError> invalid(std::string text) { return std::unexpected(AppError::invalid(std::move(text))); }

// Accepts whole and fractional numbers, so 3 and 3.0 both give 3.0. There is no range check here:
// a negative time, or an end before its start, goes on to the operation that receives it.
AppResult<double> seconds_argument(const rhai::Value& held) {
    const rhai::Value& v = held.flat();
    if (v.is_int()) return static_cast<double>(v.as_int());
    if (v.is_float()) return v.as_float();
    return invalid("times are seconds");
}

// One ID or a list of IDs; `fault` replaces every text of the reader when given.
AppResult<std::vector<std::uint64_t>> id_list_argument(const rhai::Value& held, std::optional<std::string> fault) {
    // Every refusal below goes through this, so a caller that supplies `fault` gets one fixed text
    // for all of them. With the clip text, -1 is refused with "a clip is an ID or a list of IDs"
    // instead of the line about negative IDs.
    auto fail = [&](std::string text) { return invalid(fault ? *fault : std::move(text)); };
    const rhai::Value& v = held.flat();
    std::vector<std::uint64_t> ids;
    // A lone ID becomes a list of one, so callers handle a single shape. The sign is tested before
    // the cast because a negative number would wrap to a huge unsigned ID.
    if (v.is_int()) {
        if (v.as_int() < 0) return fail("IDs cannot be negative");
        ids.push_back(static_cast<std::uint64_t>(v.as_int()));
        return ids;
    }
    if (!v.is_array()) return fail("a track is an ID or a list of IDs");
    // One bad item refuses the whole list, so nothing is applied to part of it. Order and
    // duplicates are kept, [4, 4, 2] giving 4, 4, 2, and an empty list gives an empty result, not
    // an error.
    for (const rhai::Value& held_id : v.as_array()) {
        const rhai::Value& id = held_id.flat();
        if (!id.is_int()) return fail("track IDs are numbers");
        if (id.as_int() < 0) return fail("IDs cannot be negative");
        ids.push_back(static_cast<std::uint64_t>(id.as_int()));
    }
    return ids;
}

AppResult<model::TrackId> track_argument(const rhai::Value& v) { return measure::id_argument(v, "IDs cannot be negative"); }

// Reads the ID and looks the track up in one step, for the queries that need the track itself. The
// bodies here use the pointer within the same call and do not keep it. Edits use track_argument
// alone and pass the ID on.
AppResult<const model::Track*> track_of(ScriptSession& s, const rhai::Value& v) {
    DAW_TRY_ASSIGN(id, track_argument(v));
    return script::find_track(s, id);
}

// Levels read back rounded to thousandths, so a stored 32-bit -6.0004 reads as -6.
json part_level_map(const model::Track& track) {
    json out = json::object();
    for (const auto& [part, db] : track.part_levels) out[part] = measure::rounded(static_cast<double>(db), 3);
    return out;
}

// Gives the roles as their key texts in the order received, the form in which scripts read roles
// back.
rhai::Value text_list(const std::vector<model::Role>& roles) {
    rhai::Array out;
    for (const model::Role& r : roles) out.emplace_back(model::role_key(r));
    return out;
}

// Lets the overloads with and without a trailing part share one body: the shorter call has no
// argument at `index` and gives nullopt, which stands for no part. An empty text that was passed
// is still a part argument, not nullopt.
std::optional<std::string> part_argument(ScriptArgs args, std::size_t index) {
    if (args.size() <= index) return std::nullopt;
    return args[index].flat().as_string();
}

// The slots of a track that carry a note: the instrument first, then the chain.
rhai::Array plugin_note_entries(const std::vector<const model::PluginInsert*>& slots) {
    rhai::Array out;
    for (const model::PluginInsert* slot : slots) {
        // Slots without a note are left out, so an empty result tells note_list that there is
        // nothing to show for this chain.
        if (slot->note.empty()) continue;
        rhai::Map entry{{"insert", rhai::Value(static_cast<std::int64_t>(slot->id.value))},
                        {"plugin", rhai::Value(slot->plugin.name)},
                        {"note", rhai::Value(slot->note)}};
        out.emplace_back(std::move(entry));
    }
    return out;
}

rhai::Value note_list(const model::Project& p) {
    rhai::Array out;
    // The helper takes pointers to slots, while the master chain holds the slots by value. The
    // pointers refer into the project and are used up before this function returns.
    std::vector<const model::PluginInsert*> master;
    for (const model::PluginInsert& slot : p.master_inserts) master.push_back(&slot);
    // The master chain has no track of its own, so it is listed first under track 0 with an empty
    // note, and only when at least one of its slots carries a note.
    if (rhai::Array plugins = plugin_note_entries(master); !plugins.empty())
        out.emplace_back(rhai::Map{{"track", rhai::Value(std::int64_t{0})},
                                   {"name", rhai::Value("Stereo Out")},
                                   {"note", rhai::Value(std::string())},
                                   {"plugins", rhai::Value(std::move(plugins))}});
    for (const model::Track& t : p.tracks) {
        rhai::Array plugins = plugin_note_entries(model::track_plugins(t));
        // A track is listed when it or one of its plug-ins has a note. With a plug-in note alone,
        // the entry still appears and its own note is an empty text.
        if (t.note.empty() && plugins.empty()) continue;
        out.emplace_back(rhai::Map{{"track", rhai::Value(static_cast<std::int64_t>(t.id.value))},
                                   {"name", rhai::Value(t.name)},
                                   {"note", rhai::Value(t.note)},
                                   {"plugins", rhai::Value(std::move(plugins))}});
    }
    return out;
}

DAW_START_UP void register_part_functions(script::Registrar& r) {
    // Carries both times from the reader of add_part to its body, since a reader returns one
    // value.
    struct Range {
        double start = 0.0, end = 0.0;
    };
    measure::register_report(
        r, "add_part", {Kind::String, Kind::Any, Kind::Any},
        [](ScriptArgs a) -> AppResult<Range> {
            DAW_TRY_ASSIGN(start, seconds_argument(a[1]));
            DAW_TRY_ASSIGN(end, seconds_argument(a[2]));
            return Range{start, end};
        },
        [](ScriptSession& s, ScriptArgs a, const Range& range) {
            return unit(script::add_part(s, a[0].flat().as_string(), range.start, range.end));
        });
    measure::register_report(r, "remove_part", {Kind::String}, measure::no_options, [](ScriptSession& s, ScriptArgs a, measure::NoOptions) {
        return unit(script::remove_part(s, a[0].flat().as_string()));
    });
    measure::register_report(r, "rename_part", {Kind::String, Kind::String}, measure::no_options,
                    [](ScriptSession& s, ScriptArgs a, measure::NoOptions) {
                        return unit(script::rename_part(s, a[0].flat().as_string(), a[1].flat().as_string()));
                    });
    measure::register_report(
        r, "set_part_level", {Kind::Int, Kind::String, Kind::Any},
        [](ScriptArgs a) -> AppResult<double> {
            // Reads numbers just as seconds_argument does, but is written out so that the refusal
            // speaks of dB and not of seconds.
            const rhai::Value& v = a[2].flat();
            if (v.is_int()) return static_cast<double>(v.as_int());
            if (v.is_float()) return v.as_float();
            return invalid("a part level is a number of dB");
        },
        [](ScriptSession& s, ScriptArgs a, double db) -> AppResult<rhai::Value> {
            DAW_TRY_ASSIGN(track, track_argument(a[0]));
            return unit(script::set_part_level(s, track, a[1].flat().as_string(), db));
        });
    measure::register_report(r, "part_level", {Kind::Int, Kind::String}, measure::no_options,
                    [](ScriptSession& s, ScriptArgs a, measure::NoOptions) -> AppResult<rhai::Value> {
                        DAW_TRY_ASSIGN(track, track_of(s, a[0]));
                        // The part name is looked up only in this track's own levels and not in
                        // the song's parts. A part with no stored level and a name that no part
                        // has therefore both read as 0.0.
                        const auto it = track->part_levels.find(a[1].flat().as_string());
                        if (it == track->part_levels.end()) return rhai::Value(0.0);
                        return measure::json_to_dynamic(measure::rounded(static_cast<double>(it->second), 3));
                    });
    measure::register_report(r, "part_levels", {Kind::Int}, measure::no_options,
                    [](ScriptSession& s, ScriptArgs a, measure::NoOptions) -> AppResult<rhai::Value> {
                        DAW_TRY_ASSIGN(track, track_of(s, a[0]));
                        return measure::json_to_dynamic(part_level_map(*track));
                    });
    measure::register_report(r, "part_levels", {}, measure::no_options, [](ScriptSession& s, ScriptArgs, measure::NoOptions) -> AppResult<rhai::Value> {
        // The form without arguments covers the whole song. JSON object keys are text, so the
        // track ID becomes a string: track 7 with a level of -3 for Verse gives {"7": {"Verse":
        // -3.0}}. Tracks with no levels are left out.
        json out = json::object();
        for (const model::Track& t : s.project().tracks)
            if (!t.part_levels.empty()) out[std::to_string(t.id.value)] = part_level_map(t);
        return measure::json_to_dynamic(out);
    });
    measure::register_report(r, "clear_part_levels", {Kind::Int}, measure::no_options,
                    [](ScriptSession& s, ScriptArgs a, measure::NoOptions) -> AppResult<rhai::Value> {
                        DAW_TRY_ASSIGN(track, track_argument(a[0]));
                        return unit(script::clear_part_levels(s, track));
                    });
    measure::register_report(r, "parts", {}, measure::no_options, [](ScriptSession& s, ScriptArgs, measure::NoOptions) -> AppResult<rhai::Value> {
        rhai::Array out;
        for (const model::SongPart& p : s.project().parts)
            out.emplace_back(rhai::Map{{"name", rhai::Value(p.name)},
                                       {"start", rhai::Value(p.start_sec)},
                                       {"end", rhai::Value(p.end_sec)}});
        return rhai::Value(std::move(out));
    });
    measure::register_report(
        r, "part_at", {Kind::Any}, [](ScriptArgs a) { return seconds_argument(a[0]); },
        [](ScriptSession& s, ScriptArgs, double time) -> AppResult<rhai::Value> {
            // A null result means that no part was found for the time, and the script then gets
            // the empty value instead of a name.
            const model::SongPart* part = model::song_part_at(s.project(), time);
            return part ? rhai::Value(part->name) : rhai::Value();
        });
}

DAW_START_UP void register_track_note_functions(script::Registrar& r) {
    measure::register_report(r, "set_note", {Kind::Int, Kind::String}, measure::no_options,
                    [](ScriptSession& s, ScriptArgs a, measure::NoOptions) -> AppResult<rhai::Value> {
                        DAW_TRY_ASSIGN(track, track_argument(a[0]));
                        return unit(script::set_note(s, track, a[1].flat().as_string()));
                    });
    measure::register_report(r, "note", {Kind::Int}, measure::no_options, [](ScriptSession& s, ScriptArgs a, measure::NoOptions) -> AppResult<rhai::Value> {
        DAW_TRY_ASSIGN(track, track_of(s, a[0]));
        return rhai::Value(track->note);
    });
    measure::register_report(r, "set_plugin_note", {Kind::Int, Kind::String}, measure::no_options,
                    [](ScriptSession& s, ScriptArgs a, measure::NoOptions) -> AppResult<rhai::Value> {
                        // The ID reader is shared with the track functions, so only its number is
                        // taken and wrapped again as an InsertId. The same is done in plugin_note
                        // below.
                        DAW_TRY_ASSIGN(insert, measure::id_argument(a[0], "IDs cannot be negative"));
                        return unit(script::set_plugin_note(s, model::InsertId{insert.value}, a[1].flat().as_string()));
                    });
    measure::register_report(r, "plugin_note", {Kind::Int}, measure::no_options,
                    [](ScriptSession& s, ScriptArgs a, measure::NoOptions) -> AppResult<rhai::Value> {
                        DAW_TRY_ASSIGN(insert, measure::id_argument(a[0], "IDs cannot be negative"));
                        DAW_TRY_ASSIGN(found, script::find_plugin_insert(s.project(), model::InsertId{insert.value}));
                        return rhai::Value(found.insert->note);
                    });
    measure::register_report(r, "notes", {}, measure::no_options,
                    [](ScriptSession& s, ScriptArgs, measure::NoOptions) -> AppResult<rhai::Value> { return note_list(s.project()); });
}

DAW_START_UP void register_role_functions(script::Registrar& r) {
    // Runs twice, first for the short form of set_role, remove_role and tracks_with_role, then
    // with a trailing part name added to the kinds. The bodies are the same in both passes and
    // tell the forms apart by the argument count in part_argument. The indexes given there must
    // match the position where the kind is added: 2 for the first two functions and 1 for
    // tracks_with_role.
    for (bool with_part : {false, true}) {
        std::vector<Kind> set_kinds{Kind::Any, Kind::String};
        std::vector<Kind> remove_kinds{Kind::Int, Kind::String};
        std::vector<Kind> with_kinds{Kind::String};
        if (with_part) {
            set_kinds.push_back(Kind::String);
            remove_kinds.push_back(Kind::String);
            with_kinds.push_back(Kind::String);
        }
        measure::register_report(
            r, "set_role", set_kinds, [](ScriptArgs a) { return id_list_argument(a[0], std::nullopt); },
            [](ScriptSession& s, ScriptArgs a, const std::vector<std::uint64_t>& ids) {
                std::vector<model::TrackId> tracks;
                for (std::uint64_t id : ids) tracks.push_back(model::TrackId{id});
                return unit(script::set_role(s, tracks, model::role_by_key(a[1].flat().as_string()), part_argument(a, 2)));
            });
        measure::register_report(r, "remove_role", remove_kinds, measure::no_options,
                        [](ScriptSession& s, ScriptArgs a, measure::NoOptions) -> AppResult<rhai::Value> {
                            DAW_TRY_ASSIGN(track, track_argument(a[0]));
                            return unit(script::remove_role(s, track, model::role_by_key(a[1].flat().as_string()),
                                                            part_argument(a, 2)));
                        });
        measure::register_report(r, "tracks_with_role", with_kinds, measure::no_options,
                        [](ScriptSession& s, ScriptArgs a, measure::NoOptions) -> AppResult<rhai::Value> {
                            const model::Role role = model::role_by_key(a[0].flat().as_string());
                            const std::optional<std::string> part = part_argument(a, 1);
                            rhai::Array out;
                            for (const model::Track& t : s.project().tracks)
                                if (std::any_of(t.roles.begin(), t.roles.end(), [&](const model::TrackRole& e) {
                                        // An entry without a part counts for any request. An entry
                                        // tied to a part counts only when that same part is asked
                                        // for: a Harmony entry for Chorus is found with "Chorus",
                                        // but not with "Verse" and not when no part is given.
                                        // Testing with any_of lists a track once, however many of
                                        // its entries match.
                                        return e.role == role && (!e.part || (part && e.part == part));
                                    }))
                                    out.emplace_back(static_cast<std::int64_t>(t.id.value));
                            return rhai::Value(std::move(out));
                        });
    }
    measure::register_report(r, "clear_roles", {Kind::Int}, measure::no_options,
                    [](ScriptSession& s, ScriptArgs a, measure::NoOptions) -> AppResult<rhai::Value> {
                        DAW_TRY_ASSIGN(track, track_argument(a[0]));
                        return unit(script::clear_roles(s, track));
                    });
    measure::register_report(r, "roles", {Kind::Int}, measure::no_options, [](ScriptSession& s, ScriptArgs a, measure::NoOptions) -> AppResult<rhai::Value> {
        DAW_TRY_ASSIGN(track, track_of(s, a[0]));
        rhai::Array out;
        // Entries are listed as stored, one map each. An entry that is not tied to a part has the
        // empty value under "part", so scripts can tell it from one that names a part.
        for (const model::TrackRole& e : track->roles)
            out.emplace_back(rhai::Map{{"role", rhai::Value(model::role_key(e.role))},
                                       {"part", e.part ? rhai::Value(*e.part) : rhai::Value()}});
        return rhai::Value(std::move(out));
    });
    measure::register_report(
        r, "roles_at", {Kind::Int, Kind::Any},
        [](ScriptArgs a) -> AppResult<double> {
            // The track ID is read here only to refuse a bad one before the time is looked at. The
            // reader hands on just the time, so the body reads the ID again when it looks up the
            // track.
            DAW_TRY_ASSIGN(track, track_argument(a[0]));
            (void)track;
            return seconds_argument(a[1]);
        },
        [](ScriptSession& s, ScriptArgs a, double time) -> AppResult<rhai::Value> {
            DAW_TRY_ASSIGN(track, track_of(s, a[0]));
            return text_list(model::track_roles_at(s.project(), *track, time));
        });
    // The readers below capture this by value because they are called after this function has
    // returned, when a reference to the local text would dangle.
    const std::string clip_fault = "a clip is an ID or a list of IDs";
    measure::register_report(
        r, "set_clip_role", {Kind::Any, Kind::String}, [clip_fault](ScriptArgs a) { return id_list_argument(a[0], clip_fault); },
        [](ScriptSession& s, ScriptArgs a, const std::vector<std::uint64_t>& ids) {
            std::vector<model::ClipId> clips;
            for (std::uint64_t id : ids) clips.push_back(model::ClipId{id});
            return unit(script::set_clip_role(s, clips, model::role_by_key(a[1].flat().as_string())));
        });
    measure::register_report(
        r, "clear_clip_role", {Kind::Any}, [clip_fault](ScriptArgs a) { return id_list_argument(a[0], clip_fault); },
        [](ScriptSession& s, ScriptArgs, const std::vector<std::uint64_t>& ids) {
            // IDs are wrapped one by one with no lookup here, so an ID that belongs to no clip, or
            // an empty list, is left for the operation to answer.
            std::vector<model::ClipId> clips;
            for (std::uint64_t id : ids) clips.push_back(model::ClipId{id});
            return unit(script::clear_clip_role(s, clips));
        });
    measure::register_report(r, "clip_roles", {Kind::Int}, measure::no_options,
                    [](ScriptSession& s, ScriptArgs a, measure::NoOptions) -> AppResult<rhai::Value> {
                        DAW_TRY_ASSIGN(clip, measure::id_argument(a[0], "IDs cannot be negative"));
                        return text_list(model::roles_of_clip(s.project(), model::ClipId{clip.value}));
                    });
    // Answers without the session, so it never waits for the lock.
    r.free("role_names", {}, [](ScriptArgs) -> AppResult<rhai::Value> {
        using K = model::RoleKind;
        // This list is written by hand and sets both the content and the order of the answer. A
        // kind added to RoleKind shows up in role_names only once it is added here as well.
        std::vector<model::Role> fixed;
        for (K kind : {K::LeadVocal, K::Double, K::Harmony, K::BackingVocal, K::AdLib, K::Di, K::Mic, K::Reference})
            fixed.push_back(model::Role::fixed(kind));
        return text_list(fixed);
    });
}

}  // namespace

// The three groups share no state, so their order does not matter. All of them have to be
// registered before a script that uses their functions runs.
DAW_START_UP void register_parts_notes_roles(script::Registrar& r) {
    register_part_functions(r);
    register_track_note_functions(r);
    register_role_functions(r);
}

}  // namespace daw::tools
