/*
 * Turns control moves into automation, edits lists of automation points and maps them to and from
 * the coordinates of a lane. While recording, moves collect in AutomationState as one pass per
 * track and target, and commit_touch_passes later merges the finished passes into the lanes'
 * points. Nothing here writes to the project: edits come back as new lists, which lane_command can
 * wrap into a command. The list functions rely on points being in time order, and selections are
 * indices into the list they were made for, so they lose their meaning once that list changes.
 */
#include "arrange/automation.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "gui/text.hpp"
#include "model/queries.hpp"
#include "model/time_curves.hpp"
#include "remote/arrange_utils.hpp"

namespace daw::arrange {

// Appends the value to the pass of this track and target, starting one if there is none. A time
// before the pass's last point means playback jumped back, so the earlier points are discarded and
// the pass's times never decrease. Returns false, with nothing stored, when not recording.
bool touch_automation(AutomationState& state, TrackId track, const LaneTarget& target, double value,
                      double pass_time, Clock::time_point now, bool recording) {
    if (!recording) return false;
    auto pass = std::find_if(state.touch_passes.begin(), state.touch_passes.end(),
                             [&](const TouchPass& p) { return p.track == track && p.target == target; });
    if (pass == state.touch_passes.end()) pass = state.touch_passes.insert(state.touch_passes.end(), TouchPass{{}, target, now, track});
    pass->last_touch = now;
    if (!pass->points.empty() && pass_time < pass->points.back().time_sec) pass->points.clear();  // a new take
    pass->points.push_back({pass_time, value, 0.0});
    return true;
}

// Asking takes the slot: a true result stores `now`, so call it only when a send follows. The one
// time stamp is shared by all controls, which together send at most once per 40 ms.
bool live_fader_send_due(AutomationState& state, Clock::time_point now) {
    if (state.last_live_fader_send && now - *state.last_live_fader_send < std::chrono::milliseconds(40)) return false;
    state.last_live_fader_send = now;
    return true;
}

namespace {

// The mix follows a control while it moves, not only where it is let go: the release's value then
// folds into the same undo step.
std::optional<gui::GuiCommand> live_when_due(AutomationState& state, Clock::time_point now, gui::GuiCommand move) {
    if (!live_fader_send_due(state, now)) return std::nullopt;
    return gui::GuiCommand{gui::cmd::Boxed{std::move(move)}};
}

}  // namespace

// Records the move before asking whether a send is due, so a pass also keeps the values that the
// 40 ms limit holds back. A target without a MIDI control is neither recorded nor sent, and the
// master gain is sent but not recorded.
std::optional<gui::GuiCommand> live_level(AutomationState& state, const model::ValueTarget& target, double value,
                                          double pass_time, Clock::time_point now, bool recording) {
    const std::optional<model::MidiTarget> control = model::midi_target_of(target);
    if (!control) return std::nullopt;
    using Kind = model::ValueTarget::Kind;
    if (target.kind != Kind::MasterGainDb)
        touch_automation(state, target.track,
                         target.kind == Kind::TrackGainDb ? model::MixerParam::volume() : model::MixerParam::pan(), value,
                         pass_time, now, recording);
    return live_when_due(state, now, gui::cmd::MoveFader{*control, value});
}

// The pass stores the level alone; pre_fader only travels with the command.
std::optional<gui::GuiCommand> live_send_level(AutomationState& state, TrackId track, TrackId bus, double level_db,
                                               bool pre_fader, double pass_time, Clock::time_point now, bool recording) {
    touch_automation(state, track, model::MixerParam::send(bus), level_db, pass_time, now, recording);
    return live_when_due(state, now, gui::cmd::SetSend{track, bus, level_db, pre_fader});
}

// Uses the live variant of the parameter command, and like the other live functions records the
// value even when no command is returned.
std::optional<gui::GuiCommand> live_param(AutomationState& state, TrackId track, model::InsertId insert, std::uint32_t param,
                                          double value, double pass_time, Clock::time_point now, bool recording) {
    touch_automation(state, track, PluginParamTarget{insert, param}, value, pass_time, now, recording);
    return live_when_due(state, now, gui::cmd::SetPluginParameterLive{insert, param, value});
}

// Gives the track, lane target and value that a command touches, or nothing for commands that move
// no automatable control. Mute becomes 1.0 for muted and 0.0 for sounding, the values its lane
// uses.
std::optional<Touch> touch_of(const model::Project& project, const gui::GuiCommand& command) {
    namespace cmd = gui::cmd;
    using model::MixerParam;
    if (const auto* c = std::get_if<cmd::SetValue>(&command.value)) {
        if (c->target.kind == model::ValueTarget::Kind::TrackGainDb) return Touch{c->target.track, MixerParam::volume(), c->value};
        if (c->target.kind == model::ValueTarget::Kind::TrackPan) return Touch{c->target.track, MixerParam::pan(), c->value};
    } else if (const auto* c = std::get_if<cmd::SetTrackMuted>(&command.value)) {
        return Touch{c->track, MixerParam::mute(), c->muted ? 1.0 : 0.0};
    } else if (const auto* c = std::get_if<cmd::SetSend>(&command.value)) {
        return Touch{c->track, MixerParam::send(c->target), c->gain_db};
    } else {
        std::optional<std::pair<model::InsertId, std::uint32_t>> param;
        double value = 0;
        if (const auto* p = std::get_if<cmd::SetPluginParameter>(&command.value)) param = {p->insert, p->param}, value = p->value;
        if (const auto* p = std::get_if<cmd::SetPluginParameterLive>(&command.value)) param = {p->insert, p->param}, value = p->value;
        // Plugin commands name only the insert, so the track is found by searching the inserts of
        // the project's tracks; an insert found on none of them gives no touch.
        if (param)
            for (const model::Track& t : project.tracks)
                for (const model::PluginInsert* insert : model::track_plugins(t))
                    if (insert->id == param->first) return Touch{t.id, PluginParamTarget{param->first, param->second}, value};
    }
    return std::nullopt;
}

// A target is either a mixer parameter or a plugin parameter. The plugin command needs no track,
// as the insert's id identifies the place.
gui::GuiCommand lane_command(TrackId track, const LaneTarget& target, std::vector<AutomationPoint> points) {
    if (const auto* mixer = std::get_if<model::MixerParam>(&target))
        return gui::cmd::AutomateMixerParam{track, *mixer, std::move(points)};
    const auto& plugin = std::get<PluginParamTarget>(target);
    return gui::cmd::AutomatePluginParameter{plugin.insert, plugin.param, std::move(points)};
}

// Returns a copy of the lane's points. A missing track, a missing insert and a lane without
// automation all give an empty list, so callers cannot tell them apart.
std::vector<AutomationPoint> lane_points(const model::Project& project, TrackId track, const LaneTarget& target) {
    const model::Track* t = model::project_track_by_id(project, track);
    if (!t) return {};
    if (const auto* mixer = std::get_if<model::MixerParam>(&target)) {
        auto it = t->automation.find(*mixer);
        return it == t->automation.end() ? std::vector<AutomationPoint>{} : it->second.to_vector();
    }
    const auto& plugin = std::get<PluginParamTarget>(target);
    for (const model::PluginInsert* insert : model::track_plugins(*t)) {
        if (insert->id != plugin.insert) continue;
        auto it = insert->automation.find(plugin.param);
        return it == insert->automation.end() ? std::vector<AutomationPoint>{} : it->second.to_vector();
    }
    return {};
}

// Finishes the passes that are ready and keeps the rest in the state. The edits are built from the
// project as it is now and are not applied here, so the caller has to carry them out.
std::vector<LaneEdit> commit_touch_passes(AutomationState& state, const model::Project& project, bool playing,
                                          Clock::time_point now) {
    std::vector<LaneEdit> edits;
    std::vector<TouchPass> waiting;
    for (TouchPass& pass : state.touch_passes) {
        // During playback a pass waits until its control has rested for 500 ms; once playback
        // stops, every pass is finished at once.
        if (playing && now - pass.last_touch < std::chrono::milliseconds(500)) {
            waiting.push_back(std::move(pass));
            continue;
        }
        // A pass whose track has been deleted in the meantime is dropped.
        if (pass.points.empty() || !model::project_track_by_id(project, pass.track)) continue;
        // The pass replaces what the lane held in its time range: one from 2.0 to 3.5 s removes a
        // point at 2.7 s and leaves those at 1.0 and 4.0 s.
        edits.push_back({pass.track, pass.target,
                         merge_drawn_points(lane_points(project, pass.track, pass.target),
                                            thin_automation_points(pass.points))});
        // Brings the written lane into view, replacing another lane shown on that track.
        state.shown_lanes.insert_or_assign(pass.track, pass.target);
    }
    state.touch_passes = std::move(waiting);
    return edits;
}

// Drops points that add nothing to the shape: repeats of a value and points on the straight line
// between their neighbours.
std::vector<AutomationPoint> thin_automation_points(const std::vector<AutomationPoint>& points) {
    std::vector<AutomationPoint> kept;
    kept.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        const AutomationPoint& p = points[i];
        const bool last = i + 1 == points.size();
        // A repeat within 20 ms of the last kept point is skipped, but the final point stays
        // because it marks where the stroke ends.
        if (!last && !kept.empty() && p.time_sec - kept.back().time_sec < 0.02 && p.value == kept.back().value) continue;
        // The time check avoids a division by zero when the outer points coincide in time.
        if (kept.size() >= 2 && p.time_sec > kept[kept.size() - 2].time_sec) {
            const AutomationPoint& a = kept[kept.size() - 2];
            const AutomationPoint& b = kept.back();
            const double on_line = a.value + (p.value - a.value) * (b.time_sec - a.time_sec) / (p.time_sec - a.time_sec);
            // With (0 s, 0), (1 s, 1) and then (2 s, 2), the line gives 1 at 1 s, so the middle
            // point goes and the two outer ones remain.
            if (std::abs(on_line - b.value) < 1e-6) kept.pop_back();
        }
        kept.push_back(p);
    }
    return kept;
}

// Replaces the lane's points within the stroke's time range, ends included, with the stroke. The
// range is read from the stroke's first and last point, so the stroke has to be in time order; an
// empty one leaves the lane as it is.
std::vector<AutomationPoint> merge_drawn_points(const std::vector<AutomationPoint>& lane,
                                                const std::vector<AutomationPoint>& stroke) {
    if (stroke.empty()) return lane;
    const double first = stroke.front().time_sec, last = stroke.back().time_sec;
    std::vector<AutomationPoint> merged;
    merged.reserve(lane.size() + stroke.size());
    for (const AutomationPoint& p : lane)
        if (p.time_sec < first - 1e-9 || p.time_sec > last + 1e-9) merged.push_back(p);
    merged.insert(merged.end(), stroke.begin(), stroke.end());
    // A stable sort keeps points of equal time in their order, which preserves vertical jumps.
    std::stable_sort(merged.begin(), merged.end(),
                     [](const AutomationPoint& a, const AutomationPoint& b) { return a.time_sec < b.time_sec; });
    return merged;
}

std::vector<AutomationPoint> extend_stroke(std::vector<AutomationPoint> stroke, AutomationPoint point) {
    std::erase_if(stroke, [&](const AutomationPoint& p) { return p.time_sec >= point.time_sec; });
    stroke.push_back(point);
    return stroke;
}

std::vector<AutomationPoint> remove_points(std::span<const AutomationPoint> points, const std::set<std::size_t>& selection) {
    std::vector<AutomationPoint> out;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (!selection.contains(i)) out.push_back(points[i]);
    return out;
}

// Deleting on a selected point removes the whole selection; on an unselected one it removes that
// point alone and ignores the selection.
std::vector<AutomationPoint> delete_lane_points(std::span<const AutomationPoint> points,
                                                const std::set<std::size_t>& selection, std::size_t hit) {
    return remove_points(points, selection.contains(hit) ? selection : std::set<std::size_t>{hit});
}

// A click that hits no point clears the selection, even with toggle held. With toggle, a hit
// changes only the membership of that point.
std::set<std::size_t> clicked_selection(const std::set<std::size_t>& selection, std::optional<std::size_t> hit,
                                        bool toggle) {
    if (!hit) return {};
    if (!toggle) return {*hit};
    std::set<std::size_t> out = selection;
    if (!out.erase(*hit)) out.insert(*hit);
    return out;
}

// The set yields its indices in ascending order, so the first copied point is the earliest and
// becomes time 0; points at 3.0 and 3.5 s are copied as 0 and 0.5 s. Indices beyond the list are
// skipped.
std::vector<AutomationPoint> copy_selected_points(const std::vector<AutomationPoint>& points,
                                                  const std::set<std::size_t>& selected) {
    std::vector<AutomationPoint> copied;
    for (std::size_t i : selected)
        if (i < points.size()) copied.push_back(points[i]);
    if (copied.empty()) return copied;
    const double origin = copied.front().time_sec;
    for (AutomationPoint& p : copied) p.time_sec -= origin;
    return copied;
}

double clamp_point_shift(const std::vector<AutomationPoint>& points, const std::set<std::size_t>& selected,
                         double delta) {
    double lower = -std::numeric_limits<double>::infinity(), upper = std::numeric_limits<double>::infinity();
    for (std::size_t i : selected) {
        if (i >= points.size()) continue;
        const double t = points[i].time_sec;
        lower = std::max(lower, -t);
        // Selected neighbours move along and set no limit, so the search goes on to the nearest
        // unselected point on each side.
        for (std::size_t j = i; j-- > 0;)
            if (!selected.contains(j)) {
                lower = std::max(lower, points[j].time_sec - t);
                break;
            }
        for (std::size_t k = i + 1; k < points.size(); ++k)
            if (!selected.contains(k)) {
                upper = std::min(upper, points[k].time_sec - t);
                break;
            }
    }
    // Contradictory limits, possible with points out of order, give no movement; std::clamp must
    // not be called with its bounds reversed.
    if (upper < lower) return 0.0;
    return std::clamp(delta, lower, upper);
}

// Snaps the landing time of the grabbed point and shifts the whole selection by the same amount,
// so the distances within it stay. Grabbed at 1.3 s, moved by 0.5 with a step of 0.5, it lands at
// 2.0 instead of 1.8 and the shift is 0.7. A neighbour's limit comes after the snap and can hold
// the point off the grid.
double snapped_point_shift(const std::vector<AutomationPoint>& points, const std::set<std::size_t>& selected,
                           double grabbed_time, double moved, double step) {
    double lands = grabbed_time + moved;
    if (step > 0) {
        const double snapped = step * std::round(lands / step);
        // With an extremely small step the division can overflow to infinity; the unsnapped time
        // is kept then.
        if (std::isfinite(snapped)) lands = snapped;
    }
    return clamp_point_shift(points, selected, std::max(lands, 0.0) - grabbed_time);
}

// Expects times relative to the first copied point, as copy_selected_points gives them, and fits
// the values to the target lane, which may have another range. Pasting 0 and 0.5 s at 2 s into a
// lane with points at 0, 1 and 4 s gives 0, 1, 2, 2.5 and 4 s, with indices 2 and 3 as the pasted
// ones.
PastedPoints paste_lane_points(const std::vector<AutomationPoint>& lane, const std::vector<AutomationPoint>& copied,
                               double at, const LaneRange& range) {
    if (copied.empty()) return {lane, {}};
    std::vector<AutomationPoint> moved = copied;
    for (AutomationPoint& p : moved) {
        p.time_sec = std::max(p.time_sec + at, 0.0);
        p.value = std::clamp(p.value, range.min, range.max);
        if (range.stepped) p.value = std::round(p.value);
    }
    PastedPoints out{merge_drawn_points(lane, moved), {}};
    // The merge keeps the lane's points before the pasted ones of equal time, so the pasted run
    // starts at the first point not kept from the lane.
    const double first = moved.front().time_sec;
    std::size_t start = 0;
    while (start < out.points.size() && out.points[start].time_sec < first - 1e-9) ++start;
    // The merge removed the lane's points inside the pasted range, so the pasted ones are
    // consecutive.
    for (std::size_t i = 0; i < moved.size(); ++i) out.pasted.insert(start + i);
    return out;
}

// A point exactly at `time` is dropped as well.
std::vector<AutomationPoint> drop_points_from(const std::vector<AutomationPoint>& points, double time) {
    std::vector<AutomationPoint> kept;
    for (const AutomationPoint& p : points)
        if (p.time_sec < time) kept.push_back(p);
    return kept;
}

// Inserts at the position counted by points_at_or_before, so the list needs no sorting afterwards.
std::vector<AutomationPoint> add_point(std::vector<AutomationPoint> points, double time, double value) {
    const auto at = points.begin() + static_cast<std::ptrdiff_t>(remote::points_at_or_before(points, time));
    points.insert(at, AutomationPoint{time, value, 0.0});
    return points;
}

namespace {

// Prefers a lane that already has automation, the mixer's before the plugins', and falls back to
// volume.
LaneTarget default_lane(const model::Track& track) {
    if (!track.automation.empty()) return track.automation.begin()->first;
    for (const model::PluginInsert* insert : model::track_plugins(track))
        if (!insert->automation.empty()) return PluginParamTarget{insert->id, insert->automation.begin()->first};
    return model::MixerParam::volume();
}

}  // namespace

// Hiding remembers the target, so showing the track's lane again brings back the same one. The
// default is used only for a track with neither a shown nor a remembered lane.
void toggle_lane(AutomationState& state, const model::Track& track) {
    if (auto shown = state.shown_lanes.find(track.id); shown != state.shown_lanes.end()) {
        state.remembered_lanes.insert_or_assign(track.id, shown->second);
        state.shown_lanes.erase(shown);
    } else if (auto remembered = state.remembered_lanes.find(track.id); remembered != state.remembered_lanes.end()) {
        state.shown_lanes.insert_or_assign(track.id, remembered->second);
    } else {
        state.shown_lanes.insert_or_assign(track.id, default_lane(track));
    }
}

// A track shows one lane at a time: choosing another target switches to it, and choosing the one
// shown hides it and remembers it for toggle_lane.
void toggle_lane_visible(AutomationState& state, TrackId track, const LaneTarget& target) {
    auto shown = state.shown_lanes.find(track);
    if (shown != state.shown_lanes.end() && shown->second == target) {
        state.remembered_lanes.insert_or_assign(track, target);
        state.shown_lanes.erase(shown);
    } else {
        state.shown_lanes.insert_or_assign(track, target);
    }
}

// Also tidies the state by forgetting shown lanes of tracks that are gone. The lane's height is
// added to the take height, or to 0 for a track without one; a folded track gets no extra height
// but keeps its lane for when it unfolds.
std::map<TrackId, float> lane_heights(AutomationState& state, const model::Project& project,
                                      const std::map<TrackId, float>& take_heights,
                                      const std::set<TrackId>& folded_tracks) {
    std::erase_if(state.shown_lanes, [&](const auto& entry) { return !model::project_track_by_id(project, entry.first); });
    std::map<TrackId, float> heights = take_heights;
    for (const auto& [track, target] : state.shown_lanes)
        if (!folded_tracks.contains(track)) heights[track] += kAutomationLaneHeight;
    return heights;
}

// Mixer ranges are fixed, while a plugin's range comes from its parameter records. There is no
// range while the records, the insert's list or the parameter are absent.
std::optional<LaneRange> lane_range(const LaneTarget& target, const gui::ParamRecords* params) {
    if (const auto* mixer = std::get_if<model::MixerParam>(&target)) {
        switch (mixer->kind) {
        case model::MixerParam::Kind::Volume:
        case model::MixerParam::Kind::Send: return LaneRange{-60.0, 12.0, true, false};
        case model::MixerParam::Kind::Pan: return LaneRange{-1.0, 1.0, false, false};
        case model::MixerParam::Kind::Mute: return LaneRange{0.0, 1.0, false, true};
        }
    }
    const auto& param = std::get<PluginParamTarget>(target);
    if (!params) return std::nullopt;
    const auto list = params->find(param.insert);
    if (list == params->end()) return std::nullopt;
    for (const plugin::ParamInfo& info : list->second)
        if (info.id == param.param) {
            // Raises a max that is not above min, so 0 to 0 becomes 0 to 1e-9 and clamping to the
            // range does not meet reversed bounds.
            const double top = info.min + 1e-9;
            return LaneRange{info.min, std::isnan(top) ? info.max : std::max(info.max, top), false, info.stepped};
        }
    return std::nullopt;
}

// A stepped lane holds the value of the last point at or before t; before the first point that
// point's value applies. An empty lane gives 0.
double lane_value_at_time(std::span<const AutomationPoint> points, double t, bool stepped) {
    if (points.empty()) return 0.0;
    if (!stepped) return model::automation_value_at(points, t);
    std::optional<double> held;
    for (const AutomationPoint& p : points)
        if (p.time_sec <= t) held = p.value;
    return held.value_or(points.front().value);
}

// Turns a wanted value into a curve amount from its share e of the way between the segment's ends.
// Halfway gives ln(1) / 3 = 0, a quarter of the way gives ln(3) / 3, about 0.37. Keeping e within
// 0.01 to 0.99 keeps the logarithm finite, and equal ends give 0 because no share exists.
std::optional<double> curve_through(std::span<const AutomationPoint> points, std::size_t segment, double value) {
    if (segment + 1 >= points.size()) return std::nullopt;
    const double a = points[segment].value, b = points[segment + 1].value;
    if (a == b) return 0.0;
    const double e = std::clamp((value - a) / (b - a), 0.01, 0.99);
    return std::clamp(std::log(1.0 / e - 1.0) * 2.0 / 6.0, -1.0, 1.0);
}

// The handle sits on the curve at the middle of the segment, whose bend is stored in its left
// point. Segments that are stepped, flat or narrower than 24 get none.
std::optional<std::pair<double, double>> curve_handle_at(std::span<const AutomationPoint> points, std::size_t segment,
                                                          bool stepped, const LaneMapping& map) {
    if (stepped || segment + 1 >= points.size()) return std::nullopt;
    const AutomationPoint& a = points[segment];
    const AutomationPoint& b = points[segment + 1];
    const double x0 = map.x(a.time_sec), x1 = map.x(b.time_sec);
    if (x1 - x0 < 24.0 || std::abs(b.value - a.value) < 1e-9) return std::nullopt;
    return std::pair{(x0 + x1) / 2, map.y(a.value + (b.value - a.value) * model::automation_curve(0.5, a.curve))};
}

// The inverse of LaneMapping::y for a plot whose y grows downwards. On a -60 to 12 lane plotted
// from 100 to 200, y = 150 gives -24. Positions outside the plot give the nearest end, and a plot
// without height gives the minimum.
double lane_value_at(const LaneRange& range, double plot_top, double plot_bottom, double y) {
    const double height = plot_bottom - plot_top;
    const double f = height > 0 ? std::clamp((plot_bottom - y) / height, 0.0, 1.0) : 0.0;
    const double v = std::clamp(range.min + (range.max - range.min) * f, range.min, range.max);
    return range.stepped ? std::round(v) : v;
}

// A send is named after its target track, with a question mark once that track no longer exists.
std::string automation_target_name(const model::Project& project, const model::MixerParam& param) {
    switch (param.kind) {
    case model::MixerParam::Kind::Volume: return gui::tr("Volume");
    case model::MixerParam::Kind::Pan: return gui::tr("Pan");
    case model::MixerParam::Kind::Mute: return gui::tr("Mute");
    case model::MixerParam::Kind::Send: break;
    }
    const model::Track* target = model::project_track_by_id(project, param.send_target);
    return gui::tr_format("Send \u2192 {}", target ? target->name : std::string("?"));
}

// The parameter's number stands in for its name until the records supply one, and the plugin part
// stays empty when the insert is not on this track.
std::string lane_label(const model::Project& project, const gui::ParamRecords* params, const model::Track& track,
                       const LaneTarget& target) {
    if (const auto* mixer = std::get_if<model::MixerParam>(&target)) return automation_target_name(project, *mixer);
    const auto& param = std::get<PluginParamTarget>(target);
    std::string name = fmt::format("#{}", param.param);
    if (params)
        if (const auto list = params->find(param.insert); list != params->end())
            for (const plugin::ParamInfo& info : list->second)
                if (info.id == param.param) name = info.name;
    std::string plugin;
    for (const model::PluginInsert* insert : model::track_plugins(track))
        if (insert->id == param.insert) plugin = insert->plugin.name;
    return fmt::format("{} \u00b7 {}", name, plugin);
}

// Formats by the kind of target: pan -0.25 reads L25 and anything under 0.01 from the middle reads
// C. The range matters for plugin parameters only, where stepped values get no decimals.
std::string lane_value_text(const LaneTarget& target, const LaneRange& range, double value) {
    if (const auto* mixer = std::get_if<model::MixerParam>(&target)) {
        switch (mixer->kind) {
        case model::MixerParam::Kind::Pan:
            if (std::abs(value) < 0.01) return "C";
            return fmt::format("{}{:.0f}", value < 0 ? "L" : "R", std::abs(value) * 100.0);
        case model::MixerParam::Kind::Mute: return gui::tr(value >= 0.5 ? "Muted" : "Sounds");
        case model::MixerParam::Kind::Volume:
        case model::MixerParam::Kind::Send: return gui::tr_format("{} dB", fmt::format("{:+.1f}", value));
        }
    }
    return range.stepped ? fmt::format("{:.0f}", value) : fmt::format("{:.3f}", value);
}

// Values outside the range are drawn at the plot's edge, and a range without extent puts them at
// mid-height instead of dividing by zero.
double LaneMapping::y(double v) const {
    const double span = max_value - min_value;
    const double f = span > 0 ? std::clamp((v - min_value) / span, 0.0, 1.0) : 0.5;
    return bottom - f * (bottom - top);
}

// The corners may come in any order, so the box can be dragged in any direction; points on its
// border count.
std::set<std::size_t> points_in_box(std::span<const AutomationPoint> points, const LaneMapping& map, double x0, double y0,
                                    double x1, double y1) {
    std::set<std::size_t> out;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double x = map.x(points[i].time_sec), y = map.y(points[i].value);
        if (x >= std::min(x0, x1) && x <= std::max(x0, x1) && y >= std::min(y0, y1) && y <= std::max(y0, y1)) out.insert(i);
    }
    return out;
}

std::optional<std::size_t> nearest_lane_point(std::span<const AutomationPoint> points, const LaneMapping& map, double x,
                                              double y) {
    std::optional<std::size_t> best;
    double best_distance = kLanePointHitRadius;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double d = std::hypot(map.x(points[i].time_sec) - x, map.y(points[i].value) - y);
        // The first condition lets in a point exactly at the hit radius; after that only a
        // strictly nearer one replaces it, so the earlier of two equally near points wins.
        if (d <= best_distance && (!best || d < best_distance)) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

// Builds the polyline for the visible part of a lane, holding the first value up to the first
// point and the last value after the last. Only x is clamped to the plot here. No points give no
// line.
std::vector<LanePoint> lane_curve(const std::vector<AutomationPoint>& points, bool hold, const LaneMapping& map) {
    std::vector<LanePoint> line;
    if (points.empty()) return line;
    auto add = [&](double x, double y) { line.push_back({std::clamp(x, map.left, map.right), y}); };
    add(map.left, map.y(points.front().value));
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const AutomationPoint& a = points[i];
        const AutomationPoint& b = points[i + 1];
        const double x1 = map.x(a.time_sec), x2 = map.x(b.time_sec);
        // Segments that end left of the plot are skipped, and the first one starting right of it
        // ends the loop, since later ones lie further right.
        if (x2 < map.left) continue;
        if (x1 > map.right) break;
        add(x1, map.y(a.value));
        const double width = x2 - x1;
        if (hold) {
            // Runs level up to the next point; the vertical step appears when that point is added
            // at the same x.
            add(x2, map.y(a.value));
        } else if (a.curve != 0.0 && width > 2.0) {
            // One piece per 3 units of width, between 4 and 48: a width of 30 gives 10 pieces.
            // Only the inner points are added here, as the segment's end is added as the start of
            // the next one or as the last point.
            const int n = static_cast<int>(std::clamp(std::floor(width / 3.0), 4.0, 48.0));
            for (int k = 1; k < n; ++k) {
                const double f = double(k) / n;
                add(x1 + width * f, map.y(a.value + model::automation_curve(f, a.curve) * (b.value - a.value)));
            }
        }
    }
    const AutomationPoint& last = points.back();
    const double last_x = map.x(last.time_sec);
    if (last_x >= map.left && last_x <= map.right) add(last_x, map.y(last.value));
    add(map.right, map.y(last.value));
    return line;
}

}  // namespace daw::arrange
