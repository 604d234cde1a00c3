#include "graph/automation.hpp"

#include <array>
#include <bitset>
#include <optional>

#include "graph/held_notes.hpp"
#include "model/time_curves.hpp"

namespace daw::graph {
namespace {

constexpr std::size_t kControllerSlots = 130;

std::size_t control_slot(std::uint8_t channel, std::uint8_t controller) {
    const std::size_t c = std::min<std::size_t>(controller, kControllerSlots - 1);
    return static_cast<std::size_t>(channel & 0x0F) * kControllerSlots + c;
}

using SlotMarks = std::bitset<16 * kControllerSlots>;

// Adds (value, offset): overwrites the last event when it is this parameter's at `merge_offset`.
void add_event(ParamEventList& events, std::uint32_t param, double value, std::uint32_t offset,
               std::uint32_t merge_offset) {
    if (!events.empty() && events.back().param == param && events.back().offset == merge_offset) {
        events.back().value = value;
        return;
    }
    events.push(ParamEvent{value, offset, param});
}

}  // namespace

double automation_value_at(const AutomationLane& lane, std::uint64_t frame) {
    const auto& points = lane.points;
    if (points.empty()) return 0.0;
    auto after = std::upper_bound(points.begin(), points.end(), frame,
                                  [](std::uint64_t f, const LanePoint& p) { return f < p.frame; });
    if (after == points.begin()) return points.front().value;
    const std::size_t k = static_cast<std::size_t>(after - points.begin()) - 1;
    const LanePoint& a = points[k];
    if (lane.hold || k + 1 >= points.size()) return a.value;
    const LanePoint& b = points[k + 1];
    if (!(a.frame < b.frame)) return a.value;
    const double t = static_cast<double>(frame - a.frame) / static_cast<double>(b.frame - a.frame);
    const double c = k < lane.curves.size() ? lane.curves[k] : 0.0;
    return a.value + model::automation_curve(t, c) * (b.value - a.value);
}

void lane_block_events(const AutomationLane& lane, std::uint64_t position, std::uint64_t frames,
                       ParamEventList& events) {
    if (frames == 0 || lane.points.empty()) return;
    const std::uint64_t a = position;
    const std::uint64_t e = a + frames;
    const auto last_offset = static_cast<std::uint32_t>(frames - 1);
    add_event(events, lane.param, automation_value_at(lane, a), 0, 0);
    const auto& points = lane.points;
    auto it = std::upper_bound(points.begin(), points.end(), a,
                               [](std::uint64_t f, const LanePoint& p) { return f < p.frame; });
    if (it == points.end() || it->frame >= e) {
        if (automation_value_at(lane, e - 1) == automation_value_at(lane, a)) return;
    } else {
        std::optional<std::uint64_t> previous;
        for (; it != points.end() && it->frame < e; ++it) {
            const std::uint64_t f = it->frame;
            if (previous && *previous == f) continue;
            previous = f;
            const auto d = static_cast<std::uint32_t>(f - a);
            if (f > a + 1) add_event(events, lane.param, automation_value_at(lane, f - 1), d - 1, d - 1);
            add_event(events, lane.param, automation_value_at(lane, f), d, d);
        }
    }
    add_event(events, lane.param, automation_value_at(lane, e - 1), last_offset, last_offset);
}

MidiSchedule build_midi_schedule(std::vector<ScheduledNote> notes, std::vector<ScheduledControl> controls) {
    MidiSchedule schedule;
    std::stable_sort(notes.begin(), notes.end(),
                     [](const ScheduledNote& x, const ScheduledNote& y) { return x.start < y.start; });
    schedule.by_end.resize(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) schedule.by_end[i] = static_cast<std::uint32_t>(i);
    std::stable_sort(schedule.by_end.begin(), schedule.by_end.end(),
                     [&](std::uint32_t x, std::uint32_t y) { return notes[x].end < notes[y].end; });
    std::stable_sort(controls.begin(), controls.end(),
                     [](const ScheduledControl& x, const ScheduledControl& y) { return x.frame < y.frame; });
    SlotMarks marked;
    for (const ScheduledControl& c : controls) {
        const std::size_t slot = control_slot(c.channel, c.controller);
        if (marked.test(slot)) continue;
        marked.set(slot);
        if (auto value = controller_reset_value(c.controller)) schedule.resets.push_back({c.channel, c.controller, *value});
    }
    schedule.notes = std::move(notes);
    schedule.controls = std::move(controls);
    return schedule;
}

bool note_sounding(const MidiSchedule& schedule, std::uint64_t position, std::uint8_t key, std::uint8_t channel) noexcept {
    for (const ScheduledNote& n : schedule.notes) {
        if (n.start >= position) break;
        if (n.end > position && n.key == key && n.channel == channel) return true;
    }
    return false;
}

std::optional<float> control_value_before(const MidiSchedule& schedule, std::uint64_t position, std::uint8_t channel,
                                          std::uint8_t controller) noexcept {
    const auto& controls = schedule.controls;
    auto it = std::lower_bound(controls.begin(), controls.end(), position,
                               [](const ScheduledControl& c, std::uint64_t f) { return c.frame < f; });
    while (it != controls.begin()) {
        --it;
        if (it->channel == channel && it->controller == controller) return it->value;
    }
    return std::nullopt;
}

void note_events(const MidiSchedule& schedule, std::uint64_t position, std::uint64_t frames, bool chase,
                 NoteEventList& events) {
    events.clear();
    const std::uint64_t a = position;
    const std::uint64_t b = position + frames;
    const auto& notes = schedule.notes;
    auto off = std::lower_bound(schedule.by_end.begin(), schedule.by_end.end(), a,
                                [&](std::uint32_t i, std::uint64_t f) { return notes[i].end < f; });
    for (; off != schedule.by_end.end() && notes[*off].end < b; ++off) {
        const ScheduledNote& n = notes[*off];
        events.push(NoteEvent{static_cast<std::uint32_t>(n.end - a), 0.0f, n.key, n.channel, 0});
    }
    auto on = std::lower_bound(notes.begin(), notes.end(), a,
                               [](const ScheduledNote& n, std::uint64_t f) { return n.start < f; });
    if (chase) {
        for (auto it = notes.begin(); it != on; ++it)
            if (it->end > a) events.push(NoteEvent{0, it->velocity, it->key, it->channel, 1});
    }
    for (; on != notes.end() && on->start < b; ++on)
        events.push(NoteEvent{static_cast<std::uint32_t>(on->start - a), on->velocity, on->key, on->channel, 1});
    if (events.size() > 1) {
        stable_sort_in_place(events.view(), [](const NoteEvent& x, const NoteEvent& y) {
            return x.offset != y.offset ? x.offset < y.offset : x.kind < y.kind;
        });
    }
}

void control_events(const MidiSchedule& schedule, std::uint64_t position, std::uint64_t frames, bool chase,
                    ControlEventList& events) {
    events.clear();
    const std::uint64_t a = position;
    const std::uint64_t b = position + frames;
    const auto& controls = schedule.controls;
    auto first_in_block = std::lower_bound(controls.begin(), controls.end(), a,
                                           [](const ScheduledControl& c, std::uint64_t f) { return c.frame < f; });
    if (chase) {
        SlotMarks marked;
        for (auto it = first_in_block; it != controls.begin();) {
            --it;
            const std::size_t slot = control_slot(it->channel, it->controller);
            if (marked.test(slot)) continue;
            marked.set(slot);
            events.push(ControlEvent{0, it->value, it->channel, it->controller});
        }
        for (const ControlReset& r : schedule.resets) {
            const std::size_t slot = control_slot(r.channel, r.controller);
            if (marked.test(slot)) continue;
            marked.set(slot);
            events.push(ControlEvent{0, r.value, r.channel, r.controller});
        }
    }
    push_control_events(schedule, a, b, a, events);
}

void push_control_events(const MidiSchedule& schedule, std::uint64_t from, std::uint64_t to, std::uint64_t position,
                         ControlEventList& events) {
    const auto& controls = schedule.controls;
    auto it = std::lower_bound(controls.begin(), controls.end(), from,
                               [](const ScheduledControl& c, std::uint64_t f) { return c.frame < f; });
    for (; it != controls.end() && it->frame < to; ++it)
        events.push(ControlEvent{static_cast<std::uint32_t>(it->frame - position), it->value, it->channel, it->controller});
}

}  // namespace daw::graph
