#pragma once
// Changing when an analysed note sounds by reshaping the clip's warp map around it: the note's
// own audio moves or stretches and the material up to fixed anchors further out absorbs the
// change within the 0.5..2 stretch limit. Callers hold the session lock.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "model/audio_clip.hpp"
#include "script/session.hpp"

namespace daw::script {

enum class NoteTimingKind { Move, SetDuration, MoveStart };

// The reshaped map, or the first refusal; computes only (the warp editor previews with it).
AppResult<std::vector<model::WarpPoint>> change_note_timing(const std::vector<model::PitchNote>& notes,
                                                            const std::vector<model::WarpPoint>& points,
                                                            std::uint32_t sample_rate, std::size_t note,
                                                            NoteTimingKind kind, double amount);

// The clip times (start, end) at which an analysed note sounds.
AppResult<std::pair<double, double>> note_timeline_op(const ScriptSession& session, model::ClipId clip,
                                                      std::size_t note);

// One timing change stored as the clip's new warp map (one edit).
AppResult<void> retime_note(ScriptSession& session, model::ClipId clip, std::size_t note, NoteTimingKind kind,
                            double amount);

}  // namespace daw::script
