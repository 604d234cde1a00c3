#pragma once
// The drum machine: every General MIDI drum key it knows is synthesized from sines, six square
// oscillators, noise and state-variable filters; 32 one-shot voices, chokes between related
// sounds, identical left and right channels. Audio thread only: no allocation, no locks.
#include <array>
#include <cstdint>
#include <span>

#include "dsp/engine_parts.hpp"
#include "dsp/instrument_params.hpp"

namespace daw::dsp {

enum class DrumKind : std::uint8_t { Kick, Snare, SideStick, Clap, ClosedHat, PedalHat, OpenHat, Crash, Ride, Tom };

struct DrumVoice {
    SvfStage filter1, filter2;
    std::uint64_t stamp = 0;
    std::array<float, 6> phases{}, increments{};
    std::uint32_t counter = 0;
    float level_gain = 0;
    float pitch_env = 0, pitch_coef = 0;
    float tone_env = 0, tone_coef = 0;
    float noise_env = 0, noise_coef = 0;
    float choke_gain = 1;
    float mix = 0;
    float drive = 0;
    std::uint32_t noise_state = kNoiseSeed;
    DrumKind kind = DrumKind::Kick;
    std::uint8_t variant = 0;
    bool active = false, choking = false;
};

class DrumMachine {
public:
    static constexpr std::size_t kVoices = 32;

    explicit DrumMachine(double sample_rate);

    void reset() noexcept;
    void note_on(std::uint8_t key, float velocity) noexcept;
    void control_change(std::uint8_t controller, float value) noexcept;
    void set_param(std::uint32_t id, double value) noexcept;
    // Overwrites the first min(left, right) samples of both channels with the same signal.
    void render(std::span<float> left, std::span<float> right) noexcept;

    const DrumVoice& voice(std::size_t i) const noexcept { return voices_[i]; }
    double param(std::uint32_t id) const noexcept { return id >= 1 && id <= kDrumParamCount ? param_values_[id - 1] : 0.0; }
    std::size_t active_voices() const noexcept;

private:
    float P(std::uint32_t id) const noexcept { return static_cast<float>(param_values_[id - 1]); }
    void set_up(DrumVoice& v) noexcept;
    void render_voice(DrumVoice& v, float* out, std::size_t n) noexcept;

    std::array<double, kDrumParamCount> param_values_{};
    float sample_rate_ = 48000;
    float choke_coef_ = 0;
    std::uint64_t note_counter_ = 0;
    std::array<DrumVoice, kVoices> voices_{};
    OutputGain gain_;
    float channel_volume_ = 100.0f / 127.0f, expression_ = 1.0f;
};

}  // namespace daw::dsp
