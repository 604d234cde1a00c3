#pragma once
// Spectra of stretches of a short sound: the Hann-windowed power spectrum, its centroid, the
// centroid of the 40 ms from a given time, and the shares of the seven perception bands.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace daw::analysis {

struct PowerSpectrum {
    std::vector<double> powers;  // bins 0 .. N/2 - 1
    double bin_width = 0.0;  // Hz
};

// [start, min(end, size)) windowed over its own length and zero-padded to the smallest power
// of two of at least max(2 x length, min_length) points.
PowerSpectrum power_spectrum(std::span<const float> samples, std::size_t start, std::size_t end,
                             std::size_t min_length, std::uint32_t sample_rate);

// Power-weighted mean frequency of the bins from 20 Hz to min(rate / 2, 20 kHz), with the
// total power of those bins; none when that total is not above 0.
struct Centroid {
    double hz = 0.0;
    double total = 0.0;
};
std::optional<Centroid> spectrum_centroid(const PowerSpectrum& spectrum, std::uint32_t sample_rate);
// The total power of the centroid's bins (computed even where there is no centroid).
double centroid_total(const PowerSpectrum& spectrum, std::uint32_t sample_rate);

// The centroid of the 40 ms from `seconds`; none when less than half of that window lies in the
// signal.
std::optional<double> centroid_at(std::span<const float> samples, std::uint32_t sample_rate,
                                  double seconds);

// 10 log10 of each perception band's share of `total`, floored at -200 dB, in band order.
std::vector<std::pair<std::string, double>> band_shares(const PowerSpectrum& spectrum, double total,
                                                        std::uint32_t sample_rate);

}  // namespace daw::analysis
