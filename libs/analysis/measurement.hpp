#pragma once
// The record of one loudness measurement of a stereo recording.
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace daw::analysis {

// One band of the long-term third-octave spectrum.
struct SpectrumBand {
    double centre_hz = 0.0;  // nominal centre
    double low_hz = 0.0;     // centre / 2^(1/6)
    double high_hz = 0.0;    // centre * 2^(1/6)
    double level_db = 0.0;   // minus infinity for no energy

    bool operator==(const SpectrumBand&) const = default;
};

// Levels of silence are minus infinity; loudness figures without gated blocks are absent.
struct Measurement {
    std::uint64_t frames = 0;  // the shorter channel's length
    std::uint32_t sample_rate = 0;
    std::optional<double> integrated_lufs;
    std::optional<double> momentary_max_lufs;
    std::optional<double> short_term_max_lufs;
    std::optional<double> loudness_range_lu;
    std::vector<std::optional<double>> short_term_lufs;  // one per whole second
    double true_peak_left_dbtp = 0.0;
    double true_peak_right_dbtp = 0.0;
    double sample_peak_left_db = 0.0;
    double sample_peak_right_db = 0.0;
    double rms_left_db = 0.0;
    double rms_right_db = 0.0;
    double crest_db = 0.0;
    double correlation = 0.0;
    double mid_rms_db = 0.0;
    double side_rms_db = 0.0;
    double side_to_mid_db = 0.0;
    std::vector<SpectrumBand> spectrum;  // bands below the Nyquist frequency, ascending
    // A recording of more than two channels: its loudness is that of every channel, weighed by
    // where it plays, and these are its channel count and the largest peaks of the channels after
    // the first two (the left and right figures, statistics and spectrum are the first two's).
    // 0 and minus infinity for mono and stereo.
    std::uint32_t channels = 0;
    double sample_peak_further_db = -std::numeric_limits<double>::infinity();
    double true_peak_further_dbtp = -std::numeric_limits<double>::infinity();

    bool operator==(const Measurement&) const = default;
};

}  // namespace daw::analysis
