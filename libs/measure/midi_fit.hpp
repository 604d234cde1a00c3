#pragma once
// Lining a Standard MIDI File up with the recorded guide tracks it plays with: the tempo ratio
// between file and song and where the file's start lands, and placing the file's notes on a new
// track at a chosen fit.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "analysis/intake.hpp"
#include "model/ids.hpp"
#include "script/session.hpp"

namespace daw::measure {

// A fit: tempo_factor (file time x factor = song time), offset (where file time 0 lands, s),
// onset_score, chroma_score and the ranking score.
using MidiFit = analysis::IntakeCandidate;

struct MidiFitResult {
    std::string name;            // the file's name without folder and extension, or "MIDI"
    std::vector<MidiFit> fits;   // best first, never empty
    double file_bpm = 120.0;
    double song_bpm = 120.0;
};

// A relative path is taken from the session's base folder. The song tempo is `bpm` when given,
// else the project's.
script::AppResult<MidiFitResult> fit_midi(script::ScriptSession& session, const std::filesystem::path& path,
                                          const std::vector<model::TrackId>& guides, std::optional<double> bpm,
                                          double min_offset, double max_offset);

// The file's notes and controller changes on a new track of one MIDI clip, moved by the fit, as
// one undo step; the new track's ID.
script::AppResult<model::TrackId> place_fitted_midi(script::ScriptSession& session, const std::filesystem::path& path,
                                                    std::string name, double ratio, double offset);

}  // namespace daw::measure
