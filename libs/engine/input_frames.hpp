#pragma once
// Copying one block of device input into the graph's input capture ring: the chosen channel (or
// channel pair) of every frame, converted to float, as many frames as the ring has room for.
// Runs in capture callbacks: the scratch is allocated when the stream opens, never here.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/sample_convert.hpp"
#include "graph/live_input.hpp"

namespace daw::engine {

struct CaptureScratch {
    std::vector<float> left = std::vector<float>(graph::kMonitorFrames);
    std::vector<float> right = std::vector<float>(graph::kMonitorFrames);
};

template <DeviceSample T>
inline float input_sample_value(T s) {
    if constexpr (std::same_as<T, float>) return s;
    else if constexpr (std::same_as<T, std::int32_t>) return static_cast<float>(static_cast<double>(s) * 0x1p-31);
    else if constexpr (std::same_as<T, std::int16_t>) return static_cast<float>(s) * 0x1p-15f;
    else return (static_cast<float>(s) - 32768.0f) * 0x1p-15f;
}

// `block` holds whole frames of `channels` samples; `first_channel` (and the next one when
// `stereo`) must lie within them. Frames that do not fit are dropped; the peak rises to the
// block's largest finite magnitude (NaN skipped, a block holding an infinity leaves it alone).
template <DeviceSample T>
void capture_input_frames(graph::InputCapture& capture, std::span<const T> block, std::uint16_t channels,
                          std::uint16_t first_channel, bool stereo, CaptureScratch& scratch) {
    if (channels == 0) return;
    const std::size_t frames = std::min<std::size_t>(block.size() / channels, graph::kMonitorFrames);
    for (std::size_t i = 0; i < frames; ++i) {
        const std::size_t at = i * channels + first_channel;
        scratch.left[i] = input_sample_value(block[at]);
        if (stereo) scratch.right[i] = input_sample_value(block[at + 1]);
    }
    const std::span<const float> left(scratch.left.data(), frames);
    const std::span<const float> right = stereo ? std::span<const float>(scratch.right.data(), frames) : std::span<const float>();
    graph::write_captured_frames(capture, left, right);
}

}  // namespace daw::engine
