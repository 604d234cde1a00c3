/*
 * Turns note events into one mono drum mix that is copied to both channels. note_on maps a key to
 * a sound, marks related sounding voices as choking, takes a slot in the shared voice array, and
 * set_up copies the current parameters into it. From then on render_voice works from those stored
 * values until the voice has faded, so a parameter change reaches later hits but not ones already
 * sounding. The exception is parameter 27, which render reads anew for each block. Parameter ids
 * start at 1, so id n lives at index n - 1.
 */
#include "dsp/drum_machine.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace daw::dsp {
namespace {

constexpr float kTwoPi = 6.2831855f;
// Held in hertz despite the name: the tune parameter multiplies them. At tune 1 and 48 kHz, 800 Hz
// becomes a step of about 0.0167 cycles per sample.
constexpr std::array<float, 6> kMetalRatios{205.3f, 304.4f, 369.6f, 522.7f, 540.0f, 800.0f};
// Indexed by the variant that map_key assigns, so a new tom variant needs an entry here.
constexpr std::array<float, 6> kTomHz{82.0f, 98.0f, 110.0f, 131.0f, 147.0f, 165.0f};

struct KeyMapping {
    DrumKind kind;
    std::uint8_t variant;
};

// The General MIDI drum keys the machine plays; every other key is ignored.
std::optional<KeyMapping> map_key(std::uint8_t key) {
    switch (key) {
        case 35: case 36: return KeyMapping{DrumKind::Kick, 0};
        case 37: return KeyMapping{DrumKind::SideStick, 0};
        case 38: case 40: return KeyMapping{DrumKind::Snare, 0};
        case 39: return KeyMapping{DrumKind::Clap, 0};
        case 42: return KeyMapping{DrumKind::ClosedHat, 0};
        case 44: return KeyMapping{DrumKind::PedalHat, 0};
        case 46: return KeyMapping{DrumKind::OpenHat, 0};
        case 49: case 52: case 55: case 57: return KeyMapping{DrumKind::Crash, 0};
        case 51: case 53: case 59: return KeyMapping{DrumKind::Ride, 0};
        // Tom variants rise with the key: key 41 takes the 82 Hz entry of kTomHz and key 50 the
        // 165 Hz one.
        case 41: return KeyMapping{DrumKind::Tom, 0};
        case 43: return KeyMapping{DrumKind::Tom, 1};
        case 45: return KeyMapping{DrumKind::Tom, 2};
        case 47: return KeyMapping{DrumKind::Tom, 3};
        case 48: return KeyMapping{DrumKind::Tom, 4};
        case 50: return KeyMapping{DrumKind::Tom, 5};
        default: return std::nullopt;
    }
}

bool is_hat(DrumKind k) { return k == DrumKind::ClosedHat || k == DrumKind::PedalHat || k == DrumKind::OpenHat; }

// Whether a new hit of `hit` silences a sounding voice.
bool chokes(KeyMapping hit, const DrumVoice& v) {
    // An open hat falls to the default case, so it silences an earlier open hat but leaves a
    // closed or pedal hat ringing. Cymbals choke nothing and overlap freely, while toms choke
    // their own variant alone.
    switch (hit.kind) {
        case DrumKind::ClosedHat:
        case DrumKind::PedalHat: return is_hat(v.kind);
        case DrumKind::Crash:
        case DrumKind::Ride: return false;
        case DrumKind::Tom: return v.kind == DrumKind::Tom && v.variant == hit.variant;
        default: return v.kind == hit.kind;
    }
}

}  // namespace

DrumMachine::DrumMachine(double sample_rate) {
    // The floor of 1 keeps later divisions by the rate away from zero. The line must come first,
    // because the choke coefficient is derived from the stored rate.
    sample_rate_ = static_cast<float>(std::max(sample_rate, 1.0));
    choke_coef_ = static_cast<float>(fall_coefficient(0.008, sample_rate_));
    for (const ParamSpec& row : drum_param_table()) param_values_[row.id - 1] = row.default_value;
    reset();
}

// Clears what is playing and the controller values but keeps param_values_. With the counter back
// at 0, the next hits pass the same numbers to voice_seed as after construction.
void DrumMachine::reset() noexcept {
    for (DrumVoice& v : voices_) v = DrumVoice{};
    note_counter_ = 0;
    channel_volume_ = 100.0f / 127.0f;
    expression_ = 1.0f;
    gain_.ready = false;
}

std::size_t DrumMachine::active_voices() const noexcept {
    return static_cast<std::size_t>(std::count_if(voices_.begin(), voices_.end(), [](const DrumVoice& v) { return v.active; }));
}

void DrumMachine::set_param(std::uint32_t id, double value) noexcept {
    // An unknown id finds no row and is dropped, which also keeps the index below within the
    // array.
    const ParamSpec* row = find_param(drum_param_table(), id);
    if (row != nullptr) param_values_[id - 1] = clamp_param(*row, value);
}

void DrumMachine::control_change(std::uint8_t controller, float value) noexcept {
    // Controllers arrive scaled to 0..1, not 0..127; the default volume is therefore written as
    // 100/127.
    value = std::clamp(value, 0.0f, 1.0f);
    switch (controller) {
        case 7: channel_volume_ = value; break;
        case 11: expression_ = value; break;
        case 120:
            // Cuts the voices dead, with no fade.
            for (DrumVoice& v : voices_) v.active = false;
            break;
        case 123:
            // Lets the voices fade through choke_coef_ instead. Idle slots are flagged too,
            // without effect, since note_on rebuilds a slot before using it.
            for (DrumVoice& v : voices_) v.choking = true;
            break;
        default: break;
    }
}

void DrumMachine::note_on(std::uint8_t key, float velocity) noexcept {
    const auto hit = map_key(key);
    // Written as a negated comparison so that a NaN velocity is rejected along with zero.
    // Returning here also means that such a hit chokes nothing.
    if (!hit || !(velocity > 0.0f)) return;
    // Choking runs before a slot is filled, otherwise the new voice would match its own kind and
    // fade at once. Choked voices stay active and keep their slots until the fade ends.
    for (DrumVoice& v : voices_) {
        if (v.active && chokes(*hit, v)) v.choking = true;
    }
    DrumVoice* chosen = nullptr;
    for (DrumVoice& v : voices_) {
        if (!v.active) {
            chosen = &v;
            break;
        }
    }
    // With no slot free, the voice with the lowest stamp, the oldest hit, is cut off and replaced.
    if (!chosen) {
        chosen = &voices_[0];
        for (DrumVoice& v : voices_) {
            if (v.stamp < chosen->stamp) chosen = &v;
        }
    }
    ++note_counter_;
    DrumVoice& v = *chosen;
    // Wipes phases, filter memory, counter and choke state left by the slot's last use.
    v = DrumVoice{};
    v.stamp = note_counter_;
    v.tone_env = v.noise_env = 1.0f;
    v.noise_state = voice_seed(note_counter_);
    v.kind = hit->kind;
    v.variant = hit->variant;
    v.active = true;
    // Must follow the kind, variant and envelope assignments: set_up switches on the kind, and the
    // clap overrides the starting tone envelope.
    set_up(v);
    // Applied after set_up because that writes level_gain. Parameter 26 sets how much velocity
    // matters: at 0.5, a velocity of 0.5 gives 1 - 0.5 * 0.5 = 0.75, and at 0 all hits are equally
    // loud.
    v.level_gain *= 1.0f - P(26) * (1.0f - std::min(velocity, 1.0f));
}

// Fields a case leaves alone keep their DrumVoice defaults, and render_voice relies on that: a tom
// has drive 0 and skips the shaper, and a hat has noise_coef 0, so its noise envelope is gone
// after one sample.
void DrumMachine::set_up(DrumVoice& v) noexcept {
    const double sr = sample_rate_;
    const double l45 = 0.45 * sr;
    const auto c = [&](double seconds) { return static_cast<float>(fall_coefficient(seconds, sr)); };
    const auto gain = [&](std::uint32_t id, float f) { return level_gain_db(param_values_[id - 1]) * f; };
    const auto inc = [&](double hz) { return static_cast<float>(hz / sr); };
    // Cutoffs are held to 0.45 of the sample rate, below Nyquist: at 16 kHz a 10000 Hz request
    // becomes 7200 Hz.
    const auto filter = [&](SvfStage& s, double cutoff, double k) { s.set(svf_g(std::min(l45, cutoff), sr), k); };
    const auto metal = [&](float tune) {
        // The cap keeps each step under half a cycle, so a square oscillator stays below Nyquist
        // and a single subtraction wraps its phase.
        for (std::size_t i = 0; i < 6; ++i) v.increments[i] = std::min(inc(static_cast<double>(tune) * kMetalRatios[i]), 0.49f);
    };
    switch (v.kind) {
        case DrumKind::Kick:
            v.level_gain = gain(6, 0.9f);
            v.increments[0] = inc(P(1));
            // The sine starts at 1 + pitch_env times its base frequency and falls back to it: a
            // parameter value of 0.5 gives 3, so the kick begins at four times its pitch.
            v.pitch_env = P(3) * 6.0f;
            v.pitch_coef = c(0.06);
            v.tone_coef = c(P(2));
            v.noise_coef = c(0.006);
            v.mix = P(4);
            v.drive = P(5);
            filter(v.filter1, 1500, 1.4142135);
            break;
        case DrumKind::Snare:
            v.level_gain = gain(10, 0.85f);
            v.increments[0] = inc(P(7));
            v.increments[1] = inc(static_cast<double>(P(7)) * 1.62);
            v.pitch_env = 0.25f;
            v.pitch_coef = c(0.04);
            v.tone_coef = c(0.5 * P(8));
            v.noise_coef = c(P(8));
            v.mix = P(9);
            filter(v.filter1, 1500, 1.4142135);
            filter(v.filter2, 9000, 1.4142135);
            break;
        case DrumKind::SideStick:
            v.level_gain = gain(12, 0.7f);
            v.increments[0] = inc(P(11));
            v.tone_coef = c(0.04);
            v.noise_coef = c(0.02);
            filter(v.filter1, std::max(10.0, 4.0 * P(11)), 0.5);
            break;
        case DrumKind::Clap:
            v.level_gain = gain(15, 0.9f);
            // The tail stays silent at first; render_voice raises this envelope to 1 after the
            // bursts.
            v.tone_env = 0.0f;
            v.tone_coef = c(P(14));
            v.noise_coef = c(0.011);
            filter(v.filter1, std::max(10.0, static_cast<double>(P(13))), 0.6666667);
            break;
        case DrumKind::ClosedHat:
        case DrumKind::PedalHat:
        case DrumKind::OpenHat:
            v.level_gain = gain(19, 1.4f);
            metal(P(16));
            v.tone_coef = v.kind == DrumKind::ClosedHat ? c(P(17))
                          : v.kind == DrumKind::PedalHat ? c(static_cast<double>(P(17)) * 1.6)
                                                         : c(P(18));
            v.mix = 0.3f;
            filter(v.filter1, 10000, 1.0);
            filter(v.filter2, 7000, 1.4142135);
            break;
        case DrumKind::Crash:
            v.level_gain = gain(22, 1.1f);
            metal(P(20));
            v.tone_coef = c(P(21));
            v.noise_coef = c(0.05);
            v.mix = 0.5f;
            filter(v.filter1, 7000, 1.25);
            filter(v.filter2, 4500, 1.4142135);
            break;
        case DrumKind::Ride:
            v.level_gain = gain(22, 0.9f);
            // The ride shares parameters 20 to 22 with the crash, tuned 25 percent higher and with
            // a decay time 20 percent longer.
            metal(P(20) * 1.25f);
            v.tone_coef = c(static_cast<double>(P(21)) * 1.2);
            v.noise_coef = c(0.02);
            v.mix = 0.2f;
            filter(v.filter1, 5000, 0.35);
            filter(v.filter2, 3000, 1.4142135);
            break;
        case DrumKind::Tom: {
            // With parameter 23 at 1, key 41 gives 82 Hz and a noise filter at 656 Hz.
            const double hz = static_cast<double>(P(23)) * kTomHz[v.variant];
            v.level_gain = gain(25, 0.7f);
            v.increments[0] = inc(hz);
            v.pitch_env = 0.5f;
            v.pitch_coef = c(0.08);
            v.tone_coef = c(P(24));
            v.noise_coef = c(0.02);
            v.mix = 0.08f;
            filter(v.filter1, std::max(10.0, 8.0 * hz), 1.0);
            break;
        }
    }
}

// Adds into out rather than overwriting it, so voices can share a buffer. A voice that ends
// mid-block returns early and leaves the remaining samples as they were.
void DrumMachine::render_voice(DrumVoice& v, float* out, std::size_t n) noexcept {
    const auto wrap = [](float& phase, float step) {
        phase += step;
        // One subtraction is enough as long as the step stays below a whole cycle.
        if (phase >= 1.0f) phase -= 1.0f;
    };
    const auto b_raw = static_cast<std::uint32_t>(std::floor(0.011 * sample_rate_));
    // Burst spacing in samples, 485 at 44.1 kHz. The minimum of 1 prevents a modulo by zero at
    // very low rates.
    const std::uint32_t b = b_raw < 2 ? 1 : b_raw;
    for (std::size_t i = 0; i < n; ++i) {
        float e = v.tone_env, d = v.noise_env;
        const bool clap = v.kind == DrumKind::Clap;
        // A clap may not end on quiet envelopes until its counter has passed 3 * b, because its
        // tail starts exactly there and both envelopes can be low before that. The 64-bit product
        // cannot overflow.
        if (v.choke_gain < 1e-4f ||
            (d < 1e-4f && e < 1e-4f && (!clap || static_cast<std::uint64_t>(v.counter) > 3ull * b))) {
            v.active = false;
            return;
        }
        const float o = v.choke_gain * v.level_gain;
        if (clap && v.counter != 0 && v.counter % b == 0) {
            const std::uint32_t q = v.counter / b;
            // At 44.1 kHz the noise bursts fall at samples 0, 485 and 970, and the tail begins at
            // 1455.
            if (q == 1 || q == 2) d = 1.0f;
            else if (q == 3) e = 1.0f;
        }
        const float r = noise_draw(v.noise_state);
        float m = 0.0f;
        switch (v.kind) {
            case DrumKind::Kick:
            case DrumKind::Tom: {
                const float s = std::sin(kTwoPi * v.phases[0]);
                // The phase advances after the sine is read, so the tone starts from zero.
                wrap(v.phases[0], (1.0f + v.pitch_env) * v.increments[0]);
                v.pitch_env = flush_tiny(v.pitch_env * v.pitch_coef);
                const SvfStage::Out f = v.filter1.tick(r);
                m = v.filter1.high(r, f) * v.mix * d + s * e;
                if (v.drive > 0.0f) m = soft_drive(m, v.drive);
                break;
            }
            case DrumKind::Snare: {
                const float s1 = std::sin(kTwoPi * v.phases[0]), s2 = std::sin(kTwoPi * v.phases[1]);
                wrap(v.phases[0], (1.0f + v.pitch_env) * v.increments[0]);
                wrap(v.phases[1], (1.0f + v.pitch_env) * v.increments[1]);
                v.pitch_env = flush_tiny(v.pitch_env * v.pitch_coef);
                const SvfStage::Out f1 = v.filter1.tick(r);
                const float h = v.filter1.high(r, f1);
                // High-pass then low-pass leaves a noise band between the two cutoffs set in
                // set_up.
                const float low2 = v.filter2.tick(h).low;
                m = (1.0f - 0.6f * v.mix) * (0.6f * s1 + 0.4f * s2) * e + 1.2f * v.mix * low2 * d;
                break;
            }
            case DrumKind::SideStick: {
                const float s = std::sin(kTwoPi * v.phases[0]);
                wrap(v.phases[0], v.increments[0]);
                m = 0.6f * s * e + 1.5f * v.filter1.tick(r).band * d;
                break;
            }
            case DrumKind::Clap: m = (e + d) * 2.0f * v.filter1.tick(r).band; break;
            default: {
                float sum = 0.0f;
                for (std::size_t k = 0; k < 6; ++k) {
                    sum += v.phases[k] < 0.5f ? 1.0f : -1.0f;
                    wrap(v.phases[k], v.increments[k]);
                }
                // Six squares sum to between -6 and 6, so dividing by 6 brings them to the range
                // of one oscillator before noise is blended in.
                const float x = v.mix * r + (1.0f - v.mix) * sum / 6.0f;
                const float band = v.filter1.tick(x).band;
                const float high = v.filter2.high(band, v.filter2.tick(band));
                const bool cymbal = v.kind == DrumKind::Crash || v.kind == DrumKind::Ride;
                // Cymbals add the short noise envelope as an attack accent: the factor starts at
                // 1.5 and settles onto the tone envelope.
                m = 2.0f * high * (cymbal ? e + 0.5f * d : e);
                break;
            }
        }
        // Envelopes far below hearing end at zero rather than crawl through subnormal numbers.
        v.tone_env = flush_tiny(e * v.tone_coef);
        v.noise_env = flush_tiny(d * v.noise_coef);
        // Stops at the maximum instead of wrapping, since a restarted count would trigger the clap
        // bursts again.
        if (v.counter != 0xFFFFFFFFu) ++v.counter;
        if (v.choking) v.choke_gain *= choke_coef_;
        out[i] += o * m;
    }
}

void DrumMachine::render(std::span<float> left, std::span<float> right) noexcept {
    const std::size_t n = std::min(left.size(), right.size());
    // Clearing is needed because voices accumulate. They are mixed once in the left buffer and
    // copied before the gain stage, which works on both channels.
    std::fill_n(left.data(), n, 0.0f);
    for (DrumVoice& v : voices_) {
        if (v.active) render_voice(v, left.data(), n);
    }
    std::copy_n(left.data(), n, right.data());
    const float target = level_gain_db(param_values_[26]) * channel_gain(channel_volume_, expression_);
    gain_.apply(target, left.data(), right.data(), n);
}

}  // namespace daw::dsp
