#pragma once
// Measurements of the assistant reports turned into words: how one stem of the mix differs from
// the same stem of the reference recording over one song part, and whether a part of the
// arrangement is heard over one song part.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace daw::script {

// One stem's dynamics over one song part.
struct StemDynamics {
    std::optional<double> attack_db;  // from at least 8 attacks
    std::optional<double> depth_db;   // depth of the gaps between hits
    std::optional<double> tail_db;    // what follows notes and phrases, from at least 8 values
    double duration_sec = 0.0;
    double crest_db = 0.0;            // peaks over level
    double spread_db = 0.0;           // 90th minus 10th percentile of the level frames
    std::uint64_t hit_count = 0;
    double hits_per_sec = 0.0;
    std::uint64_t tail_count = 0;
};

struct StemComparisonRow {
    StemDynamics mix;
    StemDynamics reference;
    std::string part;
    std::string stem;
    double mix_level_db = 0.0;
    double reference_level_db = 0.0;
};

// A difference is told when its magnitude reaches the tolerance.
struct DynamicsTolerances {
    double crest_db = 0.0;
    double spread_db = 0.0;
    double attack_db = 0.0;
    double depth_db = 0.0;
    double tail_db = 0.0;
};

// The sentences on peaks, level movement, attacks, gaps and tails, in that order; none for a
// stem quieter than -20 dB on either side.
std::vector<std::string> stem_dynamics_sentences(const StemComparisonRow& row, const DynamicsTolerances& tolerances);

struct PresenceWindow {
    double time_sec = 0.0;
    std::optional<double> presence;  // 0 to 1; absent when it could not be measured
};

struct PresenceSummary {
    bool known = false;
    double mean = 0.0;
    std::string part;
    std::string verdict;  // "present", "faint", "absent" or "unknown"
    std::uint64_t windows = 0;
    std::uint64_t measured = 0;
};

// The verdict over the windows with start <= time < end; nothing when no window lies there.
std::optional<PresenceSummary> summarize_part_presence(const std::vector<PresenceWindow>& windows,
                                                       const std::string& part, double start_sec, double end_sec);

}  // namespace daw::script
