/*
 * Edits the song's parts and what hangs on them: levels per part, track and clip roles, notes on
 * tracks and plugins, and markers that start new parts. The functions share one pattern: copy the
 * current list or map from the project, change the copy, and hand the complete replacement to the
 * session as an edit. Changes that span several tracks or clips are gathered into one batch.
 * Levels and roles refer to a part by its name, not by an ID, so a rename has to rewrite them
 * together with the part. Several setters compare first and store no edit when nothing would
 * change.
 */
#include "script/parts_ops.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <fmt/format.h>

#include "core/white_space.hpp"
#include "model/edit.hpp"
#include "script/errors.hpp"
#include "script/plugin_lookup.hpp"
#include "script/session_edits.hpp"

namespace daw::script {

namespace m = model;
namespace ed = model::edits;

namespace {

// The least distance a marker keeps from the edges of the part it splits, and from the starts of
// other parts.
constexpr double kMarkerMargin = 0.05;  // seconds

// Parts with the same start keep their relative order.
void sort_parts(std::vector<m::SongPart>& parts) {
    std::stable_sort(parts.begin(), parts.end(), [](const m::SongPart& a, const m::SongPart& b) {
        return std::strong_order(a.start_sec, b.start_sec) < 0;
    });
}

// Compares names exactly, including letter case and outer spaces.
bool has_part(const m::Project& project, std::string_view name) {
    return std::any_of(project.parts.begin(), project.parts.end(), [&](const m::SongPart& p) { return p.name == name; });
}

std::unexpected<AppError> no_part(std::string_view name) { return invalid(fmt::format("there is no song part {}", name)); }
std::unexpected<AppError> no_part_to_use(std::string_view name) {
    return invalid(fmt::format("there is no song part {} (add_part first)", name));
}

// An empty list succeeds without an edit, and a single edit goes in without a batch around it.
AppResult<void> apply_edits(ScriptSession& session, std::vector<m::Edit> edits) {
    if (edits.empty()) return {};
    if (edits.size() == 1) return apply_session_edit(session, std::move(edits.front()));
    return apply_session_edit(session, ed::Batch{std::move(edits)});
}

// Every part must end where the timeline can hold it.
AppResult<void> check_parts_fit(const ScriptSession& session, const std::vector<m::SongPart>& parts) {
    // Takes the later of the two times because nothing here has established that the end follows
    // the start; a part from 10 to 5 is checked at 10.
    for (const m::SongPart& part : parts)
        if (auto fits = check_timeline_time(session, TimelinePlace::PartEnd, part.name,
                                            std::max(part.start_sec, part.end_sec));
            !fits)
            return fits;
    return {};
}

}  // namespace

// A name that already exists moves that part to the new times instead of adding a second one. The
// name is trimmed first, so outer spaces do not make a new part.
AppResult<void> add_part(ScriptSession& session, std::string_view name, double start_sec, double end_sec) {
    const std::string trimmed(core::trim_white_space(name));
    std::vector<m::SongPart> parts = session.project().parts;
    auto existing = std::find_if(parts.begin(), parts.end(), [&](const m::SongPart& p) { return p.name == trimmed; });
    if (existing != parts.end()) {
        existing->start_sec = start_sec;
        existing->end_sec = end_sec;
    } else {
        parts.push_back(m::SongPart{trimmed, start_sec, end_sec});
    }
    if (auto fits = check_parts_fit(session, parts); !fits) return fits;
    sort_parts(parts);
    return apply_session_edit(session, ed::SetSongParts{std::move(parts)});
}

AppResult<void> remove_part(ScriptSession& session, std::string_view name) {
    std::vector<m::SongPart> parts = session.project().parts;
    // The name is matched as given, without trimming. Erasing nothing means the part does not
    // exist.
    if (std::erase_if(parts, [&](const m::SongPart& p) { return p.name == name; }) == 0) return no_part(name);
    return apply_session_edit(session, ed::SetSongParts{std::move(parts)});
}

// Moves the part's levels, its roles and the part itself to the new name in one batch, so no track
// is left pointing at the old name between edits.
AppResult<void> rename_part(ScriptSession& session, std::string_view old_name, std::string_view new_name) {
    const std::string renamed(core::trim_white_space(new_name));
    const m::Project& project = session.project();
    if (!has_part(project, old_name)) return no_part(old_name);
    std::vector<m::Edit> edits;
    for (const m::Track& track : project.tracks) {
        // The map is looked up by std::string, so the view has to be converted.
        if (auto level = track.part_levels.find(std::string(old_name)); level != track.part_levels.end()) {
            std::map<std::string, float> levels = track.part_levels;
            const float db = level->second;
            levels.erase(std::string(old_name));
            // A level already stored under the new name is replaced by the renamed part's level.
            levels.insert_or_assign(renamed, db);
            edits.emplace_back(ed::SetPartLevels{track.id, std::move(levels)});
        }
        // Only tracks with a role in this part get an edit.
        if (std::any_of(track.roles.begin(), track.roles.end(), [&](const m::TrackRole& r) { return r.part == old_name; })) {
            std::vector<m::TrackRole> roles = track.roles;
            for (m::TrackRole& r : roles)
                if (r.part == old_name) r.part = renamed;
            edits.emplace_back(ed::SetTrackRoles{track.id, std::move(roles)});
        }
    }
    std::vector<m::SongPart> parts = project.parts;
    for (m::SongPart& p : parts)
        if (p.name == old_name) p.name = renamed;
    edits.emplace_back(ed::SetSongParts{std::move(parts)});
    return apply_session_edit(session, ed::Batch{std::move(edits)});
}

AppResult<void> set_part_level(ScriptSession& session, m::TrackId track_id, std::string_view part, double db) {
    auto track = find_track(session, track_id);
    if (!track) return std::unexpected(track.error());
    if ((*track)->folder) return invalid("a folder has no level of its own; give it to the tracks inside");
    if (!has_part(session.project(), part)) return no_part_to_use(part);
    // NaN compares false with everything and would slip past the limit alone, hence the separate
    // finite test. Exactly 24 dB passes, 24.5 does not.
    if (!std::isfinite(db) || std::abs(db) > 24.0) return invalid("a part level is within ±24 dB");
    std::map<std::string, float> levels = (*track)->part_levels;
    // A level of 0 dB is stored as no entry, so setting 0 on a part without a level leaves the map
    // equal and makes no edit.
    if (db == 0.0)
        levels.erase(std::string(part));
    else
        levels.insert_or_assign(std::string(part), static_cast<float>(db));
    return set_track_part_levels(session, track_id, std::move(levels));
}

AppResult<void> clear_part_levels(ScriptSession& session, m::TrackId track) {
    return set_track_part_levels(session, track, {});
}

// Replaces the track's whole map; parts missing from the given one lose their level.
AppResult<void> set_track_part_levels(ScriptSession& session, m::TrackId track_id, std::map<std::string, float> levels) {
    auto track = find_track(session, track_id);
    if (!track) return std::unexpected(track.error());
    if ((*track)->part_levels == levels) return {};
    return apply_session_edit(session, ed::SetPartLevels{track_id, std::move(levels)});
}

// Adds the role to each track beside the roles it has. An unknown track ends the call before
// anything is applied, so the tracks ahead of it in the list are unchanged too.
AppResult<void> set_role(ScriptSession& session, const std::vector<m::TrackId>& tracks, const m::Role& role,
                         std::optional<std::string> part) {
    if (part && !has_part(session.project(), *part)) return no_part_to_use(*part);
    // The part is moved from here, so its existence has to be checked before this line.
    const m::TrackRole wanted{role, std::move(part)};
    std::vector<m::Edit> edits;
    for (m::TrackId id : tracks) {
        auto track = find_track(session, id);
        if (!track) return std::unexpected(track.error());
        const std::vector<m::TrackRole>& roles = (*track)->roles;
        // Role and part must both match: the same role without a part and with one are two
        // separate entries.
        if (std::find(roles.begin(), roles.end(), wanted) != roles.end()) continue;
        // Read from the unchanged session, so a track listed twice yields the same complete list
        // twice and the role is not doubled.
        std::vector<m::TrackRole> changed = roles;
        changed.push_back(wanted);
        edits.emplace_back(ed::SetTrackRoles{id, std::move(changed)});
    }
    if (edits.empty()) return {};
    return apply_session_edit(session, ed::Batch{std::move(edits)});
}

AppResult<void> remove_role(ScriptSession& session, m::TrackId track_id, const m::Role& role,
                            const std::optional<std::string>& part) {
    auto track = find_track(session, track_id);
    if (!track) return std::unexpected(track.error());
    std::vector<m::TrackRole> roles = (*track)->roles;
    // Without a part the role goes from every part as well as from the entry that names none; with
    // one, only that part's entry goes.
    std::erase_if(roles, [&](const m::TrackRole& r) { return r.role == role && (!part || r.part == part); });
    return set_track_roles(session, track_id, std::move(roles));
}

AppResult<void> clear_roles(ScriptSession& session, m::TrackId track) { return set_track_roles(session, track, {}); }

// Replaces the whole list. Removing a role the track does not have ends here as an equal list,
// without an edit.
AppResult<void> set_track_roles(ScriptSession& session, m::TrackId track_id, std::vector<m::TrackRole> roles) {
    auto track = find_track(session, track_id);
    if (!track) return std::unexpected(track.error());
    if ((*track)->roles == roles) return {};
    return apply_session_edit(session, ed::SetTrackRoles{track_id, std::move(roles)});
}

// The clip IDs are not looked up here; each goes into its own edit, replacing the clip's one role.
AppResult<void> set_clip_role(ScriptSession& session, const std::vector<m::ClipId>& clips, const m::Role& role) {
    std::vector<m::Edit> edits;
    for (m::ClipId id : clips) edits.emplace_back(ed::SetClipRole{id, role});
    return apply_edits(session, std::move(edits));
}

AppResult<void> clear_clip_role(ScriptSession& session, const std::vector<m::ClipId>& clips) {
    std::vector<m::Edit> edits;
    // An empty role in the edit takes the clip's role away.
    for (m::ClipId id : clips) edits.emplace_back(ed::SetClipRole{id, std::nullopt});
    return apply_edits(session, std::move(edits));
}

// Trims the end only, so leading indentation survives, and text that differs just in trailing
// white space makes no edit.
AppResult<void> set_note(ScriptSession& session, m::TrackId track_id, std::string_view text) {
    const std::string note(core::trim_white_space_end(text));
    auto track = find_track(session, track_id);
    if (!track) return std::unexpected(track.error());
    if ((*track)->note == note) return {};
    return apply_session_edit(session, ed::SetTrackNote{track_id, note});
}

AppResult<void> set_plugin_note(ScriptSession& session, m::InsertId insert_id, std::string_view text) {
    const std::string note(core::trim_white_space_end(text));
    // Instrument slots carry notes as well as the chains' inserts.
    auto found = find_plugin_insert(session.project(), insert_id);
    if (!found) return std::unexpected(found.error());
    if (found->insert->note == note) return {};
    return apply_session_edit(session, ed::SetPluginNote{insert_id, note});
}

// Stores the list in the order given, without sorting, trimming names or looking for duplicates.
AppResult<void> set_song_parts(ScriptSession& session, std::vector<m::SongPart> parts) {
    if (auto fits = check_parts_fit(session, parts); !fits) return fits;
    return apply_session_edit(session, ed::SetSongParts{std::move(parts)});
}

// A marker inside a part splits it in two; elsewhere it starts a new part that runs to the next
// one or to a default end.
AppResult<void> add_marker(ScriptSession& session, double time, std::string_view name, double default_end) {
    if (!std::isfinite(time) || time < 0.0) return invalid("a marker lies at 0 s or later");
    if (auto fits = check_timeline_time(session, TimelinePlace::Marker, core::trim_white_space(name), time); !fits)
        return fits;
    std::vector<m::SongPart> parts = session.project().parts;
    // With overlapping parts, the order decides which one is split: the search below takes the one
    // that starts first.
    sort_parts(parts);
    const std::string base(core::trim_white_space(name));
    std::string unique = base;
    auto taken = [&](const std::string& n) {
        return std::any_of(parts.begin(), parts.end(), [&](const m::SongPart& p) { return p.name == n; });
    };
    // A taken name gets the first free number from 2 on: Verse, then Verse 2, then Verse 3.
    for (std::uint64_t k = 2; taken(unique); ++k) unique = fmt::format("{} {}", base, k);

    m::SongPart added{unique, time, time};
    // Strictly inside, so a marker exactly on a part's edge is handled as lying outside it.
    auto holder = std::find_if(parts.begin(), parts.end(),
                               [&](const m::SongPart& p) { return p.start_sec < time && time < p.end_sec; });
    if (holder != parts.end()) {
        if (time - holder->start_sec < kMarkerMargin || holder->end_sec - time < kMarkerMargin)
            return invalid("too close to the part's edge for a marker");
        // The old end must be taken before the part is shortened. A marker at 14 in a part 10..20
        // leaves 10..14 and adds 14..20.
        added.end_sec = holder->end_sec;
        holder->end_sec = time;
    } else {
        if (std::any_of(parts.begin(), parts.end(),
                        [&](const m::SongPart& p) { return std::abs(p.start_sec - time) <= kMarkerMargin; }))
            return invalid("a part already starts here");
        // Lasts at least one second unless a later part cuts it short: a marker at 30 with default
        // end 60 and a part starting at 45 becomes 30..45.
        double end = std::max(time + 1.0, default_end);
        for (const m::SongPart& p : parts)
            if (p.start_sec > time) end = std::min(end, p.start_sec);
        added.end_sec = end;
    }
    // Appending can reallocate the list and invalidate the iterator to the split part, so it comes
    // after that part's last use.
    parts.push_back(std::move(added));
    sort_parts(parts);
    return apply_session_edit(session, ed::SetSongParts{std::move(parts)});
}

}  // namespace daw::script
