/*
 * Measures how two channels relate, along two separate paths. stereo_analysis works on samples: it
 * low-passes both, cross-correlates them block by block through the Fourier transform, takes the
 * offset of largest magnitude and then compares the mono sum without and with that offset.
 * stereo_band_levels works on band powers and cross terms that are already made, and
 * third_octave_band_index supplies band lists in the form it takes.
 */
#include "analysis/stereo.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "analysis/loudness.hpp"
#include "core/fft.hpp"

namespace daw::analysis {
namespace {

// Two whole blocks, so at least two enter the correlation.
constexpr std::size_t kMinimumFrames = 131072;
constexpr std::size_t kBlock = 65536;
constexpr std::size_t kTransform = 2 * kBlock;
// Must stay below kBlock: the zero padding leaves room for offsets up to one block before they
// wrap.
constexpr std::int64_t kLargestOffset = 16384;

// Fourth-order low-pass at 500 Hz: two identical Butterworth-Q sections.
std::vector<float> low_pass(std::span<const float> x, std::size_t n, std::uint32_t sample_rate) {
    // This is 2 pi x 500 / rate. Both channels pass through the same filter, so its delay cancels
    // out of the measured offset.
    const double w = std::numbers::pi * 1000.0 / static_cast<double>(sample_rate);
    const double alpha = std::sin(w) / std::sqrt(2.0);
    const double d = 1.0 + alpha;
    BiquadSection section;
    section.a1 = -2.0 * std::cos(w) / d;
    section.a2 = (1.0 - alpha) / d;
    section.b1 = (1.0 - std::cos(w)) / d;
    section.b0 = (1.0 - std::cos(w)) / (2.0 * d);
    section.b2 = section.b0;
    // Each pass needs its own filter memory, hence two copies of the section. Each is 3 dB down at
    // 500 Hz, so the pair is 6 dB down there.
    BiquadSection first = section, second = section;
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(second.process(first.process(x[i])));
    return out;
}

double energy(std::span<const float> x) {
    double sum = 0.0;
    for (float v : x) sum += static_cast<double>(v) * v;
    return sum;
}

// Pairs a[m] with b[m + shift], so a positive shift pulls a late B back; samples shifted in from
// outside count as silence. Identical signals give +3.01 dB, unrelated ones about 0 dB, and
// opposite ones fall to the floor. b must be as long as a.
double mono_gain(std::span<const float> a, std::span<const float> b, std::int64_t shift, double sign) {
    const auto n = static_cast<std::int64_t>(a.size());
    double sum = 0.0, separate = 0.0;
    for (std::int64_t m = 0; m < n; ++m) {
        const std::int64_t k = m + shift;
        const double bv = (k < 0 || k >= n) ? 0.0 : sign * static_cast<double>(b[static_cast<std::size_t>(k)]);
        const double av = a[static_cast<std::size_t>(m)];
        sum += (av + bv) * (av + bv);
        separate += av * av + bv * bv;
    }
    return 10.0 * std::log10(std::max(sum, 1e-30)) - 10.0 * std::log10(std::max(separate, 1e-30));
}

}  // namespace

std::optional<StereoAnalysis> stereo_analysis(std::span<const float> a_in, std::span<const float> b_in,
                                              std::uint32_t sample_rate) {
    const std::size_t n = std::min(a_in.size(), b_in.size());
    if (n < kMinimumFrames || sample_rate == 0) return std::nullopt;
    const std::vector<float> a = low_pass(a_in, n, sample_rate);
    const std::vector<float> b = low_pass(b_in, n, sample_rate);
    if (energy(a) <= 1e-12 || energy(b) <= 1e-12) return std::nullopt;

    const std::int64_t largest =
        std::min<std::int64_t>(static_cast<std::int64_t>(static_cast<double>(sample_rate) * 0.015), kLargestOffset);

    // Cross-spectrum of whole blocks, each zero-padded to twice its length so that offsets do not
    // wrap. The inputs are real: the real transform holds the same bins as the complex one.
    const core::RealFft<float> fft(kTransform);
    std::vector<float> frame(kTransform, 0.0f);
    std::vector<std::complex<float>> x(fft.spectrum_size()), y(fft.spectrum_size());
    std::vector<std::complex<double>> cross(fft.spectrum_size());
    double block_energy_a = 0.0, block_energy_b = 0.0;
    // Samples after the last whole block take no part in the correlation: with 200000 frames,
    // three blocks cover 196608 and 3392 are left out. The mono gains further down do use them.
    for (std::size_t start = 0; start + kBlock <= n; start += kBlock) {
        const std::span<const float> block_a(a.data() + start, kBlock);
        const std::span<const float> block_b(b.data() + start, kBlock);
        block_energy_a += energy(block_a);
        block_energy_b += energy(block_b);
        // Only the first half of the frame is written. The second half must stay zero, as it is
        // the padding.
        std::copy(block_a.begin(), block_a.end(), frame.begin());
        fft.forward(frame.data(), x.data());
        std::copy(block_b.begin(), block_b.end(), frame.begin());
        fft.forward(frame.data(), y.data());
        for (std::size_t k = 0; k < cross.size(); ++k) {
            // Conjugating A's side makes lag tau stand for the sum of a[m] * b[m + tau], so a
            // later B peaks at a positive tau. Blocks are added up in double to keep rounding
            // small.
            const std::complex<float> product = std::conj(x[k]) * y[k];
            cross[k] += std::complex<double>(product.real(), product.imag());
        }
    }
    std::vector<std::complex<float>> narrowed(cross.size());
    for (std::size_t k = 0; k < cross.size(); ++k)
        narrowed[k] = {static_cast<float>(cross[k].real()), static_cast<float>(cross[k].imag())};
    std::vector<float> lagged(kTransform);
    fft.inverse(narrowed.data(), lagged.data());
    const double scale = 1.0 / static_cast<double>(kTransform);
    auto r = [&](std::int64_t tau) {
        // Negative lags sit at the end of the buffer: tau = -1 reads index 131071.
        const auto index = static_cast<std::size_t>((tau % static_cast<std::int64_t>(kTransform) + kTransform) % kTransform);
        return static_cast<double>(lagged[index]) * scale;
    };

    std::int64_t best_tau = -largest;
    // Below any magnitude, so the first lag is taken even when the correlation is 0 there.
    double best = -1.0;
    for (std::int64_t tau = -largest; tau <= largest; ++tau) {
        const double magnitude = std::fabs(r(tau));
        if (magnitude >= best) {  // the highest offset wins ties
            best = magnitude;
            best_tau = tau;
        }
    }

    StereoAnalysis result;
    // Uses the energy of the same blocks that were correlated, which keeps both correlations
    // within -1 to 1 apart from rounding. The energy of the full signals would not match.
    const double norm = std::max(std::sqrt(block_energy_a * block_energy_b), 1e-30);
    result.delay_ms = static_cast<double>(best_tau) * 1000.0 / static_cast<double>(sample_rate);
    result.peak_correlation = r(best_tau) / norm;
    result.zero_lag_correlation = r(0) / norm;
    result.mono_gain_db = mono_gain(a, b, 0, 1.0);
    // A negative peak means B is upside down, so it is turned over before summing; otherwise
    // aligning would deepen the cancellation.
    result.aligned_mono_gain_db = mono_gain(a, b, best_tau, result.peak_correlation >= 0.0 ? 1.0 : -1.0);
    return result;
}

std::optional<StereoBandLevels> stereo_band_levels(const BandFramesWithCross& frames,
                                                   std::span<const std::uint64_t> frame_indexes,
                                                   std::span<const std::uint64_t> band_indexes) {
    const ChannelFrames& left = frames.frames.left;
    const ChannelFrames& right = frames.frames.right;
    double l = 0.0, r = 0.0, x = 0.0;
    for (std::uint64_t f : frame_indexes) {
        if (f >= left.size() || f >= right.size()) continue;
        const bool has_cross = f < frames.cross.size();
        for (std::uint64_t k : band_indexes) {
            // A band the frame does not hold adds nothing rather than reading past its end.
            if (k >= left[f].size() || k >= right[f].size()) continue;
            // An index listed twice is counted twice.
            l += left[f][k];
            r += right[f][k];
            // A frame without a cross term still adds its powers, so it counts as uncorrelated.
            if (has_cross && k < frames.cross[f].size()) x += frames.cross[f][k];
        }
    }
    const double total = l + r;
    if (!(total > 1e-20)) return std::nullopt;
    // With mid = (L + R) / 2 and side = (L - R) / 2, the powers follow from l, r and the cross
    // term alone. For l = r = 1, x = 1 gives mid 1 and side 0, while x = 0 gives 0.5 each and a
    // mid gain of -3.01 dB.
    const double mid = (total + 2.0 * x) / 4.0;
    const double side = (total - 2.0 * x) / 4.0;
    StereoBandLevels out;
    out.mean_power = 0.5 * total / static_cast<double>(std::max<std::size_t>(frame_indexes.size(), 1));
    out.balance = (r - l) / total;
    out.side_to_mid_db = 10.0 * std::log10(std::max(side, 1e-30)) - 10.0 * std::log10(std::max(mid, 1e-30));
    // Divides by the mean channel power, not the geometric mean, so a level difference lowers it
    // too: l = 4, r = 1, x = 2 gives 0.8 although the channels have the same shape.
    out.correlation = std::clamp(2.0 * x / total, -1.0, 1.0);
    out.mid_gain_db = 10.0 * std::log10(std::max(mid, 1e-30)) - 10.0 * std::log10(std::max(total / 2.0, 1e-30));
    return out;
}

// The open upper end keeps adjoining ranges from sharing a band: 400 to 1000 Hz gives 13, 14 and
// 15, and the band centred on 1000 Hz falls to the next range.
std::vector<std::uint64_t> third_octave_band_index(double low_hz, double high_hz) {
    std::vector<std::uint64_t> out;
    const auto centres = third_octave_centres();
    for (std::size_t k = 0; k < centres.size(); ++k)
        if (low_hz <= centres[k] && centres[k] < high_hz) out.push_back(k);
    return out;
}

}  // namespace daw::analysis
