#pragma once
// Pitch and harmonic make-up of the body of one sound: YIN estimates every 20 ms, a robust
// summary of them, and the harmonic energies of the body's power spectrum.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace daw::analysis {

struct SoundPitch {
    double hz = 0.0;  // median pitch of the accepted frames
    double key = 0.0;  // as a fractional MIDI note
    double cents_off = 0.0;  // from the nearest octave of the key, or the nearest tempered note
    double drift_cents = 0.0;  // last third against first third
    double wobble_cents = 0.0;  // median absolute deviation
    double voiced = 0.0;  // accepted / analysed frames
    std::int32_t octaves_off = 0;
    bool operator==(const SoundPitch&) const = default;
};

struct YinResult {
    double lag = 0.0;  // fractional, in samples
    double difference = 0.0;  // normalised difference at the chosen lag
    bool operator==(const YinResult&) const = default;
};

struct HarmonicMeasures {
    std::vector<double> harmonics_db;  // at most 10, relative to the strongest harmonic
    std::optional<double> odd_even_db;
    std::optional<double> noise_db;
    bool operator==(const HarmonicMeasures&) const = default;
};

// The middle of the sorted values, or the mean of the two middle values for an even count
// (0 for no values): the median of the pitch summary.
double median_mean_of_middle(std::vector<double> values);

// One YIN estimate over `window` samples from `start`, lags min_lag .. max_lag.
std::optional<YinResult> yin_frame(std::span<const float> samples, std::size_t start,
                                   std::size_t window, std::size_t min_lag, std::size_t max_lag);

// rate / lag of the results that exist with a difference below 0.3, in frame order.
std::vector<double> accepted_frequencies(std::span<const std::optional<YinResult>> frames,
                                         std::uint32_t sample_rate);

// The pitch of the body [body_start, body_end) of a mono sound; none when fewer than half of
// the analysed frames give a clear estimate.
std::optional<SoundPitch> sound_pitch(std::span<const float> mono, std::uint32_t sample_rate,
                                      std::size_t body_start, std::size_t body_end,
                                      std::optional<double> key_hz);

// Levels of the first (at most 10) harmonic energies against the strongest, floored at -120 dB.
std::vector<double> harmonic_levels(std::span<const double> energies, double strongest);

// Harmonic energies of f0 in the body's power spectrum (bins of `bin_width` Hz) and the measures
// made from them. `body_seconds` sets the narrowest half-width of a harmonic.
HarmonicMeasures harmonic_measures(std::span<const double> powers, double bin_width, double f0,
                                   double body_seconds, std::uint32_t sample_rate);

}  // namespace daw::analysis
