#pragma once
// The look-ahead peak limiter a preset's master limiter record asks for, run over the player's
// mixed stereo output. Real-time safe: a fixed ring inside the object, no allocation.
#include <array>
#include <cstdint>
#include <span>

namespace daw::nexus {

// What the preset's limiter record gives the limiter.
struct LegacyLimiterSettings {
    std::uint64_t look_ahead = 0;  // frames; also the peak hold window
    float input_gain = 1, threshold = 1, output_gain = 1, initial_level = 1;
    float attack_coef = 0, initial_release_coef = 0;
    std::uint8_t automatic_release = 0;
    bool operator==(const LegacyLimiterSettings&) const = default;
};

class LegacyLimiter {
public:
    static constexpr std::size_t kRing = 2048;

    explicit LegacyLimiter(const LegacyLimiterSettings& settings) noexcept : settings_(settings) { reset(); }

    void reset() noexcept;
    // In place; null, or "limiter output lengths differ" (then nothing is processed).
    const char* process(std::span<float> left, std::span<float> right) noexcept;

    float release_coef() const noexcept { return release_coef_; }
    float release_ms() const noexcept { return release_ms_; }
    float envelope() const noexcept { return envelope_; }

private:
    LegacyLimiterSettings settings_;
    std::array<std::array<float, 2>, kRing> ring_{};
    std::uint64_t write_ = 0, hold_ = 0;
    float held_peak_ = 0, envelope_ = 0, release_coef_ = 0, release_ms_ = 0;
};

}  // namespace daw::nexus
