#pragma once
// Session operations on the mixer automation lanes: a track's volume, pan, mute and send levels,
// and the master's volume (track 0). Values are clamped into the lane's range, never refused.
// Callers hold the session lock.
#include <cstddef>
#include <span>
#include <vector>

#include "model/ids.hpp"
#include "model/plugin.hpp"
#include "model/track.hpp"
#include "script/session.hpp"

namespace daw::script {

inline constexpr std::size_t kMaxMixerLanePoints = 10000;

// A copy of the lane's points; an absent lane (and any master lane but its volume) is empty.
AppResult<std::vector<model::AutomationPoint>> mixer_automation_points(const ScriptSession& session,
                                                                        model::TrackId track, model::MixerParam param);
// Checks, sorts (stably) and clamps the points and writes them as the lane; an unchanged lane
// applies nothing, an empty list removes the lane's points.
AppResult<void> automate_mixer_parameter(ScriptSession& session, model::TrackId track, model::MixerParam param,
                                         std::vector<model::AutomationPoint> points);
// Adds the point after every point at or before its time.
AppResult<void> add_mixer_point(ScriptSession& session, model::TrackId track, model::MixerParam param,
                                model::AutomationPoint point);
AppResult<void> remove_mixer_point(ScriptSession& session, model::TrackId track, model::MixerParam param,
                                   std::size_t index);

// Every point of a lane owned by the track (0: the master) must lie where the timeline can hold
// it; times that are no times are left to the lane's own rules.
AppResult<void> check_points_fit(const ScriptSession& session, model::TrackId owner,
                                 std::span<const model::AutomationPoint> points);

// Whether the track plays its automation (read) and writes it while playing (write); changes
// only the project view, which makes no undo step.
AppResult<void> session_set_automation_mode(ScriptSession& session, model::TrackId track, bool read, bool write);
bool automation_read_on(const ScriptSession& session, model::TrackId track);
bool automation_write_on(const ScriptSession& session, model::TrackId track);

}  // namespace daw::script
