// Script functions of the mixer automation lanes (track 0 is the master) and the per-track
// switches that say whether automation plays and whether it is written.
#include "script/automation_ops.hpp"
#include "script/errors.hpp"
#include "script/script_args.hpp"
#include "script/script_frame.hpp"
#include "script/script_results.hpp"

namespace daw::script {

using rhai::Kind;
using rhai::Value;
namespace m = model;

namespace {

constexpr const char* kPointForm = "automation points are [seconds, value] or #{time, value}";

// [time, value] or #{time, value, curve?}. The first pass checks every element's form and its
// curve; the second converts time and then value, element by element.
AppResult<std::vector<m::AutomationPoint>> mixer_points_arg(const rhai::Array& items) {
    std::vector<m::AutomationPoint> points(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Value& item = items[i].flat();
        if (item.is_array()) {
            if (item.as_array().size() != 2) return invalid(kPointForm);
        } else if (item.is_map()) {
            const rhai::Map& map = item.as_map();
            if (!map.contains("time") || !map.contains("value")) return invalid(kPointForm);
            if (auto curve = map.find("curve"); curve != map.end()) {
                auto number = number_arg(curve->second);
                if (!number) return std::unexpected(number.error());
                points[i].curve = *number;
            }
        } else {
            return invalid(kPointForm);
        }
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Value& item = items[i].flat();
        const bool pair = item.is_array();
        const Value& time_value = pair ? item.as_array()[0] : item.as_map().find("time")->second;
        const Value& value_value = pair ? item.as_array()[1] : item.as_map().find("value")->second;
        auto time = number_arg(time_value);
        if (!time) return std::unexpected(time.error());
        auto value = number_arg(value_value);
        if (!value) return std::unexpected(value.error());
        points[i].time_sec = *time;
        points[i].value = *value;
    }
    return points;
}

AppResult<std::pair<m::TrackId, m::MixerParam>> track_and_target(ScriptArgs a) {
    auto id = track_id_arg(a[0]);
    if (!id) return std::unexpected(id.error());
    auto param = mixer_target_arg(a[1].flat().as_string());
    if (!param) return std::unexpected(param.error());
    return std::pair{*id, *param};
}

AppResult<std::pair<m::TrackId, m::MixerParam>> track_and_send(ScriptArgs a) {
    auto id = track_id_arg(a[0]);
    if (!id) return std::unexpected(id.error());
    auto dest = track_id_arg(a[1]);
    if (!dest) return std::unexpected(dest.error());
    return std::pair{*id, m::MixerParam::send(*dest)};
}

AppResult<Value> points_value(AppResult<std::vector<m::AutomationPoint>> points) {
    if (!points) return std::unexpected(points.error());
    return Value(automation_points_array(m::AutomationLane(std::move(*points))));
}

}  // namespace

void register_automation_functions(Registrar& r) {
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
                 if (index < 0) return invalid("point index must be nonnegative and fit usize");
                 return unit_value(remove_mixer_point(s, lane->first, lane->second, static_cast<std::size_t>(index)));
             });
    r.locked("automate_mixer", {Kind::Int, Kind::String, Kind::Array},
             [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
                 auto lane = track_and_target(a);
                 if (!lane) return std::unexpected(lane.error());
                 auto points = mixer_points_arg(a[2].flat().as_array());
                 if (!points) return std::unexpected(points.error());
                 return unit_value(automate_mixer_parameter(s, lane->first, lane->second, std::move(*points)));
             });
    r.locked("automate_send", {Kind::Int, Kind::Int, Kind::Array}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto lane = track_and_send(a);
        if (!lane) return std::unexpected(lane.error());
        auto points = mixer_points_arg(a[2].flat().as_array());
        if (!points) return std::unexpected(points.error());
        return unit_value(automate_mixer_parameter(s, lane->first, lane->second, std::move(*points)));
    });
    r.locked("clear_mixer_automation", {Kind::Int, Kind::String}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto lane = track_and_target(a);
        if (!lane) return std::unexpected(lane.error());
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
        return unit_value(session_set_automation_mode(s, *id, a[1].flat().as_bool(), automation_write_on(s, *id)));
    });
    r.locked("set_automation_write", {Kind::Int, Kind::Bool}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = track_id_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        return unit_value(session_set_automation_mode(s, *id, automation_read_on(s, *id), a[1].flat().as_bool()));
    });
    r.locked("automation_read", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = track_id_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        return Value(automation_read_on(s, *id));
    });
    r.locked("automation_write", {Kind::Int}, [](ScriptSession& s, ScriptArgs a) -> AppResult<Value> {
        auto id = track_id_arg(a[0]);
        if (!id) return std::unexpected(id.error());
        return Value(automation_write_on(s, *id));
    });
}

}  // namespace daw::script
