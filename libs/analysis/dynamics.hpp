#pragma once
// How a part moves in level, from its 5 ms power frames: crest, spread of the loud passages,
// attack of its hits, depth of the gaps between them and the level of what follows its notes.
#include <cstdint>
#include <optional>
#include <span>

#include "analysis/harshness.hpp"

namespace daw::analysis {

struct DynamicsProfile {
    double crest_db = 0.0;            // median peak-to-mean of the active windows
    double spread_db = 0.0;           // 90th minus 10th percentile of the loud windows' means
    std::optional<double> attack_db;  // median attack, from at least 8 hits
    std::optional<double> depth_db;   // median fall from a hit's head to the gap before the next, from at least 8
    std::optional<double> tail_db;    // median level after a note's end against the note (negative when it falls), from at least 8
    double active_seconds = 0.0;
    std::uint64_t hit_count = 0;
    double hits_per_second = 0.0;
    std::uint64_t end_count = 0;      // note ends whose tail was measured

    bool operator==(const DynamicsProfile&) const = default;
};

// `powers`: mean squares per frame of `frame_seconds`; `threshold_db`: the activity threshold.
// Levels of gaps and tails read no lower than the threshold. Absent with fewer than 20 active 400 ms
// windows.
std::optional<DynamicsProfile> measure_stem_dynamics(std::span<const float> powers, double frame_seconds,
                                                     double threshold_db);

// Typical level of the loudest quarter of the harsh events (dB against the scan's median voiced
// level); absent with fewer than 8 events.
std::optional<double> band_energy_percentiles(const HarshnessScan& scan);

}  // namespace daw::analysis
