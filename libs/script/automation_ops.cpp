#include "script/automation_ops.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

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

// Whether the points are those of the lane now (read in place: lanes are long).
bool same_as_lane(const ScriptSession& session, m::TrackId track_id, m::MixerParam param,
                  const std::vector<m::AutomationPoint>& points) {
    const m::AutomationLane* lane = nullptr;
    if (track_id.value == 0) {
        if (param.kind == m::MixerParam::Kind::Volume) lane = &session.project().master_automation;
    } else if (const m::Track* track = m::project_track_by_id(session.project(), track_id)) {
        if (auto found = track->automation.find(param); found != track->automation.end()) lane = &found->second;
    }
    return lane ? lane->vec() == points : points.empty();
}

}  // namespace

AppResult<std::vector<m::AutomationPoint>> mixer_automation_points(const ScriptSession& session, m::TrackId track_id,
                                                                   m::MixerParam param) {
    if (track_id.value == 0) {
        if (param.kind == m::MixerParam::Kind::Volume) return session.project().master_automation.vec();
        return std::vector<m::AutomationPoint>{};
    }
    auto track = find_track(session, track_id);
    if (!track) return std::unexpected(track.error());
    auto lane = (*track)->automation.find(param);
    if (lane == (*track)->automation.end()) return std::vector<m::AutomationPoint>{};
    return lane->second.vec();
}

AppResult<void> automate_mixer_parameter(ScriptSession& session, m::TrackId track_id, m::MixerParam param,
                                         std::vector<m::AutomationPoint> points) {
    if (track_id.value != 0) {
        auto track = find_track(session, track_id);
        if (!track) return std::unexpected(track.error());
        if (param.kind == m::MixerParam::Kind::Send && !has_send(**track, param.send_target))
            return invalid(fmt::format("track {} has no send to {}", track_id.value, param.send_target.value));
    } else if (param.kind != m::MixerParam::Kind::Volume) {
        return invalid("the master automates its fader only");
    }
    for (const m::AutomationPoint& p : points)
        if (!std::isfinite(p.time_sec) || p.time_sec < 0.0 || !std::isfinite(p.value))
            return invalid("automation points need finite values at times from 0 s");
    if (points.size() > kMaxMixerLanePoints) return invalid("an automation lane holds at most 10000 points");
    const auto earlier = [](const m::AutomationPoint& a, const m::AutomationPoint& b) { return a.time_sec < b.time_sec; };
    // A lane that grows by one point is in order already.
    if (!std::is_sorted(points.begin(), points.end(), earlier)) std::stable_sort(points.begin(), points.end(), earlier);
    const Range range = lane_range(param);
    for (m::AutomationPoint& p : points) {
        p.value = std::clamp(p.value, range.low, range.high);
        if (param.kind == m::MixerParam::Kind::Mute) p.value = std::round(p.value);
    }
    if (same_as_lane(session, track_id, param, points)) return {};
    return apply_session_edit(session, ed::SetMixerAutomation{track_id, param, std::move(points)});
}

AppResult<void> add_mixer_point(ScriptSession& session, m::TrackId track, m::MixerParam param,
                                m::AutomationPoint point) {
    auto points = mixer_automation_points(session, track, param);
    if (!points) return std::unexpected(points.error());
    auto at = std::upper_bound(points->begin(), points->end(), point.time_sec,
                               [](double time, const m::AutomationPoint& p) { return time < p.time_sec; });
    points->insert(at, point);
    return automate_mixer_parameter(session, track, param, std::move(*points));
}

AppResult<void> remove_mixer_point(ScriptSession& session, m::TrackId track, m::MixerParam param, std::size_t index) {
    auto points = mixer_automation_points(session, track, param);
    if (!points) return std::unexpected(points.error());
    if (index >= points->size()) return invalid("automation point index is out of range");
    points->erase(points->begin() + static_cast<std::ptrdiff_t>(index));
    return automate_mixer_parameter(session, track, param, std::move(*points));
}

AppResult<void> session_set_automation_mode(ScriptSession& session, m::TrackId track_id, bool read, bool write) {
    const m::Track* track = m::project_track_by_id(session.project(), track_id);
    if (!track) return invalid(fmt::format("track {} does not exist", track_id.value));
    if (track->folder) return invalid("a folder has no automation");
    m::ProjectView view = session.project().view;
    std::erase(view.automation_off, track_id);
    std::erase(view.automation_write, track_id);
    if (!read) view.automation_off.push_back(track_id);
    if (write) view.automation_write.push_back(track_id);
    if (auto set = session.controller.set_project_view(std::move(view)); !set)
        return std::unexpected(model_error(set.error()));
    return {};
}

bool automation_read_on(const ScriptSession& session, m::TrackId track) {
    const auto& off = session.project().view.automation_off;
    return std::find(off.begin(), off.end(), track) == off.end();
}

bool automation_write_on(const ScriptSession& session, m::TrackId track) {
    const auto& on = session.project().view.automation_write;
    return std::find(on.begin(), on.end(), track) != on.end();
}

}  // namespace daw::script
