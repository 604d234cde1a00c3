#pragma once
// Pieces the three instrument engines share: the per-voice noise generator and its seed, the
// trapezoidal state-variable filter stage, the band-limiting residual of the oscillators, the
// 60 dB fall coefficient and the output gain with its 64-sample ramp. All real-time safe.
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>

namespace daw::dsp {

inline constexpr double kLn1000 = 6.907755278982137;  // a fall of 60 dB
inline constexpr std::uint32_t kNoiseSeed = 0x9E3779B9u;

inline std::uint32_t xorshift32(std::uint32_t& state) noexcept {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// A value in [-1, 1) from one step of the generator.
inline float noise_draw(std::uint32_t& state) noexcept {
    return static_cast<float>(xorshift32(state)) * 2.3283064e-10f * 2.0f - 1.0f;
}

// The seed of a voice's generator from a 64-bit key (a note stamp): hash, never zero, stirred.
inline std::uint32_t voice_seed(std::uint64_t key, unsigned steps = 4) noexcept {
    const auto low = static_cast<std::uint32_t>(key * 0x85EBCA6Bull);
    const std::uint32_t h = low ^ static_cast<std::uint32_t>(key >> 32);
    std::uint32_t seed = h ^ kNoiseSeed;
    if (seed == 0) seed = kNoiseSeed;
    for (unsigned i = 0; i < steps; ++i) xorshift32(seed);
    return seed;
}

// The per-sample multiplier for a fall of 60 dB in `seconds`; 0 for no time at all.
inline double fall_coefficient(double seconds, double sample_rate) noexcept {
    return seconds <= 0.0 ? 0.0 : std::exp(-kLn1000 / (seconds * sample_rate));
}

// Zero for magnitudes below 1e-20 (-400 dB), which would otherwise decay through slow subnormals.
inline float flush_tiny(float x) noexcept { return std::fabs(x) < 1e-20f ? 0.0f : x; }

// The correction that removes the step of a saw or square at the phase wrap (t, dt in cycles).
inline float blep_residual(float t, float dt) noexcept {
    if (t < dt) {
        const float x = t / dt;
        return 2.0f * x - x * x - 1.0f;
    }
    if (t > 1.0f - dt) {
        const float x = (t - 1.0f) / dt;
        return x * x + 2.0f * x + 1.0f;
    }
    return 0.0f;
}

struct SvfStage {
    float ic1 = 0, ic2 = 0, a1 = 0, a2 = 0, a3 = 0, k = 0;

    void set(double g, double damping) noexcept {
        const double a1d = 1.0 / (1.0 + g * (g + damping));
        a1 = static_cast<float>(a1d);
        a2 = static_cast<float>(g * a1d);
        a3 = static_cast<float>(g * g * a1d);
        k = static_cast<float>(damping);
    }
    struct Out {
        float band, low;
    };
    Out tick(float x) noexcept {
        const float d = x - ic2;
        const float band = a1 * ic1 + a2 * d;
        const float low = ic2 + a2 * ic1 + a3 * d;
        ic1 = 2.0f * band - ic1;
        ic2 = 2.0f * low - ic2;
        return {band, low};
    }
    float high(float x, Out o) const noexcept { return x - k * o.band - o.low; }
};

// tan(pi * cutoff / rate), the prewarped frequency of a filter stage.
inline double svf_g(double cutoff, double sample_rate) noexcept {
    return std::tan(std::numbers::pi * cutoff / sample_rate);
}

inline float soft_drive(float y, float amount) noexcept {
    const float k = 8.0f * amount + 1.0f;
    return std::tanh(y * k) / std::tanh(k);
}

// The engines' output stage: the first render after construction or reset jumps to the target,
// later changes ramp linearly over 64 samples.
struct OutputGain {
    std::uint64_t ramp_remaining = 0;
    float current = 0, target = 0, step = 0;
    bool ready = false;

    void reset() noexcept { *this = OutputGain{}; }
    void apply(float wanted, float* left, float* right, std::size_t n) noexcept {
        if (!ready) {
            current = target = wanted;
            ramp_remaining = 0;
            ready = true;
        } else if (wanted != target) {
            target = wanted;
            ramp_remaining = 64;
            step = (target - current) * 0.015625f;
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (ramp_remaining > 0) {
                --ramp_remaining;
                current = ramp_remaining == 0 ? target : current + step;
            }
            left[i] *= current;
            right[i] *= current;
        }
    }
};

// The keys held down in a mono mode, oldest first.
struct HeldKeys {
    static constexpr std::size_t kCapacity = 16;
    std::array<std::uint8_t, kCapacity> keys{};
    std::uint64_t count = 0;

    void remove(std::uint8_t key) noexcept {
        std::uint64_t out = 0;
        for (std::uint64_t i = 0; i < count; ++i) {
            if (keys[i] != key) keys[out++] = keys[i];
        }
        count = out;
    }
    bool full() const noexcept { return count == kCapacity; }
    void push(std::uint8_t key) noexcept {
        if (!full()) keys[count++] = key;
    }
    void drop_oldest() noexcept {
        for (std::uint64_t i = 1; i < count; ++i) keys[i - 1] = keys[i];
        if (count > 0) --count;
    }
    std::uint8_t last() const noexcept { return keys[count - 1]; }
};

// (channel volume x 127/100)^2 x expression: controller 7 at its default 100 gives unity.
inline float channel_gain(float channel_volume, float expression) noexcept {
    const float v = channel_volume * 127.0f / 100.0f;
    return v * v * expression;
}

inline float level_gain_db(double db) noexcept {
    return db <= -48.0 ? 0.0f : static_cast<float>(std::pow(10.0, db / 20.0));
}

}  // namespace daw::dsp
