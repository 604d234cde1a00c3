#pragma once
// Routing operations beyond the sends, output and mono switch of session_edits: a track's input
// channels and bus tracks placed below another track. Callers hold the session lock.
#include <optional>
#include <string>

#include "model/ids.hpp"
#include "model/track.hpp"
#include "script/session.hpp"

namespace daw::script {

// One channel or a stereo pair; an unchanged input applies nothing.
AppResult<void> session_set_track_input(ScriptSession& session, model::TrackId track,
                                        std::optional<model::TrackInput> input);
// A new bus track below the given track (at the end without one); the ID is used up even when
// the addition fails.
AppResult<model::TrackId> add_bus_track_below(ScriptSession& session, std::string name, model::BusKind kind,
                                              std::optional<model::TrackId> below);

}  // namespace daw::script
