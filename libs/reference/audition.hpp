#pragma once
// The window's audition player: a short cut of a clip, or of one pitch note with up to 80 ms of
// context, played once through an output stream of its own beside the project's playback (which
// pauses). Each audition closes the one before. Callers hold the session lock.
#include <cstdint>
#include <optional>
#include <vector>

#include "model/audio_clip.hpp"
#include "model/ids.hpp"
#include "script/session.hpp"

namespace daw::reference {

// Frames [first, end) of the channel with linear fades of `fade` frames at both ends.
std::vector<float> cut_with_fades(const std::vector<float>& channel, std::uint64_t first, std::uint64_t end,
                                  std::uint64_t fade);

// One or more equally long channels at the project's rate; the clip gives the name and gain.
script::AppResult<void> audition_audio(script::ScriptSession& session, const model::Clip& clip,
                                       const std::vector<std::vector<float>>& channels, double start_sec,
                                       double end_sec);
// Seconds of the clip's prepared audio (warp, stretch and pitch notes applied).
script::AppResult<void> audition_clip_range(script::ScriptSession& session, model::ClipId clip, double start_sec,
                                            double end_sec);
script::AppResult<void> audition_pitch_note(script::ScriptSession& session, model::ClipId clip,
                                            const model::PitchNote& note);
// Stops and closes the audition player; nothing when none plays.
void stop_audition(script::ScriptSession& session);
// Whether the audition player is open and playing, and where it is (seconds into the cut); nothing
// when none is open (it plays once and then stays open, stopped, until the next).
struct AuditionStatus {
    bool playing = false;
    double seconds = 0.0;
};
std::optional<AuditionStatus> audition_status(script::ScriptSession& session);

}  // namespace daw::reference
