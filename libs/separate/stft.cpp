/*
 * Turns one channel into windowed spectra and spectra back into samples. The constructor fixes the
 * window and the FFT size, and both directions share them: frames() multiplies by the window
 * before the forward transform, and overlap_add() multiplies by it again after the inverse one and
 * then divides by the summed squares, so the window cancels out. Both shift by n_ / 2, which puts
 * the middle of frame t on sample t * hop.
 */
#include "separate/stft.hpp"

#include <cmath>
#include <numbers>

namespace daw::separate {

Stft::Stft(std::uint64_t n_fft, std::uint64_t hop, std::uint64_t win_length, bool normalized)
    : n_(n_fft), hop_(hop), normalized_(normalized), window_(n_fft, 0.0f), fft_(n_fft) {
    const std::uint64_t offset = (n_fft - win_length) / 2;
    // Dividing by win_length rather than win_length - 1 makes the window periodic: a length of 4
    // gives 0, 0.5, 1, 0.5.
    for (std::uint64_t i = offset; i < offset + win_length && i < n_fft; ++i)
        window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i - offset) /
                                                              static_cast<double>(win_length)));
}

std::vector<Frame> Stft::frames(std::span<const float> x) const {
    const std::int64_t length = static_cast<std::int64_t>(x.size());
    const std::int64_t pad = static_cast<std::int64_t>(n_ / 2);
    const float scale = normalized_ ? 1.0f / std::sqrt(static_cast<float>(n_)) : 1.0f;
    const std::size_t count = x.size() / hop_ + 1;
    std::vector<Frame> out(count);
    std::vector<std::complex<float>> buffer(n_);
    for (std::size_t t = 0; t < count; ++t) {
        for (std::uint64_t i = 0; i < n_; ++i) {
            const std::int64_t p = static_cast<std::int64_t>(t * hop_ + i) - pad;
            float value = 0.0f;
            if (length >= 2) {
                std::int64_t g = p < 0 ? -p : p;
                // Mirrors about the last sample without repeating it: with 3 samples, g = 4
                // becomes 2 * 3 - 2 - 4 = 0. One mirroring is made, so a position still outside
                // stays 0.
                if (g >= length) g = 2 * length - 2 - g;
                if (g >= 0 && g < length) value = x[static_cast<std::size_t>(g)];
            } else if (length == 1 && p == 0) {
                value = x[0];
            }
            buffer[i] = {value * window_[i], 0.0f};
        }
        fft_.forward(buffer.data(), buffer.data());
        out[t].resize(bins());
        for (std::uint64_t b = 0; b < bins(); ++b) out[t][b] = {buffer[b].real() * scale, buffer[b].imag() * scale};
    }
    return out;
}

std::vector<float> Stft::overlap_add(const std::vector<Frame>& frames, std::size_t length) const {
    if (frames.empty()) return {};
    const std::size_t span = n_ + hop_ * (frames.size() - 1);
    std::vector<double> y(span, 0.0), energy(span, 0.0);
    const float u = (normalized_ ? std::sqrt(static_cast<float>(n_)) : 1.0f) / static_cast<float>(n_);
    std::vector<std::complex<float>> buffer(n_);
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const Frame& bins_in = frames[f];
        buffer[0] = {bins_in[0].real(), 0.0f};
        // A real signal has mirrored, conjugate bins: for n_ = 8, bins 1 to 3 also fill 7 to 5,
        // and bin 4 is set on its own below.
        for (std::uint64_t b = 1; b <= (n_ - 1) / 2; ++b) {
            buffer[b] = bins_in[b];
            buffer[n_ - b] = std::conj(bins_in[b]);
        }
        if (n_ % 2 == 0) buffer[n_ / 2] = {bins_in[n_ / 2].real(), 0.0f};
        fft_.inverse(buffer.data(), buffer.data());
        const std::size_t start = f * hop_;
        for (std::uint64_t i = 0; i < n_; ++i) {
            y[start + i] += static_cast<double>(buffer[i].real() * u * window_[i]);
            energy[start + i] += static_cast<double>(window_[i] * window_[i]);
        }
    }
    std::vector<float> out(length, 0.0f);
    const std::size_t pad = n_ / 2;
    for (std::size_t j = 0; j < length; ++j) {
        const std::size_t q = pad + j;
        // Where hardly any window energy fell the division would blow up, so the sample stays 0,
        // as do those past the last frame.
        if (q < span && energy[q] > 1e-11) out[j] = static_cast<float>(y[q] / energy[q]);
    }
    return out;
}

}  // namespace daw::separate
