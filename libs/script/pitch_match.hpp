#pragma once
// A dub taking its pitch from a guide clip: following (a setting whose correction curve is made
// at every preparation, follow_layers.hpp) and matching (a one-time edit of the dub's note
// shifts toward the guide's median pitch during each note). Callers hold the session lock.
#include <optional>
#include <vector>

#include "model/audio_clip.hpp"
#include "model/project.hpp"
#include "script/session.hpp"

namespace daw::script {

// The setting to store (none for strength 0), or "pitch follow strength must be 0..1", "a clip
// cannot follow itself", "clip {} not found" for the guide.
AppResult<std::optional<model::PitchFollow>> validate_pitch_follow(const model::Project& project, model::ClipId clip,
                                                                   model::ClipId guide, double strength);
AppResult<void> follow_pitch_op(ScriptSession& session, model::ClipId clip, model::ClipId guide, double strength);

struct PitchMatchOptions {
    double strength = 1.0;
    double max_cents = 300.0;
    double min_coverage = 0.3;
    bool keep_octave = true;
};

struct PitchMatchReport {
    std::vector<model::PitchNote> notes;
    std::size_t matched = 0;
    std::size_t skipped = 0;
    double mean_shift_cents = 0.0;
    bool notes_detected = false;
};

struct MatchingNotes {
    std::vector<model::PitchNote> notes;
    bool detected = false;
};
// The dub's notes in start order, detected first (keeping the stored shifts, formants and gains
// where they cover the new notes) when it has none analysed.
AppResult<MatchingNotes> notes_for_matching(ScriptSession& session, model::ClipId clip);

// The matched notes; nothing is stored.
AppResult<PitchMatchReport> match_notes_to_guide(ScriptSession& session, model::ClipId dub, model::ClipId guide,
                                                 const std::vector<model::WarpPoint>& dub_points,
                                                 double dub_timeline_start, MatchingNotes notes,
                                                 const PitchMatchOptions& options);
// Matches and stores the notes as one edit (also when nothing matched, so detected notes stay).
AppResult<PitchMatchReport> match_pitch_op(ScriptSession& session, model::ClipId dub, model::ClipId guide,
                                           const PitchMatchOptions& options);

}  // namespace daw::script
