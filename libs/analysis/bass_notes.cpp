/*
 * Turns each finite onset into either a note or one count in `missed`, so the two always add up to
 * the number of onsets. Running sums of squares are built once for the whole signal and serve
 * every level measurement. For each onset in time order, a window after the attack is
 * autocorrelated to find the period, the period becomes a note number, and a padded spectrum can
 * move that note up an octave. Level and end are then read from the running sums, not from the
 * pitch window.
 */
#include "analysis/bass_notes.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <numbers>

#include "core/fft.hpp"
#include "core/float_cast.hpp"

namespace daw::analysis {
namespace {

constexpr std::size_t kCheckLength = 32768;

std::uint64_t to_u64(double v) { return core::saturating_cast<std::uint64_t>(v); }

// Dividing by n, not n - 1, makes the window periodic: it starts at 0 but does not return to 0 on
// its last sample. Empty input gives empty output.
std::vector<float> periodic_hann(std::span<const float> x) {
    std::vector<float> out(x.size());
    const double n = static_cast<double>(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        out[i] = static_cast<float>(x[i] * (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / n)));
    }
    return out;
}

// RMS over [p - h, p + h) cut to the signal, from the running sums of squares.
double window_rms(const std::vector<double>& q, std::uint64_t p, std::uint64_t h) {
    // q holds one entry more than the signal: q[i] is the energy of the first i samples, so q[hi]
    // - q[lo] covers [lo, hi).
    const std::uint64_t len = q.size() - 1;
    // Both bounds are tested before the arithmetic, since p - h would wrap below zero and p + h
    // could wrap for a huge p.
    const std::uint64_t lo = std::min(len, p > h ? p - h : 0);
    const std::uint64_t hi = std::min(len, p > len ? len : p + h);
    const std::uint64_t count = hi > lo ? hi - lo : 0;
    const double energy = count > 0 ? q[hi] - q[lo] : 0.0;
    return std::sqrt(std::max(energy, 0.0) / static_cast<double>(std::max<std::uint64_t>(count, 1)));
}

}  // namespace

BassNotes detect_bass_notes(std::span<const float> samples, std::uint32_t sample_rate,
                            std::span<const double> onsets, double tuning_cents, double longest_s) {
    BassNotes out;
    const double rate = sample_rate;
    const std::uint64_t len = samples.size();
    std::vector<double> q(len + 1, 0.0);
    for (std::size_t i = 0; i < len; ++i) q[i + 1] = q[i] + static_cast<double>(samples[i]) * samples[i];

    std::vector<double> sorted;
    for (double u : onsets) {
        // NaN has no place in the ordering that std::sort needs, so such values must go before the
        // sort.
        if (std::isfinite(u)) {
            sorted.push_back(u);
        } else {
            ++out.missed;
        }
    }
    std::sort(sorted.begin(), sorted.end());

    // A lag of 0 would be an infinite frequency; below 200 Hz sampling the search starts at 1.
    const std::size_t shortest_lag = std::max<std::size_t>(1, to_u64(std::floor(rate / 200.0)));
    const std::size_t longest_lag = to_u64(std::floor(rate / 35.0));
    const std::uint64_t min_window = to_u64(std::floor(0.06 * rate));
    // Half of a 10 ms window: 240 samples at 48 kHz.
    const std::uint64_t level_half = to_u64(std::floor(0.01 * rate)) / 2;
    const core::ComplexFft<float> check_fft(kCheckLength);
    std::vector<std::complex<float>> check(kCheckLength);
    const double check_bin = rate / static_cast<double>(kCheckLength);

    for (std::size_t idx = 0; idx < sorted.size(); ++idx) {
        const double u = sorted[idx];
        const double next = idx + 1 < sorted.size() ? sorted[idx + 1] : u + longest_s;
        const double e0 = std::min(u + longest_s, next);

        // The first 40 ms are left out so that the attack does not disturb the pitch.
        const std::uint64_t f = std::min(len, to_u64(std::floor(std::max(u + 0.04, 0.0) * rate)));
        std::uint64_t h = std::min(len, to_u64(std::floor(std::max(std::min(u + 0.3, next - 0.01), 0.0) * rate)));
        // Closely spaced onsets still get 60 ms, even if the window then runs into the next note.
        h = std::min(len, std::max(h, f + min_window));
        // Passing this leaves at least 65 samples, so l - 2 below cannot wrap.
        if (f + 64 >= h) {
            ++out.missed;
            continue;
        }
        const std::size_t l = h - f;
        std::vector<float> x(samples.begin() + static_cast<std::ptrdiff_t>(f),
                             samples.begin() + static_cast<std::ptrdiff_t>(h));
        // A constant offset would correlate at every lag and hide the period, so the mean goes
        // first.
        double mean = 0.0;
        for (float v : x) mean += v;
        const auto mean32 = static_cast<float>(mean / static_cast<double>(l));
        double power = 0.0;
        for (float& v : x) {
            v -= mean32;
            power += static_cast<double>(v) * v;
        }
        // Written as a negated >= so that a NaN level is rejected too.
        if (!(std::sqrt(power / static_cast<double>(l)) >= 1e-4)) {
            ++out.missed;
            continue;
        }

        const std::vector<float> windowed = periodic_hann(x);
        // Padding to at least twice the length keeps the circular correlation from wrapping onto
        // itself: 12480 samples give a transform of 32768.
        const std::size_t n = std::bit_ceil(2 * l);
        std::vector<std::complex<float>> spec(n);
        for (std::size_t i = 0; i < l; ++i) spec[i] = windowed[i];
        const core::ComplexFft<float> fft(n);
        fft.forward(spec.data(), spec.data());
        // The inverse transform of the power spectrum is the autocorrelation; its scale cancels in
        // the ratios to r0.
        for (auto& v : spec) v = std::norm(v);
        fft.inverse(spec.data(), spec.data());
        auto r = [&](std::size_t k) { return static_cast<double>(spec[k].real()); };
        const double r0 = std::max(r(0), 1e-20);

        const std::size_t p = std::min<std::size_t>(l - 2, longest_lag);
        if (!(shortest_lag + 2 < p)) {
            ++out.missed;
            continue;
        }
        std::size_t t = shortest_lag;
        // t stays within [shortest_lag, p - 1], so the neighbours t - 1 and t + 1 read below
        // exist. Ties go to the longer lag.
        for (std::size_t k = shortest_lag + 1; k < p; ++k) {
            if (r(k) >= r(t)) t = k;
        }
        if (r(t) / r0 < 0.3) {
            ++out.missed;
            continue;
        }
        // If twice the lag correlates nearly as well, the longer period is taken: at 48 kHz, lag
        // 300 (160 Hz) becomes 600 (80 Hz).
        if (2 * t < p && r(2 * t) / r0 > 0.85 * r(t) / r0) t *= 2;

        const double y1 = r(t - 1) / r0, y2 = r(t) / r0, y3 = r(t + 1) / r0;
        const double c = y1 - 2.0 * y2 + y3;
        // Vertex of the parabola through the three points, as a fraction of a lag; a nearly flat
        // top gets no shift.
        const double shift = std::abs(c) > 1e-12 ? (y1 - y3) * 0.5 / c : 0.0;
        // At 48 kHz a lag of 1165 is 41.2 Hz, which gives note 28 with a tuning of 0.
        std::int64_t note = core::saturating_cast<std::int32_t>(
            std::round(12.0 * std::log2(rate / (static_cast<double>(t) + shift) / 440.0) + 69.0 -
                       tuning_cents / 100.0));

        // Octave check: a fundamental far weaker than its second harmonic was read an octave low.
        const std::uint64_t check_end = std::min(len, std::max(f + to_u64(std::floor(0.2 * rate)), h));
        const std::vector<float> second = periodic_hann(
            samples.subspan(static_cast<std::size_t>(f), static_cast<std::size_t>(check_end - f)));
        // The buffer is shared by all onsets, and a shorter window would otherwise leave the
        // previous note's spectrum behind its samples.
        std::fill(check.begin(), check.end(), std::complex<float>());
        for (std::size_t i = 0; i < std::min(second.size(), kCheckLength); ++i) check[i] = second[i];
        check_fft.forward(check.data(), check.data());
        // Strongest bin within 3% of the frequency. The small floor keeps the ratio and its
        // logarithm finite when the band is empty or silent.
        auto peak = [&](double freq) {
            const std::uint64_t lo = to_u64(std::floor(0.97 * freq / check_bin));
            const std::uint64_t hi = std::min<std::uint64_t>(to_u64(std::ceil(1.03 * freq / check_bin)),
                                                             kCheckLength / 2 - 1);
            double best = 0.0;
            for (std::uint64_t k = lo; k <= hi; ++k) best = std::max(best, static_cast<double>(std::abs(check[k])));
            return 1e-12 + best;
        };
        // Undoes the note formula, tuning included, so the search is centred where the band
        // actually plays.
        const double fn = 440.0 * std::pow(2.0, (static_cast<double>(note) - 69.0 + tuning_cents / 100.0) / 12.0);
        if (20.0 * std::log10(peak(fn) / peak(2.0 * fn)) < -15.0) note += 12;
        // The lag search reaches down to 35 Hz, about note 25; such a result is raised to 37.
        if (note < 28) note += 12;
        note = std::clamp<std::int64_t>(note, 0, 127);

        // Peak level of the first 100 ms.
        double level = 0.0;
        const std::uint64_t level_from = std::min(len, to_u64(std::floor(u * rate)));
        const std::uint64_t level_to = std::min(len, to_u64(std::floor((u + 0.1) * rate)));
        for (std::uint64_t pos = level_from; pos < level_to; pos += 16) {
            level = std::max(level, window_rms(q, pos, level_half));
        }

        // End: the first 10 ms window below a sixteenth of the peak. Past the signal every
        // window is empty (RMS 0), so the scan need not run beyond it.
        double end_s = e0;
        const std::uint64_t end_to = to_u64(std::floor(e0 * rate));
        // Starting 50 ms in keeps a slow attack from ending the note. With a level of 0 the strict
        // comparison never holds and the end stays at e0.
        for (std::uint64_t pos = to_u64(std::floor((u + 0.05) * rate)); pos < end_to; pos += 16) {
            if (window_rms(q, pos, level_half) < level / 16.0) {
                end_s = static_cast<double>(pos) / rate;
                break;
            }
            if (pos >= len + level_half) break;
        }
        out.notes.push_back(BassNote{u, end_s, static_cast<float>(level), static_cast<std::uint8_t>(note)});
    }
    return out;
}

}  // namespace daw::analysis
