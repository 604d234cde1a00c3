#pragma once
// Session operations on the song structure: song parts, the roles of tracks and clips, per-part
// track levels, and notes on tracks and plug-in inserts. An operation with nothing to change
// applies nothing and succeeds. Callers hold the session lock.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/ids.hpp"
#include "model/project.hpp"
#include "model/roles.hpp"
#include "script/session.hpp"

namespace daw::script {

// Adds a part, or gives an existing part of that name (trimmed) the new range.
AppResult<void> add_part(ScriptSession& session, std::string_view name, double start_sec, double end_sec);
AppResult<void> remove_part(ScriptSession& session, std::string_view name);
// Renames the part and carries the tracks' levels and roles for it over, in one step.
AppResult<void> rename_part(ScriptSession& session, std::string_view old_name, std::string_view new_name);
// A level of 0 dB removes the part's entry.
AppResult<void> set_part_level(ScriptSession& session, model::TrackId track, std::string_view part, double db);
AppResult<void> clear_part_levels(ScriptSession& session, model::TrackId track);
AppResult<void> set_track_part_levels(ScriptSession& session, model::TrackId track,
                                      std::map<std::string, float> levels);
// Adds the role (for the part, or the whole song) to every listed track that lacks it.
AppResult<void> set_role(ScriptSession& session, const std::vector<model::TrackId>& tracks, const model::Role& role,
                         std::optional<std::string> part);
// Without a part every entry of the role goes; with one only that part's entries.
AppResult<void> remove_role(ScriptSession& session, model::TrackId track, const model::Role& role,
                            const std::optional<std::string>& part);
AppResult<void> clear_roles(ScriptSession& session, model::TrackId track);
AppResult<void> set_track_roles(ScriptSession& session, model::TrackId track, std::vector<model::TrackRole> roles);
AppResult<void> set_clip_role(ScriptSession& session, const std::vector<model::ClipId>& clips, const model::Role& role);
AppResult<void> clear_clip_role(ScriptSession& session, const std::vector<model::ClipId>& clips);
AppResult<void> set_note(ScriptSession& session, model::TrackId track, std::string_view text);
AppResult<void> set_plugin_note(ScriptSession& session, model::InsertId insert, std::string_view text);
AppResult<void> set_song_parts(ScriptSession& session, std::vector<model::SongPart> parts);
// Splits the song at `time_sec`: inside a part it ends that part there and starts the new one;
// elsewhere the new part runs to the next part's start, at least a second or to `default_end`.
AppResult<void> add_marker(ScriptSession& session, double time_sec, std::string_view name, double default_end_sec);

}  // namespace daw::script
