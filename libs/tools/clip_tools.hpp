#pragma once
// Clip edits of scripts and the window: splitting at a time, a mono copy of a stereo clip, fade
// lengths, muting, bringing a take to the top, moving and stretching a clip to a new length, and
// checking a level link before it is stored. Each call is one validated edit (one undo step, or a
// part of the open batch); splitting and sizing go through the clip-settings core so that a clip
// that cannot be rendered is refused. Callers hold the session lock.
#include <optional>
#include <vector>

#include "model/audio_clip.hpp"
#include "model/ids.hpp"
#include "model/midi.hpp"
#include "script/session.hpp"

namespace daw::tools {

using script::AppResult;
using script::ScriptSession;

// The new clips' IDs in request order; a time within one sample period of a clip's ends splits
// nothing for that clip. The pieces meet without a fade at the cut.
AppResult<std::vector<model::ClipId>> split_clip_op(ScriptSession& session, const std::vector<model::ClipId>& clips,
                                                    double time);
// True when the clip now plays a new mono file under "Recordings"; false when it was mono.
AppResult<bool> make_clip_mono_op(ScriptSession& session, model::ClipId clip);
AppResult<void> set_clip_fades_op(ScriptSession& session, model::ClipId clip, double fade_in, double fade_out);
AppResult<void> set_clip_mute_op(ScriptSession& session, const std::vector<model::ClipId>& clips, bool muted);
AppResult<void> size_clip_edit(ScriptSession& session, model::ClipId clip, double start, double length);
// Checks only; the caller stores the result. None for strength 0.
AppResult<std::optional<model::LevelFollow>> set_level_follow(const ScriptSession& session, model::ClipId clip,
                                                              model::ClipId guide, double strength);

// Steps of the split, on their own for their tests.
struct WarpSplit {
    std::vector<model::WarpPoint> left;
    std::vector<model::WarpPoint> right;
    double cut_source = 0.0;  // source position of the cut, from the clip's offset
};
WarpSplit split_warp_map(const std::vector<model::WarpPoint>& points, double at, double tolerance);
std::pair<std::vector<model::PitchNote>, std::vector<model::PitchNote>> split_pitch_map(
    const std::vector<model::PitchNote>& notes, double cut_source);
// The right part; the clip given keeps the left.
model::MidiClip split_midi_clip(model::MidiClip& clip, double at, model::ClipId new_id);

}  // namespace daw::tools
