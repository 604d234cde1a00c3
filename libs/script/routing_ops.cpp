/*
 * Changes a track's input and adds bus tracks by preparing the request here and handing the change
 * to the session's edit functions; the first step that fails ends the operation and its error is
 * returned.
 */
#include "script/routing_ops.hpp"

#include "model/edit.hpp"
#include "script/errors.hpp"
#include "script/session_edits.hpp"

namespace daw::script {

namespace m = model;
namespace ed = model::edits;

AppResult<void> session_set_track_input(ScriptSession& session, m::TrackId track_id,
                                        std::optional<m::TrackInput> input) {
    // The channel count is refused before the track is looked up.
    if (input && input->channels != 1 && input->channels != 2)
        return invalid("an input is one channel or a stereo pair");
    auto track = find_track(session, track_id);
    if (!track) return std::unexpected(track.error());
    // Setting the input a track already has succeeds without applying an edit.
    if ((*track)->input == input) return {};
    return apply_session_edit(session, ed::SetTrackInput{track_id, input});
}

AppResult<m::TrackId> add_bus_track_below(ScriptSession& session, std::string name, m::BusKind kind,
                                          std::optional<m::TrackId> below) {
    auto id = next_id(session.next_track_id);
    if (!id) return std::unexpected(id.error());
    m::Track track = m::track_new_owned_name(m::TrackId{*id}, std::move(name));
    track.bus = kind;
    if (auto added = add_track_below(session, std::move(track), below); !added) return std::unexpected(added.error());
    // The ID is rebuilt from `id` because `track` has been moved from.
    return m::TrackId{*id};
}

}  // namespace daw::script
