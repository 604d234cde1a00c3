/*
 * Checks clips, warp maps, automation lanes, plugin inserts and gains, returning the first broken
 * rule as the error. Most list checks take a span saying which elements to read and which
 * neighbouring pairs to compare. The full checks pass a span over the whole list, while the
 * `_change` checks derive one from what the new list shares with the old. Shared elements are not
 * read again, so a `_change` check is only as good as the old value, which must already have
 * passed. Sizes, end points and plain fields are tested in full either way.
 */
#include "model/element_checks.hpp"

#include <algorithm>
#include <cmath>

#include "model/number_terms.hpp"

namespace daw::model {

namespace {

// The elements [first, end) of a list and the order of each with the one before it, for every
// element in [first, order_end). Both loops come in this order so that a clip checked in part
// fails with the rule the whole clip's check would name first.
struct Span {
    // In the spans built here order_end is either end or end + 1.
    std::size_t first = 0, end = 0, order_end = 0;
};

Span whole(std::size_t size) { return {0, size, size}; }

// What differs between a list and the one it was made from, and the element after it, whose
// order with the last changed one is new.
template <class List>
Span changed_part(const List& after, const List& before) {
    // With 10 elements, 4 shared in front and 3 at the back, the span is {4, 7, 8}: elements 4 to
    // 6 are read and the pairs up to 7 against 6 compared. After a pure removal, with 4 and 6
    // shared, it is {4, 4, 5}: no element is read, but 4 is still compared with its new neighbour
    // 3.
    const auto [front, back] = after.shared_ends(before);
    const std::size_t end = after.size() - back;
    return {front, end, std::min(after.size(), end + 1)};
}

Result<void> check_clip_fields(const MidiClip& clip) {
    if (!from_zero(clip.timeline_start_sec)) return fail("invalid clip start");
    if (!positive(clip.duration_sec)) return fail("clip duration must be positive");
    // Two finite numbers can add up to infinity, so the sum needs its own test.
    if (!is_finite(clip.timeline_start_sec + clip.duration_sec)) return fail("clip end overflows");
    return {};
}

Result<void> check_notes(const CowSeq<MidiNote>& notes, Span part) {
    // The limit is on the whole list, not the span, since a small change can push the total over
    // it.
    if (notes.size() > kMaxMidiNotes) return fail("a MIDI clip holds at most 100000 notes");
    for (auto it = notes.begin() + static_cast<std::ptrdiff_t>(part.first),
              stop = notes.begin() + static_cast<std::ptrdiff_t>(part.end);
         it != stop; ++it) {
        const MidiNote& n = *it;
        if (!(from_zero(n.start_sec) && positive(n.duration_sec) && is_finite(n.start_sec + n.duration_sec)))
            return fail("MIDI notes need a start from 0 s and a positive duration");
        if (n.key > 127 || n.channel > 15) return fail("MIDI keys are 0..127 and channels 0..15");
        if (!(positive(n.velocity) && n.velocity <= 1.0f)) return fail("MIDI velocity must be above 0 and at most 1");
    }
    // Element 0 has no predecessor, and `i - 1` would wrap around there, so pairs start at 1.
    // Equal starts pass, which lets chords through.
    for (std::size_t i = std::max<std::size_t>(part.first, 1); i < part.order_end; ++i)
        if (!(notes[i].start_sec >= notes[i - 1].start_sec)) return fail("MIDI notes must be in start order");
    return {};
}

Result<void> check_controls(const CowSeq<MidiControl>& controls, Span part) {
    if (controls.size() > kMaxMidiControls) return fail("a MIDI clip holds at most 1000000 controller changes");
    for (auto it = controls.begin() + static_cast<std::ptrdiff_t>(part.first),
              stop = controls.begin() + static_cast<std::ptrdiff_t>(part.end);
         it != stop; ++it) {
        const MidiControl& c = *it;
        if (!from_zero(c.time_sec)) return fail("MIDI controller changes need a time from 0 s");
        if (c.controller > 129 || c.channel > 15)
            return fail("MIDI controllers are 0..127, 128 (aftertouch) or 129 (pitch bend); channels 0..15");
        if (!(from_zero(c.value) && c.value <= 1.0f)) return fail("MIDI controller values are 0..1");
    }
    // Changes at the same time pass; only a step backwards fails.
    for (std::size_t i = std::max<std::size_t>(part.first, 1); i < part.order_end; ++i)
        if (controls[i].time_sec < controls[i - 1].time_sec) return fail("MIDI controller changes must be in time order");
    return {};
}

}  // namespace

Result<void> validate_midi_clip(const MidiClip& clip) {
    if (auto r = check_clip_fields(clip); !r) return r;
    if (auto r = check_notes(clip.notes, whole(clip.notes.size())); !r) return r;
    return check_controls(clip.controls, whole(clip.controls.size()));
}

// `before` must be a clip that passed validation, as faults in the notes and controls it shares
// with `after` go unreported.
Result<void> validate_midi_clip_change(const MidiClip& after, const MidiClip& before) {
    if (auto r = check_clip_fields(after); !r) return r;
    if (auto r = check_notes(after.notes, changed_part(after.notes, before.notes)); !r) return r;
    return check_controls(after.controls, changed_part(after.controls, before.controls));
}

Result<void> validate_video_clip(const VideoClip& clip, double source_duration_sec) {
    if (!from_zero(clip.timeline_start_sec)) return fail("invalid clip start");
    if (!from_zero(clip.source_offset_sec)) return fail("invalid source offset");
    if (!positive(clip.duration_sec)) return fail("clip duration must be positive");
    if (!is_finite(clip.timeline_start_sec + clip.duration_sec)) return fail("clip end overflows");
    if (!from_zero(clip.fade_in_sec) || !from_zero(clip.fade_out_sec)) return fail("fades are lengths from 0 s");
    // The slack absorbs rounding: an offset of 0.1 and a duration of 0.2 add up to slightly more
    // than 0.3 in doubles, yet fit a video of 0.3 s.
    if (clip.source_offset_sec + clip.duration_sec > source_duration_sec + 1e-6)
        return fail("clip extends beyond its video");
    return {};
}

namespace {

// The rules of a warp map read over the points [first, end) and the order of each point with the
// one before it over [first, order_end), in the order the whole map's check names them.
Result<void> check_warp_points(const CowSeq<WarpPoint>& points, double clip_duration_sec, Span part) {
    // An empty map is valid for a clip of any length; a map with points needs both a start and an
    // end.
    if (points.empty()) return {};
    if (points.size() == 1) return fail("warp map needs at least two points");
    if (points.front().source_sec != 0.0 || points.front().timeline_sec != 0.0) return fail("warp must start at zero");
    const auto first = points.begin() + static_cast<std::ptrdiff_t>(part.first);
    for (auto it = first, stop = points.begin() + static_cast<std::ptrdiff_t>(part.end); it != stop; ++it)
        if (!from_zero(it->source_sec) || !from_zero(it->timeline_sec)) return fail("invalid warp point");
    const std::size_t from = std::max<std::size_t>(part.first, 1);
    if (from < part.order_end) {
        // Two iterators walk one point apart. With part.first at 4 the first comparison is point 4
        // with point 3, so an unchanged point before the span still bounds the changed ones.
        auto earlier = points.begin() + static_cast<std::ptrdiff_t>(from - 1);
        for (auto it = earlier + 1, stop = points.begin() + static_cast<std::ptrdiff_t>(part.order_end); it != stop;
             ++it, ++earlier)
            if (!(it->source_sec > earlier->source_sec) || !(it->timeline_sec > earlier->timeline_sec))
                return fail("warp points must increase strictly");
    }
    // Tested even when the last point lies outside the span, because the clip's duration can
    // change while the points stay the same.
    if (!(std::abs(points.back().timeline_sec - clip_duration_sec) <= 1e-9))
        return fail("warp endpoint must match clip duration");
    return {};
}

}  // namespace

Result<void> validate_warp_map(const CowSeq<WarpPoint>& points, double clip_duration_sec) {
    return check_warp_points(points, clip_duration_sec, whole(points.size()));
}

Result<void> validate_warp_map_change(const CowSeq<WarpPoint>& after, const CowSeq<WarpPoint>& before,
                                      double clip_duration_sec) {
    return check_warp_points(after, clip_duration_sec, changed_part(after, before));
}

namespace {

// The rules of a lane read over the points [first, end) and the order of each point with the one
// before it over [first, order_end), in the order the whole lane's check names them.
Result<void> check_lane_points(const AutomationLane& lane, Span part) {
    // Unlike a warp map, a lane may not be empty.
    if (lane.empty() || lane.size() > kMaxLanePoints) return fail("an automation lane holds 1 to 10000 points");
    const auto first = lane.begin() + static_cast<std::ptrdiff_t>(part.first);
    const auto stop = lane.begin() + static_cast<std::ptrdiff_t>(part.end);
    for (auto it = first; it != stop; ++it)
        if (!from_zero(it->time_sec) || !is_finite(it->value))
            return fail("automation points need finite values at times from 0 s");
    // A separate pass keeps the order of errors: a non-finite value at point 5 is reported before
    // a bad curve at point 2.
    for (auto it = first; it != stop; ++it)
        if (!within(it->curve, -1.0, 1.0)) return fail("an automation curve is between -1 and 1");
    const std::size_t from = std::max<std::size_t>(part.first, 1);
    if (from >= part.order_end) return {};
    auto earlier = lane.begin() + static_cast<std::ptrdiff_t>(from - 1);
    for (auto it = earlier + 1, order_stop = lane.begin() + static_cast<std::ptrdiff_t>(part.order_end);
         it != order_stop; ++it, ++earlier)
        if (it->time_sec < earlier->time_sec) return fail("automation points must be in time order");
    return {};
}

}  // namespace

// Gives the range of `after` that differs, without the extra neighbour used for order checks. It
// is empty when points were only removed.
LaneChange lane_change(const AutomationLane& after, const AutomationLane& before) {
    const Span part = changed_part(after, before);
    return {part.first, part.end};
}

Result<void> validate_automation_lane(const AutomationLane& lane) { return check_lane_points(lane, whole(lane.size())); }

Result<void> validate_automation_lane_change(const AutomationLane& after, const AutomationLane& before) {
    return check_lane_points(after, changed_part(after, before));
}

namespace {

Result<void> check_insert_fields(const PluginInsert& insert) {
    if (insert.plugin.id.empty() || insert.plugin.path.empty())
        return fail("a plugin insert needs a plugin ID and bundle path");
    for (const auto& [param, value] : insert.params)
        if (!is_finite(value)) return fail("plugin parameter values must be finite");
    return {};
}

}  // namespace

Result<void> validate_plugin_insert(const PluginInsert& insert) {
    if (auto r = check_insert_fields(insert); !r) return r;
    for (const auto& [param, lane] : insert.automation)
        if (auto r = validate_automation_lane(lane); !r) return r;
    return {};
}

// Only the lanes of `after` are visited, so a removed lane needs no check. `before` must have
// passed validation, since what it shares is taken as checked.
Result<void> validate_plugin_insert_change(const PluginInsert& after, const PluginInsert& before) {
    if (auto r = check_insert_fields(after); !r) return r;
    for (const auto& [param, lane] : after.automation) {
        const auto was = before.automation.find(param);
        // A lane still sharing its storage with the old one is skipped whole. Otherwise a
        // parameter new to the insert gets the full check, and a known one is checked only where
        // it changed.
        if (was != before.automation.end() && lane.shares_with(was->second)) continue;
        if (auto r = was == before.automation.end() ? validate_automation_lane(lane)
                                                    : validate_automation_lane_change(lane, was->second);
            !r)
            return r;
    }
    return {};
}

Result<void> check_gain_db(float gain_db) {
    if (!(std::isfinite(gain_db) && within(gain_db, -120.0, 24.0)))
        return fail("gain must be finite and between -120 and 24 dB");
    return {};
}

}  // namespace daw::model
