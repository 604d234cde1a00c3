#pragma once
// Inter-sample peak of one channel: a windowed-sinc interpolation evaluated between samples.
#include <cstdint>
#include <span>

namespace daw::analysis {

// Oversampling factor used for a rate: 4 below 96 kHz, 2 below 192 kHz, else 1 (no interpolation).
std::uint32_t true_peak_oversampling(std::uint32_t sample_rate);

// The largest magnitude the channel reaches between (and at) its samples, as a linear value.
// An empty list gives 0; NaN samples are ignored.
double true_peak(std::span<const float> samples, std::uint32_t sample_rate);

}  // namespace daw::analysis
