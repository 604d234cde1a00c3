/*
 * Measures the tuning, pitch classes, level and brightness of takes. intake_take_check finds one
 * pitch per loud frame; compare_take_tuning pairs the frames of two takes by frame number, and
 * both summarise cents through circular_cents_stats. The class counts go through
 * pitch_class_profile to semitone_likeness, which tests for a semitone shift. intake_compare is
 * independent of the pitch path and works from sample levels. Frame numbers depend on the sample
 * rate, so only takes with the same rate and starting point pair up in time.
 */
#include "analysis/take_checks.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "core/fft.hpp"
#include "core/float_cast.hpp"

namespace daw::analysis {
namespace {

// Spectra here are natural logs of magnitude, so a ratio in dB becomes a difference of dB x ln(10)
// / 20.
constexpr double kPeakAboveFloor = 1.7269388197455344;     // 15 dB, as a natural log of magnitude
constexpr double kDivisorAboveFloor = 1.151292546497023;   // 10 dB
constexpr double kDivisorBelowPeak = 3.453877639491069;    // 30 dB
constexpr std::size_t kBrightnessSize = 8192;

std::vector<double> periodic_hann(std::size_t n) {
    std::vector<double> w(n);
    for (std::size_t i = 0; i < n; ++i)
        w[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
    return w;
}

// Floor of a frame's log spectrum: the element at count / 2 of the values sorted ascending.
double log_spectrum_floor(std::vector<double> values) {
    const std::size_t mid = values.size() / 2;
    // Reorders the values, which is why they are taken by copy. There must be at least one; the
    // caller's range check ensures ten or more.
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(mid), values.end());
    return values[mid];
}

// Index into n ascending values for fraction q: q * (n - 1) to the nearest integer.
std::size_t cents_quantile_index(std::size_t n, double q) {
    // n must be at least 1, as n - 1 is unsigned. Halves round up: the median of 4 values is index
    // 2, the upper of the middle two.
    return static_cast<std::size_t>(std::round(q * static_cast<double>(n - 1)));
}

// x modulo 100, taken in 0 .. 100.
double wrap_hundred(double x) {
    // fmod keeps the sign of x, so -30 stays -30 and needs the 100 added to become 70.
    double r = std::fmod(x, 100.0);
    if (r < 0.0) r += 100.0;
    return r;
}

// The remainder of a negative note is negative in C++; adding 12 turns note -1 into class 11.
std::uint8_t pitch_class(std::int32_t note) { return static_cast<std::uint8_t>(((note % 12) + 12) % 12); }

}  // namespace

// Cents repeat every 100, so 49 and -49 are 2 apart, not 98. Each value becomes an angle, the
// summed vectors give a mean direction, and the values are unwrapped to within 50 of that mean
// before sorting. Here the mean is 50 and the values become 49 and 51. Results can therefore lie
// outside -50 to 50. The input must not be empty.
CentsSpread circular_cents_stats(std::span<const double> cents) {
    const double tau = 2.0 * std::numbers::pi;
    double s = 0.0, c = 0.0;
    for (double v : cents) {
        s += std::sin(tau * v / 100.0);
        c += std::cos(tau * v / 100.0);
    }
    const double mean = std::atan2(s, c) / tau * 100.0;
    std::vector<double> unwrapped;
    unwrapped.reserve(cents.size());
    for (double v : cents) unwrapped.push_back(wrap_hundred(v - mean + 50.0) - 50.0 + mean);
    std::sort(unwrapped.begin(), unwrapped.end());
    const std::size_t n = unwrapped.size();
    return {unwrapped[cents_quantile_index(n, 0.5)], unwrapped[cents_quantile_index(n, 0.25)],
            unwrapped[cents_quantile_index(n, 0.75)]};
}

std::optional<TakePitch> intake_take_check(std::span<const float> samples, std::uint32_t sample_rate,
                                           double lowest, double highest) {
    // The frame is the smallest power of two holding 1.36 s: 65536 samples at both 44100 and 48000
    // Hz, or bins of about 0.73 Hz at the latter. Such fine bins are needed to read cents from low
    // notes.
    std::size_t h = 1;
    const auto want = static_cast<std::size_t>(std::floor(1.36 * static_cast<double>(sample_rate)));
    while (h < want) h <<= 1;
    // Must come before the divisions below: a rate of 0 leaves h at 1 and ends here.
    if (sample_rate == 0 || samples.size() < h || h < 16) return std::nullopt;
    const double bw = static_cast<double>(sample_rate) / static_cast<double>(h);
    const std::size_t hop = h / 4;

    std::vector<double> power;
    for (std::size_t start = 0; start + h <= samples.size(); start += hop) {
        double sum = 0.0;
        for (std::size_t i = start; i < start + h; ++i) sum += static_cast<double>(samples[i]) * samples[i];
        power.push_back(sum / static_cast<double>(h));
    }
    double loudest = 0.0;
    for (double p : power) loudest = std::max(loudest, p);
    // Frames more than 30 dB below the loudest, or below -90 dB in absolute terms, get no pitch.
    const double gate = std::max(0.001 * loudest, 1e-9);

    // The limits keep later reads in bounds: the peak's neighbours at g - 1 and g + 1, and the
    // bins b - 2 to b + 2 in the partial test.
    const std::int64_t lo = std::max<std::int64_t>(2, core::saturating_cast<std::int64_t>(std::floor(lowest / bw)));
    const std::int64_t hi = std::min(static_cast<std::int64_t>(h / 2 - 2),
                                     core::saturating_cast<std::int64_t>(std::ceil(highest / bw)));
    if (!(hi - lo > 8)) return std::nullopt;  // written so that a huge lo cannot overflow

    const std::vector<double> window = periodic_hann(h);
    const core::RealFft<double> fft(h);
    std::vector<double> frame(h);
    std::vector<std::complex<double>> spectrum(fft.spectrum_size());
    std::vector<double> s(h / 2 + 1);
    TakePitch result;
    for (std::size_t f = 0; f < power.size(); ++f) {
        if (power[f] < gate) continue;
        const std::size_t start = f * hop;
        for (std::size_t i = 0; i < h; ++i) frame[i] = static_cast<double>(samples[start + i]) * window[i];
        fft.forward(frame.data(), spectrum.data());
        for (std::size_t k = 0; k <= h / 2; ++k) s[k] = std::log(std::max(std::abs(spectrum[k]), 1e-20));

        // The floor is taken over the searched bins of this frame, so the 15 dB test follows the
        // take's own noise and needs no fixed level.
        const double floor = log_spectrum_floor(std::vector<double>(s.begin() + lo, s.begin() + hi + 1));
        std::int64_t g = lo;
        for (std::int64_t k = lo; k <= hi; ++k)
            if (s[k] >= s[g]) g = k;  // the highest of equal bins
        const double peak = s[g];
        if (peak - floor < kPeakAboveFloor) continue;

        // Fits a parabola through the peak and its neighbours to place the frequency between bins.
        // Logs of 1, 3 and 2 give d = -3 and a shift of +0.17 bin, towards the stronger side. When
        // the three are almost level, d is near 0 and the bin centre is used.
        const double d = s[g - 1] - 2.0 * s[g] + s[g + 1];
        const double freq =
            std::fabs(d) > 1e-12 ? (static_cast<double>(g) + (s[g - 1] - s[g + 1]) * 0.5 / d) * bw : g * bw;

        // A strong partial below the peak means the peak is a harmonic of it.
        auto passes = [&](double hz) {
            const std::int64_t b = core::saturating_cast<std::int64_t>(std::round(hz / bw));
            if (b < lo || b > hi - 2) return false;
            // Takes the strongest of five bins, as a partial rarely falls exactly on the rounded
            // one.
            double best = s[b - 2];
            for (std::int64_t k = b - 1; k <= b + 2; ++k) best = std::max(best, s[k]);
            return best - floor >= kDivisorAboveFloor && peak - best <= kDivisorBelowPeak;
        };
        int divisor = 1;
        // Divisors are tried from the largest, and both the supposed fundamental and its second
        // partial must be present. A peak at 330 Hz with strong partials at 110 and 220 Hz gives
        // divisor 3 and a fundamental of 110 Hz.
        for (int candidate : {5, 4, 3}) {
            if (passes(freq / candidate) && passes(2.0 * freq / candidate)) {
                divisor = candidate;
                break;
            }
        }
        // One test is enough for 2, since the second partial would be the peak itself.
        if (divisor == 1 && passes(freq * 0.5)) divisor = 2;

        const double f0 = freq / divisor;
        // Note numbers count semitones with 69 at 440 Hz. 445 Hz gives 69.196, so note 69 and 19.6
        // cents.
        const double x = 12.0 * std::log2(f0 / 440.0) + 69.0;
        TakePitchFrame p;
        p.frame = f;
        p.time = static_cast<double>(start) / static_cast<double>(sample_rate);
        p.note = core::saturating_cast<std::int32_t>(std::round(x));
        p.cents = (x - p.note) * 100.0;
        result.frames.push_back(p);
    }
    if (result.frames.size() < 3) return std::nullopt;

    std::vector<double> cents;
    std::array<std::uint64_t, 12> counts{};
    for (const TakePitchFrame& p : result.frames) {
        cents.push_back(p.cents);
        ++counts[pitch_class(p.note)];
    }
    const CentsSpread spread = circular_cents_stats(cents);
    result.cents_median = spread.median;
    result.cents_low = spread.low;
    result.cents_high = spread.high;
    for (std::uint8_t c = 0; c < 12; ++c)
        if (counts[c] > 0) result.classes.emplace_back(c, counts[c]);
    // Classes were added in ascending order and the sort is stable, so equal counts stay in that
    // order.
    std::stable_sort(result.classes.begin(), result.classes.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return result;
}

// Both lists must be in ascending frame order, as intake_take_check returns them, because j only
// moves forward.
std::optional<TuningComparison> compare_take_tuning(std::span<const TakePitchFrame> first,
                                                    std::span<const TakePitchFrame> second) {
    TuningComparison result;
    std::vector<double> differences;
    std::size_t j = 0;
    for (const TakePitchFrame& a : first) {
        while (j < second.size() && second[j].frame < a.frame) ++j;
        if (j >= second.size()) break;
        if (second[j].frame != a.frame) continue;
        const TakePitchFrame& b = second[j];
        ++result.shared_frames;
        // Notes whole octaves apart count as the same class, so an octave error in one take does
        // not lose the frame. The subtraction is widened so that extreme notes cannot overflow.
        if ((static_cast<std::int64_t>(a.note) - b.note) % 12 == 0) {
            ++result.same_class_frames;
            // Brings the difference into -50 to 50: 40 against -30 is 70, which becomes -30.
            // Positive means the first take is sharper.
            differences.push_back(wrap_hundred(a.cents - b.cents + 50.0) - 50.0);
        }
    }
    // Shared frames without a common class give no result; circular_cents_stats could not take an
    // empty list.
    if (differences.empty()) return std::nullopt;
    const CentsSpread spread = circular_cents_stats(differences);
    result.median = spread.median;
    result.low = spread.low;
    result.high = spread.high;
    return result;
}

PitchClassProfile pitch_class_profile(std::span<const std::pair<std::uint8_t, std::uint64_t>> classes) {
    PitchClassProfile profile{};
    double total = 0.0;
    for (const auto& [c, n] : classes) total += static_cast<double>(n);
    // Avoids dividing by 0: with no counts the profile is all zeros.
    if (total == 0.0) total = 1.0;
    for (const auto& [c, n] : classes)
        if (c < 12) profile[c] += static_cast<double>(n) / total;
    return profile;
}

std::array<double, 3> semitone_likeness(const PitchClassProfile& a, const PitchClassProfile& b) {
    double la = 0.0, lb = 0.0;
    for (std::size_t i = 0; i < 12; ++i) {
        la += a[i] * a[i];
        lb += b[i] * b[i];
    }
    // Rotating b does not change its length, so one norm serves all three sums. An all-zero
    // profile yields 0 and no division by zero.
    const double norm = std::max(std::sqrt(la), 1e-12) * std::max(std::sqrt(lb), 1e-12);
    std::array<double, 3> sums{};
    for (std::size_t i = 0; i < 12; ++i) {
        // Slot 0 is high when a lies a semitone above b, slot 1 when they match, and slot 2 when a
        // lies a semitone below. With a wholly in class 0 and b wholly in class 11, slot 0 is 1.
        sums[0] += a[i] * b[(i + 11) % 12];
        sums[1] += a[i] * b[i];
        sums[2] += a[i] * b[(i + 1) % 12];
    }
    for (double& v : sums) v /= norm;
    return sums;
}

TakeLevels intake_compare(std::span<const float> left, std::span<const float> right, std::uint32_t sample_rate) {
    TakeLevels levels;
    const std::size_t n = std::min(left.size(), right.size());
    double peak = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        // NaN samples compare false and are passed over.
        for (double v : {std::fabs(static_cast<double>(left[i])), std::fabs(static_cast<double>(right[i]))})
            if (v > peak) peak = v;
    }
    levels.peak_db = n == 0 ? -240.0 : 20.0 * std::log10(std::max(peak, 1e-12));

    std::vector<float> mono(n);
    // Level and brightness come from this mix while the peak comes from the single channels, so
    // channels that cancel can have a high peak and still be marked silent.
    for (std::size_t i = 0; i < n; ++i) mono[i] = (left[i] + right[i]) * 0.5f;
    const std::size_t block = std::max<std::size_t>(1, static_cast<std::size_t>(std::floor(0.1 * sample_rate)));
    std::vector<double> power;
    for (std::size_t start = 0; start + block <= n; start += block) {
        double sum = 0.0;
        for (std::size_t i = start; i < start + block; ++i) sum += static_cast<double>(mono[i]) * mono[i];
        power.push_back(sum / static_cast<double>(block));
    }
    double largest = 0.0;
    for (double p : power) largest = std::max(largest, p);
    // Blocks of 0.1 s count as active when above both -100 dB and 50 dB under the loudest block.
    const double gate = std::max(largest * 1e-5, 1e-10);
    std::vector<std::size_t> active;
    double active_sum = 0.0;
    for (std::size_t b = 0; b < power.size(); ++b) {
        if (power[b] > gate) {
            active.push_back(b);
            active_sum += power[b];
        }
    }
    // Averages active blocks only, so pauses do not pull the level down: four blocks of power 0.01
    // among six empty ones give -20 dB, not -24.
    levels.level_db =
        active.empty() ? -200.0 : 10.0 * std::log10(std::max(active_sum / static_cast<double>(active.size()), 1e-30));
    levels.crest_db = levels.peak_db - levels.level_db;
    levels.silent = levels.peak_db < -120.0 || active.empty();

    // The same value that the 1e-30 floor in above gives, so a take that is not measured reads
    // like one with no high content.
    levels.above_2k_db = -300.0;
    levels.above_5k_db = -300.0;
    if (levels.silent || mono.size() < kBrightnessSize || sample_rate == 0) return levels;
    // Thins long takes evenly: 1000 active blocks are read in steps of 5, and fewer than 400 are
    // ever transformed.
    const std::size_t every = std::max<std::size_t>(1, active.size() / 200);
    const std::vector<double> window = periodic_hann(kBrightnessSize);
    const core::RealFft<double> fft(kBrightnessSize);
    std::vector<double> frame(kBrightnessSize);
    std::vector<std::complex<double>> spectrum(fft.spectrum_size());
    std::vector<double> sums(kBrightnessSize / 2 + 1, 0.0);
    for (std::size_t k = 0; k < active.size(); k += every) {
        // The window may reach past its block, so near the end it is moved back to stay inside the
        // signal.
        const std::size_t start = std::min(mono.size() - kBrightnessSize, active[k] * block);
        for (std::size_t i = 0; i < kBrightnessSize; ++i) frame[i] = static_cast<double>(mono[start + i]) * window[i];
        fft.forward(frame.data(), spectrum.data());
        for (std::size_t j = 0; j < sums.size(); ++j) sums[j] += std::norm(spectrum[j]);
    }
    double total = 0.0;
    for (double v : sums) total += v;
    total = std::max(total, 1e-30);
    auto above = [&](double numerator) {
        // The argument is a frequency times the transform size, 2000 x 8192 = 16384000, so
        // dividing by the rate gives a bin. At 48000 Hz that is 341.3, rounded up to 342. If the
        // bin lies past the spectrum, the sum stays 0 and the result is -300 dB.
        const auto first = core::saturating_cast<std::uint64_t>(std::ceil(numerator / sample_rate));
        double sum = 0.0;
        for (std::uint64_t j = first; j < sums.size(); ++j) sum += sums[j];
        return 10.0 * std::log10(std::max(sum / total, 1e-30));
    };
    levels.above_2k_db = above(16384000.0);
    levels.above_5k_db = above(40960000.0);
    return levels;
}

}  // namespace daw::analysis
