#pragma once
// Storing a clip's edited pitch notes as one undo step: optionally switching the clip to the
// voice algorithm first and splitting double stops into voice lines afterwards. When a step
// fails, nothing of the edit remains.
#include <vector>

#include "model/audio_clip.hpp"
#include "script/session.hpp"

namespace daw::tools {

// The shortest stretch of two notes at once that makes a second voice, as the note editor asks.
inline constexpr double kVoiceMinSeconds = 0.4;

script::AppResult<void> batch_detect_voices(script::ScriptSession& session, model::ClipId clip,
                                            std::vector<model::PitchNote> notes, bool switch_to_voice,
                                            bool detect_voices);

}  // namespace daw::tools
