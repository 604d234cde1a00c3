#pragma once
// Small generated signals and measurements shared by the DSP tests.
#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

namespace daw::dsp::testing {

inline std::vector<float> sine_wave(double hz, double rate, std::size_t frames, double amplitude = 0.5) {
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    }
    return out;
}

// Frequency from the upward zero crossings of the middle half of a signal, to a fraction of a Hz.
inline double zero_crossing_hz(std::span<const float> x, double rate) {
    const std::size_t from = x.size() / 4, to = x.size() * 3 / 4;
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double at = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0) first = at;
            else ++crossings;
            last = at;
        }
    }
    return crossings > 0 ? crossings * rate / (last - first) : 0.0;
}

// Amplitude of the sine at `hz` in the middle half of a signal (Hann-windowed), so that a sine of
// amplitude a there reads a.
inline double partial_amplitude(std::span<const float> x, double rate, double hz) {
    const std::size_t from = x.size() / 4, n = x.size() / 2;
    double re = 0.0, im = 0.0, window = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
        const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(from + i) / rate;
        re += w * x[from + i] * std::cos(phase);
        im += w * x[from + i] * std::sin(phase);
        window += w;
    }
    return window > 0.0 ? 2.0 * std::hypot(re, im) / window : 0.0;
}

inline double rms_of(std::span<const float> x) {
    double sum = 0.0;
    for (float v : x) sum += static_cast<double>(v) * v;
    return x.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(x.size()));
}

}  // namespace daw::dsp::testing
