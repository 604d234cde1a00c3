#pragma once
// What a recording carries besides its music: the noise floor under its phrases and the kind of
// that noise, digital silence, clicks, clipped runs, loud breaths, how long phrases ring on, and
// how high the spectrum reaches. All levels are dB of a 10 ms mean square relative to full scale.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace daw::analysis {

struct NoiseHum {
    double frequency_hz = 0.0;  // 50 or 60
    double prominence_db = 0.0;

    bool operator==(const NoiseHum&) const = default;
};

struct NoiseProfile {
    double phrase_seconds = 0.0;
    double phrase_level_db = 0.0;  // 90th percentile of the phrase levels; -inf without phrases
    std::optional<double> floor_db;
    std::optional<double> floor_margin_db;
    std::optional<double> quiet_margin_db;
    std::optional<std::string> kind;  // "broadband", "rumble", "hiss", "hum" or "tails"
    std::optional<NoiseHum> hum;
    double silence_share = 0.0;
    std::vector<double> click_times;  // seconds of the first 12 clicks
    double clicks_per_minute = 0.0;
    std::uint64_t clipped_runs = 0;  // flat tops of 3 samples or more at the clip level
    std::uint64_t breath_count = 0;
    std::optional<double> breath_level_db;  // relative to phrase_level_db
    std::optional<double> decay_ms;
    double top_band_hz = 0.0;  // 0 when not measured

    bool operator==(const NoiseProfile&) const = default;
};

// `mono_source`: the pair is the render of a one-channel source placed in the middle, whose full
// scale lies 3 dB down on each side.
NoiseProfile noise_profile(std::span<const float> left, std::span<const float> right, std::uint32_t sample_rate,
                           bool mono_source = false);

// Mean power spectrum (size / 2 bins) over non-overlapping periodic-Hann segments of `size`
// samples; a short last segment is zero-padded, or dropped when under half a segment.
std::vector<double> averaged_power_spectrum(std::span<const float> samples, std::size_t size);

}  // namespace daw::analysis
