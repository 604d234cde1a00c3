#pragma once
// Moving the mix a share of the way toward a reference recording: each group's fader (with its
// volume lane), its song-part levels or a volume lane shaped by the song parts, the channel EQ of
// the group's output track, an optional EQ for the tone of all groups together, and a line in each
// changed track's note. One batch: the whole fit is one undo step, and a failure changes nothing.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/ids.hpp"
#include "script/session.hpp"

namespace daw::reference {

// How far one group's output lies from the reference: overall, per band and per song part.
struct FitGroup {
    model::TrackId track;
    double level_db = 0.0;
    std::vector<std::optional<double>> tone_db;  // per band centre; absent where nothing was compared
    std::vector<std::optional<double>> part_db;  // per song part
};

struct ReferenceFitInput {
    std::vector<double> band_hz;         // centres shared by every band list
    std::vector<double> overall_tone_db;  // all groups together, per band centre
    std::vector<FitGroup> groups;
};

struct FitPart {
    std::string name;
    double start_sec = 0.0;
    double end_sec = 0.0;
};

inline constexpr std::string_view kReferenceNoteMarker = "Подгонка под референс";

// `song_parts`: the parts are the project's own, so per-part changes become part levels; else a
// volume lane with ramps across each part's edges. `step` is the share applied (0 < step <= 1).
script::AppResult<void> apply_reference_match(script::ScriptSession& session, const ReferenceFitInput& result,
                                              std::span<const FitPart> parts, bool song_parts, double step,
                                              std::optional<model::TrackId> tone_track,
                                              std::string_view reference_name);

// Refits the track's channel EQ so its response moves by change x step at each band centre.
// Nothing happens unless a weighted band changes by 0.3 dB or more.
script::AppResult<void> fit_track_eq_to_reference(script::ScriptSession& session, model::TrackId track,
                                                  std::span<const double> band_hz, std::span<const double> changes_db,
                                                  std::span<const double> weights, double step,
                                                  std::uint32_t sample_rate);

// "31.5 Гц +1.5, 2 кГц -2.0": octave averages of the changes x step of at least 1 dB.
std::string reference_tone_text(std::span<const double> band_hz, std::span<const double> changes_db, double step);

}  // namespace daw::reference
