#pragma once
// The envelope of a player voice (its level, and the filter's cutoff sweep): times as
// normalised parameters, stepped once per 1 ms control tick.
#include <array>
#include <cstdint>

namespace daw::nexus {

struct VoiceEnvelope {
    enum Stage : std::uint8_t { Attack = 0, Decay = 1, Sustain = 2, Release = 3, Hold = 4, Idle = 6, StartPending = 7 };
    std::array<float, 5> base{};  // attack, hold, decay, sustain, release as the preset holds them
    float attack = 0, hold = 0, decay = 0, sustain = 0, release = 0;
    float time_scale = 1000.0f;
    float attack_step = 1, hold_step = 1, decay_step = 1, release_step = 1;
    float phase = 0, level = 0, release_start = 0;
    std::uint8_t stage = Idle;
    bool operator==(const VoiceEnvelope&) const = default;
};

// A time parameter to its per-tick step: 1 / (t^3 * 15000), and 1 for t = 0; so 1 lasts 15 s.
float envelope_rate(float t) noexcept;

// An idle envelope with the five values as its base and current times.
VoiceEnvelope make_envelope(const std::array<float, 5>& values) noexcept;
// Recomputes the steps from the current times (the release with 0.001 added).
void update_envelope_steps(VoiceEnvelope& envelope) noexcept;
// Advances one control tick and returns the level.
float envelope_step(VoiceEnvelope& envelope) noexcept;
// Starts the release from the current level, or goes idle at once with a release time of 0.
void release_envelope(VoiceEnvelope& envelope) noexcept;

}  // namespace daw::nexus
