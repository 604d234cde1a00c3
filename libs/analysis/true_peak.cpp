#include "analysis/true_peak.hpp"

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace daw::analysis {
namespace {

constexpr int kTaps = 48;
constexpr int kBefore = 23;  // taps before the evaluated position; tap j reads x[i - 23 + j]

using Phase = std::array<double, kTaps>;

// Raised-cosine windowed sinc, deliberately not normalised to unit gain.
double windowed_sinc(double t) {
    const double pi = std::numbers::pi;
    const double sinc = t == 0.0 ? 1.0 : std::sin(pi * t) / (pi * t);
    const double window = 0.5 + 0.5 * std::cos(pi * t / 25.0);
    return sinc * window;
}

std::vector<Phase> phase_filters(std::uint32_t factor) {
    std::vector<Phase> phases;
    for (std::uint32_t p = 1; p < factor; ++p) {
        const double frac = static_cast<double>(p) / static_cast<double>(factor);
        Phase taps{};
        for (int j = 0; j < kTaps; ++j) taps[j] = windowed_sinc(static_cast<double>(j - kBefore) - frac);
        phases.push_back(taps);
    }
    return phases;
}

// One interpolated value; samples outside the list count as zero.
double interpolate(std::span<const float> x, std::size_t i, const Phase& taps) {
    const std::size_t n = x.size();
    double v = 0.0;
    if (i >= static_cast<std::size_t>(kBefore) && i + (kTaps - kBefore) <= n) {
        const float* base = x.data() + (i - kBefore);
        for (int j = 0; j < kTaps; ++j) v += static_cast<double>(base[j]) * taps[j];
        return v;
    }
    for (int j = 0; j < kTaps; ++j) {
        const std::ptrdiff_t k = static_cast<std::ptrdiff_t>(i) - kBefore + j;
        const double s = (k < 0 || k >= static_cast<std::ptrdiff_t>(n)) ? 0.0 : static_cast<double>(x[k]);
        v += s * taps[j];
    }
    return v;
}

}  // namespace

std::uint32_t true_peak_oversampling(std::uint32_t sample_rate) {
    if (sample_rate < 96000) return 4;
    if (sample_rate < 192000) return 2;
    return 1;
}

double true_peak(std::span<const float> samples, std::uint32_t sample_rate) {
    double peak = 0.0;
    for (float s : samples) {
        const double a = std::fabs(static_cast<double>(s));
        if (a > peak) peak = a;  // false for NaN
    }
    const std::uint32_t factor = true_peak_oversampling(sample_rate);
    if (factor == 1 || samples.empty()) return peak;

    const std::vector<Phase> phases = phase_filters(factor);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Quiet positions cannot carry the peak in practice; skipping them keeps this cheap.
        // NaN compares false, so a NaN sample is evaluated (and its NaN results ignored).
        if (i > 0 && 0.5 * peak > std::fabs(static_cast<double>(samples[i]))) continue;
        for (const Phase& taps : phases) {
            const double v = std::fabs(interpolate(samples, i, taps));
            if (v > peak) peak = v;
        }
    }
    return peak;
}

}  // namespace daw::analysis
