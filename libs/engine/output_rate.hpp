#pragma once
// The rate converter an output stream puts in front of the transport when the device runs at
// another rate than the live graph. It fills the device buffer at the device rate and pulls the
// transport's 32-bit float callback at the graph rate in blocks of 256 frames, interpolating with
// a polyphase Kaiser-windowed sinc (48 taps, 512 phases with linear interpolation between
// neighbouring phases). The transport has already clamped and metered the signal at the graph
// rate. Rendering neither allocates nor frees.
//
//     RateConverter converter = new_rate_converter(graph_rate, device_rate, channels);
//     // in the device's data callback, instead of transport_audio_callback:
//     render_resampled(converter, renderer, std::span<float>(data, sample_count));
#include <cstdint>
#include <span>
#include <vector>

#include "engine/sample_convert.hpp"
#include "engine/transport_callback.hpp"

namespace daw::engine {

inline constexpr std::size_t kConverterTaps = 48;
inline constexpr std::size_t kConverterPhases = 512;  // the table holds one more, for interpolation
inline constexpr std::size_t kConverterSourceFrames = 4144;

struct RateConverter {
    std::vector<float> source;  // interleaved, kConverterSourceFrames per channel
    std::vector<float> table;   // (kConverterPhases + 1) x kConverterTaps, phase-major
    double step = 1.0;          // source frames per device frame
    std::uint16_t channels = 2;
    std::uint64_t buffered = 24;  // frames held in `source`
    double position = 23.0;       // read position in source frames
};

// Rates of 0 are treated as equal rates (a step of 1). Channels are limited to 1..2.
RateConverter new_rate_converter(std::uint32_t graph_rate, std::uint32_t device_rate, std::uint16_t channels);

// Fills the whole frames of `buffer` (interleaved, `converter.channels` per frame). The float
// format is not clamped: the interpolation may overshoot 1.0 slightly.
template <DeviceSample T>
void render_resampled(RateConverter& converter, TransportRenderer& renderer, std::span<T> buffer);

// The modified Bessel function of order 0, from its power series.
double bessel_i0(double x);

}  // namespace daw::engine
