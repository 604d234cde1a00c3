#include "analysis/true_peak.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>
#include <numbers>
#include <vector>

namespace daw::analysis {
namespace {

constexpr int kTaps = 48;
constexpr int kBefore = 23;  // taps before the evaluated position; tap j reads x[i - 23 + j]

using Phase = std::array<double, kTaps>;
constexpr std::size_t kMaxPhases = 3;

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

// Interpolated values of all phases at one position whose 48 neighbours lie inside the signal.
// Dense material (limited masters, sines) evaluates most positions, so this is the hot loop:
// four independent lanes per phase, with an AVX2 build chosen at run time where the CPU has it.
// The lanes are summed in a fixed order, so every build gives the same result.
typedef float Float4 __attribute__((vector_size(16)));
typedef double Double4 __attribute__((vector_size(32)));

// Helpers take vectors by reference: passing them by value would tie the default build's ABI
// to AVX.
[[gnu::always_inline]] inline void multiply_add(Double4& acc, const Double4& x, const double* taps) {
    Double4 t;
    std::memcpy(&t, taps, sizeof t);
    acc += x * t;
}

[[gnu::always_inline]] inline double lane_sum(const Double4& even, const Double4& odd) {
    const Double4 sum = even + odd;
    return (sum[0] + sum[1]) + (sum[2] + sum[3]);
}

__attribute__((target_clones("avx2", "default")))
void interpolate_inside(const float* x, const double* taps, std::size_t phases, double* out) {
    Double4 xs[kTaps / 4];
#pragma GCC unroll 12
    for (int j = 0; j < kTaps / 4; ++j) {
        Float4 f;
        std::memcpy(&f, x + 4 * j, sizeof f);
        xs[j] = __builtin_convertvector(f, Double4);
    }
    // Two accumulators per phase, all phases in one pass: independent chains keep the adder busy.
    if (phases == 3) {
        Double4 a0 = {}, b0 = {}, a1 = {}, b1 = {}, a2 = {}, b2 = {};
#pragma GCC unroll 6
        for (int j = 0; j < kTaps / 4; j += 2) {
            multiply_add(a0, xs[j], taps + 4 * j);
            multiply_add(b0, xs[j + 1], taps + 4 * j + 4);
            multiply_add(a1, xs[j], taps + kTaps + 4 * j);
            multiply_add(b1, xs[j + 1], taps + kTaps + 4 * j + 4);
            multiply_add(a2, xs[j], taps + 2 * kTaps + 4 * j);
            multiply_add(b2, xs[j + 1], taps + 2 * kTaps + 4 * j + 4);
        }
        out[0] = lane_sum(a0, b0);
        out[1] = lane_sum(a1, b1);
        out[2] = lane_sum(a2, b2);
        return;
    }
    for (std::size_t p = 0; p < phases; ++p) {
        Double4 a = {}, b = {};
#pragma GCC unroll 6
        for (int j = 0; j < kTaps / 4; j += 2) {
            multiply_add(a, xs[j], taps + p * kTaps + 4 * j);
            multiply_add(b, xs[j + 1], taps + p * kTaps + 4 * j + 4);
        }
        out[p] = lane_sum(a, b);
    }
}

// Largest magnitude in a block of samples (NaN ignored), and whether the block holds a NaN.
constexpr std::size_t kScanBlock = 16;
typedef int Int4 __attribute__((vector_size(16)));

struct BlockScan {
    float peak = 0.0f;
    bool has_nan = false;
};

BlockScan scan_block(const float* x) {
    Float4 largest = {0, 0, 0, 0};
    Int4 nan = {0, 0, 0, 0};
    for (std::size_t k = 0; k < kScanBlock; k += 4) {
        Float4 v;
        std::memcpy(&v, x + k, sizeof v);
        v = v < 0 ? -v : v;
        largest = v > largest ? v : largest;
        nan |= v != v;
    }
    BlockScan out;
    out.peak = std::max(std::max(largest[0], largest[1]), std::max(largest[2], largest[3]));
    out.has_nan = (nan[0] | nan[1] | nan[2] | nan[3]) != 0;
    return out;
}

// The same near the ends, where samples outside the list count as zero.
void interpolate_edge(std::span<const float> x, std::size_t i, const std::vector<Phase>& phases, double* out) {
    for (std::size_t p = 0; p < phases.size(); ++p) {
        double v = 0.0;
        for (int j = 0; j < kTaps; ++j) {
            const std::ptrdiff_t k = static_cast<std::ptrdiff_t>(i) - kBefore + j;
            if (k >= 0 && k < static_cast<std::ptrdiff_t>(x.size())) v += static_cast<double>(x[k]) * phases[p][j];
        }
        out[p] = v;
    }
}

}  // namespace

std::uint32_t true_peak_oversampling(std::uint32_t sample_rate) {
    if (sample_rate < 96000) return 4;
    if (sample_rate < 192000) return 2;
    return 1;
}

double true_peak(std::span<const float> samples, std::uint32_t sample_rate) {
    const std::size_t n = samples.size();
    double peak = 0.0;
    std::size_t i = 0;
    for (; i + kScanBlock <= n; i += kScanBlock) peak = std::max(peak, static_cast<double>(scan_block(&samples[i]).peak));
    for (; i < n; ++i) {
        const double a = std::fabs(static_cast<double>(samples[i]));
        if (a > peak) peak = a;  // false for NaN
    }
    const std::uint32_t factor = true_peak_oversampling(sample_rate);
    if (factor == 1 || n == 0) return peak;

    const std::vector<Phase> phases = phase_filters(factor);
    std::vector<double> taps;
    for (const Phase& p : phases) taps.insert(taps.end(), p.begin(), p.end());
    double values[kMaxPhases];
    auto evaluate = [&](std::size_t at) {
        if (at >= static_cast<std::size_t>(kBefore) && at + (kTaps - kBefore) <= n)
            interpolate_inside(samples.data() + (at - kBefore), taps.data(), phases.size(), values);
        else
            interpolate_edge(samples, at, phases, values);
        for (std::size_t p = 0; p < phases.size(); ++p) {
            const double v = std::fabs(values[p]);
            if (v > peak) peak = v;  // false for NaN
        }
    };
    // Quiet positions cannot carry the peak in practice; skipping them keeps this cheap.
    // Position 0 is always evaluated; a NaN sample compares false and is evaluated too.
    evaluate(0);
    i = 1;
    while (i < n) {
        if (i % kScanBlock == 0 && i + kScanBlock <= n) {
            const BlockScan block = scan_block(&samples[i]);
            if (!block.has_nan && 0.5 * peak > static_cast<double>(block.peak)) {
                i += kScanBlock;
                continue;
            }
        }
        if (!(0.5 * peak > std::fabs(static_cast<double>(samples[i])))) evaluate(i);
        ++i;
    }
    return peak;
}

}  // namespace daw::analysis
