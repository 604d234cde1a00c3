#pragma once
// The audibility report (how much of each part's loudness survives the mix, section by section,
// what covers it and how many dB it would need) and the vocal ride (the volume ride that keeps one
// track's loudness in the mix even), each with its text and result map.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "measure/diag_masking.hpp"

namespace daw::diagnose {

struct AudibilityPart {
    std::optional<std::size_t> heard_band;
    std::optional<std::size_t> masked_band;
    std::size_t frames_used = 0;
    double kept = 0.0;
    double on_top = 0.0;
    // Absent: the goal is met; a value: the raise that reaches it; infinity: even +24 dB is not enough.
    std::optional<double> raise;
    std::string section;
    std::vector<std::pair<std::string, double>> maskers;  // at most three, largest share first
    double start = 0.0;
    double end = 0.0;
    double sounding_sec = 0.0;
};

struct AudibilityEntry {
    std::string name;
    std::vector<std::string> members;
    std::vector<AudibilityPart> parts;
    std::optional<std::string> within;
    model::TrackId id;
    double goal = 0.0;
    measure::TrackClass cls = measure::TrackClass::Other;
    measure::GroupKind kind = measure::GroupKind::Track;
};

struct AudibilityReport {
    std::vector<AudibilityEntry> entries;
    std::vector<std::string> warnings;
    double listen_db = 80.0;
};

script::AppResult<AudibilityReport> audibility_report(script::ScriptSession& session, const measure::RenderOptions& range,
                                                      const std::vector<model::TrackId>& track_ids, bool detail,
                                                      double listen_db, std::optional<double> goal);
std::optional<std::string> buried_warning(const std::string& name, const std::vector<AudibilityPart>& parts,
                                          double goal);
nlohmann::json audibility_report_text(const AudibilityReport& report);

struct RideSection {
    std::string part;
    double kept_before = 0.0;
    double kept_after = 0.0;
    double mean_db = 0.0;
};

struct VocalRide {
    std::string name;
    std::vector<std::pair<double, double>> points;  // (seconds, dB)
    std::vector<RideSection> sections;
    model::TrackId track;
    double amount = 0.7;
    double range_db = 6.0;
    double spread_before_db = 0.0;
    double spread_after_db = 0.0;
    bool applied = false;
};

struct RideSettings {
    double amount = 0.7;
    double range_db = 6.0;
    double smooth = 0.5;
    double listen_db = 80.0;
    bool apply = false;
};

script::AppResult<VocalRide> ride_vocal(script::ScriptSession& session, model::TrackId track,
                                        const measure::RenderOptions& range, const RideSettings& settings);
nlohmann::json vocal_ride_report_text(const VocalRide& ride);

}  // namespace daw::diagnose
