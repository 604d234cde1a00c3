#include "analysis/true_peak.hpp"
#include "core/target_clones.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace daw::analysis {
namespace {

constexpr int kTaps = 48;
constexpr std::int64_t kBefore = 23;                 // taps before the evaluated position; tap j reads x[i - 23 + j]
constexpr std::int64_t kAfter = kTaps - kBefore - 1;  // 24 taps after it

// Raised-cosine windowed sinc, deliberately not normalised to unit gain.
double windowed_sinc(double t) {
    const double pi = std::numbers::pi;
    const double sinc = t == 0.0 ? 1.0 : std::sin(pi * t) / (pi * t);
    const double window = 0.5 + 0.5 * std::cos(pi * t / 25.0);
    return sinc * window;
}

// The taps of phases 1 .. factor - 1, one run of 48 after another.
std::vector<double> phase_taps(std::uint32_t factor) {
    std::vector<double> taps;
    for (std::uint32_t p = 1; p < factor; ++p) {
        const double frac = static_cast<double>(p) / static_cast<double>(factor);
        for (int j = 0; j < kTaps; ++j) taps.push_back(windowed_sinc(static_cast<double>(j - kBefore) - frac));
    }
    return taps;
}

// No interpolated value can exceed the loudest sample it reads times the largest sum of tap
// magnitudes of a phase. The margin covers the rounding of the 48-term sums (each well under
// 1e-14 relative: samples widened from float never come near the double range's ends), so a
// stretch whose bound stays at or below the running peak cannot raise it and is passed over.
double bound_gain(const std::vector<double>& taps) {
    double largest = 0.0;
    for (std::size_t p = 0; p < taps.size(); p += kTaps) {
        double sum = 0.0;
        for (int j = 0; j < kTaps; ++j) sum += std::fabs(taps[p + static_cast<std::size_t>(j)]);
        largest = std::max(largest, sum);
    }
    return largest * (1.0 + 1e-12);
}

typedef float Float8 __attribute__((vector_size(32)));
typedef double Double8 __attribute__((vector_size(64)));
constexpr std::int64_t kLanes = 8;
// Positions evaluated together: independent sums keep the adders busy, and each sample loaded
// serves every phase.
constexpr std::int64_t kGroups = 4;
constexpr std::int64_t kGroup = kLanes * kGroups;

// Largest magnitude of count samples; NaN ignored.
[[gnu::always_inline]] inline float loudest(const float* x, std::size_t count) {
    Float8 largest = {};
    std::size_t k = 0;
    for (; k + kLanes <= count; k += kLanes) {
        Float8 v;
        std::memcpy(&v, x + k, sizeof v);
        v = v < 0 ? -v : v;
        largest = v > largest ? v : largest;  // false for NaN
    }
    float out = 0.0f;
    for (int lane = 0; lane < kLanes; ++lane) out = largest[lane] > out ? largest[lane] : out;
    for (; k < count; ++k) {
        const float v = std::fabs(x[k]);
        if (v > out) out = v;
    }
    return out;
}

// Magnitudes of the interpolated values of every phase at 32 consecutive positions, the first
// reading xd[0 .. 47]; lane l of group g is position 8g + l. Every position is the same sum in the
// same order whichever lane it falls in, so a value does not depend on how positions are grouped.
template <std::size_t Phases>
[[gnu::always_inline]] inline void interpolate_group(const double* xd, const double* taps, Double8 (&out)[kGroups]) {
    Double8 acc[Phases][kGroups] = {};
    for (int j = 0; j < kTaps; ++j) {
        Double8 xs[kGroups];
        for (std::int64_t g = 0; g < kGroups; ++g) std::memcpy(&xs[g], xd + j + kLanes * g, sizeof xs[g]);
        for (std::size_t p = 0; p < Phases; ++p) {
            const double t = taps[p * kTaps + static_cast<std::size_t>(j)];
            for (std::int64_t g = 0; g < kGroups; ++g) acc[p][g] += xs[g] * t;
        }
    }
    for (std::int64_t g = 0; g < kGroups; ++g) {
        Double8 largest = {};
        for (std::size_t p = 0; p < Phases; ++p) {
            const Double8 a = acc[p][g] < 0 ? -acc[p][g] : acc[p][g];
            largest = a > largest ? a : largest;  // false for NaN
        }
        out[g] = largest;
    }
}

// Samples [first, first + count) widened into out, those outside [begin, end) as zero; x[0] is
// sample begin.
[[gnu::always_inline]] inline void widen(const float* x, std::int64_t begin, std::int64_t end, std::int64_t first,
                                         std::int64_t count, double* out) {
    const std::int64_t lo = std::clamp(begin - first, std::int64_t{0}, count);
    const std::int64_t hi = std::clamp(end - first, lo, count);
    std::fill(out, out + lo, 0.0);
    for (std::int64_t m = lo; m < hi; ++m) out[m] = static_cast<double>(x[first + m - begin]);
    std::fill(out + hi, out + count, 0.0);
}

// Raises `peak` to the largest interpolated magnitude at positions [from, to) of a channel of n
// samples, ignoring NaN. x holds the samples from x_start on, at least those the positions read
// inside [0, n); samples outside [0, n) count as zero. Every position counts, except groups
// whose bound shows that they cannot raise the peak found so far. Built for AVX-512 and AVX2 too,
// chosen at run time; all builds do the same operations in the same order.
DAW_ISA_BODY
double raise_peak_body(std::span<const float> x, std::uint64_t x_start, std::uint64_t n, std::uint64_t from,
                       std::uint64_t to, const double* taps, std::size_t phases, double gain, double peak) {
    const auto begin = static_cast<std::int64_t>(x_start);
    const std::int64_t end = std::min(static_cast<std::int64_t>(n), begin + static_cast<std::int64_t>(x.size()));
    const auto last = static_cast<std::int64_t>(to);
    // Samples are widened a tile of positions at a time, once the tile has a group to evaluate.
    constexpr std::int64_t kTile = 1024;
    alignas(64) double xd[kTile + kGroup + kTaps];
    for (auto tile = static_cast<std::int64_t>(from); tile < last; tile += kTile) {
        const std::int64_t tile_end = std::min(last, tile + kTile);
        bool widened = false;
        for (std::int64_t i = tile; i < tile_end; i += kGroup) {
            // The samples the group reads that exist: [lo, hi).
            const std::int64_t lo = std::max(i - kBefore, begin);
            const std::int64_t hi = std::min(i + kGroup + kAfter, end);
            if (hi <= lo ||
                static_cast<double>(loudest(x.data() + (lo - begin), static_cast<std::size_t>(hi - lo))) * gain <= peak)
                continue;
            if (!widened) {
                widen(x.data(), begin, end, tile - kBefore, tile_end - tile + kGroup + kTaps - 1, xd);
                widened = true;
            }
            Double8 values[kGroups];
            if (phases == 3)
                interpolate_group<3>(xd + (i - tile), taps, values);
            else
                interpolate_group<1>(xd + (i - tile), taps, values);
            const std::int64_t count = std::min(kGroup, tile_end - i);
            for (std::int64_t k = 0; k < count; ++k) {
                const double v = values[k / kLanes][k % kLanes];
                if (v > peak) peak = v;  // false for NaN
            }
        }
    }
    return peak;
}
double raise_peak(std::span<const float> x, std::uint64_t x_start, std::uint64_t n, std::uint64_t from,
                  std::uint64_t to, const double* taps, std::size_t phases, double gain, double peak) {
    return core::Avx512OrAvx2<&raise_peak_body>::call(x, x_start, n, from, to, taps, phases, gain, peak);
}

}  // namespace

// The eight-lane maximum has no fast form in the baseline instruction set, hence the builds for
// wider ones.
namespace {
DAW_ISA_BODY double sample_peak_body(std::span<const float> samples) { return loudest(samples.data(), samples.size()); }
}  // namespace
double sample_peak(std::span<const float> samples) { return core::Avx512OrAvx2<&sample_peak_body>::call(samples); }

std::uint32_t true_peak_oversampling(std::uint32_t sample_rate) {
    if (sample_rate < 96000) return 4;
    if (sample_rate < 192000) return 2;
    return 1;
}

double true_peak(std::span<const float> samples, std::uint32_t sample_rate) {
    const double peak = sample_peak(samples);
    const std::uint32_t factor = true_peak_oversampling(sample_rate);
    if (factor == 1 || samples.empty()) return peak;
    const std::vector<double> taps = phase_taps(factor);
    return raise_peak(samples, 0, samples.size(), 0, samples.size(), taps.data(), factor - 1, bound_gain(taps), peak);
}

TruePeakMeter::TruePeakMeter(std::uint32_t sample_rate) : factor_(true_peak_oversampling(sample_rate)) {
    if (factor_ == 1) return;
    taps_ = phase_taps(factor_);
    gain_ = bound_gain(taps_);
}

void TruePeakMeter::add(std::span<const float> samples) {
    const TruePeakStretch stretch = add_joining(samples);
    raise(measure_part(samples, stretch, 0, samples.size(), peak_));
}

TruePeakStretch TruePeakMeter::add_joining(std::span<const float> samples) {
    const std::uint64_t start = seen_;  // the block's first sample
    if (samples.empty()) return {start, start, start};
    seen_ += samples.size();
    if (factor_ == 1) return {start, start, start};
    // A position is walked once its filter's last tap has arrived.
    const std::uint64_t to = seen_ > kAfter ? seen_ - kAfter : 0;
    // Positions whose filters reach back before the block read the samples kept, joined with
    // the block's first ones; the rest read the block where it is, and are left to the caller.
    const std::uint64_t joined_to = std::min(to, start + kBefore);
    if (next_ < joined_to) {
        const std::uint64_t reach = std::min<std::uint64_t>(samples.size(), joined_to + kAfter - start);
        work_.insert(work_.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(reach));
        walk(work_, work_start_, joined_to);
        work_.resize(static_cast<std::size_t>(start - work_start_));
    }
    const TruePeakStretch stretch{start, std::min(next_, to), to};
    next_ = std::max(next_, to);
    // Keep what the next positions' filters reach back to.
    const std::uint64_t keep_from = next_ > static_cast<std::uint64_t>(kBefore) ? next_ - kBefore : 0;
    if (keep_from >= start) {
        work_.assign(samples.begin() + static_cast<std::ptrdiff_t>(keep_from - start), samples.end());
    } else {
        work_.erase(work_.begin(), work_.begin() + static_cast<std::ptrdiff_t>(keep_from - work_start_));
        work_.insert(work_.end(), samples.begin(), samples.end());
    }
    work_start_ = keep_from;
    return stretch;
}

// A position skipped because its bound is below the peak known then cannot exceed the final
// peak, so the result is the same whatever peak a piece starts from and however the block is cut.
double TruePeakMeter::measure_part(std::span<const float> samples, const TruePeakStretch& stretch, std::size_t first,
                                   std::size_t last, double peak) const {
    last = std::min(last, samples.size());
    if (first >= last) return peak;
    peak = std::max(peak, sample_peak(samples.subspan(first, last - first)));
    const std::uint64_t from = std::max(stretch.from, stretch.start + first);
    const std::uint64_t to = std::min(stretch.to, stretch.start + last);
    if (from >= to) return peak;
    return raise_peak(samples, stretch.start, stretch.start + samples.size(), from, to, taps_.data(), factor_ - 1, gain_,
                      peak);
}

void TruePeakMeter::walk(std::span<const float> x, std::uint64_t x_start, std::uint64_t to) {
    peak_ = raise_peak(x, x_start, seen_, next_, to, taps_.data(), factor_ - 1, gain_, peak_);
    next_ = to;
}

double TruePeakMeter::finish() {
    if (factor_ != 1 && next_ < seen_) walk(work_, work_start_, seen_);
    return peak_;
}

}  // namespace daw::analysis
