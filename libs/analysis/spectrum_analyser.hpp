#pragma once
// Third-octave band frames of a mono signal: every quarter second 8192 samples are Hann-windowed,
// transformed and summed into the 29 third-octave bands (powers of the unscaled transform, no
// averaging). A streaming analyser is fed one sample at a time by a renderer; `spectrum_frames`
// is the one-shot form over a whole signal, with the same frames.
#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "analysis/third_octave.hpp"
#include "core/fft.hpp"

namespace daw::analysis {

// 29 band powers, lowest band first.
using SpectrumFrame = std::vector<float>;
using ThirdOctaveBins = std::array<std::pair<std::uint64_t, std::uint64_t>, kThirdOctaveBands>;

struct SpectrumAnalyser {
    std::vector<float> buffer;                     // the frame being collected (at most 8192)
    std::vector<float> window;                     // symmetric Hann of 8192 points
    std::vector<std::complex<float>> spectrum;     // transform buffer
    ThirdOctaveBins bins{};
    std::vector<SpectrumFrame> frames;             // finished frames in time order
    core::ComplexFft<float> fft{kThirdOctaveFft};
    std::uint64_t hop = 1;        // samples between frame starts
    std::uint64_t start = 0;      // absolute index where the first frame begins
    std::uint64_t position = 0;   // absolute index of buffer's first sample
    std::uint64_t remaining = 0;  // frames still expected
};

// An analyser for `total` samples offered from absolute index `start` on.
SpectrumAnalyser spectrum_analyser(std::uint32_t sample_rate, std::uint64_t start, std::uint64_t total);

std::uint64_t spectrum_next_index(const SpectrumAnalyser& analyser);
std::uint64_t spectrum_remaining(const SpectrumAnalyser& analyser);

// Takes the sample at spectrum_next_index. Once every expected frame is made, further samples are
// ignored.
void spectrum_push(SpectrumAnalyser& analyser, float sample);

// Offers a block whose first sample has absolute index `first_index`: samples the analyser has
// passed are skipped, a gap before the block is filled with silence, and feeding stops once every
// expected frame is made.
void spectrum_feed(SpectrumAnalyser& analyser, std::uint64_t first_index, std::span<const float> samples);

// Completes the missing frames with silence and returns all frames announced at creation.
std::vector<SpectrumFrame> spectrum_finish(SpectrumAnalyser&& analyser);

// (n - 8192) / hop + 1 frames for n >= 8192 samples, none for shorter signals.
std::vector<SpectrumFrame> spectrum_frames(std::span<const float> samples, std::uint32_t sample_rate);

// One power per band: the f32 sum of re^2 + im^2 over the band's bins (0 for an empty band).
SpectrumFrame band_powers(std::span<const std::complex<float>> spectrum, const ThirdOctaveBins& bins);

}  // namespace daw::analysis
