/*
 * Runs a voice's envelope as a state machine that moves one control tick per call. Each timed
 * stage adds its step to a shared phase and hands over once the phase reaches 1, while a release
 * can cut in from whatever level was reached. The steps are cached, so a changed time has no
 * effect until update_envelope_steps runs. A new envelope is idle and stays so until its stage is
 * set to StartPending.
 */
#include "nexus/envelope.hpp"

#include <algorithm>

namespace daw::nexus {

namespace {

constexpr float kSilent = 3.0517578e-05f;  // 2^-15

// The decay curve: a rational approximation of e^x over x = -6..0, scaled so that P(0) = 1 and
// P(1) = 0 exactly.
float decay_curve(float phase) noexcept {
    // At phase 1, x is -6 and n / d is 96 / 18816 = 0.005102, which the scale and offset bring to
    // 0.
    const float x = (1.0f - phase) * 6.0f - 6.0f;
    const float n = (((x + 20.0f) * x + 180.0f) * x + 840.0f) * x + 1680.0f;
    const float d = (((x - 20.0f) * x + 180.0f) * x - 840.0f) * x + 1680.0f;
    return n / d * 1.0051282f - 0.0051282f;
}

// With no decay time, or a sustain at full level, there is no fall to play, so the peak goes
// straight to sustain.
bool skips_decay(const VoiceEnvelope& e) noexcept { return e.decay == 0.0f || e.sustain == 1.0f; }

float after_peak(VoiceEnvelope& e) noexcept;

float enter_hold(VoiceEnvelope& e) noexcept {
    e.phase += e.hold_step;
    if (e.phase < 1.0f) return e.level;
    e.phase = 0;
    return after_peak(e);
}

float enter_decay(VoiceEnvelope& e) noexcept {
    e.phase += e.decay_step;
    if (e.phase < 1.0f) {
        e.level = e.sustain + (1.0f - e.sustain) * std::clamp(decay_curve(e.phase), 0.0f, 1.0f);
        return e.level;
    }
    e.phase = 0;
    e.level = e.sustain;
    // A sustain below 2^-15 ends the envelope here, so it goes idle without waiting for a release.
    e.stage = e.sustain < kSilent ? VoiceEnvelope::Idle : VoiceEnvelope::Sustain;
    return e.level;
}

// The step after the level reached 1 at the end of the attack or hold.
float after_peak(VoiceEnvelope& e) noexcept {
    if (skips_decay(e)) {
        e.stage = VoiceEnvelope::Sustain;
        e.level = e.sustain;
    } else {
        // Both callers have already set the phase to 0; the level stays at 1 for this tick and the
        // fall begins on the next.
        e.stage = VoiceEnvelope::Decay;
    }
    return e.level;
}

}  // namespace

// A time of 0.1 gives 1 / 15, a stage of about 15 ticks. Zero has its own case because the formula
// would divide by it.
float envelope_rate(float t) noexcept { return t == 0.0f ? 1.0f : 1.0f / (t * t * t * 15.0f * 1000.0f); }

VoiceEnvelope make_envelope(const std::array<float, 5>& v) noexcept {
    VoiceEnvelope e;
    e.base = v;
    e.attack = v[0], e.hold = v[1], e.decay = v[2], e.sustain = v[3], e.release = v[4];
    update_envelope_steps(e);
    return e;
}

void update_envelope_steps(VoiceEnvelope& e) noexcept {
    e.attack_step = envelope_rate(e.attack);
    e.hold_step = envelope_rate(e.hold);
    e.decay_step = envelope_rate(e.decay);
    e.release_step = envelope_rate(e.release + 0.001f);
}

float envelope_step(VoiceEnvelope& e) noexcept {
    switch (e.stage) {
        case VoiceEnvelope::StartPending:
            e.phase = 0;
            // Without an attack, this same tick already takes the first step of the hold or decay.
            // After an attack, that first step waits for the next tick.
            if (e.attack == 0.0f) {
                e.level = 1.0f;
                if (e.hold != 0.0f) {
                    e.stage = VoiceEnvelope::Hold;
                    return enter_hold(e);
                }
                if (skips_decay(e)) {
                    e.stage = VoiceEnvelope::Sustain;
                    e.level = e.sustain;
                    return e.level;
                }
                e.stage = VoiceEnvelope::Decay;
                return enter_decay(e);
            }
            e.stage = VoiceEnvelope::Attack;
            [[fallthrough]];
        case VoiceEnvelope::Attack:
            e.phase += e.attack_step;
            if (e.phase < 1.0f) {
                e.level = e.phase;
                return e.level;
            }
            e.phase = 0;
            e.level = 1.0f;
            if (e.hold != 0.0f) {
                e.stage = VoiceEnvelope::Hold;
                return e.level;
            }
            return after_peak(e);
        case VoiceEnvelope::Hold: return enter_hold(e);
        case VoiceEnvelope::Decay: return enter_decay(e);
        case VoiceEnvelope::Sustain: e.level = e.sustain; return e.level;
        case VoiceEnvelope::Release:
            e.phase += e.release_step;
            if (e.phase < 1.0f) {
                // The curve runs from 1 to 0 and is scaled by the level at release, so a voice let
                // go at 0.5 fades from 0.5 without a jump.
                e.level = std::clamp(decay_curve(e.phase), 0.0f, 1.0f) * e.release_start;
            } else {
                e.stage = VoiceEnvelope::Idle;
                e.level = 0;
            }
            return e.level;
        default: return e.level;
    }
}

void release_envelope(VoiceEnvelope& e) noexcept {
    if (e.stage == VoiceEnvelope::Idle) return;
    if (e.release == 0.0f) {
        e.stage = VoiceEnvelope::Idle;
        e.level = 0;
        return;
    }
    // No tick has set the level yet, so it is chosen here: 1 when a zero attack leads into a hold
    // or decay, otherwise the sustain.
    if (e.stage == VoiceEnvelope::StartPending)
        e.level = e.attack == 0.0f && (e.hold != 0.0f || e.decay != 0.0f) ? 1.0f : e.sustain;
    e.release_start = e.level;
    e.phase = 0;
    e.stage = VoiceEnvelope::Release;
}

}  // namespace daw::nexus
