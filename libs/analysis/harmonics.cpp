/*
 * Estimates the pitch of a sound and how its energy divides between harmonics and the rest.
 * `sound_pitch` slides a window over the body, has `yin_frame` find the repetition lag in each
 * position, keeps the clear ones through `accepted_frequencies` and reduces them by medians in
 * cents, so that stray frames count little. `harmonic_measures` works separately, on a power
 * spectrum and a fundamental given by the caller.
 */
#include "analysis/harmonics.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <limits>

#include "analysis/median.hpp"
#include "core/fft.hpp"
#include "core/float_cast.hpp"

namespace daw::analysis {
namespace {

std::uint64_t to_u64(double v) { return core::saturating_cast<std::uint64_t>(v); }

double level_db(double power) { return 10.0 * std::log10(std::max(power, 1e-20)); }

}  // namespace

double median_mean_of_middle(std::vector<double> values) {
    if (values.empty()) return 0.0;
    sort_total_order(values);
    const std::size_t n = values.size();
    if (n % 2 == 1) return values[n / 2];
    return 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

std::optional<YinResult> yin_frame(std::span<const float> samples, std::size_t start,
                                   std::size_t window, std::size_t min_lag, std::size_t max_lag) {
    if (!(min_lag < max_lag && min_lag > 1)) return std::nullopt;
    const std::size_t span_len = window + max_lag + 1;
    if (start > samples.size() || samples.size() - start < span_len) return std::nullopt;

    // Room for both sequences end to end, so the circular correlation cannot wrap into the lags
    // that are read: window and max_lag of 1920 need 5761 points and get 8192.
    const std::size_t n = std::bit_ceil(2 * window + max_lag + 1);
    std::vector<std::complex<double>> a(n), b(n);
    for (std::size_t j = 0; j < window; ++j) a[j] = samples[start + j];
    for (std::size_t j = 0; j < span_len; ++j) b[j] = samples[start + j];
    const core::ComplexFft<double> fft(n);
    fft.forward(a.data(), a.data());
    fft.forward(b.data(), b.data());
    for (std::size_t k = 0; k < n; ++k) b[k] *= std::conj(a[k]);
    fft.inverse(b.data(), b.data());
    const double scale = 1.0 / static_cast<double>(n);

    // Running sums of squares, which give the energy of the window shifted by tau as q[window +
    // tau] - q[tau] without a new loop per lag.
    std::vector<double> q(span_len + 1, 0.0);
    for (std::size_t i = 0; i < span_len; ++i) {
        const double x = samples[start + i];
        q[i + 1] = q[i] + x * x;
    }
    const double e0 = q[window];
    if (!(e0 > 1e-12)) return std::nullopt;

    std::vector<double> dn(max_lag + 2, 1.0);
    double running = 0.0;
    for (std::size_t tau = 1; tau <= max_lag + 1; ++tau) {
        const double r = b[tau].real() * scale;
        // The summed squared difference between the window and its shifted copy, expanded into two
        // energies and a correlation. Rounding can push it just under 0, hence the floor.
        const double d = std::max(0.0, (q[window + tau] - q[tau]) + e0 - 2.0 * r);
        running += d;
        // Dividing by the mean difference over lags 1 to tau keeps very short lags near 1, so they
        // do not pass for a period. Differences of 4 and 2 give 2 * 2 / 6 = 0.67 at tau 2.
        dn[tau] = running > 0.0 ? static_cast<double>(tau) * d / running : 1.0;
    }

    std::size_t tau = min_lag;
    bool found = false;
    for (std::size_t t = min_lag; t <= max_lag; ++t) {
        // The first dip wins, not the deepest: multiples of the period match about as well and
        // would read too low a pitch.
        if (dn[t] < 0.15) {
            tau = t;
            found = true;
            break;
        }
    }
    if (found) {
        while (tau < max_lag && dn[tau + 1] < dn[tau]) ++tau;
    } else {
        // With no clear dip the deepest lag is taken, the shorter one on a tie;
        // `accepted_frequencies` may still reject it by its difference.
        for (std::size_t t = min_lag + 1; t <= max_lag; ++t) {
            if (dn[t] < dn[tau]) tau = t;
        }
    }
    const double y1 = dn[tau - 1], y2 = dn[tau], y3 = dn[tau + 1];
    // The vertex of a parabola through three points refines the lag: 0.3, 0.1, 0.2 give c = 0.3
    // and a shift of about 0.17. `dn` reaches max_lag + 1 so that y3 exists at the last lag.
    const double c = y1 - 2.0 * y2 + y3;
    const double shift = c > 0.0 ? std::clamp((y1 - y3) * 0.5 / c, -0.5, 0.5) : 0.0;
    return YinResult{static_cast<double>(tau) + shift, y2};
}

std::vector<double> accepted_frequencies(std::span<const std::optional<YinResult>> frames,
                                         std::uint32_t sample_rate) {
    std::vector<double> out;
    for (const auto& f : frames) {
        if (f && f->difference < 0.3) out.push_back(sample_rate / f->lag);
    }
    return out;
}

std::optional<SoundPitch> sound_pitch(std::span<const float> mono, std::uint32_t sample_rate,
                                      std::size_t body_start, std::size_t body_end,
                                      std::optional<double> key_hz) {
    const double rate = sample_rate;
    double f_lo = 25.0, f_hi = 0.0;
    if (key_hz) {
        // A factor of 4.2 is slightly over two octaves, so a sound two octaves off its key is
        // still found. Key 440 at 48 kHz searches about 105 to 1848 Hz.
        f_lo = std::max(*key_hz / 4.2, 20.0);
        f_hi = std::min(4.2 * *key_hz, rate / 4.0);
        if (std::isnan(*key_hz) || !(f_lo < f_hi)) return std::nullopt;
    } else {
        f_hi = std::min(rate / 4.0, 2000.0);
        if (!(f_hi > 25.0)) return std::nullopt;
    }
    const std::size_t min_lag = std::max<std::size_t>(2, to_u64(std::floor(rate / f_hi)));
    const std::size_t max_lag = to_u64(std::ceil(rate / f_lo));
    const std::size_t twenty_ms = to_u64(std::floor(0.02 * rate));
    const std::size_t hop = std::max<std::size_t>(1, twenty_ms);
    const std::size_t window = std::max(max_lag, twenty_ms);
    const std::size_t limit = std::min(mono.size(), body_end);

    std::vector<std::optional<YinResult>> frames;
    for (std::size_t s = body_start; s + max_lag + window < limit; s += hop) {
        frames.push_back(yin_frame(mono, s, window, min_lag, max_lag));
    }
    // A body too short for the loop gets one try, which may read past `body_end`, as `yin_frame`
    // checks only against the end of the samples.
    if (frames.empty()) frames.push_back(yin_frame(mono, body_start, window, min_lag, max_lag));

    const std::vector<double> freqs = accepted_frequencies(frames, sample_rate);
    const std::size_t accepted = freqs.size();
    // Frames without a result count here too, so at least half of all must be accepted: 3 of 5.
    if (accepted < 1 || 2 * accepted < frames.size()) return std::nullopt;

    std::vector<double> cents;
    cents.reserve(accepted);
    for (double f : freqs) cents.push_back(1200.0 * std::log2(f / 440.0));
    const double c = median_mean_of_middle(cents);

    SoundPitch p;
    p.hz = 440.0 * std::pow(2.0, c / 1200.0);
    p.key = c / 100.0 + 69.0;
    if (key_hz) {
        const double d = 1200.0 * std::log2(p.hz / *key_hz);
        // The nearest octave is split off, leaving -600 to 600 cents: d = -700 becomes one octave
        // down and +500.
        const double octaves = std::round(d / 1200.0);
        p.octaves_off = core::saturating_cast<std::int32_t>(octaves);
        p.cents_off = d - 1200.0 * octaves;
    } else {
        p.cents_off = (p.key - std::round(p.key)) * 100.0;
    }
    // With one accepted frame both thirds are that frame and the drift is 0.
    const std::size_t third = std::max<std::size_t>(1, accepted / 3);
    const double first = median_mean_of_middle({cents.begin(), cents.begin() + static_cast<std::ptrdiff_t>(third)});
    const double last = median_mean_of_middle({cents.end() - static_cast<std::ptrdiff_t>(third), cents.end()});
    p.drift_cents = last - first;
    std::vector<double> deviations;
    deviations.reserve(accepted);
    for (double v : cents) deviations.push_back(std::abs(v - c));
    p.wobble_cents = median_mean_of_middle(std::move(deviations));
    p.voiced = static_cast<double>(accepted) / static_cast<double>(frames.size());
    return p;
}

std::vector<double> harmonic_levels(std::span<const double> energies, double strongest) {
    std::vector<double> out;
    const std::size_t count = std::min<std::size_t>(10, energies.size());
    for (std::size_t k = 0; k < count; ++k) {
        out.push_back(std::max(10.0 * std::log10(std::max(energies[k] / strongest, 1e-20)), -120.0));
    }
    return out;
}

HarmonicMeasures harmonic_measures(std::span<const double> powers, double bin_width, double f0,
                                   double body_seconds, std::uint32_t sample_rate) {
    HarmonicMeasures out;
    if (!(f0 > 0.0) || !std::isfinite(f0) || !(bin_width > 0.0)) return out;
    const std::size_t h = powers.size();
    const double top = std::min(0.95 * sample_rate / 2.0, 16000.0);
    // A short body smears each harmonic, so the summing width has a floor in Hz: 0.1 s gives 20
    // Hz.
    const double narrowest = 2.0 / std::max(body_seconds, 0.001);

    auto sum_bins = [&](std::uint64_t from, std::uint64_t to) {
        double s = 0.0;
        for (std::uint64_t j = from; j < to; ++j) s += powers[j];
        return s;
    };

    std::vector<double> energies;
    // Half a spacing above harmonic k must still fit under `top`, because the region for the noise
    // ends there. With f0 = 1000 and top = 16000 the last k is 15.
    for (int k = 1; k <= 32 && 0.5 * f0 + k * f0 <= top; ++k) {
        const double centre = k * f0;
        // The half-width stays under half the spacing, so neighbouring harmonics share no bins and
        // no energy is counted twice.
        const double w = std::min(std::max(0.015 * centre, narrowest), 0.45 * f0);
        const std::uint64_t from = to_u64(std::ceil((centre - w) / bin_width));
        const std::uint64_t to = std::min<std::uint64_t>(h, to_u64(std::floor((centre + w) / bin_width)) + 1);
        energies.push_back(sum_bins(from, to));
    }
    const std::size_t count = energies.size();
    if (count == 0) return out;
    const double strongest = *std::max_element(energies.begin(), energies.end());
    if (!(strongest > 0.0)) return out;

    out.harmonics_db = harmonic_levels(energies, strongest);

    double odd = 0.0, even = 0.0;
    // The fundamental is left out, since it would outweigh the odd side.
    for (std::size_t k = 2; k <= std::min<std::size_t>(count, 10); ++k) {
        (k % 2 == 1 ? odd : even) += energies[k - 1];
    }
    if (odd > 0.0 && even > 0.0 && count >= 4) out.odd_even_db = level_db(odd) - level_db(even);

    // The region runs from half a spacing below the first harmonic to half above the last and so
    // contains every summed band. What remains after subtracting them is the noise; `level_db`
    // floors a remainder that rounding leaves at or under 0.
    const std::uint64_t from = to_u64(std::ceil(0.5 * f0 / bin_width));
    const std::uint64_t to = std::min<std::uint64_t>(
        h, to_u64(std::floor(f0 * (static_cast<double>(count) + 0.5) / bin_width)) + 1);
    const double region = sum_bins(from, to);
    double harmonic = 0.0;
    for (double e : energies) harmonic += e;
    out.noise_db = level_db(region - harmonic) - level_db(harmonic);
    return out;
}

}  // namespace daw::analysis
