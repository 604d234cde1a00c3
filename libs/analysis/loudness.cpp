#include "analysis/loudness.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

#include "analysis/true_peak.hpp"
#include "core/fft.hpp"
#include "core/float_cast.hpp"
#include "core/thread_pool.hpp"
#include "dsp/k_weighting.hpp"

namespace daw::analysis {
namespace {

constexpr double kMinusInf = -std::numeric_limits<double>::infinity();
// From about ten seconds at 48 kHz up the measuring passes run on threads of their own; below,
// starting the threads would cost more than it saves.
constexpr std::size_t kParallelFrames = 1 << 19;
constexpr double kLufsOffset = 0.691;
constexpr std::size_t kSpectrumSize = 16384;
constexpr std::size_t kSpectrumBins = kSpectrumSize / 2 + 1;
constexpr double kThirdOctaveEdge = 1.122462048309373;  // 2^(1/6)
constexpr std::array<double, 31> kSpectrumCentres = {
    20,   25,   31.5, 40,   50,   63,   80,   100,  125,  160,   200,   250,   315,   400,   500,  630,
    800,  1000, 1250, 1600, 2000, 2500, 3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};

double lufs(double energy) { return 10.0 * std::log10(energy) - kLufsOffset; }
double db_power(double power) { return power > 0.0 ? 10.0 * std::log10(power) : kMinusInf; }
double db_amplitude(double amplitude) { return amplitude > 0.0 ? 20.0 * std::log10(amplitude) : kMinusInf; }

// Mean of each run of `width` consecutive energies, moved by one.
std::vector<double> block_energies(const std::vector<double>& e, std::size_t width) {
    std::vector<double> blocks;
    if (e.size() < width) return blocks;
    blocks.reserve(e.size() - width + 1);
    for (std::size_t i = 0; i + width <= e.size(); ++i) {
        double sum = 0.0;
        for (std::size_t k = 0; k < width; ++k) sum += e[i + k];
        blocks.push_back(sum / static_cast<double>(width));
    }
    return blocks;
}

std::optional<double> max_loudness(const std::vector<double>& blocks) {
    double largest = 0.0;
    bool any = false;
    for (double b : blocks) {
        if (std::isnan(b)) continue;
        if (!any || b > largest) largest = b;
        any = true;
    }
    if (!any || !(largest > 0.0)) return std::nullopt;
    return lufs(largest);
}

// Index into k ascending values for fraction q: q * (k - 1) to the nearest integer, halves away
// from zero (the loudness range's 10th and 95th percentiles).
std::size_t loudness_range_percentile_index(std::size_t k, double q) {
    return static_cast<std::size_t>(std::round(q * static_cast<double>(k - 1)));
}

std::optional<double> loudness_range(const std::vector<double>& short_term) {
    std::vector<double> survivors;
    for (double s : short_term)
        if (s > kAbsoluteGateEnergy) survivors.push_back(s);
    if (survivors.empty()) return std::nullopt;
    double sum = 0.0;
    for (double s : survivors) sum += s;
    const double relative_gate = 0.01 * (sum / static_cast<double>(survivors.size()));
    std::vector<double> values;
    for (double s : survivors)
        if (s > 0.0 && s > relative_gate) values.push_back(lufs(s));
    if (values.empty()) return std::nullopt;
    std::sort(values.begin(), values.end());
    const std::size_t k = values.size();
    return values[loudness_range_percentile_index(k, 0.95)] - values[loudness_range_percentile_index(k, 0.1)];
}

std::vector<SpectrumBand> long_term_spectrum(std::span<const float> left, std::span<const float> right,
                                             std::size_t n, std::uint32_t sample_rate) {
    std::vector<double> window(kSpectrumSize);
    double w2 = 0.0;
    for (std::size_t k = 0; k < kSpectrumSize; ++k) {
        window[k] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(k) /
                                         static_cast<double>(kSpectrumSize));
        w2 += window[k] * window[k];
    }

    // Both channels go through one complex transform, left as the real and right as the
    // imaginary part; with Z that transform, |L[k]|^2 + |R[k]|^2 = (|Z[k]|^2 + |Z[N-k]|^2) / 2.
    const core::ComplexFft<double> fft(kSpectrumSize);
    std::vector<std::complex<double>> z(kSpectrumSize);
    std::vector<double> power(kSpectrumBins, 0.0);
    std::size_t count = 0;
    for (std::size_t start = 0;; start += kSpectrumSize / 2) {
        if (start > 0 && start + kSpectrumSize > n) break;
        const std::size_t whole = start < n ? std::min(kSpectrumSize, n - start) : 0;
        for (std::size_t k = 0; k < whole; ++k)
            z[k] = {static_cast<double>(left[start + k]) * window[k], static_cast<double>(right[start + k]) * window[k]};
        for (std::size_t k = whole; k < kSpectrumSize; ++k) z[k] = {0.0, 0.0};
        fft.forward(z.data(), z.data());
        for (std::size_t k = 0; k < kSpectrumBins; ++k)
            power[k] += 0.5 * (std::norm(z[k]) + std::norm(z[(kSpectrumSize - k) % kSpectrumSize]));
        count += 2;
        if (n <= kSpectrumSize) break;
    }

    const double fs = static_cast<double>(sample_rate);
    const double bw = fs / static_cast<double>(kSpectrumSize);
    const double scale =
        2.0 / (w2 * static_cast<double>(kSpectrumSize) * static_cast<double>(std::max<std::size_t>(count, 1)));
    constexpr std::uint64_t kLastBin = kSpectrumBins - 1;
    std::vector<SpectrumBand> bands;
    for (double c : kSpectrumCentres) {
        if (!(c < fs / 2.0)) continue;
        SpectrumBand band{c, c / kThirdOctaveEdge, c * kThirdOctaveEdge, kMinusInf};
        const auto first = core::saturating_cast<std::uint64_t>(std::ceil(band.low_hz / bw));
        const auto last = std::min(kLastBin, core::saturating_cast<std::uint64_t>(std::floor(band.high_hz / bw)));
        double sum = 0.0;
        if (last < first) {
            const auto nearest = std::min(kLastBin, core::saturating_cast<std::uint64_t>(std::round(c / bw)));
            sum = power[nearest];
        } else {
            for (std::uint64_t k = first; k <= last; ++k) sum += power[k];
        }
        band.level_db = db_power(2.0 * scale * sum);
        bands.push_back(band);
    }
    return bands;
}

}  // namespace

std::optional<double> gated_integrated_loudness(std::span<const double> block_energies) {
    double sum = 0.0;
    std::size_t count = 0;
    for (double b : block_energies) {
        if (b > kAbsoluteGateEnergy) {
            sum += b;
            ++count;
        }
    }
    if (count == 0) return std::nullopt;
    const double relative = 0.1 * (sum / static_cast<double>(count));
    double kept = 0.0;
    std::size_t kept_count = 0;
    for (double b : block_energies) {
        if (b > kAbsoluteGateEnergy && b > relative) {
            kept += b;
            ++kept_count;
        }
    }
    if (kept_count == 0) return std::nullopt;
    const double mean = kept / static_cast<double>(kept_count);
    if (!(mean > 0.0)) return std::nullopt;
    return lufs(mean);
}

std::optional<double> paired_loudness_difference(std::span<const std::pair<double, double>> pairs) {
    std::vector<double> first;
    std::vector<double> second;
    for (std::size_t i = 0; i + 4 <= pairs.size(); ++i) {
        double a = 0.0;
        double b = 0.0;
        for (std::size_t k = 0; k < 4; ++k) {
            a += pairs[i + k].first;
            b += pairs[i + k].second;
        }
        a /= 4.0;
        b /= 4.0;
        if (a > kAbsoluteGateEnergy && b > kAbsoluteGateEnergy) {
            first.push_back(a);
            second.push_back(b);
        }
    }
    const std::optional<double> a = gated_integrated_loudness(first);
    const std::optional<double> b = gated_integrated_loudness(second);
    if (!a || !b) return std::nullopt;
    return *a - *b;
}

Measurement measure_loudness(std::span<const float> left, std::span<const float> right,
                             std::uint32_t sample_rate) {
    Measurement m;
    m.sample_rate = sample_rate;
    // Below 10 Hz the 100 ms step is empty: nothing can be measured, so the record is that of
    // an empty recording.
    const std::size_t n = sample_rate / 10 == 0 ? 0 : std::min(left.size(), right.size());
    m.frames = n;
    left = left.first(std::min(left.size(), n));
    right = right.first(std::min(right.size(), n));

    // 1. K-weighted 100 ms energies, with the plain channel sums gathered in the same pass.
    std::vector<double> energies;
    double ss_left = 0.0, ss_right = 0.0, cross = 0.0, pk_left = 0.0, pk_right = 0.0;
    const auto k_weighted_pass = [&] {
        if (n == 0) return;
        const std::size_t step = sample_rate / 10;
        energies.reserve(n / step);
        dsp::KWeightingState filter = dsp::k_weighting_filter(sample_rate);
        double sum = 0.0;
        std::size_t in_step = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const float l = left[i];
            const float r = right[i];
            sum += dsp::k_weighting_step(filter, l, r).first;
            if (++in_step == step) {
                energies.push_back(sum / static_cast<double>(step));
                sum = 0.0;
                in_step = 0;
            }
            const double dl = l, dr = r;
            ss_left += dl * dl;
            ss_right += dr * dr;
            cross += dl * dr;
            if (std::fabs(dl) > pk_left) pk_left = std::fabs(dl);
            if (std::fabs(dr) > pk_right) pk_right = std::fabs(dr);
        }
    };

    // The spectrum, the two true peaks and the K-weighted pass read the samples independently
    // and each fills only its own results, so a long recording runs them side by side; every
    // figure comes out exactly as when they run one after the other.
    double true_peak_left = 0.0, true_peak_right = 0.0;
    const auto run_pass = [&](std::size_t pass) {
        switch (pass) {
            case 0:
                if (sample_rate / 10 > 0) m.spectrum = long_term_spectrum(left, right, n, sample_rate);
                break;
            case 1: k_weighted_pass(); break;
            case 2: true_peak_left = true_peak(left, sample_rate); break;
            default: true_peak_right = true_peak(right, sample_rate); break;
        }
    };
    constexpr std::size_t kPasses = 4;
    std::array<std::atomic<bool>, kPasses> done{};
    if (n >= kParallelFrames) {
        (void)core::parallel_for("loudness", kPasses, kPasses, [&](std::size_t pass) {
            run_pass(pass);
            done[pass] = true;
        });
    }
    // Passes a worker could not finish (or all of them, for a short recording) run here.
    for (std::size_t pass = 0; pass < kPasses; ++pass)
        if (!done[pass]) run_pass(pass);

    // 2.-5. Blocks, gating, maxima and range.
    const std::vector<double> momentary = block_energies(energies, 4);
    const std::vector<double> short_term = block_energies(energies, 30);
    m.integrated_lufs = gated_integrated_loudness(momentary);
    m.momentary_max_lufs = max_loudness(momentary);
    m.short_term_max_lufs = max_loudness(short_term);
    m.loudness_range_lu = loudness_range(short_term);

    // 6. Short-term loudness per whole second; the first two seconds average what there is.
    if (n > 0) {
        const std::size_t seconds = n / sample_rate;
        m.short_term_lufs.reserve(seconds);
        for (std::size_t s = 1; s <= seconds; ++s) {
            const std::size_t end = std::min(10 * s, energies.size());
            const std::size_t start = 10 * s >= 30 ? 10 * s - 30 : 0;
            double mean = 0.0;
            if (end > start) {
                for (std::size_t k = start; k < end; ++k) mean += energies[k];
                mean /= static_cast<double>(end - start);
            }
            std::optional<double> entry;
            if (mean > 0.0 && lufs(mean) > -70.0) entry = lufs(mean);
            m.short_term_lufs.push_back(entry);
        }
    }

    // 7. Channel statistics.
    const double count = static_cast<double>(n);
    const double ms_left = n > 0 ? ss_left / count : 0.0;
    const double ms_right = n > 0 ? ss_right / count : 0.0;
    const double mean_cross = n > 0 ? cross / count : 0.0;
    m.correlation =
        (ms_left > 0.0 && ms_right > 0.0) ? std::clamp(mean_cross / std::sqrt(ms_left * ms_right), -1.0, 1.0) : 0.0;
    m.rms_left_db = db_power(ms_left);
    m.rms_right_db = db_power(ms_right);
    m.sample_peak_left_db = db_amplitude(pk_left);
    m.sample_peak_right_db = db_amplitude(pk_right);
    m.true_peak_left_dbtp = db_amplitude(true_peak_left);
    m.true_peak_right_dbtp = db_amplitude(true_peak_right);
    m.crest_db = db_amplitude(std::max(pk_left, pk_right)) - db_amplitude(std::sqrt((ms_left + ms_right) / 2.0));
    const double mid = (ms_left + ms_right + 2.0 * mean_cross) / 4.0;
    const double side = std::max((ms_left + ms_right - 2.0 * mean_cross) / 4.0, 0.0);
    m.mid_rms_db = db_power(mid);
    m.side_rms_db = db_power(side);
    m.side_to_mid_db = m.side_rms_db - m.mid_rms_db;
    return m;
}

}  // namespace daw::analysis
