#pragma once
// How two signals sit against each other: their offset, polarity and correlation below 500 Hz
// with the mono-sum loss before and after aligning them, and per-band stereo levels.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "analysis/bands.hpp"

namespace daw::analysis {

struct StereoAnalysis {
    double delay_ms = 0.0;              // B against A; positive when B comes later
    double peak_correlation = 0.0;      // at that offset; negative means opposite polarity
    double zero_lag_correlation = 0.0;
    double mono_gain_db = 0.0;          // level of A + B against the two levels summed
    double aligned_mono_gain_db = 0.0;  // the same with B moved and, if need be, turned over

    bool operator==(const StereoAnalysis&) const = default;
};

struct StereoBandLevels {
    double mean_power = 0.0;  // half the summed channel powers per listed frame
    double balance = 0.0;     // -1 all left .. 1 all right
    double side_to_mid_db = 0.0;
    double correlation = 0.0;
    double mid_gain_db = 0.0;  // 0 dB for identical channels

    bool operator==(const StereoBandLevels&) const = default;
};

// Absent when the signals are shorter than 131072 frames or either is silent below 500 Hz.
std::optional<StereoAnalysis> stereo_analysis(std::span<const float> a, std::span<const float> b,
                                              std::uint32_t sample_rate);

// Balance, correlation and mid/side levels of a stereo signal within the listed bands of the
// listed frames; absent when they hold no power. Frames past the end of either channel are
// skipped (but still count in the mean), and so are band indexes a frame does not hold.
std::optional<StereoBandLevels> stereo_band_levels(const BandFramesWithCross& frames,
                                                   std::span<const std::uint64_t> frame_indexes,
                                                   std::span<const std::uint64_t> band_indexes);

// Indexes k (0 .. 28) of the third-octave bands whose centre 1000 * 2^((k - 16) / 3) Hz lies in
// [low, high), ascending.
std::vector<std::uint64_t> third_octave_band_index(double low_hz, double high_hz);

}  // namespace daw::analysis
