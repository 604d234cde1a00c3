#pragma once
// Who fills which part of the spectrum: per song part and frequency region, the tracks that carry
// the region's energy with their shares; warnings when one track holds most of the low end or the
// top while others play there too; the resonances that ring in a track whatever is played; and
// every other track against the vocals between 1 and 5 kHz while they sing.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "measure/render_options.hpp"
#include "model/ids.hpp"
#include "script/session.hpp"

namespace daw::reference {

// The frequency regions of the spectrum reports, low to high, then the vocals' presence range.
struct FrequencyRegion {
    const char* name;
    double low, high;  // Hz; a band belongs when low <= centre < high
};
inline constexpr FrequencyRegion kFrequencyRegions[] = {{"low", 20, 250},          {"low_mid", 250, 500},
                                                       {"mid", 500, 2000},        {"upper_mid", 2000, 4000},
                                                       {"high", 4000, 20000},     {"vocal_presence", 1000, 5000}};
// The third-octave bands whose centre lies in [low, high).
std::vector<std::size_t> third_octave_bands_between(double low, double high);

struct BandOwner {
    model::TrackId track;
    std::string name;
    double share = 0.0;
    bool operator==(const BandOwner&) const = default;
};

struct BandRegion {
    std::string region;
    std::vector<BandOwner> owners;  // largest share first
    bool operator==(const BandRegion&) const = default;
};

struct BandOwnerSection {
    std::string name;
    double start_sec = 0.0, end_sec = 0.0;
    std::vector<BandRegion> regions;
    bool operator==(const BandOwnerSection&) const = default;
};

struct ResonancePeak {
    std::string note;
    double hz = 0.0;
    double over_db = 0.0;
    double persistence = 0.0;
    double width_hz = 0.0;
    double cents_from_note = 0.0;
    bool operator==(const ResonancePeak&) const = default;
};

struct TrackResonances {
    model::TrackId track;
    std::string name;
    std::vector<ResonancePeak> peaks;
    bool operator==(const TrackResonances&) const = default;
};

struct TrackMasking {
    model::TrackId track;
    std::string name;
    std::vector<std::pair<double, double>> bands;  // (centre Hz, level against the vocals dB)
    bool operator==(const TrackMasking&) const = default;
};

struct BandOwnership {
    std::vector<BandOwnerSection> parts;
    std::vector<TrackResonances> resonances;
    std::vector<std::string> vocals;
    std::vector<TrackMasking> masking;
    std::vector<std::string> warnings;
};

struct BandOwnerOptions {
    measure::RenderOptions range;
    std::optional<std::vector<model::TrackId>> vocals;
    bool resonances = true;
};

script::AppResult<BandOwnerOptions> read_band_owner_options(const rhai::Map& options);
script::AppResult<BandOwnership> analyse_band_ownership(script::ScriptSession& session, const BandOwnerOptions& options);

// ---- the report

// Below 4200 Hz and within 15 cents of the note.
bool peak_on_note(const ResonancePeak& peak);
std::vector<std::string> resonance_peak_phrases(const std::vector<ResonancePeak>& peaks);
// Walks both lists to the shorter one's end.
std::vector<std::pair<double, double>> masking_band_pairs(std::span<const std::size_t> band_indices,
                                                          std::span<const double> margins,
                                                          std::span<const double> centres);
nlohmann::json band_owner_parts_json(const std::vector<BandOwnerSection>& sections);
nlohmann::json band_owner_resonances_json(const std::vector<TrackResonances>& tracks);
nlohmann::json band_owner_masking_json(const std::vector<TrackMasking>& tracks);
// parts, resonances, vocals, masking, warnings and text.
nlohmann::json band_owner_report(const BandOwnership& ownership);

}  // namespace daw::reference
