#include "dsp/voices.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include "core/fft.hpp"

namespace daw::dsp {

namespace {

double harmonic_strength(std::span<const double> mags, double bin_hz, double x) {
    double sum = 0.0;
    for (int k = 1; k <= 10; ++k) {
        const double pos = k * x / bin_hz;
        const double lower = std::floor(pos);
        if (!(lower + 1.0 <= static_cast<double>(mags.size()) - 1.0) || lower < 0.0) continue;
        const auto i = static_cast<std::size_t>(lower);
        const double f = pos - lower;
        sum += mags[i] + f * (mags[i + 1] - mags[i]);
    }
    return sum;
}

double estimate_f0(std::span<const double> mags, double bin_hz, double pitch_midi) {
    const double f = 440.0 * std::exp2((pitch_midi - 69.0) / 12.0);
    double best = f * std::exp2(-60.0 / 1200.0);
    for (int c = -14; c <= 15; ++c) best = better_f0_candidate(mags, bin_hz, f, best, c);
    return best;
}

// Gaussian lobe around the nearest of the first 40 harmonics of f0; 0 outside them.
double harmonic_lobe(double phi, double f0, double sigma) {
    const double h = std::round(phi / f0);
    if (!(h >= 1.0 && h <= 40.0)) return 0.0;
    const double z = (phi - h * f0) / sigma;
    return std::exp(-0.5 * z * z);
}

}  // namespace

std::size_t voices_frame_size(std::uint32_t sample_rate) {
    const auto want = static_cast<std::size_t>(std::floor(0.085 * sample_rate));
    if (want < 2) return 256;
    std::size_t n = 1;
    while (n < want) n <<= 1;
    return std::max<std::size_t>(n, 256);
}

double better_f0_candidate(std::span<const double> magnitudes, double bin_hz, double f, double b, int c) {
    const double a = f * std::exp2(4.0 * c / 1200.0);
    return harmonic_strength(magnitudes, bin_hz, a) < harmonic_strength(magnitudes, bin_hz, b) ? b : a;
}

std::vector<float> voices_process(std::span<const float> x, std::uint32_t rate, std::span<const NoteSpan> competing,
                                  std::span<const NoteSpan> target) {
    const std::size_t n = x.size();
    const std::size_t N = voices_frame_size(rate);
    if (target.empty() || n < N || rate == 0) return std::vector<float>(n, 0.0f);
    const std::size_t O = N / 4, H = N / 2;
    const double R = static_cast<double>(rate) / static_cast<double>(N);
    std::vector<double> w(N);
    for (std::size_t i = 0; i < N; ++i) w[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(N));

    const core::RealFft<double> fft(N);
    std::vector<double> frame(N);
    std::vector<std::complex<double>> spectrum(H + 1);
    std::vector<double> mags(H + 1);
    std::vector<double> acc(n, 0.0), power(n, 0.0);

    const std::size_t frames = (n + N) / O;
    for (std::size_t j = 0; j < frames; ++j) {
        const auto start = static_cast<std::int64_t>(j * O) - static_cast<std::int64_t>(H);
        const std::size_t i_from = start < 0 ? static_cast<std::size_t>(-start) : 0;
        const auto i_to = static_cast<std::size_t>(
            std::clamp<std::int64_t>(static_cast<std::int64_t>(n) - start, 0, static_cast<std::int64_t>(N)));
        for (std::size_t i = i_from; i < i_to; ++i) power[static_cast<std::size_t>(start) + i] += w[i] * w[i];

        const double t = static_cast<double>(j * O) / static_cast<double>(rate);
        const auto note = std::find_if(target.begin(), target.end(),
                                       [&](const NoteSpan& s) { return s.start_sec - 0.05 <= t && t < s.end_sec + 0.05; });
        if (note == target.end()) continue;
        const double ramp = std::clamp(std::min((t - note->start_sec + 0.05) / 0.05, (note->end_sec + 0.05 - t) / 0.05), 0.0, 1.0);

        std::fill(frame.begin(), frame.end(), 0.0);
        for (std::size_t i = i_from; i < i_to; ++i) frame[i] = x[static_cast<std::size_t>(start) + i] * w[i];
        fft.forward(frame.data(), spectrum.data());
        for (std::size_t k = 0; k <= H; ++k) mags[k] = std::abs(spectrum[k]);

        const double f_target = estimate_f0(mags, R, note->pitch_midi);
        const auto other = std::find_if(competing.begin(), competing.end(),
                                        [&](const NoteSpan& s) { return s.start_sec <= t && t < s.end_sec; });
        const bool has_other = other != competing.end();
        const double f_other = has_other ? estimate_f0(mags, R, other->pitch_midi) : 0.0;

        for (std::size_t k = 0; k <= H; ++k) {
            const double phi = static_cast<double>(k) * R;
            const double sigma = 0.003 * phi + 1.2 * R;
            const double e = harmonic_lobe(phi, f_target, sigma);
            const double c = has_other ? harmonic_lobe(phi, f_other, sigma) : 0.0;
            const double e2 = e * e;
            spectrum[k] *= ramp * e2 / (e2 + c * c + 0.01);
        }
        // The mirrored half is implied: the inverse real transform reads the masked bins 0..H.
        fft.inverse(spectrum.data(), frame.data());
        for (std::size_t i = i_from; i < i_to; ++i) {
            acc[static_cast<std::size_t>(start) + i] += frame[i] / static_cast<double>(N) * w[i];
        }
    }
    std::vector<float> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = power[i] > 1e-6 ? static_cast<float>(acc[i] / power[i]) : 0.0f;
    return out;
}

}  // namespace daw::dsp
