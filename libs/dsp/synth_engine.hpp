#pragma once
// The subtractive synthesizer: 16 voices of two oscillators (saw, square, sine, noise) and a
// noise source through a 12 or 24 dB state-variable filter, with amplifier and filter
// envelopes, an LFO, glide, a mono mode, drive and stereo spread. Audio thread only: nothing
// here allocates, locks or fails.
#include <array>
#include <cstdint>
#include <span>

#include "dsp/engine_parts.hpp"
#include "dsp/instrument_params.hpp"

namespace daw::dsp {

// What the engine derives from its parameter values whenever one changes.
struct SynthSettings {
    float amp_attack_step = 0, amp_decay_coef = 0, amp_sustain = 0, amp_release_coef = 0;
    float filter_attack_step = 0, filter_decay_coef = 0, filter_sustain = 0, filter_release_coef = 0;
    float osc1_left = 1, osc1_right = 1, osc2_left = 1, osc2_right = 1;
    std::uint64_t voice_count = 0;
    float sample_rate = 0;
    float osc2_level = 0, osc2_detune = 0, noise_level = 0, pulse_width = 0, octave_semitones = 0;
    float cutoff_hz = 0, filter_damping = 0, env_amount = 0, key_tracking = 0, vel_to_cutoff = 0;
    float lfo_increment = 0, lfo_to_pitch = 0, lfo_to_cutoff = 0;
    float glide_seconds = 0, vel_to_level = 0, bend_range = 0, drive = 0, volume_gain = 0;
    bool high_pass = false;
    std::uint8_t osc1_wave = 0, osc2_wave = 0;
    bool slope_24 = false, stereo_spread = false;

    bool operator==(const SynthSettings&) const = default;
};

struct SynthVoice {
    std::array<SvfStage, 4> stages{};  // left 1, left 2, right 1, right 2
    std::uint64_t stamp = 0;
    float osc1_phase = 0, osc2_phase = 0, osc1_inc = 0, osc2_inc = 0;
    float amp_level = 0;
    std::uint8_t amp_stage = 0;
    float filter_env_level = 0;
    std::uint8_t filter_env_stage = 0;
    float velocity = 0;
    float pitch = 0, target_pitch = 0, glide_step = 0;
    std::uint32_t glide_remaining = 0;
    std::uint32_t noise_state = kNoiseSeed;
    std::uint8_t key = 0;
    bool active = false, gate = false, sustained = false, dirty = false;
};

// Envelope stages of the synthesizer voice.
enum : std::uint8_t { kEnvIdle = 0, kEnvAttack, kEnvDecay, kEnvSustain, kEnvRelease };

class SynthEngine {
public:
    static constexpr std::size_t kVoices = 16;

    explicit SynthEngine(double sample_rate);

    void reset() noexcept;
    void note_on(std::uint8_t key, float velocity) noexcept;
    void note_off(std::uint8_t key) noexcept;
    // MIDI controller numbers; 128 is channel pressure, 129 pitch bend (0.5 the centre).
    void control_change(std::uint8_t controller, float value) noexcept;
    // Overwrites the first min(left, right) samples of both channels.
    void render(std::span<float> left, std::span<float> right) noexcept;
    void set_param(std::uint32_t id, double value) noexcept;

    const SynthSettings& settings() const noexcept { return settings_; }
    const SynthVoice& voice(std::size_t i) const noexcept { return voices_[i]; }
    double param(std::uint32_t id) const noexcept { return id <= kSynthParamCount ? param_values_[id] : 0.0; }
    std::size_t active_voices() const noexcept;

private:
    void derive_settings() noexcept;
    void start_voice(SynthVoice& v, std::uint8_t key, float velocity, bool glide_from_last) noexcept;
    void set_glide(SynthVoice& v, float from) noexcept;
    void release(SynthVoice& v) noexcept;
    void move_legato(std::uint8_t key) noexcept;
    void update_voice(SynthVoice& v) noexcept;
    void render_voice(SynthVoice& v, float* left, float* right, std::size_t n) noexcept;

    bool has_last_note_ = false;
    float last_key_ = 0;
    OutputGain gain_;
    SynthSettings settings_;
    std::array<SynthVoice, kVoices> voices_{};
    std::array<double, kSynthParamCount + 1> param_values_{};
    std::uint64_t note_counter_ = 0;
    HeldKeys held_;
    std::uint64_t tick_countdown_ = 0;
    float lfo_phase_ = 0, lfo_value_ = 0;
    float mod_wheel_ = 0, pitch_bend_ = 0, channel_volume_ = 100.0f / 127.0f, expression_ = 1.0f;
    bool sustain_pedal_ = false;
};

}  // namespace daw::dsp
