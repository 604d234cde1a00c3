#pragma once
// Fitting the channel equalizer to a wanted response: the gains of eight fixed bands (a low
// shelf, six peaks, a high shelf) that come closest to weighted target gains, and the biquad
// response of equalizer bands.
#include <cstdint>
#include <span>
#include <vector>

#include "model/effects.hpp"

namespace daw::analysis {

// The gain in dB of one band at `frequency_hz` (cookbook biquads, `q` as the width for every
// shape).
double eq_band_response_db(const model::EqBand& band, double frequency_hz, std::uint32_t sample_rate);

// The sum of the bands' responses; 0 for no bands.
double eq_response_db(std::span<const model::EqBand> bands, double frequency_hz, std::uint32_t sample_rate);

// The fixed bands whose fitted gain is at least 0.3 dB in size, gains rounded to 0.1 dB, in band
// order. Only the first min(sizes) entries of the three lists are used; gains stay within
// +-max_gain_db.
std::vector<model::EqBand> match_eq(std::span<const double> frequencies_hz, std::span<const double> target_db,
                                    std::span<const double> weights, double max_gain_db,
                                    std::uint32_t sample_rate);

}  // namespace daw::analysis
