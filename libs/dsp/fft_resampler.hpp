#pragma once
// A synchronous band-limited resampler that works on fixed chunks in the frequency domain.
//
// Every input chunk of C frames is zero-padded to C + L, transformed, multiplied by the spectrum
// of a Kaiser-windowed sinc low-pass of L + 1 taps (L about C / 4), cut (or zero-extended) to the
// spectrum of C' + L' output frames (C' = C x target / source and L' = L x target / source, both
// exact), transformed back and overlap-added. The filter's centre delays the output by L'/2
// frames; a short delay line adds the rest, so the output lags the input by exactly C'/2 frames.
// Coprime rates give lengths with large prime factors; the FFT handles any length.
#include <complex>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "core/fft.hpp"

namespace daw::dsp {

struct ResamplerError {
    std::string text;
};

class FftResampler {
public:
    // The chunk actually used is the smallest length at or above `desired_input_chunk` that keeps
    // both chunks whole and even and the output chunk at least 1024 frames (a longer filter keeps
    // the transition band narrow when downsampling by a large factor).
    static std::expected<FftResampler, ResamplerError> create(std::uint32_t source_rate, std::uint32_t target_rate,
                                                              std::size_t desired_input_chunk, std::size_t channels);

    std::size_t input_chunk() const { return in_chunk_; }
    std::size_t output_chunk() const { return out_chunk_; }
    std::size_t output_delay() const { return out_chunk_ / 2; }
    std::size_t channels() const { return tails_.size(); }

    // One chunk: input_chunk() frames per input channel into output_chunk() frames per output
    // channel. Allocates nothing.
    std::expected<void, ResamplerError> process(std::span<const std::span<const float>> input,
                                                std::span<const std::span<float>> output);

    // Forget the overlap tails, as after construction.
    void reset();

private:
    FftResampler(std::size_t in_chunk, std::size_t out_chunk, std::size_t in_span, std::size_t out_span,
                 std::size_t channels);

    std::size_t in_chunk_;
    std::size_t out_chunk_;
    std::size_t out_span_;  // L'
    std::size_t fill_;      // the delay line's length, (C' - L') / 2
    core::RealFft<float> forward_;
    core::RealFft<float> inverse_;
    std::vector<std::complex<float>> filter_;  // spectrum of the filter, scaled for the round trip
    std::vector<float> time_in_;               // C + L
    std::vector<float> time_out_;              // C' + L'
    std::vector<std::complex<float>> spec_in_;
    std::vector<std::complex<float>> spec_out_;
    std::vector<std::vector<float>> tails_;   // L' per channel: the overlap into the next chunk
    std::vector<std::vector<float>> delays_;  // fill_ per channel
};

// Stopband attenuation the filter is designed for, in dB.
inline constexpr double kResamplerStopbandDb = 100.0;

}  // namespace daw::dsp
