#pragma once
// Level as a series over time: RMS envelopes, 5 ms power frames (whole or accumulated from a
// running render), 400 ms window levels and gain curves towards a target.
// A power frame is a mean square (linear), a stereo pair counting as the mean of its channels.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace daw::analysis {

// Streaming 5 ms power frames over a range of absolute sample positions.
struct EnergyBins {
    std::vector<double> bins;  // running sums of power per frame
    std::uint64_t bin_count = 0;
    std::uint64_t start = 0;  // absolute sample position of the first frame
    std::uint64_t hop = 1;    // samples per frame, at least 1

    bool operator==(const EnergyBins&) const = default;
};

// (mean level dB, peak level dB) of one window.
using WindowLevel = std::pair<double, double>;

// RMS level in dB every `hop` samples over a 30 ms window centred on the position, floored at
// -120 dB. A hop of 0 counts as 1.
std::vector<double> level_envelope(std::span<const float> samples, std::uint32_t sample_rate, std::uint64_t hop);

// Mean power of the pair in 5 ms frames; the last frame is divided by the full frame length.
std::vector<float> stereo_power_frames(std::span<const float> left, std::span<const float> right,
                                       std::uint32_t sample_rate);

EnergyBins new_energy_bins(std::uint32_t sample_rate, std::uint64_t start, std::uint64_t total);

// Adds a block whose first sample is at absolute position `position`; samples before the first
// frame are skipped and the block stops at the last frame. Blocks may come in any order.
void accumulate_band_energy(EnergyBins& bins, std::uint64_t position, std::span<const float> left,
                            std::span<const float> right);

std::vector<float> energy_bins_powers(const EnergyBins& bins);

// 400 ms windows moved by 100 ms over a power-frame series with the given frame period (> 0).
std::vector<WindowLevel> window_levels(std::span<const float> powers, double frame_seconds);

// The largest window mean level in dB, or minus infinity when there is no window.
double short_term_peak_level(std::span<const float> powers, double frame_seconds);

// Per-frame power gains that bring the sum of the present series to the target, within +-24 dB.
std::vector<float> target_gain_curve(std::span<const float> target,
                                     std::span<const std::optional<std::vector<float>>> series);

}  // namespace daw::analysis
