#include "analysis/true_peak.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>
#include <limits>
#include <numbers>
#include <type_traits>
#include <vector>

namespace daw::analysis {
namespace {

constexpr int kTaps = 48;
constexpr int kBefore = 23;  // taps before the evaluated position; tap j reads x[i - 23 + j]

using Phase = std::array<double, kTaps>;
static_assert(std::is_same_v<Phase, std::array<double, 48>>);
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
// eight independent lanes per accumulator, with AVX-512 and AVX2 builds chosen at run time where
// the CPU has them. Every build does the same operations in the same order, lanes summed in a
// fixed order, so all give the same result.
typedef float Float8 __attribute__((vector_size(32)));
typedef double Double8 __attribute__((vector_size(64)));
constexpr int kLanes = 8;
constexpr int kChunks = kTaps / kLanes;  // 6

// Helpers take vectors by reference: passing them by value would tie the default build's ABI
// to wide registers.
[[gnu::always_inline]] inline void multiply_add(Double8& acc, const Double8& x, const double* taps) {
    Double8 t;
    std::memcpy(&t, taps, sizeof t);
    acc += x * t;
}

[[gnu::always_inline]] inline double lane_sum(const Double8& even, const Double8& odd) {
    const Double8 s = even + odd;
    return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

[[gnu::always_inline]] inline void interpolate_inside(const float* x, const double* taps, std::size_t phases,
                                                     double* out) {
    Double8 xs[kChunks];
#pragma GCC unroll 6
    for (int j = 0; j < kChunks; ++j) {
        Float8 f;
        std::memcpy(&f, x + kLanes * j, sizeof f);
        xs[j] = __builtin_convertvector(f, Double8);
    }
    // Two accumulators per phase, all phases in one pass: independent chains keep the adder busy.
    if (phases == 3) {
        Double8 a0 = {}, b0 = {}, a1 = {}, b1 = {}, a2 = {}, b2 = {};
#pragma GCC unroll 3
        for (int j = 0; j < kChunks; j += 2) {
            multiply_add(a0, xs[j], taps + kLanes * j);
            multiply_add(b0, xs[j + 1], taps + kLanes * j + kLanes);
            multiply_add(a1, xs[j], taps + kTaps + kLanes * j);
            multiply_add(b1, xs[j + 1], taps + kTaps + kLanes * j + kLanes);
            multiply_add(a2, xs[j], taps + 2 * kTaps + kLanes * j);
            multiply_add(b2, xs[j + 1], taps + 2 * kTaps + kLanes * j + kLanes);
        }
        out[0] = lane_sum(a0, b0);
        out[1] = lane_sum(a1, b1);
        out[2] = lane_sum(a2, b2);
        return;
    }
    for (std::size_t p = 0; p < phases; ++p) {
        Double8 a = {}, b = {};
#pragma GCC unroll 3
        for (int j = 0; j < kChunks; j += 2) {
            multiply_add(a, xs[j], taps + p * kTaps + kLanes * j);
            multiply_add(b, xs[j + 1], taps + p * kTaps + kLanes * j + kLanes);
        }
        out[p] = lane_sum(a, b);
    }
}

// Largest magnitude in a block of samples (NaN ignored), and whether the block holds a NaN.
constexpr std::size_t kScanBlock = 16;
typedef float Float4 __attribute__((vector_size(16)));
typedef int Int4 __attribute__((vector_size(16)));

struct BlockScan {
    float peak = 0.0f;
    bool has_nan = false;
};

[[gnu::always_inline]] inline BlockScan scan_block(const float* x) {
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

// The same near the ends, where samples outside [0, n) count as zero; x[0] is sample x_start.
void interpolate_edge(std::span<const float> x, std::uint64_t x_start, std::uint64_t n, std::uint64_t i,
                      const std::vector<Phase>& phases, double* out) {
    for (std::size_t p = 0; p < phases.size(); ++p) {
        double v = 0.0;
        for (int j = 0; j < kTaps; ++j) {
            const std::int64_t k = static_cast<std::int64_t>(i) - kBefore + j;
            if (k >= 0 && k < static_cast<std::int64_t>(n))
                v += static_cast<double>(x[static_cast<std::size_t>(k) - x_start]) * phases[p][j];
        }
        out[p] = v;
    }
}

// Largest magnitude of the interpolated values at the positions that pass the half-peak test,
// starting from `peak`. Position 0 is always evaluated; a NaN sample compares false and is
// evaluated too. The whole walk is one function so that the running peak stays in a register;
// it is also built for AVX-512 and AVX2, chosen at run time.
__attribute__((target_clones("avx512f", "avx2", "default")))
double walk_positions(std::span<const float> samples, const double* taps, const std::vector<Phase>& phases,
                      double peak) {
    const std::size_t n = samples.size();
    const std::size_t count = phases.size();
    double values[kMaxPhases];
    std::size_t i = 0;
    while (i < n) {
        if (i > 0 && i % kScanBlock == 0 && i + kScanBlock <= n) {
            const BlockScan block = scan_block(&samples[i]);
            if (!block.has_nan && 0.5 * peak > static_cast<double>(block.peak)) {
                i += kScanBlock;
                continue;
            }
        }
        // Quiet positions cannot carry the peak in practice; skipping them keeps this cheap.
        if (i == 0 || !(0.5 * peak > std::fabs(static_cast<double>(samples[i])))) {
            if (i >= static_cast<std::size_t>(kBefore) && i + (kTaps - kBefore) <= n)
                interpolate_inside(samples.data() + (i - kBefore), taps, count, values);
            else
                interpolate_edge(samples, 0, n, i, phases, values);
            for (std::size_t p = 0; p < count; ++p) {
                const double v = std::fabs(values[p]);
                if (v > peak) peak = v;  // false for NaN
            }
        }
        ++i;
    }
    return peak;
}

// An interpolated peak joins the candidates unless one before it is at least as high at a
// sample at least as loud: whenever that one counts it hides this one, and whenever that one is
// skipped for being quiet, so is this one.
void add_candidate(std::vector<TruePeakMeter::Candidate>& candidates, double level, double value) {
    for (const TruePeakMeter::Candidate& c : candidates)
        if (c.value >= value && c.level >= level) return;
    candidates.push_back({level, value});
}

// The walk of walk_positions over positions [from, to) of a channel read block by block. The
// loudest sample of the whole channel is not known yet, so positions are skipped against the
// loudest so far (`sample_peak`), which is never louder: every position the whole walk
// evaluates is evaluated here too. Values that could raise the peak above the loudest sample
// are kept as candidates for the end. `x` holds samples from x_start; `n` is the number known.
__attribute__((target_clones("avx512f", "avx2", "default")))
void walk_candidates(std::span<const float> x, std::uint64_t x_start, std::uint64_t n, std::uint64_t from,
                     std::uint64_t to, const double* taps, const std::vector<Phase>& phases, double sample_peak,
                     std::vector<TruePeakMeter::Candidate>& candidates) {
    const std::size_t count = phases.size();
    const double half = 0.5 * sample_peak;
    double values[kMaxPhases];
    std::uint64_t i = from;
    while (i < to) {
        const float* at = x.data() + (i - x_start);
        if (i > 0 && i % kScanBlock == 0 && i + kScanBlock <= to) {
            const BlockScan block = scan_block(at);
            if (!block.has_nan && half > static_cast<double>(block.peak)) {
                i += kScanBlock;
                continue;
            }
        }
        const double level = std::fabs(static_cast<double>(*at));
        if (i == 0 || !(half > level)) {
            if (i >= static_cast<std::uint64_t>(kBefore) && i + (kTaps - kBefore) <= n)
                interpolate_inside(at - kBefore, taps, count, values);
            else
                interpolate_edge(x, x_start, n, i, phases, values);
            double value = 0.0;
            for (std::size_t p = 0; p < count; ++p) {
                const double v = std::fabs(values[p]);
                if (v > value) value = v;  // false for NaN
            }
            if (value > sample_peak)
                add_candidate(candidates, i == 0 ? std::numeric_limits<double>::infinity() : level, value);
        }
        ++i;
    }
}

// Largest magnitude of the samples; NaN ignored.
double sample_peak(std::span<const float> samples) {
    const std::size_t n = samples.size();
    double peak = 0.0;
    std::size_t i = 0;
    for (; i + kScanBlock <= n; i += kScanBlock) peak = std::max(peak, static_cast<double>(scan_block(&samples[i]).peak));
    for (; i < n; ++i) {
        const double a = std::fabs(static_cast<double>(samples[i]));
        if (a > peak) peak = a;  // false for NaN
    }
    return peak;
}

std::vector<double> flat_taps(const std::vector<Phase>& phases) {
    std::vector<double> taps;
    for (const Phase& p : phases) taps.insert(taps.end(), p.begin(), p.end());
    return taps;
}

}  // namespace

std::uint32_t true_peak_oversampling(std::uint32_t sample_rate) {
    if (sample_rate < 96000) return 4;
    if (sample_rate < 192000) return 2;
    return 1;
}

double true_peak(std::span<const float> samples, std::uint32_t sample_rate) {
    const double peak = sample_peak(samples);
    const std::uint32_t factor = true_peak_oversampling(sample_rate);
    if (factor == 1 || samples.empty()) return peak;

    const std::vector<Phase> phases = phase_filters(factor);
    const std::vector<double> taps = flat_taps(phases);
    return walk_positions(samples, taps.data(), phases, peak);
}

TruePeakMeter::TruePeakMeter(std::uint32_t sample_rate) : factor_(true_peak_oversampling(sample_rate)) {
    if (factor_ == 1) return;
    phases_ = phase_filters(factor_);
    taps_ = flat_taps(phases_);
}

void TruePeakMeter::add(std::span<const float> samples) {
    if (samples.empty()) return;
    const double loudest = sample_peak(samples);
    if (loudest > sample_peak_) {
        sample_peak_ = loudest;
        // Candidates the louder sample decides: too quiet a sample to be looked at, or a value
        // the peak already reaches.
        std::erase_if(candidates_, [&](const Candidate& c) { return 0.5 * sample_peak_ > c.level || c.value <= sample_peak_; });
    }
    const std::uint64_t start = seen_;  // the block's first sample
    seen_ += samples.size();
    if (factor_ == 1) return;
    // A position is walked once its filter's last tap has arrived.
    constexpr std::uint64_t kAfter = kTaps - kBefore;
    const std::uint64_t to = seen_ >= kAfter ? seen_ - kAfter + 1 : 0;
    // Positions whose filters reach back before the block read the samples kept, joined with
    // the block's first ones; the rest read the block where it is.
    const std::uint64_t joined_to = std::min(to, start + kBefore);
    if (next_ < joined_to) {
        const std::uint64_t reach = std::min<std::uint64_t>(samples.size(), joined_to + kAfter - 1 - start);
        work_.insert(work_.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(reach));
        walk(work_, work_start_, joined_to);
        work_.resize(static_cast<std::size_t>(start - work_start_));
    }
    if (next_ < to) walk(samples, start, to);
    // Keep what the next positions' filters reach back to.
    const std::uint64_t keep_from = next_ > static_cast<std::uint64_t>(kBefore) ? next_ - kBefore : 0;
    if (keep_from >= start) {
        work_.assign(samples.begin() + static_cast<std::ptrdiff_t>(keep_from - start), samples.end());
    } else {
        work_.erase(work_.begin(), work_.begin() + static_cast<std::ptrdiff_t>(keep_from - work_start_));
        work_.insert(work_.end(), samples.begin(), samples.end());
    }
    work_start_ = keep_from;
}

void TruePeakMeter::walk(std::span<const float> x, std::uint64_t x_start, std::uint64_t to) {
    walk_candidates(x, x_start, seen_, next_, to, taps_.data(), phases_, sample_peak_, candidates_);
    next_ = to;
}

double TruePeakMeter::finish() {
    if (factor_ != 1 && next_ < seen_) walk(work_, work_start_, seen_);
    // The walk of the whole channel, over the positions that may still matter.
    double peak = sample_peak_;
    for (const Candidate& c : candidates_)
        if (!(0.5 * peak > c.level) && c.value > peak) peak = c.value;
    return peak;
}

}  // namespace daw::analysis
