#pragma once
// Perceived loudness and sharpness of third-octave band frames: specific loudness per band from
// the band level and the hearing threshold, sharpness in acum, and the share of loudness in the
// 1.9 to 5.1 kHz region where harshness lives; summarised over a channel of frames.
#include <optional>
#include <span>
#include <vector>

#include "analysis/bands.hpp"

namespace daw::analysis {

struct FrameLoudness {
    std::vector<double> specific;  // sone per band, already times the band's Bark width
    double loudness = 0.0;         // N, the sum
    double sharpness = 0.0;        // S in acum
    double harsh_share = 0.0;      // H, 0 to 1

    bool operator==(const FrameLoudness&) const = default;
};

struct HarshnessBands {
    std::optional<double> peak_band_hz;  // the 2 to 5 kHz band carrying the most loudness
    std::size_t counted_frames = 0;
    double median_loudness = 0.0;
    double weighted_sharpness = 0.0;  // loudness-weighted
    double sharpness_p90 = 0.0;
    double weighted_harsh_share = 0.0;  // loudness-weighted

    bool operator==(const HarshnessBands&) const = default;
};

// A band power of reference_power is a level of reference_db dB.
FrameLoudness frame_loudness_sharpness(std::span<const float> frame, double reference_power, double reference_db);

// Absent when no frame lies within 30 dB of the reference with loudness above 0.
std::optional<HarshnessBands> harshness_bands(const ChannelFrames& frames, double reference_power,
                                              double reference_db);

}  // namespace daw::analysis
