#include "model/element_checks.hpp"

#include <cmath>

#include "model/number_terms.hpp"

namespace daw::model {

Result<void> validate_midi_clip(const MidiClip& clip) {
    if (!from_zero(clip.timeline_start_sec)) return fail("invalid clip start");
    if (!positive(clip.duration_sec)) return fail("clip duration must be positive");
    if (!is_finite(clip.timeline_start_sec + clip.duration_sec)) return fail("clip end overflows");
    if (clip.notes.size() > kMaxMidiNotes) return fail("a MIDI clip holds at most 100000 notes");
    for (const MidiNote& n : clip.notes) {
        if (!(from_zero(n.start_sec) && positive(n.duration_sec) && is_finite(n.start_sec + n.duration_sec)))
            return fail("MIDI notes need a start from 0 s and a positive duration");
        if (n.key > 127 || n.channel > 15) return fail("MIDI keys are 0..127 and channels 0..15");
        if (!(positive(n.velocity) && n.velocity <= 1.0f)) return fail("MIDI velocity must be above 0 and at most 1");
    }
    for (std::size_t i = 1; i < clip.notes.size(); ++i)
        if (!(clip.notes[i].start_sec >= clip.notes[i - 1].start_sec)) return fail("MIDI notes must be in start order");
    if (clip.controls.size() > kMaxMidiControls) return fail("a MIDI clip holds at most 1000000 controller changes");
    for (const MidiControl& c : clip.controls) {
        if (!from_zero(c.time_sec)) return fail("MIDI controller changes need a time from 0 s");
        if (c.controller > 129 || c.channel > 15)
            return fail("MIDI controllers are 0..127, 128 (aftertouch) or 129 (pitch bend); channels 0..15");
        if (!(from_zero(c.value) && c.value <= 1.0f)) return fail("MIDI controller values are 0..1");
    }
    for (std::size_t i = 1; i < clip.controls.size(); ++i)
        if (clip.controls[i].time_sec < clip.controls[i - 1].time_sec)
            return fail("MIDI controller changes must be in time order");
    return {};
}

Result<void> validate_video_clip(const VideoClip& clip, double source_duration_sec) {
    if (!from_zero(clip.timeline_start_sec)) return fail("invalid clip start");
    if (!from_zero(clip.source_offset_sec)) return fail("invalid source offset");
    if (!positive(clip.duration_sec)) return fail("clip duration must be positive");
    if (!is_finite(clip.timeline_start_sec + clip.duration_sec)) return fail("clip end overflows");
    if (!from_zero(clip.fade_in_sec) || !from_zero(clip.fade_out_sec)) return fail("fades are lengths from 0 s");
    if (clip.source_offset_sec + clip.duration_sec > source_duration_sec + 1e-6)
        return fail("clip extends beyond its video");
    return {};
}

Result<void> validate_warp_map(std::span<const WarpPoint> points, double clip_duration_sec) {
    if (points.empty()) return {};
    if (points.size() == 1) return fail("warp map needs at least two points");
    if (points.front().source_sec != 0.0 || points.front().timeline_sec != 0.0) return fail("warp must start at zero");
    for (const WarpPoint& p : points)
        if (!from_zero(p.source_sec) || !from_zero(p.timeline_sec)) return fail("invalid warp point");
    for (std::size_t i = 1; i < points.size(); ++i)
        if (!(points[i].source_sec > points[i - 1].source_sec) || !(points[i].timeline_sec > points[i - 1].timeline_sec))
            return fail("warp points must increase strictly");
    if (!(std::abs(points.back().timeline_sec - clip_duration_sec) <= 1e-9))
        return fail("warp endpoint must match clip duration");
    return {};
}

Result<void> validate_automation_lane(std::span<const AutomationPoint> points) {
    if (points.empty() || points.size() > kMaxLanePoints) return fail("an automation lane holds 1 to 10000 points");
    for (const AutomationPoint& p : points)
        if (!from_zero(p.time_sec) || !is_finite(p.value))
            return fail("automation points need finite values at times from 0 s");
    for (const AutomationPoint& p : points)
        if (!within(p.curve, -1.0, 1.0)) return fail("an automation curve is between -1 and 1");
    for (std::size_t i = 1; i < points.size(); ++i)
        if (points[i].time_sec < points[i - 1].time_sec) return fail("automation points must be in time order");
    return {};
}

Result<void> validate_plugin_insert(const PluginInsert& insert) {
    if (insert.plugin.id.empty() || insert.plugin.path.empty())
        return fail("a plugin insert needs a plugin ID and bundle path");
    for (const auto& [param, value] : insert.params)
        if (!is_finite(value)) return fail("plugin parameter values must be finite");
    for (const auto& [param, lane] : insert.automation)
        if (auto r = validate_automation_lane(lane.vec()); !r) return r;
    return {};
}

Result<void> check_gain_db(float gain_db) {
    if (!(std::isfinite(gain_db) && within(gain_db, -120.0, 24.0)))
        return fail("gain must be finite and between -120 and 24 dB");
    return {};
}

}  // namespace daw::model
