/*
 * Turns notes, controller moves and parameter changes into stereo audio. Parameters are stored as
 * doubles and condensed into settings_, which rendering reads; note and controller calls change
 * state that is heard at the next render. render works in chunks that end on a 16-sample control
 * tick: at a tick it takes a new LFO value and marks the voices dirty, and a dirty voice
 * recomputes its pitch and filter coefficients before its next sample. With two or more voices
 * configured, note_on picks or steals one; otherwise voice 0 plays alone and held_ remembers the
 * pressed keys.
 */
#include "dsp/synth_engine.hpp"

#include <algorithm>
#include <cmath>

#include "core/float_cast.hpp"

namespace daw::dsp {
namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr std::uint64_t kTickSamples = 16;

// Level added per sample so that a rise from 0 to 1 takes `seconds`: 0.01 s at 48000 Hz gives
// 1/480. A time of zero, or one below a sample, gives 1, a full rise in one step.
float attack_step(double seconds, double rate) {
    return seconds <= 0.0 ? 1.0f : static_cast<float>(std::min(1.0, 1.0 / (seconds * rate)));
}

// Returns the sample at the current phase, then advances the phase by dt cycles. Both oscillators
// and the noise source of a voice share one noise state, so the order of calls decides who gets
// which draw.
float oscillator(std::uint8_t wave, float& phase, float dt, float pulse_width, std::uint32_t& noise) noexcept {
    const float t = phase;
    float out = 0.0f;
    switch (wave) {
        case 0: out = 2.0f * t - 1.0f - blep_residual(t, dt); break;
        case 1: {
            // The square jumps up at phase 0 and down at pulse_width, and each jump has its own
            // correction. u is the phase counted from the downward jump: width 0.25 and t = 0.1
            // give -0.15, wrapped to 0.85.
            float u = t - pulse_width;
            if (u < 0.0f) u += 1.0f;
            out = (t < pulse_width ? 1.0f : -1.0f) + blep_residual(t, dt) - blep_residual(u, dt);
            break;
        }
        case 2: out = std::sin(kTwoPi * t); break;
        default: out = noise_draw(noise); break;
    }
    float next = t + dt;
    // One subtraction is enough because update_voice caps the increment at 0.49.
    if (next >= 1.0f) next -= 1.0f;
    phase = next;
    return out;
}

// One envelope step; returns the level after it.
void envelope_step(float& level, std::uint8_t& stage, float attack, float decay, float sustain, float release) noexcept {
    // Attack is linear, decay and release exponential. An exponential only creeps towards its
    // goal, so within 1e-5 the level snaps to it and the stage moves on; this is what lets a
    // released voice reach idle and give up its slot.
    switch (stage) {
        case kEnvAttack:
            level += attack;
            if (level >= 1.0f) {
                level = 1.0f;
                stage = kEnvDecay;
            }
            break;
        case kEnvDecay:
            level = (level - sustain) * decay + sustain;
            if (std::fabs(level - sustain) < 1e-5f) {
                level = sustain;
                stage = kEnvSustain;
            }
            break;
        case kEnvSustain: level = sustain; break;
        case kEnvRelease:
            level *= release;
            if (level < 1e-5f) {
                level = 0.0f;
                stage = kEnvIdle;
            }
            break;
        default: level = 0.0f; break;
    }
}

}  // namespace

SynthEngine::SynthEngine(double sample_rate) {
    // Slot 0 holds the sample rate, next to the parameters stored under their ids. The floor of 1
    // keeps divisions by it finite.
    param_values_[0] = std::max(sample_rate, 1.0);
    for (const ParamSpec& row : synth_param_table()) param_values_[row.id] = row.default_value;
    reset();
    derive_settings();
}

void SynthEngine::reset() noexcept {
    for (SynthVoice& v : voices_) v = SynthVoice{};
    note_counter_ = 0;
    has_last_note_ = false;
    sustain_pedal_ = false;
    held_.count = 0;
    // Makes the next render start with a control tick.
    tick_countdown_ = 0;
    lfo_phase_ = lfo_value_ = 0.0f;
    mod_wheel_ = pitch_bend_ = 0.0f;
    channel_volume_ = 100.0f / 127.0f;
    expression_ = 1.0f;
    gain_.ready = false;
}

std::size_t SynthEngine::active_voices() const noexcept {
    return static_cast<std::size_t>(std::count_if(voices_.begin(), voices_.end(), [](const SynthVoice& v) { return v.active; }));
}

void SynthEngine::set_param(std::uint32_t id, double value) noexcept {
    const ParamSpec* row = find_param(synth_param_table(), id);
    if (row == nullptr) return;
    // Comparing after the clamp spares a recomputation when an out-of-range value lands on the
    // limit already set.
    const double v = clamp_param(*row, value);
    if (v == param_values_[id]) return;
    param_values_[id] = v;
    derive_settings();
}

void SynthEngine::derive_settings() noexcept {
    const auto& P = param_values_;
    const double sr = P[0];
    // Starts from the defaults, so the four oscillator gains are 1 again once stereo spread is
    // off.
    SynthSettings s;
    s.amp_attack_step = attack_step(P[16], sr);
    s.amp_decay_coef = static_cast<float>(fall_coefficient(P[17], sr));
    s.amp_sustain = static_cast<float>(P[18]);
    s.amp_release_coef = static_cast<float>(fall_coefficient(P[19], sr));
    s.filter_attack_step = attack_step(P[20], sr);
    s.filter_decay_coef = static_cast<float>(fall_coefficient(P[21], sr));
    s.filter_sustain = static_cast<float>(P[22]);
    s.filter_release_coef = static_cast<float>(fall_coefficient(P[23], sr));
    s.voice_count = core::saturating_cast<std::uint64_t>(P[27]);
    s.sample_rate = static_cast<float>(sr);
    s.osc2_level = static_cast<float>(P[3]);
    // Semitones plus cents: 7 and -50 give 6.5.
    s.osc2_detune = static_cast<float>(P[4] + P[5] / 100.0);
    s.noise_level = static_cast<float>(P[6]);
    s.pulse_width = static_cast<float>(P[7]);
    s.octave_semitones = static_cast<float>(P[8] * 12.0);
    s.cutoff_hz = static_cast<float>(P[11]);
    // Less damping means a sharper resonance. With P[12] at 0 the constant stands as it is; at 1
    // it is divided by 30, so 1.4142135 becomes about 0.047.
    s.filter_damping = (P[10] >= 0.5 ? 0.7653669f : 1.4142135f) / std::pow(30.0f, static_cast<float>(P[12]));
    s.env_amount = static_cast<float>(P[13]);
    s.key_tracking = static_cast<float>(P[14]);
    s.vel_to_cutoff = static_cast<float>(P[15]);
    s.lfo_increment = static_cast<float>(P[24] / sr);
    s.lfo_to_pitch = static_cast<float>(P[25]);
    s.lfo_to_cutoff = static_cast<float>(P[26]);
    s.glide_seconds = static_cast<float>(P[28]);
    s.vel_to_level = static_cast<float>(P[29]);
    s.bend_range = static_cast<float>(P[31]);
    s.drive = static_cast<float>(P[32]);
    s.volume_gain = level_gain_db(P[33]);
    s.high_pass = P[9] >= 0.5;
    const auto wave = [](double x) {
        const auto w = core::saturating_cast<std::uint32_t>(x);
        // Without the fallback to 0, an index of 4 or more would reach the default case of
        // oscillator and play noise.
        return static_cast<std::uint8_t>(w >= 4 ? 0 : w);
    };
    s.osc1_wave = wave(P[1]);
    s.osc2_wave = wave(P[2]);
    s.slope_24 = P[10] >= 0.5;
    // Half the smallest positive float: a double at or below it becomes zero when cast, so the
    // test asks whether both values survive as floats.
    constexpr double kTiny = 7.006492321624085e-46;  // 2^-150
    s.stereo_spread = P[3] > kTiny && P[30] > kTiny;
    if (s.stereo_spread) {
        const float w = static_cast<float>(P[30]);
        // Constant-power panning in opposite directions. At w = 0 both angles are 45 degrees and
        // the gains are 1, the level without spread; at w = 1 oscillator 1 is 1.414 left and 0
        // right, oscillator 2 the reverse.
        const float theta1 = (1.0f - w) * 0.7853982f, theta2 = (1.0f + w) * 0.7853982f;
        s.osc1_left = 1.4142135f * std::cos(theta1);
        s.osc1_right = 1.4142135f * std::sin(theta1);
        s.osc2_left = 1.4142135f * std::cos(theta2);
        s.osc2_right = 1.4142135f * std::sin(theta2);
    }
    settings_ = s;
}

// Needs target_pitch to be set already. From 60 to 72 in 0.5 s at 48000 Hz is 24000 samples of
// 0.0005 semitone; a glide of no length or no distance jumps to the target.
void SynthEngine::set_glide(SynthVoice& v, float from) noexcept {
    const auto n = core::saturating_cast<std::uint32_t>(static_cast<double>(settings_.sample_rate) * settings_.glide_seconds);
    if (n > 0 && from != v.target_pitch) {
        v.pitch = from;
        v.glide_step = (v.target_pitch - from) / static_cast<float>(n);
        v.glide_remaining = n;
    } else {
        v.pitch = v.target_pitch;
        v.glide_remaining = 0;
    }
}

void SynthEngine::start_voice(SynthVoice& v, std::uint8_t key, float velocity, bool glide_from_last) noexcept {
    // Only a silent voice is wiped. One that still sounds keeps its phases, filter memory and
    // envelope levels, so the new attack rises from the current level instead of dropping to zero.
    if (!v.active) {
        v = SynthVoice{};
        v.noise_state = voice_seed(note_counter_);
    }
    v.active = v.gate = true;
    v.sustained = false;
    v.key = key;
    v.stamp = note_counter_;
    v.velocity = velocity;
    v.target_pitch = key;
    set_glide(v, glide_from_last ? last_key_ : static_cast<float>(key));
    v.amp_stage = v.filter_env_stage = kEnvAttack;
    v.dirty = true;
}

// Changes the pitch alone: envelopes and velocity carry on from the first note. Gliding from
// v.pitch lets a move in mid-glide continue from where the pitch is.
void SynthEngine::move_legato(std::uint8_t key) noexcept {
    SynthVoice& v = voices_[0];
    v.key = key;
    v.target_pitch = key;
    v.dirty = true;
    set_glide(v, v.pitch);
}

void SynthEngine::note_on(std::uint8_t key, float velocity) noexcept {
    // Written as a negation so that NaN, like zero, counts as a note off.
    if (!(velocity > 0.0f)) {
        note_off(key);
        return;
    }
    velocity = std::min(velocity, 1.0f);
    ++note_counter_;
    if (settings_.voice_count >= 2) {
        const std::size_t m = std::min<std::uint64_t>(settings_.voice_count, kVoices);
        SynthVoice* chosen = nullptr;
        // Order of choice: the voice already playing this key, a free voice, the quietest one in
        // release, and finally the oldest by stamp.
        for (std::size_t i = 0; i < m && !chosen; ++i) {
            if (voices_[i].active && voices_[i].key == key) chosen = &voices_[i];
        }
        for (std::size_t i = 0; i < m && !chosen; ++i) {
            if (!voices_[i].active) chosen = &voices_[i];
        }
        if (!chosen) {
            for (std::size_t i = 0; i < m; ++i) {
                const SynthVoice& v = voices_[i];
                if (!v.gate && !v.sustained && (!chosen || v.amp_level < chosen->amp_level)) chosen = &voices_[i];
            }
        }
        if (!chosen) {
            chosen = &voices_[0];
            for (std::size_t i = 1; i < m; ++i) {
                if (voices_[i].stamp < chosen->stamp) chosen = &voices_[i];
            }
        }
        start_voice(*chosen, key, velocity, settings_.glide_seconds > 0.0f && has_last_note_);
    } else {
        // Removing the key first keeps it in the list once and moves it to the newest place.
        held_.remove(key);
        if (held_.full()) held_.drop_oldest();
        held_.push(key);
        SynthVoice& v = voices_[0];
        // A voice that merely rings on, in release or under the pedal, has no gate and gets a
        // fresh attack.
        if (v.active && v.gate) {
            v.stamp = note_counter_;
            move_legato(key);
        } else {
            start_voice(v, key, velocity, settings_.glide_seconds > 0.0f && has_last_note_);
        }
    }
    // Set after the voice has started, since start_voice glides from the previous last_key_.
    has_last_note_ = true;
    last_key_ = key;
}

void SynthEngine::release(SynthVoice& v) noexcept {
    if (v.amp_stage != kEnvIdle) v.amp_stage = kEnvRelease;
    if (v.filter_env_stage != kEnvIdle) v.filter_env_stage = kEnvRelease;
}

void SynthEngine::note_off(std::uint8_t key) noexcept {
    if (settings_.voice_count >= 2) {
        // Scans all the voices, not just the configured count, so a note held while the count was
        // lowered is still released.
        for (SynthVoice& v : voices_) {
            if (!v.active || !v.gate || v.key != key) continue;
            v.gate = false;
            if (sustain_pedal_) v.sustained = true;
            else release(v);
        }
        return;
    }
    held_.remove(key);
    SynthVoice& v = voices_[0];
    // Letting go of a key that is not the sounding one only shortens the list.
    if (!v.active || !v.gate || v.key != key) return;
    // Falls back to the newest key still down: hold 60, then 64, release 64, and the voice returns
    // to 60 with its gate open.
    if (held_.count > 0) {
        const std::uint8_t last = held_.last();
        move_legato(last);
        has_last_note_ = true;
        last_key_ = last;
        return;
    }
    v.gate = false;
    if (sustain_pedal_) v.sustained = true;
    else release(v);
}

void SynthEngine::control_change(std::uint8_t controller, float value) noexcept {
    value = std::clamp(value, 0.0f, 1.0f);
    switch (controller) {
        case 1: mod_wheel_ = value; break;
        case 7: channel_volume_ = value; break;
        case 11: expression_ = value; break;
        case 64: {
            const bool down = value >= 0.5f;
            // Acts on the pedal's way up only, and spares voices whose keys are still down.
            if (sustain_pedal_ && !down) {
                for (SynthVoice& v : voices_) {
                    if (!v.sustained) continue;
                    v.gate = v.sustained = false;
                    release(v);
                }
            }
            sustain_pedal_ = down;
            break;
        }
        case 120:
            // Cuts the sound without a release; start_voice wipes what remains in the voice when
            // it is next used. Controller 123 below lets the envelopes fade instead, even with the
            // pedal down.
            for (SynthVoice& v : voices_) v.active = false;
            held_.count = 0;
            break;
        case 123:
            for (SynthVoice& v : voices_) {
                v.gate = v.sustained = false;
                release(v);
            }
            held_.count = 0;
            break;
        case 129: pitch_bend_ = (value - 0.5f) * 2.0f; break;
        default: break;
    }
}

void SynthEngine::update_voice(SynthVoice& v) noexcept {
    v.dirty = false;
    const SynthSettings& s = settings_;
    if (v.glide_remaining > 0) {
        // Moves the glide ahead by the samples left in this tick, which may be fewer than 16 for a
        // voice started between ticks. The last step lands exactly on the target, dropping the
        // rounding error of the sum.
        const std::uint64_t r = v.glide_remaining, t = tick_countdown_;
        const std::uint64_t steps = std::min(r, t);
        v.pitch += static_cast<float>(steps) * v.glide_step;
        v.glide_remaining = static_cast<std::uint32_t>(r - steps);
        if (r <= t) v.pitch = v.target_pitch;
    }
    const double sr = s.sample_rate;
    // The LFO depths are in cents, hence the division by 100: the full mod wheel adds up to half a
    // semitone each way.
    const float p = s.octave_semitones + v.pitch + s.bend_range * pitch_bend_ +
                    (s.lfo_to_pitch + 50.0f * mod_wheel_) * lfo_value_ / 100.0f;
    const auto increment = [&](float semitones) {
        return static_cast<float>(std::min(440.0 * std::exp2((semitones - 69.0) / 12.0) / sr, 0.49));
    };
    v.osc1_inc = increment(p);
    v.osc2_inc = increment(p + s.osc2_detune);
    // Cutoff shift in octaves. Full velocity and pitch 60 are neutral; with key_tracking at 1,
    // pitch 72 adds one octave.
    const float octaves = (v.velocity - 1.0f) * s.vel_to_cutoff + (v.pitch - 60.0f) * s.key_tracking / 12.0f +
                          v.filter_env_level * s.env_amount + lfo_value_ * s.lfo_to_cutoff;
    const double cutoff = std::clamp(static_cast<double>(s.cutoff_hz) * std::exp2(static_cast<double>(octaves)), 10.0, 0.45 * sr);
    const double g = svf_g(cutoff, sr);
    const int channels = s.stereo_spread ? 2 : 1;
    for (int c = 0; c < channels; ++c) {
        if (s.slope_24) {
            v.stages[2 * c].set(g, 1.847759);
            v.stages[2 * c + 1].set(g, s.filter_damping);
        } else {
            v.stages[2 * c].set(g, s.filter_damping);
        }
    }
}

void SynthEngine::render_voice(SynthVoice& v, float* left, float* right, std::size_t n) noexcept {
    if (v.dirty) update_voice(v);
    const SynthSettings& s = settings_;
    // Velocity 0.5 gives 0.25 with vel_to_level at 1, and 0.5 with it at 0.
    const float G = (1.0f - (1.0f - v.velocity) * s.vel_to_level) * 0.5f;
    const auto filter = [&](SvfStage& first, SvfStage& second, float x) noexcept {
        const SvfStage::Out o = first.tick(x);
        float y = s.high_pass ? first.high(x, o) : o.low;
        if (s.slope_24) {
            const SvfStage::Out o2 = second.tick(y);
            y = s.high_pass ? second.high(y, o2) : o2.low;
        }
        return y;
    };
    for (std::size_t i = 0; i < n; ++i) {
        envelope_step(v.amp_level, v.amp_stage, s.amp_attack_step, s.amp_decay_coef, s.amp_sustain, s.amp_release_coef);
        envelope_step(v.filter_env_level, v.filter_env_stage, s.filter_attack_step, s.filter_decay_coef,
                      s.filter_sustain, s.filter_release_coef);
        const float o1 = oscillator(s.osc1_wave, v.osc1_phase, v.osc1_inc, s.pulse_width, v.noise_state);
        const float o2 = s.osc2_level > 0.0f
                             ? oscillator(s.osc2_wave, v.osc2_phase, v.osc2_inc, s.pulse_width, v.noise_state) * s.osc2_level
                             : 0.0f;
        const float nz = s.noise_level > 0.0f ? noise_draw(v.noise_state) * s.noise_level : 0.0f;
        float yl, yr;
        if (!s.stereo_spread) {
            yl = yr = filter(v.stages[0], v.stages[1], o1 + o2 + nz);
        } else {
            yl = filter(v.stages[0], v.stages[1], o1 * s.osc1_left + o2 * s.osc2_left + nz);
            yr = filter(v.stages[2], v.stages[3], o1 * s.osc1_right + o2 * s.osc2_right + nz);
        }
        // Driven before the amplitude envelope is applied, so the distortion does not thin out as
        // the note fades.
        if (s.drive > 0.0f) {
            yl = soft_drive(yl, s.drive);
            yr = s.stereo_spread ? soft_drive(yr, s.drive) : yl;
        }
        const float a = v.amp_level * G;
        left[i] += yl * a;
        right[i] += yr * a;
    }
    // A sustain level of zero also frees the voice, even while its key is down.
    if (v.amp_stage == kEnvIdle || (v.amp_stage == kEnvSustain && v.amp_level <= 0.0f)) v.active = false;
}

void SynthEngine::render(std::span<float> left, std::span<float> right) noexcept {
    const std::size_t n = std::min(left.size(), right.size());
    std::fill_n(left.data(), n, 0.0f);
    std::fill_n(right.data(), n, 0.0f);
    std::size_t done = 0;
    while (done < n) {
        if (tick_countdown_ == 0) {
            lfo_value_ = std::sin(kTwoPi * lfo_phase_);
            lfo_phase_ += static_cast<float>(kTickSamples) * settings_.lfo_increment;
            lfo_phase_ -= std::floor(lfo_phase_);
            tick_countdown_ = kTickSamples;
            for (SynthVoice& v : voices_) v.dirty = true;
        }
        // The countdown outlives the call, so the tick grid does not depend on block size: 40
        // samples from a fresh tick run as 16, 16 and 8, and the next call begins with the other
        // 8.
        const std::size_t len = std::min<std::uint64_t>(tick_countdown_, n - done);
        for (SynthVoice& v : voices_) {
            if (v.active) render_voice(v, left.data() + done, right.data() + done, len);
        }
        tick_countdown_ -= len;
        done += len;
    }
    gain_.apply(settings_.volume_gain * channel_gain(channel_volume_, expression_), left.data(), right.data(), n);
}

}  // namespace daw::dsp
