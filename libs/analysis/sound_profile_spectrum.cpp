/*
 * Windows a stretch of samples, transforms it and reduces the result to a mean frequency, a total
 * power and levels per band. power_spectrum comes first, and the other functions read its bins.
 * The centroid and its total share one bin range, so they agree with each other. band_shares
 * divides by a total the caller supplies, so that total must come from the same spectrum. Nothing
 * is kept between calls.
 */
#include "analysis/sound_profile_spectrum.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <numbers>
#include <string_view>

#include "core/fft.hpp"
#include "core/float_cast.hpp"

namespace daw::analysis {
namespace {

std::uint64_t to_u64(double v) { return core::saturating_cast<std::uint64_t>(v); }

struct BandEdge {
    std::string_view name;
    double from;
    double to;
};

// Neighbouring bands meet at their edges. Power from 16 to 20 kHz counts in centroid_total but in
// no band, so with that total it lowers every share.
constexpr std::array<BandEdge, 7> kBands = {{{"sub", 20, 60},
                                             {"bass", 60, 150},
                                             {"low_mid", 150, 400},
                                             {"mid", 400, 1000},
                                             {"upper_mid", 1000, 3000},
                                             {"presence", 3000, 7000},
                                             {"air", 7000, 16000}}};

// Half-open bin range [from, to). At 48000 Hz and 4096 points a bin is 11.71875 Hz wide, which
// gives bins 2 to 1706.
std::pair<std::uint64_t, std::uint64_t> centroid_bins(const PowerSpectrum& s, std::uint32_t rate) {
    if (!(s.bin_width > 0.0)) return {0, 0};
    const std::uint64_t from = to_u64(std::ceil(20.0 / s.bin_width));
    // The spectrum has no bin at rate / 2. At 8000 Hz and 4096 points the limit works out as 2049
    // while only 2048 powers exist, so the minimum stops a read past the end.
    const std::uint64_t to = std::min<std::uint64_t>(
        s.powers.size(), to_u64(std::floor(std::min(rate / 2.0, 20000.0) / s.bin_width)) + 1);
    return {from, to};
}

}  // namespace

PowerSpectrum power_spectrum(std::span<const float> samples, std::size_t start, std::size_t end,
                             std::size_t min_length, std::uint32_t sample_rate) {
    const std::size_t stop = std::min(end, samples.size());
    const std::size_t length = start < stop ? stop - start : 0;
    const std::size_t n = std::bit_ceil(std::max<std::size_t>({2 * length, min_length, 1}));
    // The weight is 0 at the first sample and does not return to 0 at the last, so a stretch of
    // one sample gives an all-zero spectrum and no centroid.
    const double d = length >= 3 ? static_cast<double>(length) : 2.0;
    std::vector<std::complex<double>> x(n);
    for (std::size_t i = 0; i < length; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / d);
        x[i] = samples[start + i] * w;
    }
    core::ComplexFft<double>(n).forward(x.data(), x.data());
    PowerSpectrum out;
    out.powers.resize(n / 2);
    for (std::size_t k = 0; k < n / 2; ++k) out.powers[k] = std::norm(x[k]);
    out.bin_width = static_cast<double>(sample_rate) / static_cast<double>(n);
    return out;
}

double centroid_total(const PowerSpectrum& spectrum, std::uint32_t sample_rate) {
    const auto [from, to] = centroid_bins(spectrum, sample_rate);
    double total = 0.0;
    for (std::uint64_t k = from; k < to; ++k) total += spectrum.powers[k];
    return total;
}

std::optional<Centroid> spectrum_centroid(const PowerSpectrum& spectrum, std::uint32_t sample_rate) {
    const auto [from, to] = centroid_bins(spectrum, sample_rate);
    double weighted = 0.0;
    double total = 0.0;
    for (std::uint64_t k = from; k < to; ++k) {
        weighted += static_cast<double>(k) * spectrum.bin_width * spectrum.powers[k];
        total += spectrum.powers[k];
    }
    // The negated test also turns away a NaN total.
    if (!(total > 0.0)) return std::nullopt;
    return Centroid{weighted / total, total};
}

std::optional<double> centroid_at(std::span<const float> samples, std::uint32_t sample_rate,
                                  double seconds) {
    const std::uint64_t start = to_u64(std::round(seconds * sample_rate));
    const std::uint64_t g = to_u64(std::floor(0.04 * sample_rate));
    if (start >= samples.size()) return std::nullopt;
    // Written as two sums because a difference of unsigned values could wrap. At 48000 Hz the
    // window is 1920 samples and at least 960 must remain.
    if (samples.size() + g / 2 < start + g) return std::nullopt;
    const auto c = spectrum_centroid(power_spectrum(samples, start, start + g, 4096, sample_rate),
                                     sample_rate);
    if (!c) return std::nullopt;
    return c->hz;
}

std::vector<std::pair<std::string, double>> band_shares(const PowerSpectrum& spectrum, double total,
                                                        std::uint32_t sample_rate) {
    std::vector<std::pair<std::string, double>> out;
    for (const auto& band : kBands) {
        double sum = 0.0;
        if (spectrum.bin_width > 0.0) {
            const std::uint64_t from = to_u64(std::ceil(band.from / spectrum.bin_width));
            const std::uint64_t to = std::min<std::uint64_t>(
                spectrum.powers.size(),
                to_u64(std::floor(std::min(band.to, sample_rate / 2.0) / spectrum.bin_width)) + 1);
            for (std::uint64_t k = from; k < to; ++k) sum += spectrum.powers[k];
        }
        // A band wholly above rate / 2 is still listed, at -200 dB, so the result keeps its seven
        // entries. A quarter of the total gives -6.02 dB.
        out.emplace_back(std::string(band.name),
                         10.0 * std::log10(std::max(sum / std::max(total, 1e-30), 1e-20)));
    }
    return out;
}

}  // namespace daw::analysis
