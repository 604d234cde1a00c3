#pragma once
// Pitch-class energy of a stretch of a mono recording over a chosen frequency band.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "analysis/key.hpp"

namespace daw::analysis {

// (bin, pitch class) for the bins 1 .. n/2 - 1 whose frequency lies in [lowest, highest).
std::vector<std::pair<std::size_t, std::uint8_t>> pitch_class_bins(std::size_t n,
                                                                   std::uint32_t sample_rate,
                                                                   double lowest, double highest);

// Sums of squared magnitudes of Hann-windowed frames (about 0.34 s, half overlapping) over
// [start_s, end_s), folded into pitch classes. Twelve zeros when not even half a frame fits.
Chroma chroma_of_range(std::span<const float> samples, std::uint32_t sample_rate, double start_s,
                       double end_s, double lowest_hz, double highest_hz);

}  // namespace daw::analysis
