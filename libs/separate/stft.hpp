#pragma once
// The centred short-time Fourier transform the separation network works on (reflection at both
// ends, a periodic Hann window centred in the FFT) and its inverse by windowed overlap-add.
#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "core/fft.hpp"

namespace daw::separate {

using Frame = std::vector<std::complex<float>>;  // n_fft / 2 + 1 bins

class Stft {
public:
    // The caller checked the settings: hop is not 0 and win_length is not above n_fft.
    Stft(std::uint64_t n_fft, std::uint64_t hop, std::uint64_t win_length, bool normalized);

    // L / hop + 1 frames of one channel of L samples.
    std::vector<Frame> frames(std::span<const float> samples) const;
    // Exactly `length` samples from the frames (empty for no frames).
    std::vector<float> overlap_add(const std::vector<Frame>& frames, std::size_t length) const;

    std::uint64_t n_fft() const { return n_; }
    std::uint64_t hop() const { return hop_; }
    std::uint64_t bins() const { return n_ / 2 + 1; }
    const std::vector<float>& window() const { return window_; }

private:
    std::uint64_t n_;
    std::uint64_t hop_;
    bool normalized_;
    std::vector<float> window_;
    core::ComplexFft<float> fft_;
};

}  // namespace daw::separate
