#pragma once
// What the pitch tracker heard inside each analysed note of an audio clip: how much of it is
// voiced, how sure the tracker was, where the sung pitch sits against the semitone before and
// after the note's shift, how wide it spreads and how it drifts. Read by scripts that decide
// which notes to shift or straighten.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/pitch_track.hpp"
#include "model/audio_clip.hpp"
#include "model/ids.hpp"
#include "script/session.hpp"

namespace daw::tools {

struct NoteDetail {
    std::size_t index = 0;
    double start = 0.0, end = 0.0;
    double pitch_midi = 0.0, shift_cents = 0.0;
    std::uint64_t frames = 0;
    double voiced_share = 0.0;
    double confidence = 0.0;  // mean periodicity of the voiced frames
    double octave_ambiguous_share = 0.0;
    double octave_away_share = 0.0;  // voiced pitches more than 9 semitones from the note's pitch
    std::optional<double> measured_midi;
    std::optional<double> off_semitone_cents, off_semitone_after_cents;
    std::optional<double> spread_cents, range_cents;
    std::optional<double> drift_cents;  // needs five kept pitches
};

// `analysis`'s frames lie at center_frame ÷ sample_rate seconds, the time base of the notes.
NoteDetail note_detail(std::size_t index, const model::PitchNote& note, const analysis::PitchAnalysis& analysis);

// Every analysed note of the clip; a clip without notes is measured on the notes detection finds
// with its default settings (the clip itself is left as it is).
script::AppResult<std::vector<NoteDetail>> note_details_op(script::ScriptSession& session, model::ClipId clip);

nlohmann::json note_detail_json(std::span<const NoteDetail> details);

}  // namespace daw::tools
