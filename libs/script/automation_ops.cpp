/*
 * Reads and edits a session's mixer automation lanes and its per-track read and write switches. A
 * whole-lane write checks owner, times, values and count, then sorts, clamps, compares with the
 * current lane and applies one SetMixerAutomation edit. Adding or removing a single point changes
 * a copy of the lane and applies the same edit, but goes through the whole-lane write where that
 * would alter other points. The switches make no such edit: they are stored in the project view.
 */
#include "script/automation_ops.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <span>
#include <utility>

#include "model/edit.hpp"
#include "model/queries.hpp"
#include "script/errors.hpp"
#include "script/session_edits.hpp"

namespace daw::script {

namespace m = model;
namespace ed = model::edits;

namespace {

struct Range {
    double low, high;
};

// The limits that lane_value clamps to. Volume and send lanes share the range after the switch.
Range lane_range(m::MixerParam param) {
    switch (param.kind) {
        case m::MixerParam::Kind::Pan: return {-1.0, 1.0};
        case m::MixerParam::Kind::Mute: return {0.0, 1.0};
        case m::MixerParam::Kind::Volume:
        case m::MixerParam::Kind::Send: break;
    }
    return {-120.0, 24.0};
}

bool has_send(const m::Track& track, m::TrackId target) {
    return std::any_of(track.sends.begin(), track.sends.end(), [&](const m::TrackSend& s) { return s.target == target; });
}

// The lane now, or null without one (an absent lane, and any master lane but its volume).
const m::AutomationLane* current_lane(const ScriptSession& session, m::TrackId track_id, m::MixerParam param) {
    // Track 0 is the master, whose volume lane is a member of the project and so is found even
    // when empty. Track lanes sit in a map and may be absent. The result points into the project,
    // so use it before applying an edit.
    if (track_id.value == 0)
        return param.kind == m::MixerParam::Kind::Volume ? &session.project().master_automation : nullptr;
    const m::Track* track = m::project_track_by_id(session.project(), track_id);
    if (!track) return nullptr;
    const auto found = track->automation.find(param);
    return found == track->automation.end() ? nullptr : &found->second;
}

// The track exists and has the send the lane drives; the master automates its fader only.
AppResult<void> check_lane_owner(const ScriptSession& session, m::TrackId track_id, m::MixerParam param) {
    if (track_id.value != 0) {
        auto track = find_track(session, track_id);
        if (!track) return std::unexpected(track.error());
        // Only a send lane depends on something besides the track itself. The other kinds need
        // just the track.
        if (param.kind == m::MixerParam::Kind::Send && !has_send(**track, param.send_target))
            return invalid(fmt::format("track {} has no send to {}", track_id.value, param.send_target.value));
    } else if (param.kind != m::MixerParam::Kind::Volume) {
        return invalid("the master automates its fader only");
    }
    return {};
}


// The value's range is not tested here because lane_value clamps it. NaN has to be refused, as
// clamping would let it through.
bool finite_point(const m::AutomationPoint& p) { return std::isfinite(p.time_sec) && p.time_sec >= 0.0 && std::isfinite(p.value); }

// A pan of -3 becomes -1. A mute value is rounded after clamping, so 0.4 gives 0, 0.5 gives 1 and
// 1.7 gives 1.
double lane_value(double value, m::MixerParam param) {
    const Range range = lane_range(param);
    value = std::clamp(value, range.low, range.high);
    return param.kind == m::MixerParam::Kind::Mute ? std::round(value) : value;
}

// Whether writing the lane again would leave each of its points as it is. A valid lane is in time
// order with its values in the lane's range; only a mute lane's values are also whole numbers.
bool lane_as_written(const m::AutomationLane& lane, m::MixerParam param) {
    if (param.kind != m::MixerParam::Kind::Mute) return true;
    // A mute lane holding 0.4 gives false, since writing it again would store 0.
    return std::all_of(lane.begin(), lane.end(), [](const m::AutomationPoint& p) { return p.value == std::round(p.value); });
}

}  // namespace

AppResult<void> check_points_fit(const ScriptSession& session, m::TrackId track_id,
                                 std::span<const m::AutomationPoint> points) {
    const double limit = timeline_limit_sec(session);
    for (const m::AutomationPoint& p : points) {
        // NaN and infinite times are skipped, and negative ones pass as below the limit.
        // finite_point refuses them later in the functions that write points.
        if (!std::isfinite(p.time_sec) || p.time_sec <= limit) continue;
        const m::Track* track = m::project_track_by_id(session.project(), track_id);
        // The first point past the limit decides the result. The master and an unknown track are
        // passed with an empty name.
        return check_timeline_time(session, TimelinePlace::PointTime, track ? track->name : std::string(), p.time_sec);
    }
    return {};
}

AppResult<std::vector<m::AutomationPoint>> mixer_automation_points(const ScriptSession& session, m::TrackId track_id,
                                                                   m::MixerParam param) {
    // a lane not written yet reads as empty, and so does a send's to a bus that is gone: only
    // the track is looked up
    if (track_id.value != 0)
        if (auto track = find_track(session, track_id); !track) return std::unexpected(track.error());
    const m::AutomationLane* lane = current_lane(session, track_id, param);
    return lane ? lane->to_vector() : std::vector<m::AutomationPoint>{};
}

AppResult<void> automate_mixer_parameter(ScriptSession& session, m::TrackId track_id, m::MixerParam param,
                                         std::vector<m::AutomationPoint> points) {
    // The timeline check precedes the finite test, so a list that fails both gets the timeline
    // error.
    if (auto owner = check_lane_owner(session, track_id, param); !owner) return owner;
    if (auto fits = check_points_fit(session, track_id, points); !fits) return fits;
    if (!std::all_of(points.begin(), points.end(), finite_point))
        return invalid("automation points need finite values at times from 0 s");
    if (points.size() > kMaxMixerLanePoints) return invalid("an automation lane holds at most 10000 points");
    const auto earlier = [](const m::AutomationPoint& a, const m::AutomationPoint& b) { return a.time_sec < b.time_sec; };
    // Sorting needs the finite test above, because NaN times have no consistent order. Points at
    // equal times keep the order given: A at 1 s, B at 0 s and C at 1 s become B, A, C.
    if (!std::is_sorted(points.begin(), points.end(), earlier)) std::stable_sort(points.begin(), points.end(), earlier);
    for (m::AutomationPoint& p : points) p.value = lane_value(p.value, param);
    const m::AutomationLane* lane = current_lane(session, track_id, param);
    // Compared after sorting and clamping, so a volume of 30 sent for a point that already holds
    // 24 counts as unchanged. An absent lane equals an empty list.
    if (lane ? std::ranges::equal(*lane, points) : points.empty()) return {};
    return apply_session_edit(session, ed::SetMixerAutomation{track_id, param, std::move(points)});
}

// A point edit changes the lane where the point goes, so the edit shares the rest of the lane
// with the project and is checked where it changed; the points already there are kept as they
// are when writing the whole lane again would keep them so.
AppResult<void> add_mixer_point(ScriptSession& session, m::TrackId track, m::MixerParam param,
                                m::AutomationPoint point) {
    if (auto owner = check_lane_owner(session, track, param); !owner) return owner;
    if (auto fits = check_points_fit(session, track, std::span<const m::AutomationPoint>(&point, 1)); !fits) return fits;
    const m::AutomationLane* lane = current_lane(session, track, param);
    // The work is done on a copy, so a refusal further down leaves the project's lane as it was.
    m::AutomationLane points = lane ? *lane : m::AutomationLane{};
    const auto& read = std::as_const(points);
    // Finds the first point later than the new one: with times 0, 1, 1, 2 a point at 1 gets index
    // 3. A NaN time compares false with each point and lands at the end, to be refused by the
    // finite test on either path.
    const auto at = std::upper_bound(read.begin(), read.end(), point.time_sec,
                                     [](double time, const m::AutomationPoint& p) { return time < p.time_sec; });
    const auto index = static_cast<std::size_t>(at - read.begin());
    // A mute lane with fractional values is written whole, which rounds its other points as well.
    // That path does its own checks of value and count.
    if (!lane_as_written(points, param)) {
        std::vector<m::AutomationPoint> all = points.to_vector();
        all.insert(all.begin() + static_cast<std::ptrdiff_t>(index), point);
        return automate_mixer_parameter(session, track, param, std::move(all));
    }
    if (!finite_point(point)) return invalid("automation points need finite values at times from 0 s");
    // The test comes before the insert, so a lane of 9999 points takes one more and a lane of
    // 10000 takes none.
    if (points.size() >= kMaxMixerLanePoints) return invalid("an automation lane holds at most 10000 points");
    point.value = lane_value(point.value, param);
    points.insert_at(index, point);
    return apply_session_edit(session, ed::SetMixerAutomation{track, param, std::move(points)});
}

// The index counts points in the lane's time order, as mixer_automation_points returns them.
AppResult<void> remove_mixer_point(ScriptSession& session, m::TrackId track, m::MixerParam param, std::size_t index) {
    if (track.value != 0)
        if (auto found = find_track(session, track); !found) return std::unexpected(found.error());
    const m::AutomationLane* lane = current_lane(session, track, param);
    // Tested before the owner, so a lane that does not exist reports the index. A lane still
    // stored for a send that is gone passes here and is refused by check_lane_owner.
    if (!lane || index >= lane->size()) return invalid("automation point index is out of range");
    if (auto owner = check_lane_owner(session, track, param); !owner) return owner;
    m::AutomationLane points = *lane;
    if (!lane_as_written(points, param)) {
        std::vector<m::AutomationPoint> rest = points.to_vector();
        rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(index));
        return automate_mixer_parameter(session, track, param, std::move(rest));
    }
    // Removing a point keeps the order and the range of the others, so no point check is needed.
    points.erase_at(index);
    return apply_session_edit(session, ed::SetMixerAutomation{track, param, std::move(points)});
}

AppResult<void> session_set_automation_mode(ScriptSession& session, m::TrackId track_id, bool read, bool write) {
    const m::Track* track = m::project_track_by_id(session.project(), track_id);
    if (!track) return invalid(fmt::format("track {} does not exist", track_id.value));
    if (track->folder) return invalid("a folder has no automation");
    // The whole view is copied, changed and set back, which keeps its other settings.
    m::ProjectView view = session.project().view;
    // The two lists have opposite senses: one names tracks that do not read, the other tracks that
    // write. Erasing first keeps a track from being listed twice when the same mode is set again.
    std::erase(view.automation_off, track_id);
    std::erase(view.automation_write, track_id);
    if (!read) view.automation_off.push_back(track_id);
    if (write) view.automation_write.push_back(track_id);
    if (auto set = session.controller.set_project_view(std::move(view)); !set)
        return std::unexpected(model_error(set.error()));
    return {};
}

// A track in neither list reads its automation and does not write it.
bool automation_read_on(const ScriptSession& session, m::TrackId track) {
    const auto& off = session.project().view.automation_off;
    return std::find(off.begin(), off.end(), track) == off.end();
}

bool automation_write_on(const ScriptSession& session, m::TrackId track) {
    const auto& on = session.project().view.automation_write;
    return std::find(on.begin(), on.end(), track) != on.end();
}

}  // namespace daw::script
