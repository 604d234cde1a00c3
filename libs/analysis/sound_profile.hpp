#pragma once
// The profile of one short stereo sound: onset, attack, peak, decay, sustain and release, its
// level, tone colour over time, band shares, pitch and harmonics, and stereo width.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "analysis/harmonics.hpp"

namespace daw::analysis {

struct SoundProfileOptions {
    std::optional<double> hold_s;  // key release, seconds from the start of the signal
    std::optional<double> key_hz;  // frequency of the played key
    bool analyse_pitch = false;
};

struct ShapePoint {
    double ms = 0.0;  // after the onset
    double level_db = 0.0;  // smoothed level against the envelope peak, at least -120
    std::optional<double> brightness_hz;  // only above -60 dB
    bool operator==(const ShapePoint&) const = default;
};

struct SoundProfile {
    std::optional<double> loudness_lufs;
    std::optional<double> decay_ms;
    std::optional<double> sustain_db;
    std::optional<double> release_ms;
    std::optional<double> attack_brightness_hz;
    std::optional<double> brightness_hz;
    std::optional<double> release_brightness_hz;
    std::optional<SoundPitch> pitch;
    std::optional<double> odd_even_db;
    std::optional<double> noise_db;
    std::vector<std::pair<std::string, double>> bands_db;
    std::vector<double> harmonics_db;
    std::vector<ShapePoint> shape;
    double length_ms = 0.0;
    double peak_db = 0.0;
    double onset_ms = 0.0;
    double attack_ms = 0.0;
    double peak_ms = 0.0;
    double sounding_ms = 0.0;
    std::pair<double, double> body_ms{0.0, 0.0};
    double side_to_mid_db = -200.0;
    double correlation = 0.0;
    bool silent = false;
    bool tonal = false;
    bool operator==(const SoundProfile&) const = default;
};

// Shape times after the onset, in milliseconds.
inline constexpr double kShapeTimesMs[] = {0, 10, 25, 50, 100, 200, 400, 800, 1600, 3200};

// Only the first min(left, right) samples are used. The rate must be above 0.
SoundProfile profile_sound(std::span<const float> left, std::span<const float> right,
                           std::uint32_t sample_rate, const SoundProfileOptions& options);

}  // namespace daw::analysis
