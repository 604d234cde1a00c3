/*
 * Converts the transport's output from the graph rate to the device rate. `new_rate_converter`
 * computes a table of filter weights once, and `render_resampled` then uses it for each device
 * buffer. The converter carries its read position and source frames from one call to the next, so
 * consecutive buffers join without a gap. Source frames are pulled on demand, in blocks, when the
 * filter window would run past the buffered end.
 */
#include "engine/output_rate.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace daw::engine {
namespace {

constexpr std::uint64_t kHalfTaps = 23;       // taps before the read position
constexpr std::uint64_t kLastRoom = 3889;     // another 256 frames would not fit in 4144
constexpr double kKaiserBeta = 9.0;

}  // namespace

double bessel_i0(double x) {
    // The terms fall quickly, so the loop normally ends once a term no longer changes a double.
    // For x = 0 the second term is 0 and the result is exactly 1.
    double sum = 0.0;
    double base = 1.0;  // (x/2)^k / k!
    for (int k = 0; k <= 63; ++k) {
        if (k > 0) base *= (x / 2.0) / k;
        const double term = base * base;
        sum += term;
        if (term < 1e-17 * sum) break;
    }
    return sum;
}

RateConverter new_rate_converter(std::uint32_t graph_rate, std::uint32_t device_rate, std::uint16_t channels) {
    RateConverter c;
    c.channels = channels == 1 ? 1 : 2;
    c.step = graph_rate == 0 || device_rate == 0 ? 1.0 : static_cast<double>(graph_rate) / device_rate;
    c.source.assign(kConverterSourceFrames * c.channels, 0.0f);
    c.table.assign((kConverterPhases + 1) * kConverterTaps, 0.0f);
    // The cutoff is a fraction of half the graph rate. At 96000 to 48000 the step is 2 and the
    // cutoff 0.47, which keeps content the device rate cannot carry from folding back; when the
    // device is faster it stays 0.94.
    const double cutoff = 0.94 * std::min(1.0, 1.0 / c.step);
    const double i0_beta = bessel_i0(kKaiserBeta);
    std::vector<double> taps(kConverterTaps);
    for (std::size_t p = 0; p <= kConverterPhases; ++p) {
        const double u = static_cast<double>(p) / kConverterPhases;
        double sum = 0.0;
        for (std::size_t t = 0; t < kConverterTaps; ++t) {
            const double g = static_cast<double>(t) - static_cast<double>(kHalfTaps) - u;
            const double h = g / 24.0;
            const double w = std::fabs(h) >= 1.0 ? 0.0 : bessel_i0(kKaiserBeta * std::sqrt(1.0 - h * h)) / i0_beta;
            const double x = std::numbers::pi * cutoff * g;
            // At the centre sin(x)/x would be 0/0, so its limit is used.
            const double s = std::fabs(g) < 1e-12 ? cutoff : std::sin(x) / x * cutoff;
            taps[t] = w * s;
            sum += taps[t];
        }
        // Dividing by the sum gives each phase a gain of 1 for a constant signal; otherwise the
        // level would ripple as the read position moves between phases.
        for (std::size_t t = 0; t < kConverterTaps; ++t)
            c.table[p * kConverterTaps + t] = static_cast<float>(taps[t] / sum);
    }
    return c;
}

template <DeviceSample T>
void render_resampled(RateConverter& c, TransportRenderer& renderer, std::span<T> buffer) {
    const std::size_t ch = c.channels;
    const std::size_t frames = buffer.size() / ch;
    float* source = c.source.data();
    for (std::size_t f = 0; f < frames; ++f) {
        auto index = [&] { return c.position > 0.0 ? static_cast<std::uint64_t>(std::floor(c.position)) : 0; };
        std::uint64_t i = index();
        // The window covers frames i - 23 to i + 24, so frame i + 24 must be buffered. The first
        // call starts with 24 silent frames and position 23, and so pulls a block at once.
        while (i + 24 >= c.buffered) {
            if (c.buffered >= kLastRoom) {
                // Keeps the 23 frames before the read position and shifts buffer and position by
                // the same amount. With 4120 frames buffered and i = 4096, 4073 are dropped, 47
                // stay and i becomes 23.
                const std::uint64_t drop = i > kHalfTaps ? i - kHalfTaps : 0;
                std::memmove(source, source + drop * ch, (c.buffered - drop) * ch * sizeof(float));
                c.buffered -= drop;
                c.position -= static_cast<double>(drop);
            } else {
                transport_audio_callback<float>(
                    renderer, std::span<float>(source + c.buffered * ch, kSubBlockFrames * ch));
                c.buffered += kSubBlockFrames;
            }
            i = index();
        }
        // Position 100.3 gives x = 153.6: row 153 blended 0.6 of the way to row 154, over frames
        // 77 to 124. The limit on p keeps `next` within the table's extra last row.
        const double x = (c.position - static_cast<double>(i)) * kConverterPhases;
        const std::size_t p = std::min<std::size_t>(static_cast<std::size_t>(x), kConverterPhases - 1);
        const float d = static_cast<float>(x - static_cast<double>(p));
        const float* row = c.table.data() + p * kConverterTaps;
        const float* next = row + kConverterTaps;
        const float* window = source + (i - kHalfTaps) * ch;
        for (std::size_t k = 0; k < ch; ++k) {
            float out = 0.0f;
            for (std::size_t t = 0; t < kConverterTaps; ++t) out += (row[t] + (next[t] - row[t]) * d) * window[t * ch + k];
            buffer[f * ch + k] = to_device_sample<T>(out);
        }
        c.position += c.step;
    }
}

// The template body is visible only here, so a further sample type needs its own line.
template void render_resampled<float>(RateConverter&, TransportRenderer&, std::span<float>);
template void render_resampled<std::int32_t>(RateConverter&, TransportRenderer&, std::span<std::int32_t>);
template void render_resampled<std::int16_t>(RateConverter&, TransportRenderer&, std::span<std::int16_t>);
template void render_resampled<std::uint16_t>(RateConverter&, TransportRenderer&, std::span<std::uint16_t>);

}  // namespace daw::engine
