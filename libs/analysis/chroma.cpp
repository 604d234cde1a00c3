#include "analysis/chroma.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <numbers>

#include "core/fft.hpp"
#include "core/float_cast.hpp"

namespace daw::analysis {

std::vector<std::pair<std::size_t, std::uint8_t>> pitch_class_bins(std::size_t n,
                                                                   std::uint32_t sample_rate,
                                                                   double lowest, double highest) {
    std::vector<std::pair<std::size_t, std::uint8_t>> bins;
    for (std::size_t k = 1; k < n / 2; ++k) {
        const double f = static_cast<double>(k) * sample_rate / static_cast<double>(n);
        if (!(lowest <= f && f < highest)) continue;
        const auto note = core::saturating_cast<std::int64_t>(
            std::round(12.0 * std::log2(f / 440.0) + 69.0));
        auto pc = note % 12;
        if (pc < 0) pc += 12;
        bins.emplace_back(k, static_cast<std::uint8_t>(pc));
    }
    return bins;
}

Chroma chroma_of_range(std::span<const float> samples, std::uint32_t sample_rate, double start_s,
                       double end_s, double lowest_hz, double highest_hz) {
    Chroma chroma{};
    const auto want = core::saturating_cast<std::uint64_t>(std::floor(0.34 * sample_rate));
    const std::size_t n = want < 2 ? 1 : std::bit_ceil(static_cast<std::size_t>(want));
    // A one-point transform would have a hop of 0; stepping by at least one sample keeps the
    // loop finite for absurdly low rates.
    const std::size_t hop = std::max<std::size_t>(1, n / 2);
    std::uint64_t m = core::saturating_cast<std::uint64_t>(
        std::floor(std::max(std::isnan(start_s) ? 0.0 : start_s, 0.0) * sample_rate));
    const std::uint64_t h = std::min<std::uint64_t>(
        samples.size(), core::saturating_cast<std::uint64_t>(std::floor(end_s * sample_rate)));
    if (h < m || h - m < n / 2) return chroma;

    std::vector<float> window(n);
    for (std::size_t i = 0; i < n; ++i) {
        window[i] = static_cast<float>(
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                 static_cast<double>(n)));
    }
    const auto bins = pitch_class_bins(n, sample_rate, lowest_hz, highest_hz);
    const core::ComplexFft<float> fft(n);
    std::vector<std::complex<float>> frame(n);
    while (m < h) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t at = m + i;
            frame[i] = at < h ? std::complex<float>(samples[at] * window[i], 0.0f) : 0.0f;
        }
        fft.forward(frame.data(), frame.data());
        for (const auto& [k, pc] : bins) {
            const double re = frame[k].real();
            const double im = frame[k].imag();
            chroma[pc] += re * re + im * im;
        }
        m += hop;
    }
    return chroma;
}

}  // namespace daw::analysis
