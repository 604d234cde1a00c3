#pragma once
// The one road for changes to how an audio clip plays (warp map, pitch notes, algorithm,
// transposition, pitch and level links, and whole-project replacements by the clip tools): the
// change is tried on a copy whose clip sources are prepared exactly as playback and rendering
// prepare them, and only a change that renders is applied, as one undo step. Callers hold the
// session lock.
#include <cstdint>
#include <optional>
#include <vector>

#include "model/audio_clip.hpp"
#include "model/edit.hpp"
#include "model/ids.hpp"
#include "script/session.hpp"

namespace daw::script {

// Applies nothing (and records no step) when the change leaves the project equal.
AppResult<void> edit_clip_settings(ScriptSession& session, model::Edit edit);

// "clip {} not found" when no track holds an audio clip with the ID.
AppResult<const model::Clip*> find_audio_clip_checked(const ScriptSession& session, model::ClipId clip);

// The clip's warp points; an unwarped clip reads as (0, 0), (d, d) over its duration d.
AppResult<std::vector<model::WarpPoint>> warp_points_op(const ScriptSession& session, model::ClipId clip);
AppResult<void> set_warp_op(ScriptSession& session, model::ClipId clip, std::vector<model::WarpPoint> points);
AppResult<void> add_warp_point_op(ScriptSession& session, model::ClipId clip, double source_sec, double timeline_sec);
AppResult<void> set_warp_point_op(ScriptSession& session, model::ClipId clip, std::uint64_t index, double source_sec,
                                  double timeline_sec);
AppResult<void> remove_warp_point_op(ScriptSession& session, model::ClipId clip, std::uint64_t index);
AppResult<void> reset_warp_op(ScriptSession& session, model::ClipId clip);
AppResult<void> stretch_clip_op(ScriptSession& session, model::ClipId clip, double ratio);

// One whole-clip shift replacing every pitch note; 0 removes them all.
AppResult<void> set_clip_pitch_op(ScriptSession& session, model::ClipId clip, double semitones);
// The notes pass the pitch-note rules, then replace the clip's notes through the core; the clip
// is not looked up first (an unknown one gets the model's not-found error).
AppResult<void> set_clip_pitch_notes_op(ScriptSession& session, model::ClipId clip, std::vector<model::PitchNote> notes);
// The clips' transposition in cents, several clips as one step.
AppResult<void> set_clip_transpose_op(ScriptSession& session, const std::vector<model::ClipId>& clips, double cents);
AppResult<void> set_clip_algorithm_op(ScriptSession& session, model::ClipId clip, model::ClipAlgorithm algorithm);
// The audio editor's timing markers, algorithm and optional whole-clip shift as one step.
AppResult<void> apply_warp_edit_op(ScriptSession& session, model::ClipId clip, std::vector<model::WarpPoint> points,
                                   model::ClipAlgorithm algorithm, std::optional<double> semitones);

}  // namespace daw::script
