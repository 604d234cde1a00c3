#pragma once
// Harshness scan of a mono recording on the 5 ms envelope grid: harsh moments (the top of the
// spectrum jumping above the body) and plosive bursts (the lowest band rising against the body),
// judged against the median level of the voiced frames.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace daw::analysis {

struct LevelEvent {
    double start = 0.0;     // seconds
    double duration = 0.0;  // seconds
    double level = 0.0;     // dB relative to the median voiced level

    bool operator==(const LevelEvent&) const = default;
};

struct HarshnessScan {
    std::optional<double> centroid_hz;  // where the loudest harsh events sit between 3 and 12 kHz
    std::vector<LevelEvent> harsh;
    std::vector<LevelEvent> plosive;
    double median_voiced_db = 0.0;  // 10 log10 of a mean square
    double voiced_seconds = 0.0;

    bool operator==(const HarshnessScan&) const = default;
};

// Absent for silence, for less than one second of voiced material, or without body.
std::optional<HarshnessScan> harshness_scan(std::span<const float> samples, std::uint32_t sample_rate);

}  // namespace daw::analysis
