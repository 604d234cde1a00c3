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
Result<void> validate_warp_map(std::span<const WarpPoint> points, double clip_duration_sec);
Result<void> validate_automation_lane(std::span<const AutomationPoint> points);
Result<void> validate_plugin_insert(const PluginInsert& insert);
// Finite and within -120 to 24 dB.
Result<void> check_gain_db(float gain_db);

}  // namespace daw::model
