#pragma once
// Checks of single elements of a project: one MIDI clip, one video clip, one warp map, one
// automation lane, one plug-in insert and one gain. Each returns the first rule that fails.
#include <span>

#include "model/audio_clip.hpp"
#include "model/error.hpp"
#include "model/midi.hpp"
#include "model/plugin.hpp"
#include "model/video_clip.hpp"

namespace daw::model {

inline constexpr std::size_t kMaxMidiNotes = 100000;
inline constexpr std::size_t kMaxMidiControls = 1000000;
inline constexpr std::size_t kMaxLanePoints = 10000;

Result<void> validate_midi_clip(const MidiClip& clip);
// The same checks of `after`, made by an edit from the valid clip `before`: its notes and
// controller changes are read only where the two lists differ, with the neighbours of what changed.
Result<void> validate_midi_clip_change(const MidiClip& after, const MidiClip& before);
// `source_duration_sec` is the duration of the clip's video source.
Result<void> validate_video_clip(const VideoClip& clip, double source_duration_sec);
Result<void> validate_warp_map(const CowSeq<WarpPoint>& points, double clip_duration_sec);
// The same checks of `after`, made by an edit from the valid map `before`: its points are read
// only where the two maps differ, with the neighbours of what changed.
Result<void> validate_warp_map_change(const CowSeq<WarpPoint>& after, const CowSeq<WarpPoint>& before,
                                      double clip_duration_sec);
Result<void> validate_automation_lane(const AutomationLane& lane);
// Where a lane differs from `before`, the lane an edit made it from: the positions [first, end)
// of its points; the points outside are those of `before` at the same distance from either end.
struct LaneChange {
    std::size_t first = 0, end = 0;
};
LaneChange lane_change(const AutomationLane& after, const AutomationLane& before);
// The same checks of `after`, made by an edit from the valid lane `before`: its points are read
// only where the two lanes differ, with the neighbours of what changed.
Result<void> validate_automation_lane_change(const AutomationLane& after, const AutomationLane& before);
Result<void> validate_plugin_insert(const PluginInsert& insert);
// The same checks of `after`, made by an edit from the valid insert `before`: its lanes are read
// where they differ from the lanes of `before` for the same parameters.
Result<void> validate_plugin_insert_change(const PluginInsert& after, const PluginInsert& before);
// Finite and within -120 to 24 dB.
Result<void> check_gain_db(float gain_db);

}  // namespace daw::model
