// DAWproject automation: the parameters a lane can drive, the Points lanes read into converted,
// time-sorted points, and their placement on tracks, the master and plug-in inserts.
#include <algorithm>
#include <cmath>

#include "interchange/dawproject_reader.hpp"
#include "interchange/dawproject_xml.hpp"

namespace daw::interchange {

namespace m = model;
using ParamKind = m::MixerParam::Kind;

namespace {

constexpr std::size_t kMaxLanePoints = 10000;

double clamp_to_kind(ParamKind kind, double value) {
    switch (kind) {
        case ParamKind::Volume:
        case ParamKind::Send: return std::clamp(value, -120.0, 24.0);
        case ParamKind::Pan: return std::clamp(value, -1.0, 1.0);
        case ParamKind::Mute: return std::clamp(value, 0.0, 1.0);
    }
    return value;
}

// A point's value in the project's unit, read in the lane's unit against the range of the element
// the lane drives; nothing when the unit cannot say the parameter.
std::optional<double> mixer_value(const AutomationTarget& target, const std::optional<std::string_view>& unit,
                                  double value, double tempo_bpm) {
    switch (target.param.kind) {
        case ParamKind::Volume:
        case ParamKind::Send:
            if (auto db = convert_parameter(ParameterQuantity::Level, unit, value, target.range, tempo_bpm))
                return clamp_to_kind(target.param.kind, *db);
            return std::nullopt;
        case ParamKind::Pan: return convert_pan(unit, value, target.range);
        case ParamKind::Mute: return value >= 0.5 ? 1.0 : 0.0;
    }
    return value;
}

std::string track_name(const DawprojectReader& reader, m::TrackId id) {
    if (id.value == 0) return std::string(kMasterName);
    for (const m::Track& track : reader.tracks)
        if (track.id == id) return track.name;
    return {};
}

// Each point in turn; a holding point whose successor comes later with another value is held up
// to the successor's time, so the value steps there.
std::vector<m::AutomationPoint> expand_points(const std::vector<ReadPoint>& points) {
    std::vector<m::AutomationPoint> out;
    out.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        out.push_back({points[i].time_sec, points[i].value, 0.0});
        if (!points[i].hold || i + 1 == points.size()) continue;
        const ReadPoint& next = points[i + 1];
        if (next.time_sec > points[i].time_sec && next.value != points[i].value)
            out.push_back({next.time_sec, points[i].value, 0.0});
    }
    return out;
}

void sort_and_trim(std::vector<m::AutomationPoint>& points) {
    std::stable_sort(points.begin(), points.end(),
                     [](const m::AutomationPoint& a, const m::AutomationPoint& b) { return a.time_sec < b.time_sec; });
    if (points.size() > kMaxLanePoints) points.resize(kMaxLanePoints);
}

}  // namespace

void register_automation_target(DawprojectReader& reader, pugi::xml_node element, m::TrackId track, MixerTarget param) {
    if (!element) return;
    auto id = xml_attribute(element, "id");
    if (!id) return;
    // A lane's normalized values are shares of its target's range, 0 to 1 when the target
    // gives none.
    ParameterRange range = parameter_range(element);
    range.min = range.min.value_or(0.0);
    range.max = range.max.value_or(1.0);
    reader.automation_targets[*id] = AutomationTarget{param, track, range};
}

namespace {

// Which MIDI controller a Target of an expression names: a controller number, channel pressure or
// pitch bend; none for another expression (a note's own, or a controller number past 127).
std::optional<std::uint8_t> expression_controller(pugi::xml_node target) {
    const auto expression = xml_attribute(target, "expression");
    if (!expression) return std::nullopt;
    if (*expression == "pitchBend") return m::kControllerPitchBend;
    if (*expression == "channelPressure") return m::kControllerAftertouch;
    if (*expression != "channelController") return std::nullopt;
    const auto number = attribute_number(target, "controller");
    if (!number || !(*number >= 0.0 && *number <= 127.0) || *number != std::floor(*number)) return std::nullopt;
    return static_cast<std::uint8_t>(*number);
}

// Controller changes, pitch bend and channel pressure of a clip, kept for the notes beside them.
void read_expression_points(DawprojectReader& reader, pugi::xml_node points, const LaneContext& context,
                            std::uint8_t controller) {
    const auto channel = attribute_number(child_element(points, "Target"), "channel");
    ControlLane lane;
    lane.controller = controller;
    lane.channel = channel && *channel >= 0.0 && *channel <= 15.0 ? static_cast<std::uint8_t>(*channel) : 0;
    for (pugi::xml_node child = points.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element)
            if (auto point = read_dawproject_point(reader, context, child)) lane.changes.emplace_back(point->time_sec, point->value);
    std::stable_sort(lane.changes.begin(), lane.changes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    if (!lane.changes.empty()) reader.control_lanes.push_back(std::move(lane));
}

// An expression no MIDI clip here holds is counted by its kind, for the import's notes. A
// controller number past 127 is no MIDI controller at all, and is left out without a word.
void count_unheld_expression(DawprojectReader& reader, std::string_view expression) {
    if (expression == "channelController") return;
    if (expression == "polyPressure") ++reader.poly_pressure_lanes;
    else if (expression == "programChange") ++reader.program_change_lanes;
    else ++reader.note_expression_lanes;
}

}  // namespace

void read_points_element(DawprojectReader& reader, pugi::xml_node points, const LaneContext& context) {
    const pugi::xml_node target = child_element(points, "Target");
    if (auto controller = expression_controller(target)) {
        read_expression_points(reader, points, context, *controller);
        return;
    }
    if (auto expression = xml_attribute(target, "expression")) {
        count_unheld_expression(reader, *expression);
        return;
    }
    auto parameter = xml_attribute(child_element(points, "Target"), "parameter");
    if (!parameter) return;
    auto mixer = reader.automation_targets.find(*parameter);
    auto plugin = reader.parameter_ids.find(*parameter);
    if (mixer == reader.automation_targets.end() && plugin == reader.parameter_ids.end()) return;

    std::vector<ReadPoint> read;
    for (pugi::xml_node child = points.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element)
            if (auto point = read_dawproject_point(reader, context, child)) read.push_back(*point);
    std::stable_sort(read.begin(), read.end(), [](const ReadPoint& a, const ReadPoint& b) { return a.time_sec < b.time_sec; });

    if (mixer != reader.automation_targets.end()) {
        const AutomationTarget& target = mixer->second;
        std::optional<std::string_view> unit = xml_attribute(points, "unit");
        if (!unit) unit = target.range.unit;
        for (ReadPoint& point : read) {
            const std::optional<double> value = mixer_value(target, unit, point.value, reader.tempo_bpm);
            if (!value) {
                reader.notes.push_back(ImportNote::named(ImportNote::Kind::MixAutomation, track_name(reader, target.track)));
                return;
            }
            point.value = *value;
            if (target.param.kind == ParamKind::Mute) point.hold = true;
        }
        reader.mixer_lanes.push_back(MixerLane{target.param, target.track, expand_points(read)});
        return;
    }
    std::vector<m::AutomationPoint>& lane = reader.plugin_param_automation[plugin->second];
    std::vector<m::AutomationPoint> expanded = expand_points(read);
    lane.insert(lane.end(), expanded.begin(), expanded.end());
}

void apply_mixer_lanes(DawprojectReader& reader) {
    for (MixerLane& lane : reader.mixer_lanes) {
        m::MixerParam key{lane.param.kind, {}};
        if (lane.param.kind == ParamKind::Send) {
            auto destination = reader.channel_ids.find(lane.param.send_destination);
            if (destination == reader.channel_ids.end()) continue;
            key = m::MixerParam::send(destination->second);
        }
        sort_and_trim(lane.points);
        for (m::AutomationPoint& point : lane.points) point.value = clamp_to_kind(lane.param.kind, point.value);
        if (lane.points.empty()) continue;
        if (lane.track.value == 0) {
            if (lane.param.kind == ParamKind::Volume) reader.master_automation = std::move(lane.points);
            continue;
        }
        auto track = std::find_if(reader.tracks.begin(), reader.tracks.end(),
                                  [&](const m::Track& t) { return t.id == lane.track; });
        if (track == reader.tracks.end()) continue;
        if (key.kind == ParamKind::Send &&
            std::none_of(track->sends.begin(), track->sends.end(),
                         [&](const m::TrackSend& send) { return send.target == key.send_target; }))
            continue;
        track->automation[key] = std::move(lane.points);
    }
}

void apply_plugin_automation(DawprojectReader& reader, const std::map<m::TrackId, std::size_t>& track_index) {
    for (auto& [ref, points] : reader.plugin_param_automation) {
        m::PluginInsert* insert = nullptr;
        if (ref.track.value == 0) {
            for (m::PluginInsert& candidate : reader.master_inserts)
                if (candidate.id == ref.insert) insert = &candidate;
        } else if (auto at = track_index.find(ref.track); at != track_index.end()) {
            m::Track& track = reader.tracks[at->second];
            if (track.instrument && track.instrument->id == ref.insert) insert = &*track.instrument;
            for (std::size_t i = 0; !insert && i < track.inserts.size(); ++i)
                if (track.inserts[i].id == ref.insert) insert = &track.inserts[i];
        }
        if (!insert || points.empty()) continue;
        sort_and_trim(points);
        insert->automation[ref.parameter] = std::move(points);
    }
}

}  // namespace daw::interchange
