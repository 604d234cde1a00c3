#pragma once
// The pitch line of the Pitch Tune canvas apart from its drawing: whether the worker's pitch
// analysis belongs to the clip as it is now, the badge text while it does not, and the three sets
// of polylines (the analysed pitch where the edits change nothing, where they change it, and the
// changed pitch itself) in screen coordinates.
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "analysis/pitch_track.hpp"
#include "editors/pitch_notes.hpp"
#include "gui/backend.hpp"
#include "model/audio_clip.hpp"
#include "model/time_curves.hpp"

namespace daw::editors {

// The analysis was made of the clip as it is: the same clip, source, offset and warp end.
bool pitch_analysis_matches(const gui::PitchAnalysisSlot& slot, const model::Clip& clip);

// "Pitch line: analysing…" while no analysis of the clip as it is has arrived, "Pitch line
// unavailable: {}" when it failed; nothing without voiced notes or with a usable analysis.
std::optional<std::string> pitch_line_status(std::span<const PitchNote> notes, const gui::PitchAnalysisSlot* slot,
                                             const model::Clip& clip);

using Polyline = std::vector<std::pair<float, float>>;
struct PitchLineGeometry {
    std::vector<Polyline> unchanged, old, edited;
};
struct PitchRows {
    Rect canvas;
    int low = 0, high = 0;  // the MIDI rows shown, inclusive
    double row_height = 1.0;
    double view_start = 0.0, view_len = 1.0;  // clip seconds
};
// One point per analysis frame where its pitch lies on the rows; `corrections` (semitones per
// frame, shorter lists count as 0) and the note-shift curve make the edited pitch. Polylines of
// a single point are left out.
PitchLineGeometry pitch_line_geometry(const analysis::PitchAnalysis& track, std::span<const double> corrections,
                                      const model::NoteCurve& shifts, std::span<const model::WarpPoint> points,
                                      const PitchRows& rows);

}  // namespace daw::editors
