#include "analysis/chroma.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <numbers>

#include "core/fft.hpp"
#include "core/float_cast.hpp"

namespace daw::analysis {

std::vector<std::pair<std::size_t, std::uint8_t>> pitch_class_bins(std::size_t n,
                                                                   std::uint32_t sample_rate,
                                                                   double lowest, double highest) {
    std::vector<std::pair<std::size_t, std::uint8_t>> bins;
    for (std::size_t k = 1; k < n / 2; ++k) {
        const double f = static_cast<double>(k) * sample_rate / static_cast<double>(n);
        if (!(lowest <= f && f < highest)) continue;
        const auto note = core::saturating_cast<std::int64_t>(
            std::round(12.0 * std::log2(f / 440.0) + 69.0));
        auto pc = note % 12;
        if (pc < 0) pc += 12;
        bins.emplace_back(k, static_cast<std::uint8_t>(pc));
    }
    return bins;
}

namespace {

// The bins a partial at `hz` spreads over in a Hann-windowed frame: its main lobe, two bins each
// side, widened by 0.3 % for a bass tuned a little off its own fundamental.
std::pair<std::size_t, std::size_t> lobe(std::size_t size, double bin_hz, double hz) {
    const double centre = hz / bin_hz, reach = 2.0 + 0.003 * centre;
    const auto lo = std::max<std::size_t>(1, core::saturating_cast<std::size_t>(std::floor(centre - reach)));
    const std::size_t hi = std::min(core::saturating_cast<std::size_t>(std::ceil(centre + reach)), size / 2 - 1);
    return {lo, hi};
}

// The magnitude at the peak of the partial at `hz` in a transformed frame.
double peak_near(std::span<const std::complex<float>> frame, double bin_hz, double hz) {
    const auto [lo, hi] = lobe(frame.size(), bin_hz, hz);
    double best = 0.0;
    for (std::size_t k = lo; k <= hi; ++k) best = std::max(best, static_cast<double>(std::abs(frame[k])));
    return best;
}

// Takes out of a transformed frame the harmonics of the bass note at `hz` from `from_hz` up. A
// string's partials fall alike from octave to octave: the fall from the fundamental to the second
// harmonic foretells each harmonic's peak, and that share of the peak it stands in (a chord note may
// stand in it too) is taken from its main lobe's magnitudes: a chord note sounding with the bass in
// phase adds to its magnitude.
void take_out_harmonics(std::vector<std::complex<float>>& frame, double bin_hz, double hz, double from_hz,
                        double highest_hz) {
    const double fundamental = peak_near(frame, bin_hz, hz);
    if (!(fundamental > 0.0)) return;
    const double fall = std::min(1.0, peak_near(frame, bin_hz, 2.0 * hz) / fundamental);
    for (int k = 2; k * hz < highest_hz; ++k) {
        const double f = k * hz;
        if (f < from_hz) continue;
        const double foretold = fundamental * std::pow(fall, std::log2(static_cast<double>(k)));
        const double peak = peak_near(frame, bin_hz, f);
        if (!(peak > 0.0)) continue;
        const double share = std::min(1.0, foretold / peak);
        const auto keep = static_cast<float>(1.0 - share);
        const auto [lo, hi] = lobe(frame.size(), bin_hz, f);
        for (std::size_t b = lo; b <= hi; ++b) frame[b] *= keep;
    }
}

// Hann-windowed frames of about `frame_seconds` (a power of two of samples), half overlapping, over
// [start_s, end_s), each transformed and, with a bass, without its harmonics, handed to `take` with
// the pitch class bins of the band. Nothing when not even half a frame fits.
template <class Take>
void for_each_frame(std::span<const float> samples, std::uint32_t sample_rate, double start_s, double end_s,
                    double lowest_hz, double highest_hz, double frame_seconds, const BassHarmonics* bass, Take&& take) {
    const auto want = core::saturating_cast<std::uint64_t>(std::floor(frame_seconds * sample_rate));
    const std::size_t n = want < 2 ? 1 : std::bit_ceil(static_cast<std::size_t>(want));
    // A one-point transform would have a hop of 0; stepping by at least one sample keeps the
    // loop finite for absurdly low rates.
    const std::size_t hop = std::max<std::size_t>(1, n / 2);
    std::uint64_t m = core::saturating_cast<std::uint64_t>(
        std::floor(std::max(std::isnan(start_s) ? 0.0 : start_s, 0.0) * sample_rate));
    const std::uint64_t h = std::min<std::uint64_t>(
        samples.size(), core::saturating_cast<std::uint64_t>(std::floor(end_s * sample_rate)));
    if (h < m || h - m < n / 2) return;

    std::vector<float> window(n);
    for (std::size_t i = 0; i < n; ++i) {
        window[i] = static_cast<float>(
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                 static_cast<double>(n)));
    }
    const auto bins = pitch_class_bins(n, sample_rate, lowest_hz, highest_hz);
    const core::ComplexFft<float> fft(n);
    std::vector<std::complex<float>> frame(n);
    const double bin_hz = static_cast<double>(sample_rate) / static_cast<double>(n);
    // No bass sounds under 20 Hz; a lower one would ask for harmonics without end.
    const bool takes_out = bass && bass->hz >= 20.0 && std::isfinite(bass->hz) && n >= 8;
    while (m < h) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t at = m + i;
            frame[i] = at < h ? std::complex<float>(samples[at] * window[i], 0.0f) : 0.0f;
        }
        fft.forward(frame.data(), frame.data());
        if (takes_out) take_out_harmonics(frame, bin_hz, bass->hz, bass->from_hz, highest_hz);
        take(std::span<const std::complex<float>>(frame), bins);
        m += hop;
    }
}

using ClassBins = std::vector<std::pair<std::size_t, std::uint8_t>>;

void add_frame(Chroma& chroma, std::span<const std::complex<float>> frame, const ClassBins& bins) {
    for (const auto& [k, pc] : bins) {
        const double re = frame[k].real();
        const double im = frame[k].imag();
        chroma[pc] += re * re + im * im;
    }
}

Chroma frames_chroma(std::span<const float> samples, std::uint32_t sample_rate, double start_s, double end_s,
                     double lowest_hz, double highest_hz, const BassHarmonics* bass) {
    Chroma chroma{};
    for_each_frame(samples, sample_rate, start_s, end_s, lowest_hz, highest_hz, 0.34, bass,
                   [&](std::span<const std::complex<float>> frame, const ClassBins& bins) { add_frame(chroma, frame, bins); });
    return chroma;
}

// A frame's own notes: short enough for most notes of a tune to fill one, long enough to tell
// neighbouring pitch classes apart from about 100 Hz up.
constexpr double kLineFrameSeconds = 0.17;
// A note's harmonics fold into its own class but for its twelfth and seventeenth, and a low note
// leaks into its neighbours' bins, none of them near half its class; a chord's fifth alone, its
// own and its root's third harmonic, holds that much.
constexpr double kOtherNote = 0.5;
// Frames this far under the loudest one are a tail or a gap, not a note.
constexpr double kSoundingShare = 1e-3;

}  // namespace

Chroma chroma_of_range(std::span<const float> samples, std::uint32_t sample_rate, double start_s,
                       double end_s, double lowest_hz, double highest_hz) {
    return frames_chroma(samples, sample_rate, start_s, end_s, lowest_hz, highest_hz, nullptr);
}

double single_note_share(std::span<const float> samples, std::uint32_t sample_rate, double start_s, double end_s,
                         double lowest_hz, double highest_hz) {
    std::vector<Chroma> frames;
    for_each_frame(samples, sample_rate, start_s, end_s, lowest_hz, highest_hz, kLineFrameSeconds, nullptr,
                   [&](std::span<const std::complex<float>> frame, const ClassBins& bins) {
                       add_frame(frames.emplace_back(), frame, bins);
                   });
    double loudest = 0.0;
    for (const Chroma& c : frames) {
        double sum = 0.0;
        for (double v : c) sum += v;
        loudest = std::max(loudest, sum);
    }
    std::size_t sounding = 0, single = 0;
    for (const Chroma& c : frames) {
        double sum = 0.0;
        for (double v : c) sum += v;
        if (!(loudest > 0.0) || sum < kSoundingShare * loudest) continue;
        ++sounding;
        const double top = *std::max_element(c.begin(), c.end());
        const auto others = std::count_if(c.begin(), c.end(), [&](double v) { return v >= kOtherNote * top; });
        if (others == 1) ++single;
    }
    return sounding == 0 ? 0.0 : static_cast<double>(single) / static_cast<double>(sounding);
}

Chroma chroma_over_bass(std::span<const float> samples, std::uint32_t sample_rate, double start_s, double end_s,
                        double lowest_hz, double highest_hz, const BassHarmonics& bass) {
    return frames_chroma(samples, sample_rate, start_s, end_s, lowest_hz, highest_hz, &bass);
}

}  // namespace daw::analysis
