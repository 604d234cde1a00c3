/*
 * Edits the automation lanes, side-chain and editor window of plug-in inserts. Every change to the
 * project goes through apply_session_edit, while parameter names and ranges come from the running
 * plug-in. automate_plugin_op sets the form of a stored lane: sorted by time, values in range,
 * whole numbers for stepped parameters. add_automation_point_op takes a shorter way only when the
 * lane already has that form, and otherwise hands the whole lane to automate_plugin_op. Removing
 * points and clearing lanes need just the parameter's ID, so they do not look the parameter up in
 * the plug-in.
 */
#include "tools/plugin_automation.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <fmt/format.h>
#include <optional>
#include <utility>

#include "tools/plugin_params.hpp"
#include "model/edit.hpp"
#include "script/automation_ops.hpp"
#include "model/queries.hpp"
#include "script/errors.hpp"
#include "script/plugin_instances.hpp"
#include "script/plugin_lookup.hpp"
#include "script/session_edits.hpp"

namespace daw::tools {

namespace m = model;
namespace ed = model::edits;
using script::invalid;

namespace {

std::vector<m::AutomationPoint> stored_lane(const m::PluginInsert& insert, std::uint32_t param) {
    const auto lane = insert.automation.find(param);
    if (lane == insert.automation.end()) return {};
    return {lane->second.begin(), lane->second.end()};
}

}  // namespace

// A numeric selector is returned as it is, without checking that the plug-in has such a parameter;
// any other selector is looked up in the running plug-in.
AppResult<std::uint32_t> plugin_param_id(ScriptSession& session, m::InsertId insert, const ParamSelector& param) {
    if (const auto* id = std::get_if<std::uint32_t>(&param)) return *id;
    auto info = running_plugin_param(session, insert, param);
    if (!info) return std::unexpected(info.error());
    return info->id;
}

// A parameter without a lane, even an unknown ID, reads as an empty list, not an error.
AppResult<std::vector<m::AutomationPoint>> read_plugin_automation(const ScriptSession& session, m::InsertId insert,
                                                                  std::uint32_t param) {
    auto found = script::find_plugin_insert(session.project(), insert);
    if (!found) return std::unexpected(found.error());
    return stored_lane(*found->insert, param);
}

// Replaces the parameter's whole lane with points, which may come in any order; an empty list
// clears it. Returns the parameter's ID, also when nothing had to change.
AppResult<std::uint32_t> automate_plugin_op(ScriptSession& session, m::InsertId insert, const ParamSelector& param,
                                            std::vector<m::AutomationPoint> points) {
    auto info = running_plugin_param(session, insert, param);
    if (!info) return std::unexpected(info.error());
    if (info->read_only) return invalid(fmt::format("parameter {} is read-only", info->name));
    // Checked before sorting and clamping, so a NaN or infinite number is refused instead of being
    // stored.
    for (const m::AutomationPoint& p : points)
        if (!std::isfinite(p.time_sec) || p.time_sec < 0.0 || !std::isfinite(p.value))
            return invalid("automation points need finite values at times from 0 s");
    auto found = script::find_plugin_insert(session.project(), insert);
    if (!found) return std::unexpected(found.error());
    if (auto fits = script::check_points_fit(session, found->owner, points); !fits) return std::unexpected(fits.error());
    // The sort is stable, so points at the same time keep the order given, which preserves a jump
    // from one value to another. strong_order also tells the two zeros apart and puts -0.0 before
    // 0.0.
    std::stable_sort(points.begin(), points.end(), [](const m::AutomationPoint& a, const m::AutomationPoint& b) {
        return std::strong_order(a.time_sec, b.time_sec) < 0;
    });
    for (m::AutomationPoint& p : points) {
        // Clamped first, then rounded: on a stepped range of 0 to 3, 7.6 becomes 3 and 1.6 becomes
        // 2.
        p.value = clamp_param_value(*info, p.value).value;
        if (info->stepped) p.value = std::round(p.value);
    }

    // The comparison comes after sorting and clamping, so points that end up equal to the stored
    // lane make no undo step; neither does clearing a lane that does not exist.
    const bool has_lane = found->insert->automation.contains(info->id);
    if (points.empty() ? !has_lane : stored_lane(*found->insert, info->id) == points) return info->id;
    if (auto ok = script::apply_session_edit(session, ed::SetPluginAutomation{insert, info->id, std::move(points)}); !ok)
        return std::unexpected(ok.error());
    return info->id;
}

namespace {

// The lane of the insert's parameter, or an empty one.
m::AutomationLane lane_or_empty(const m::PluginInsert& insert, std::uint32_t param) {
    const auto lane = insert.automation.find(param);
    return lane == insert.automation.end() ? m::AutomationLane{} : lane->second;
}

// Must stay the same order as the sort in automate_plugin_op, or lane_as_stored would accept lanes
// which that sort rearranges.
bool earlier_in_sort(double a, double b) { return std::strong_order(a, b) < 0; }

// Whether storing the lane again through automate_plugin_op would keep every point as it is: in
// the order of its sort, and each value already in the parameter's range (whole for a stepped one).
bool lane_as_stored(const m::AutomationLane& lane, const plugin::ParamInfo& info) {
    // Without two finite bounds the range is not tested; bounds given in reverse are put in order
    // first.
    const bool ranged = std::isfinite(info.min) && std::isfinite(info.max);
    const double low = std::min(info.min, info.max), high = std::max(info.min, info.max);
    const auto kept = [&](const m::AutomationPoint& p) {
        return (!ranged || (p.value >= low && p.value <= high)) && (!info.stepped || p.value == std::round(p.value));
    };
    return std::all_of(lane.begin(), lane.end(), kept) &&
           std::is_sorted(lane.begin(), lane.end(), [](const m::AutomationPoint& a, const m::AutomationPoint& b) {
               return earlier_in_sort(a.time_sec, b.time_sec);
           });
}

}  // namespace

// The new point goes into a lane that shares the rest of its points with the project, so the edit
// is checked where it changed; a lane that storing would change is stored whole as before.
AppResult<std::uint32_t> add_automation_point_op(ScriptSession& session, m::InsertId insert, const ParamSelector& param,
                                                 m::AutomationPoint point) {
    auto info = running_plugin_param(session, insert, param);
    if (!info) return std::unexpected(info.error());
    auto found = script::find_plugin_insert(session.project(), insert);
    if (!found) return std::unexpected(found.error());
    if (auto fits = script::check_points_fit(session, found->owner, std::span<const m::AutomationPoint>(&point, 1)); !fits)
        return std::unexpected(fits.error());
    m::AutomationLane lane = lane_or_empty(*found->insert, info->id);
    const auto& read = std::as_const(lane);
    // Finds the place after any points at the same time, where the stable sort would also leave a
    // point added last: with times 0, 1, 1, 2, a new point at 1 gets index 3.
    const auto at = std::upper_bound(read.begin(), read.end(), point.time_sec,
                                     [](double time, const m::AutomationPoint& p) { return time < p.time_sec; });
    const auto index = static_cast<std::size_t>(at - read.begin());
    const bool finite = std::isfinite(point.time_sec) && point.time_sec >= 0.0 && std::isfinite(point.value);
    // These cases go through automate_plugin_op, which reports the read-only and non-finite ones
    // as errors and sorts or clamps the rest. The order test catches a time of -0.0 beside a
    // stored 0.0: upper_bound sees them as equal and places it after, while the sort wants it
    // before.
    if (info->read_only || !finite || (index > 0 && earlier_in_sort(point.time_sec, read[index - 1].time_sec)) ||
        !lane_as_stored(lane, *info)) {
        std::vector<m::AutomationPoint> points = lane.to_vector();
        points.insert(points.begin() + static_cast<std::ptrdiff_t>(index), point);
        return automate_plugin_op(session, insert, ParamSelector{info->id}, std::move(points));
    }
    // The same clamp and rounding as in automate_plugin_op, so both ways store the same value.
    point.value = clamp_param_value(*info, point.value).value;
    if (info->stepped) point.value = std::round(point.value);
    lane.insert_at(index, point);
    if (auto ok = script::apply_session_edit(session, ed::SetPluginAutomation{insert, info->id, std::move(lane)}); !ok)
        return std::unexpected(ok.error());
    return info->id;
}

// The index counts points in the stored, time-sorted lane, so removing one shifts the index of
// each later point down by one.
AppResult<void> remove_automation_point_op(ScriptSession& session, m::InsertId insert, std::uint32_t param,
                                           std::size_t index) {
    auto found = script::find_plugin_insert(session.project(), insert);
    if (!found) return std::unexpected(found.error());
    m::AutomationLane lane = lane_or_empty(*found->insert, param);
    // Also covers a parameter without a lane: it reads as empty, so no index is valid.
    if (index >= lane.size()) return invalid("automation point index is out of range");
    lane.erase_at(index);
    return script::apply_session_edit(session, ed::SetPluginAutomation{insert, param, std::move(lane)});
}

AppResult<void> clear_plugin_automation_op(ScriptSession& session, m::InsertId insert, std::uint32_t param) {
    auto found = script::find_plugin_insert(session.project(), insert);
    if (!found) return std::unexpected(found.error());
    // Nothing to clear is a success and adds no undo step.
    if (!found->insert->automation.contains(param)) return {};
    if (auto ok = script::apply_session_edit(session, ed::SetPluginAutomation{insert, param, {}}); !ok) return ok;
    // The lane drove the parameter; the plug-in goes back to the insert's stored value.
    (void)script::ensure_plugin_instance(session, insert);
    return {};
}

// Sets the insert's side-chain source, or removes it when set is false; source and pre_fader are
// then ignored. Returns the side-chain channel count that the running plug-in reports, or 0 when
// no instance could be had.
AppResult<std::uint32_t> set_sidechain_op(ScriptSession& session, m::InsertId insert, bool set, m::TrackId source,
                                          bool pre_fader) {
    auto found = script::find_plugin_insert(session.project(), insert);
    if (!found) return std::unexpected(found.error());
    // Owner 0 is the master, which is not looked up as a track.
    if (found->owner.value == 0) return invalid("master plugins have no side-chain (side-chain a bus instead)");
    auto track = script::find_track(session, found->owner);
    if (!track) return std::unexpected(track.error());
    if ((*track)->instrument && (*track)->instrument->id == insert)
        return invalid("an instrument has no side-chain input here");
    if (set)
        if (auto fed = script::find_track(session, source); !fed) return std::unexpected(fed.error());
    std::optional<m::Sidechain> wanted;
    if (set) wanted = m::Sidechain{source, pre_fader};
    // An unchanged side-chain makes no edit, but the channel count below is still fetched and
    // returned.
    if (wanted != found->insert->sidechain)
        if (auto ok = script::apply_session_edit(session, ed::SetSidechain{insert, wanted}); !ok)
            return std::unexpected(ok.error());
    const plugin::SharedPluginSession running = script::ensure_plugin_instance(session, insert);
    return running ? running->loaded().sidechain_channels : 0u;
}

// Opens the plug-in's window, titled with the plug-in's name and its track's, as in "EQ — Vocals";
// inserts on the master show "Stereo Out" in place of a track name.
AppResult<void> open_plugin_editor_op(ScriptSession& session, m::InsertId insert, bool hidden) {
    auto found = script::find_plugin_insert(session.project(), insert);
    if (!found) return std::unexpected(found.error());
    std::string owner = "Stereo Out";
    if (found->owner.value != 0) {
        auto track = script::find_track(session, found->owner);
        if (!track) return std::unexpected(track.error());
        owner = (*track)->name;
    }
    const std::string title = fmt::format("{} \u2014 {}", found->insert->plugin.name, owner);
    auto running = running_plugin_insert(session, insert);
    if (!running) return std::unexpected(running.error());
    if (auto opened = (*running)->request_open_editor(title, session.parent_window, hidden); !opened)
        return invalid(opened.error().message());
    return {};
}

// Looks only among instances already running and starts none. A plug-in that is not running, or
// whose host process has ended, has no window to close, so that counts as success.
AppResult<void> close_plugin_editor_op(ScriptSession& session, m::InsertId insert) {
    auto found = script::find_plugin_insert(session.project(), insert);
    if (!found) return std::unexpected(found.error());
    auto& instances = script::session_plugin_instances(session);
    const auto running = instances.running.find(insert);
    if (running == instances.running.end() || !running->second.plugin->plugin_host_alive()) return {};
    if (auto closed = running->second.plugin->request_close_editor(); !closed) return invalid(closed.error().message());
    return {};
}

}  // namespace daw::tools
