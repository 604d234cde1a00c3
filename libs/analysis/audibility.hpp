#pragma once
// How well a track is heard against the rest of a mix (the masker), both as third-octave band
// frames: a masking model (hearing thresholds in the frames' power units and Bark spreading),
// per-frame margins, a summary over frames, the boost that makes a track audible enough, and a
// ride of per-frame gains turned into a smooth curve and few automation points.
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "analysis/bands.hpp"

namespace daw::analysis {

// Hearing threshold per third-octave band in dB, 24.8 Hz to 16 kHz.
inline constexpr std::array<double, kThirdOctaveBands> kHearingThresholdDb{
    68.7, 59.5, 51.1, 44.0, 37.5, 31.5, 26.5, 22.1, 17.9, 14.4, 11.4, 8.6, 6.2, 4.4, 3.0,
    2.2,  2.4,  3.5,  1.7,  -1.3, -4.2, -6.0, -5.4, -1.5, 6.0,  12.6, 13.9, 12.3, 20.0};

struct MaskingModel {
    std::vector<std::vector<float>> spreading;  // [masked band][masking band]
    std::array<double, kThirdOctaveBands> thresholds{};

    bool operator==(const MaskingModel&) const = default;
};

struct AudibilitySummary {
    std::optional<std::size_t> top_band;          // most partial loudness
    std::optional<std::size_t> most_masked_band;  // most loudness lost to the masker
    std::vector<double> contributor_shares;       // one per contributor given
    std::size_t evaluated_frames = 0;
    double audible_ratio = 0.0;  // loudness in the mix over loudness alone
    double clear_share = 0.0;    // power share in bands where the track beats threshold plus masker

    bool operator==(const AudibilitySummary&) const = default;
};

struct AudibilityBoost {
    bool reached = false;
    double value = 0.0;  // the gain in dB when reached, else the ratio +24 dB gives

    bool operator==(const AudibilityBoost&) const = default;
};

struct RideGains {
    std::vector<std::optional<double>> gains;  // dB per frame; absent for inactive frames
    double median_margin = 0.0;

    bool operator==(const RideGains&) const = default;
};

struct PolylinePoint {
    double x = 0.0;
    double y = 0.0;

    bool operator==(const PolylinePoint&) const = default;
};

// The listening level is the sound pressure level given to the loudest calibrating frame.
MaskingModel audibility_masking(const BandFrames& calibrating, double listening_level_db);

BandFrames spread_band_frames(const BandFrames& frames, const std::vector<std::vector<float>>& spreading);

double band_masking_margin(const MaskingModel& model, const BandFrames& track, const BandFrames& masker,
                           std::size_t frame, double gain_db);

AudibilitySummary audibility_summary(const MaskingModel& model, const BandFrames& track, const BandFrames& masker,
                                     std::optional<std::span<const BandFrames>> contributors,
                                     std::span<const std::size_t> frames, double gain_db);

AudibilityBoost boost_for_audibility(const MaskingModel& model, const BandFrames& track, const BandFrames& masker,
                                     std::span<const std::size_t> frames, double wanted_ratio);

RideGains ride_gains(const MaskingModel& model, const BandFrames& track, const BandFrames& masker,
                     const std::vector<bool>& active, double strength, double largest_change_db);

std::vector<double> ride_gain_curve(std::span<const std::optional<double>> gains, std::size_t smoothing_frames);

// Douglas-Peucker on vertical distance; the first and last points always stay.
std::vector<PolylinePoint> simplify_polyline(std::span<const PolylinePoint> points, double tolerance);

}  // namespace daw::analysis
