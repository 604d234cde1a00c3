// Script functions of the mixer automation lanes (track 0 is the master) and the per-track
// switches that say whether automation plays and whether it is written.
#include "script/automation_ops.hpp"
#include "script/errors.hpp"
#include "script/script_args.hpp"
#include "script/script_frame.hpp"
#include "script/script_results.hpp"
#include "core/start_up.hpp"

namespace daw::script {

using rhai::Kind;
using rhai::Value;
namespace m = model;

namespace {

// Reads the first two arguments shared by the functions that name a mixer parameter. The track is
// checked first, so a call with both arguments wrong reports the track.
AppResult<std::pair<m::TrackId, m::MixerParam>> track_and_target(ScriptArgs a) {
    auto id = track_id_arg(a[0]);
    if (!id) return std::unexpected(id.error());
    // The callers register this argument as a string, so it is read as one without a further
    // check.
    auto param = mixer_target_arg(a[1].flat().as_string());
    if (!param) return std::unexpected(param.error());
    return std::pair{*id, *param};
}

// The counterpart of track_and_target for sends: the second argument is the ID of the destination
// track, and together with the first it picks the lane.
AppResult<std::pair<m::TrackId, m::MixerParam>> track_and_send(ScriptArgs a) {
    auto id = track_id_arg(a[0]);
    if (!id) return std::unexpected(id.error());
    auto dest = track_id_arg(a[1]);
    if (!dest) return std::unexpected(dest.error());
    return std::pair{*id, m::MixerParam::send(*dest)};
}

// Takes the whole result, error included, so that the two reading functions can pass on what
// mixer_automation_points returns without a check of their own.
AppResult<Value> points_value(AppResult<std::vector<m::AutomationPoint>> points) {
    if (!points) return std::unexpected(points.error());
    return Value(automation_points_array(m::AutomationLane(std::move(*points))));
}

}  // namespace

DAW_START_UP void register_automation_functions(Registrar& r) {
    // Time and value are registered as Any, which leaves it to number_arg to decide what counts as
    // a number and to word the error.
    r.locked("add_mixer_point", {Kind::Int, Kind::String, Kind::Any, Kind::Any},
             [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
                 auto lane = track_and_target(a);
                 if (!lane) return std::unexpected(lane.error());
                 auto time = number_arg(a[2]);
                 if (!time) return std::unexpected(time.error());
                 auto value = number_arg(a[3]);
                 if (!value) return std::unexpected(value.error());
                 return unit_value(add_mixer_point(s, lane->first, lane->second, m::AutomationPoint{*time, *value, 0.0}));
             });
    r.locked("remove_mixer_point", {Kind::Int, Kind::String, Kind::Int},
             [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
                 auto lane = track_and_target(a);
                 if (!lane) return std::unexpected(lane.error());
                 const std::int64_t index = a[2].flat().as_int();
                 // Must come before the cast: -1 as a 64-bit size_t would turn into
                 // 18446744073709551615. An index past the last point is not caught here but
                 // passed on to remove_mixer_point.
                 if (index < 0) return invalid("point index must be nonnegative and fit usize");
                 return unit_value(remove_mixer_point(s, lane->first, lane->second, static_cast<std::size_t>(index)));
             });
    r.locked("automate_mixer", {Kind::Int, Kind::String, Kind::Array},
             [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
                 auto lane = track_and_target(a);
                 if (!lane) return std::unexpected(lane.error());
                 // The whole array is converted before the session is touched, so one bad point
                 // leaves the lane as it was.
                 auto points = automation_points_arg(a[2].flat().as_array(), number_arg);
                 if (!points) return std::unexpected(points.error());
                 return unit_value(automate_mixer_parameter(s, lane->first, lane->second, std::move(*points)));
             });
    // Ends in the same operation as automate_mixer; only the way the lane is named differs.
    r.locked("automate_send", {Kind::Int, Kind::Int, Kind::Array}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto lane = track_and_send(a);
        if (!lane) return std::unexpected(lane.error());
        auto points = automation_points_arg(a[2].flat().as_array(), number_arg);
        if (!points) return std::unexpected(points.error());
        return unit_value(automate_mixer_parameter(s, lane->first, lane->second, std::move(*points)));
    });
    r.locked("clear_mixer_automation", {Kind::Int, Kind::String}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto lane = track_and_target(a);
        if (!lane) return std::unexpected(lane.error());
        // An empty list of points is what clears a lane, so clearing takes the same path as
        // setting.
        return unit_value(automate_mixer_parameter(s, lane->first, lane->second, {}));
    });
    r.locked("mixer_automation", {Kind::Int, Kind::String}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto lane = track_and_target(a);
        if (!lane) return std::unexpected(lane.error());
        return points_value(mixer_automation_points(s, lane->first, lane->second));
    });
    r.locked("send_automation", {Kind::Int, Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto lane = track_and_send(a);
        if (!lane) return std::unexpected(lane.error());
        return points_value(mixer_automation_points(s, lane->first, lane->second));
    });
    r.locked("set_automation_read", {Kind::Int, Kind::Bool}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = track_id_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        // The mode is set as a pair, read before write, so the current write switch is read and
        // handed back unchanged. With both switches on, `set_automation_read(3, false)` passes
        // false and true.
        return unit_value(session_set_automation_mode(s, *id, a[1].flat().as_bool(), automation_write_on(s, *id)));
    });
    r.locked("set_automation_write", {Kind::Int, Kind::Bool}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = track_id_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        // The mirror case: the read switch keeps its value and the argument goes in second place.
        // Swapping the two would compile without complaint, as both are bools.
        return unit_value(session_set_automation_mode(s, *id, automation_read_on(s, *id), a[1].flat().as_bool()));
    });
    // Reports the switch that set_automation_write hands back unchanged.
    r.locked("automation_read", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = track_id_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        return Value(automation_read_on(s, *id));
    });
    // Reports the switch that set_automation_read hands back unchanged.
    r.locked("automation_write", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = track_id_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        return Value(automation_write_on(s, *id));
    });
}

}  // namespace daw::script
