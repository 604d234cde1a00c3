#pragma once
// Session operations that change the project. Each change is one edit applied by the controller
// as one validated transaction; outside a batch the stored analyses then take one step in the
// session's own history, so that it keeps in step with the project's undo history. An operation
// whose change would leave the project as it is applies nothing. Callers hold the session lock.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/edit.hpp"
#include "script/session.hpp"

namespace daw::script {

// The edit pattern every change ends with.
AppResult<void> apply_session_edit(ScriptSession& session, model::Edit edit);

// Replaces the whole project as one edit, raises each ID counter past the new project's IDs (never
// lowering one) and makes `analyses` the stored analyses. A project whose IDs do not fit script
// integers is refused with the session unchanged.
AppResult<void> replace_session_project(ScriptSession& session, model::Project project, AnalysisRef analyses);

// "track {} not found" for an unknown ID.
AppResult<const model::Track*> find_track(const ScriptSession& session, model::TrackId id);

// A clip (audio or MIDI, named as the user named it) from `start_sec` for `duration_sec` must end
// where the timeline can place it: at 2^53 frames of the project's sample rate (187,649,984,473 s
// at 48 kHz) frame positions stop being exact, and every render would fail. Refused in words that
// give the limit; times that are not finite or are negative are left to the project's own rules.
AppResult<void> check_timeline_span(const ScriptSession& session, std::string_view name, double start_sec,
                                    double duration_sec);
// The same for any time on the timeline, saying what would be there: the name is the clip's or
// the track's, the marker's or the song part's (empty for the master's lane and the locators).
enum class TimelinePlace { ClipEnd, NoteEnd, ControlTime, PointTime, LeftLocator, RightLocator, Marker, PartEnd };
AppResult<void> check_timeline_time(const ScriptSession& session, TimelinePlace place, std::string_view name,
                                    double at_sec);
// The latest time the timeline holds (2^53 frames at the project's rate); infinite for no rate.
double timeline_limit_sec(const ScriptSession& session);

// ---- tracks

AppResult<model::TrackId> add_track(ScriptSession& session, std::string name);
AppResult<model::TrackId> add_folder_track(ScriptSession& session, std::string name, bool folder,
                                           std::optional<model::TrackId> below);
AppResult<model::TrackId> add_bus_track(ScriptSession& session, std::string name, model::BusKind kind);
// Adds a prepared track after the target's block (inside the target when it is a folder), or
// at the end without a target.
AppResult<void> add_track_below(ScriptSession& session, model::Track track, std::optional<model::TrackId> target);
AppResult<void> rename_track(ScriptSession& session, model::TrackId id, std::string name);
AppResult<void> session_remove_track(ScriptSession& session, model::TrackId id);
AppResult<void> set_project_name(ScriptSession& session, std::string name);
// Moves the track with its folder contents into a folder (or out of any), optionally below a track.
AppResult<void> session_move_track(ScriptSession& session, model::TrackId track, std::optional<model::TrackId> folder,
                                   std::optional<model::TrackId> below);
AppResult<void> move_track_below(ScriptSession& session, model::TrackId track, model::TrackId target);
AppResult<void> set_track_folder(ScriptSession& session, model::TrackId track, std::optional<model::TrackId> folder);
// Moves the one track to an index of the list without it; its contents stay where they are.
AppResult<void> session_move_track_to(ScriptSession& session, model::TrackId track, std::size_t index);
AppResult<void> session_set_track_color(ScriptSession& session, model::TrackId id, std::optional<model::Color> color);
AppResult<void> session_set_track_muted(ScriptSession& session, model::TrackId id, bool muted);
AppResult<void> session_set_track_soloed(ScriptSession& session, model::TrackId id, bool soloed);
enum class TrackFlag { Muted, Soloed };
AppResult<void> session_clear_track_flags(ScriptSession& session, TrackFlag flag);
AppResult<void> session_set_value(ScriptSession& session, model::ValueTarget target, double value);
// A new track after the template's settings holding copies of (or the moved) clips.
AppResult<model::TrackId> new_track_from_clips(ScriptSession& session, model::TrackId template_track,
                                               const std::vector<std::pair<model::ClipId, double>>& clips, bool copy);

// ---- history

bool session_undo(ScriptSession& session);
bool session_redo(ScriptSession& session);

// ---- routing and channel strip

// Bus 0 (or none) is the master; routing where the track already plays applies nothing.
AppResult<void> session_set_output(ScriptSession& session, model::TrackId track, std::optional<model::TrackId> bus);
AppResult<void> session_set_track_mono(ScriptSession& session, model::TrackId track, bool mono);
// Rebuilds the track's signal preparation; an unchanged result applies nothing.
AppResult<void> session_update_prep(ScriptSession& session, model::TrackId track,
                                    const std::function<void(model::SignalPrep&)>& change);
AppResult<void> session_set_send(ScriptSession& session, model::TrackId track, model::TrackId bus, double level_db,
                                 bool pre_fader);
// The track's send list with its send to `bus` at that level and tap, added when it has none; the
// refusals of session_set_send.
AppResult<std::vector<model::TrackSend>> sends_with_send(ScriptSession& session, model::TrackId track, model::TrackId bus,
                                                         double level_db, bool pre_fader);
AppResult<void> session_set_send_muted(ScriptSession& session, model::TrackId track, model::TrackId bus, bool muted);
AppResult<void> session_remove_send(ScriptSession& session, model::TrackId track, model::TrackId bus);
// Writes a send list; an identical list applies nothing.
AppResult<void> session_replace_sends(ScriptSession& session, model::TrackId track,
                                      std::vector<model::TrackSend> sends);

}  // namespace daw::script
