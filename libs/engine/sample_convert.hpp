#pragma once
// The per-frame output stage between the transport's float work buffers and a device buffer:
// mono fold, declick ramp, peak and clip metering, clamping, and conversion to the device's
// sample format. Device buffers are interleaved with 1 or 2 channels here. Runs inside the
// audio callback: no allocation.
#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <span>
#include <type_traits>

#include "core/float_cast.hpp"
#include "engine/transport_state.hpp"

namespace daw::engine {

// The device sample formats served: 32-bit float, signed 32-bit, signed 16-bit, unsigned 16-bit.
template <class T>
concept DeviceSample = std::same_as<T, float> || std::same_as<T, std::int32_t> || std::same_as<T, std::int16_t> ||
                       std::same_as<T, std::uint16_t>;

template <DeviceSample T>
constexpr T device_silence() {
    if constexpr (std::same_as<T, std::uint16_t>) return 0x8000;
    else return T{};
}

// v is expected within [-1, 1] but need not be (the rate converter writes unclamped values).
template <DeviceSample T>
inline T to_device_sample(float v) {
    if constexpr (std::same_as<T, float>) {
        return v;
    } else if constexpr (std::same_as<T, std::int32_t>) {
        return core::saturating_cast<std::int32_t>(static_cast<double>(v) * 2147483648.0);
    } else {
        // Truncation toward zero after limiting; NaN goes to 0.
        const float scaled = std::isnan(v) ? 0.0f : std::clamp(v * 32768.0f, -32768.0f, 32767.0f);
        const auto s = static_cast<std::int16_t>(scaled);
        if constexpr (std::same_as<T, std::int16_t>) return s;
        else return static_cast<std::uint16_t>(static_cast<std::uint16_t>(s) ^ 0x8000u);
    }
}

struct StereoFrame {
    float left = 0.0f;
    float right = 0.0f;
    bool operator==(const StereoFrame&) const = default;
};

// The renderer's output-side fields: channel count and the declick ramp.
struct OutputStage {
    std::uint16_t channels = 2;
    StereoFrame ramp_from;
    StereoFrame last_out;  // last frame written to the device, after clamping
    std::uint32_t smoothing = 0;
    std::uint32_t ramp_remaining = 0;
    std::uint32_t ramp_length = 0;
};

// Begins a straight-line crossfade of `length` frames from the last output into the new signal
// (nothing when smoothing is off or the length is 0).
inline void start_declick(OutputStage& stage, std::uint32_t length) {
    if (stage.smoothing == 0 || length == 0) return;
    stage.ramp_length = length;
    stage.ramp_remaining = length;
    stage.ramp_from = stage.last_out;
}
inline void start_declick(OutputStage& stage) { start_declick(stage, stage.smoothing); }

// Drops any running ramp and forgets the last output (a failure or a lost controller).
inline void cut_output(OutputStage& stage) {
    stage.ramp_remaining = 0;
    stage.ramp_from = {};
    stage.last_out = {};
}

// Mono fold, ramp, meters and clamp of one frame; returns the clamped frame to write.
inline StereoFrame output_stage_frame(OutputStage& stage, PlaybackState& state, float left, float right) {
    if (stage.channels == 1) {
        const float m = 0.5f * right + 0.5f * left;
        left = m;
        right = m;
    }
    if (stage.ramp_remaining > 0) {
        --stage.ramp_remaining;
        const double f = 1.0 - static_cast<double>(stage.ramp_remaining) / static_cast<double>(stage.ramp_length);
        left = static_cast<float>(left * f + stage.ramp_from.left * (1.0 - f));
        right = static_cast<float>(right * f + stage.ramp_from.right * (1.0 - f));
    }
    const float al = std::fabs(left), ar = std::fabs(right);
    if (al > state.peak_left) state.peak_left = al;  // NaN compares false and leaves the peak
    if (ar > state.peak_right) state.peak_right = ar;
    if (al > 1.0f && state.clipped_samples != std::numeric_limits<std::uint64_t>::max()) ++state.clipped_samples;
    if (stage.channels == 2 && ar > 1.0f && state.clipped_samples != std::numeric_limits<std::uint64_t>::max())
        ++state.clipped_samples;
    // A NaN must not reach the device nor a later ramp's starting point: it becomes silence.
    const StereoFrame out{std::isnan(left) ? 0.0f : std::clamp(left, -1.0f, 1.0f),
                          std::isnan(right) ? 0.0f : std::clamp(right, -1.0f, 1.0f)};
    stage.last_out = out;
    return out;
}

// The whole output stage for one frame at `destination` (channels samples).
template <DeviceSample T>
inline void write_device_frames(OutputStage& stage, PlaybackState& state, T* destination, float left, float right) {
    const StereoFrame out = output_stage_frame(stage, state, left, right);
    destination[0] = to_device_sample<T>(out.left);
    if (stage.channels == 2) destination[1] = to_device_sample<T>(out.right);
}

}  // namespace daw::engine
