#pragma once
// The analysed pitch notes of an audio clip: the guard every note edit reads them through (notes
// addressed by start order), the rules every stored list obeys, and storing a changed list as
// one edit. Callers hold the session lock.
#include <cstddef>
#include <vector>

#include "model/audio_clip.hpp"
#include "model/ids.hpp"
#include "script/session.hpp"

namespace daw::script {

inline constexpr std::size_t kMaxPitchNotes = 1024;
inline constexpr std::size_t kMaxDrawnPoints = 4000;

// The clip's notes sorted stably by start; "clip {} not found", or "clip {} has no analysed
// notes; apply detect_notes first" when no note has a pitch.
AppResult<std::vector<model::PitchNote>> analysed_notes_of_clip(const ScriptSession& session, model::ClipId clip);
// The first rule the whole list breaks; the list itself is not reordered.
AppResult<void> check_pitch_notes(const std::vector<model::PitchNote>& notes);
// check_pitch_notes, then one edit replacing the clip's notes; an unchanged list applies nothing.
AppResult<void> set_clip_pitch_notes(ScriptSession& session, model::ClipId clip, std::vector<model::PitchNote> notes);

}  // namespace daw::script
