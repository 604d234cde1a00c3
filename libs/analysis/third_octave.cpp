/*
 * Derives each band's centre from its index, then turns the band's two edges into bin numbers for
 * a sample rate. The bin function takes its centres from the other one, so both results share one
 * band order.
 */
#include "analysis/third_octave.hpp"

#include <algorithm>
#include <cmath>

#include "core/float_cast.hpp"

namespace daw::analysis {

std::array<double, kThirdOctaveBands> third_octave_centres() {
    std::array<double, kThirdOctaveBands> centres{};
    for (std::size_t i = 0; i < kThirdOctaveBands; ++i) {
        centres[i] = 1000.0 * std::pow(2.0, (static_cast<double>(i) - 16.0) / 3.0);
    }
    return centres;
}

std::array<std::pair<std::uint64_t, std::uint64_t>, kThirdOctaveBands> third_octave_bins(std::uint32_t sample_rate) {
    constexpr double kEdge = 1.122462048309373;  // 2^(1/6)
    double width = static_cast<double>(sample_rate) / static_cast<double>(kThirdOctaveFft);
    std::array<double, kThirdOctaveBands> centres = third_octave_centres();
    std::array<std::pair<std::uint64_t, std::uint64_t>, kThirdOctaveBands> bins{};
    for (std::size_t i = 0; i < kThirdOctaveBands; ++i) {
        // Rounding both edges up lets neighbouring bands meet without sharing a bin. At 48000 Hz
        // the 1000 Hz band runs from 152.05 to 191.57 bins, giving [153, 192).
        auto first = std::min<std::uint64_t>(core::saturating_cast<std::uint64_t>(std::ceil(centres[i] / kEdge / width)), 4096);
        auto end = std::min<std::uint64_t>(core::saturating_cast<std::uint64_t>(std::ceil(centres[i] * kEdge / width)), 4097);
        bins[i] = {first, std::max(end, first)};
    }
    return bins;
}

}  // namespace daw::analysis
