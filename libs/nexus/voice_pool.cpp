// One layer's voice pool: note and controller handling at the control tick, the tick itself and
// the chunked rendering of every sounding voice.
#include "nexus/voice_pool.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace daw::nexus {

namespace {

constexpr float kHalfPi = std::numbers::pi_v<float> / 2.0f;
constexpr float kSmoothing = 0.0075f;

const AmpSettings& amp_fields(const VoicePool& p) { return p.amp.input.amplifier; }
std::int16_t polyphony_setting(const VoicePool& p) { return amp_fields(p).fields[13]; }
// The stored byte is signed, so 0xFF means -1, and negative values turn the key panning around.
std::int8_t key_to_pan(const VoicePool& p) { return std::int8_t(amp_fields(p).fields[2]); }
std::uint8_t velocity_sensitivity(const VoicePool& p) { return amp_fields(p).fields[3]; }
std::uint8_t alternating_spread(const VoicePool& p) { return amp_fields(p).fields[4]; }
std::uint8_t random_pan(const VoicePool& p) { return amp_fields(p).fields[5]; }

// Returns the slot to its defaults with fresh copies of the pool's prepared envelopes. The age is
// carried over because stealing compares ages. pool.filter must be set already, since it decides
// whether the voice has a filter envelope.
void clear_voice(PoolVoice& v, const VoicePool& pool) noexcept {
    const std::uint64_t age = v.age;
    v = PoolVoice{};
    v.age = age;
    v.amp_envelope = pool.amp.envelope;
    v.has_filter_envelope = pool.filter.has_value();
    v.filter_envelope = pool.filter_envelope;
}

void release_voice(PoolVoice& v) noexcept {
    release_envelope(v.amp_envelope);
    if (v.has_filter_envelope) release_envelope(v.filter_envelope);
    v.key_down = v.pedal_held = false;
}

// Silences the envelopes at once but leaves the gain smoothers alone, so the sound fades over the
// next samples instead of clicking. The voice stays active until its smoothers are silent or its
// oscillators stop.
void cut_voice(PoolVoice& v) noexcept {
    v.amp_envelope.stage = VoiceEnvelope::Idle;
    v.amp_envelope.level = 0;
    v.filter_envelope.stage = VoiceEnvelope::Idle;
    v.filter_envelope.level = 0;
    v.key_down = v.pedal_held = false;
}

// Works from the preset's base values and not the current ones, so repeated controller moves do
// not add up. Half travel is neutral; below it a value shrinks towards 0, above it grows towards
// 1. With base 0.4, controller 0.25 gives 0.2, and 0.75 gives 0.4 + 0.5 * 0.6 = 0.7.
void apply_sound_controllers(VoiceEnvelope& e, const VoicePool& pool) noexcept {
    const auto scaled = [](float base, const ControllerMemory& c) {
        if (!c.received) return base;
        return c.value < 0.5f ? base * 2.0f * c.value : base + (2.0f * c.value - 1.0f) * (1.0f - base);
    };
    e.attack = scaled(e.base[0], pool.attack_cc);
    e.decay = scaled(e.base[2], pool.decay_cc);
    e.release = scaled(e.base[4], pool.release_cc);
    update_envelope_steps(e);
}

void set_pan_gains(PoolVoice& v, const VoicePool& pool) noexcept {
    float p = std::clamp(float(pool.amp.input.pan), -64.0f, 64.0f);
    // Controller 10 works around the preset's pan: half travel leaves it unchanged, 0 is full left
    // and 1 full right. For pan 0, q is 0.5, and a controller value of 0.75 gives w = 0.75 and p =
    // 32.
    if (pool.cc10.received) {
        const float q = (p + 64.0f) / 128.0f, c = pool.cc10.value;
        const float w = c < 0.5f ? 2.0f * c * q : q + (2.0f * c - 1.0f) * (1.0f - q);
        p = 128.0f * w - 64.0f;
    }
    // The inner clamp comes before the key pan, so key panning can still pull back a note that the
    // offset pushed past the edge.
    const float x = std::clamp(std::clamp(p + v.pan_offset, -64.0f, 64.0f) + v.key_pan, -64.0f, 64.0f);
    // Equal-power law: the centre gives about 0.707 on both sides. The max below catches the tiny
    // negative cosine that rounding leaves at the right edge.
    const float theta = (x + 64.0f) / 128.0f * kHalfPi;
    v.pan_left = std::max(std::cos(theta), 0.0f) * v.velocity_gain;
    v.pan_right = std::max(std::sin(theta), 0.0f) * v.velocity_gain;
}

// Xorshift generator. A state of 0 would stay 0, so the seed must be nonzero. The factor is 2 to
// the power -32, which brings the result into -1 to 1.
float next_random(VoicePool& pool) noexcept {
    std::uint32_t s = pool.random;
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    pool.random = s;
    return float(double(s) * 2.3283064365386963e-10 * 2.0 - 1.0);
}

// Makes room under the polyphony limit, then picks the slot for a new voice. Setting 0 means 32
// voices. Releasing voices still count towards the limit, stolen ones do not.
std::size_t steal_and_pick_slot(VoicePool& pool) noexcept {
    const int setting = polyphony_setting(pool);
    const int limit = setting == 0 ? 32 : std::clamp(setting, 1, 100);
    int count = 0;
    for (const auto& v : pool.voices) count += v.active && !v.stolen;
    if (count >= limit) {
        PoolVoice* victim = nullptr;
        // Voices that neither key nor pedal holds go first, and among equals the oldest. A held
        // voice is taken when no released one is left.
        const auto rank = [](const PoolVoice& v) { return v.key_down || v.pedal_held ? 1 : 0; };
        for (auto& v : pool.voices) {
            if (!v.active || v.stolen) continue;
            if (!victim || rank(v) < rank(*victim) || (rank(v) == rank(*victim) && v.age < victim->age)) victim = &v;
        }
        if (victim) {
            cut_voice(*victim);
            victim->stolen = true;
        }
    }
    // A stolen voice keeps its slot and fades out if another slot is free. Otherwise the oldest
    // stolen voice is overwritten, with slot 0 as the last resort.
    for (std::size_t i = 0; i < kVoiceSlots; ++i)
        if (!pool.voices[i].active) return i;
    std::size_t best = kVoiceSlots;
    for (std::size_t i = 0; i < kVoiceSlots; ++i)
        if (pool.voices[i].stolen && (best == kVoiceSlots || pool.voices[i].age < pool.voices[best].age)) best = i;
    return best == kVoiceSlots ? 0 : best;
}

void start_voice(VoicePool& pool, std::uint8_t key, std::uint8_t velocity) noexcept {
    const std::size_t slot = steal_and_pick_slot(pool);
    PoolVoice& v = pool.voices[slot];
    clear_voice(v, pool);
    v.age = ++pool.note_counter;

    const float s = velocity_sensitivity(pool) / 127.0f;
    // With sensitivity 127 the gain follows velocity, so 64 gives 64/127 before the drive; with 0
    // velocity has no effect.
    v.velocity_gain = (1.0f - s * (1.0f - std::min<int>(velocity, 127) / 127.0f)) * pool.amp.drive;
    // Drawn even when random pan is 0, so the generator advances one step per started voice.
    const float r = next_random(pool);
    const float a = pool.cc8.received ? 2.0f * pool.cc8.value - 1.0f : 0.0f;
    // The spread changes sides with each started voice. Controller 8 shifts it by up to 64 either
    // way, and a negative sum swaps the sides.
    float d = (alternating_spread(pool) / 127.0f + a) * 64.0f;
    if (!pool.pan_flip) d = -d;
    pool.pan_flip = !pool.pan_flip;
    v.pan_offset = random_pan(pool) / 127.0f * 64.0f * r + d;
    // Key 64 is the middle. At the full setting of 127, key 89 gives 2.56 * 25 = 64, the right
    // edge.
    v.key_pan = 2.56f * (float(key) - 64.0f) * key_to_pan(pool) / 127.0f;
    set_pan_gains(v, pool);

    // In mono modes the glide belongs to retarget_mono_voice, which moves a held voice, so a newly
    // started one begins on its key. In poly mode the pitch starts at the last note: from 60 to 72
    // over 100 ms the step is 0.12 per control tick.
    const float glide = pool.mono_mode != 0 ? 0.0f : pool.amp.glide_ms;
    v.current_pitch = pool.last_note;
    v.target_pitch = key;
    if (glide > 0) {
        v.glide_step = (float(key) - pool.last_note) / glide;
    } else {
        v.current_pitch = key;
        v.glide_step = 0;
    }
    pool.last_note = key;

    if (pool.filter && v.has_filter_envelope) {
        const FilterSettings& f = *pool.filter;
        v.filter_envelope.stage = VoiceEnvelope::StartPending;
        // Velocity lowers the cutoff by up to the share value_6 / 127, and value_5 shifts it with
        // the distance from key 64. control_tick adds the envelope's part to this base.
        v.cutoff_base = std::clamp(f.cutoff * (1.0f - (1.0f - velocity / 127.0f) * f.value_6 / 127.0f) +
                                       (float(key) - 64.0f) * f.value_5 * 0.01984375f,
                                   0.0f, 127.0f);
        v.filter = VoiceFilter{};
    }
    // clear_voice restored the preset's envelope, so controllers received earlier have to be
    // applied again.
    apply_sound_controllers(v.amp_envelope, pool);
    v.amp_envelope.stage = VoiceEnvelope::StartPending;
    v.active = v.key_down = v.start_pending = true;
    v.key = key;
}

// Mode 3 sounds the lowest held key; the other mono modes sound the one pressed last, on top of
// the stack.
std::optional<std::uint8_t> priority_note(const VoicePool& pool) noexcept {
    if (pool.stack_size == 0) return std::nullopt;
    if (pool.mono_mode == 3) return *std::min_element(pool.stack.begin(), pool.stack.begin() + std::ptrdiff_t(pool.stack_size));
    return pool.stack[pool.stack_size - 1];
}

void remove_from_stack(VoicePool& pool, std::uint8_t key) noexcept {
    auto* end = pool.stack.begin() + std::ptrdiff_t(pool.stack_size);
    pool.stack_size = std::size_t(std::remove(pool.stack.begin(), end, key) - pool.stack.begin());
}

PoolVoice* key_down_voice(VoicePool& pool) noexcept {
    for (auto& v : pool.voices)
        if (v.active && v.key_down) return &v;
    return nullptr;
}

// Moves the held voice to the priority note instead of starting another. Its key stays the one it
// began with, and render_voice turns the pitch difference into an offset. Without a held voice
// just the glide origin last_note is updated.
void retarget_mono_voice(VoicePool& pool, bool note_on) noexcept {
    const auto note = priority_note(pool);
    if (!note) return;
    PoolVoice* v = key_down_voice(pool);
    if (!v) {
        pool.last_note = *note;
        return;
    }
    // Mode 3 restarts the envelope on any retarget, mode 1 for a new key but not when falling back
    // to an older one. Setting ticks to 0 brings back the starting boost and the fast gain rise.
    if (pool.mono_mode == 3 || (pool.mono_mode == 1 && note_on)) {
        v->amp_envelope.stage = VoiceEnvelope::StartPending;
        v->ticks = 0;
    }
    v->pedal_held = false;
    v->target_pitch = *note;
    const float glide = pool.mono_mode == 3 ? 0.0f : pool.amp.glide_ms;
    if (glide > 0) {
        v->glide_step = (v->target_pitch - v->current_pitch) / glide;
    } else {
        v->current_pitch = v->target_pitch;
        v->glide_step = 0;
    }
    pool.last_note = *note;
}

// With 60 then 64 held and last-note priority, releasing 60 leaves the voice alone, while
// releasing 64 moves it back to 60. Once the stack is empty the voice is released.
void release_mono_note(VoicePool& pool, std::uint8_t key) noexcept {
    const auto before = priority_note(pool);
    remove_from_stack(pool, key);
    if (pool.stack_size == 0) {
        if (PoolVoice* v = key_down_voice(pool)) release_voice(*v);
        return;
    }
    if (priority_note(pool) != before) retarget_mono_voice(pool, false);
}

void mono_note(VoicePool& pool, const NoteEvent& e) noexcept {
    const bool on = e.kind == NoteEvent::NoteOn && e.velocity > 0;
    // With the pedal down a released key stays on the stack; marking it as deferred leaves its
    // release to controller(), when the pedal comes up.
    if (!on) {
        if (!pool.pedal) {
            release_mono_note(pool, e.key);
        } else if (std::find(pool.stack.begin(), pool.stack.begin() + std::ptrdiff_t(pool.stack_size), e.key) !=
                   pool.stack.begin() + std::ptrdiff_t(pool.stack_size)) {
            if (pool.repressed[e.key]) pool.repressed.reset(e.key);
            else pool.deferred.set(e.key);
        }
        return;
    }
    if (pool.mono_mode == 3 && pool.pedal && pool.deferred[e.key]) {
        pool.deferred.reset(e.key);
        pool.repressed.set(e.key);
        return;
    }
    const auto before = priority_note(pool);
    // Removing first keeps a key on the stack at most once and brings a repeated one to the top.
    // On a full stack the new key is not recorded.
    remove_from_stack(pool, e.key);
    if (pool.stack_size < pool.stack.size()) pool.stack[pool.stack_size++] = e.key;
    if (key_down_voice(pool)) {
        if (priority_note(pool) != before) retarget_mono_voice(pool, true);
        return;
    }
    start_voice(pool, e.key, e.velocity);
}

// A new note-on releases earlier voices of the same key, so the old sound fades under the new one.
// A key-up with the pedal down moves the voice from key_down to pedal_held instead of releasing
// it.
void poly_note(VoicePool& pool, const NoteEvent& e) noexcept {
    const bool on = e.kind == NoteEvent::NoteOn;
    for (auto& v : pool.voices) {
        if (!v.active || v.key != e.key) continue;
        if (v.key_down && !v.pedal_held) {
            if (!on && pool.pedal) {
                v.pedal_held = true;
                v.key_down = false;
            } else {
                release_voice(v);
            }
        } else if (on && v.pedal_held) {
            release_voice(v);
        }
    }
    if (!on || e.velocity == 0) return;
    start_voice(pool, e.key, e.velocity);
}

void controller(VoicePool& pool, const NoteEvent& e) noexcept {
    if (e.controller == 129) {
        // Bend is a 14-bit value: 0.5 becomes 8192 and gives exactly 0, and 1.0 is capped at 16383
        // and gives exactly 2. The halves need different scales because 8192 is not the middle of
        // 0 to 16383.
        const float b = std::min(std::floor(e.value * 16384.0f), 16383.0f);
        pool.bend_target = b > 8192.0f ? b * 4.0f / 16383.0f - 2.0f : b / 4096.0f - 2.0f;
        return;
    }
    const float v = std::clamp(std::floor(e.value * 128.0f), 0.0f, 127.0f);
    const float u = v / 127.0f;
    switch (e.controller) {
        case 8: pool.cc8 = {true, u}; break;
        case 10:
            pool.cc10 = {true, u};
            for (auto& voice : pool.voices)
                if (voice.active) set_pan_gains(voice, pool);
            break;
        // Full gain is reached at half travel: step 32 gives about 0.25, step 64 and above give 1.
        case 24: pool.cc24_gain = std::min(4.0f * u * u, 1.0f); break;
        case 64:
            if (v >= 64) {
                pool.pedal = true;
                break;
            }
            pool.pedal = false;
            // The deferred keys leave the stack one by one, so a mono voice may move to a
            // remaining key on the way and is released when the stack runs empty.
            for (unsigned key = 0; key < 128; ++key)
                if (pool.deferred[key]) release_mono_note(pool, std::uint8_t(key));
            pool.deferred.reset();
            pool.repressed.reset();
            for (auto& voice : pool.voices)
                if (voice.active && voice.pedal_held && !voice.key_down) release_voice(voice);
            break;
        case 72: case 73: case 75:
            (e.controller == 72 ? pool.release_cc : e.controller == 73 ? pool.attack_cc : pool.decay_cc) = {true, u};
            for (auto& voice : pool.voices) apply_sound_controllers(voice.amp_envelope, pool);
            break;
        // Cuts pedal-held voices too. In mode 3 the stack and the pedal marks survive, so recorded
        // keys keep their place in the priority.
        case 120: case 123: case 124: case 125: case 126: case 127:
            for (auto& voice : pool.voices)
                if (voice.active) cut_voice(voice);
            if (pool.mono_mode != 3) {
                pool.stack_size = 0;
                pool.deferred.reset();
                pool.repressed.reset();
            }
            break;
        // Controllers 7, 9 and 11 change nothing here; render_layer_block reads them before it
        // renders.
        default: break;
    }
}

// The filter's targets for this tick from the swept cutoff.
void set_filter_targets(PoolVoice& v, const FilterSettings& f, float cutoff) noexcept {
    VoiceFilter& s = v.filter;
    // control_tick calls this before it counts the tick, so 0 marks the voice's first one. The
    // filter then begins at its target instead of sweeping there from zero.
    const bool first = v.ticks == 0;
    if ((f.type_code & 6) == 4) {
        // The cutoff is a note number turned into Hz, capped at 9800, then into radians per
        // sample. Cutoff 127 is note 128, about 13290 Hz, so the cap applies and w is about 1.396.
        const float w = std::min(440.0f * std::exp2((cutoff * 1.007874f - 69.0f) / 12.0f), 9800.0f) * 2.0f *
                        std::numbers::pi_v<float> / 44100.0f;
        s.gt = w;
        // The ramp starts from the value reached last. Its length stays pending because the chunk
        // size is known when voice_filter runs.
        s.g0 = first ? w : s.gc;
        s.ramp_count = 0;
        s.ramp_pending = true;
    } else {
        const float c = cutoff / 127.0f, r = f.resonance / 127.0f;
        s.gt = c * c;
        // Damping: 1.05 without resonance; with full resonance it runs from 0.25 at cutoff 0 down
        // to 0.05 at cutoff 127.
        s.qt = 1.05f - r * (0.2f * c + 0.8f);
    }
    if (first) {
        s.gc = s.gt;
        s.qc = s.qt;
    }
}

// Filters the chunk in place and carries its state over to the next. Types 4 and 5 ramp linearly
// to the target, while the others close 1 percent of the distance per sample.
void voice_filter(PoolVoice& v, const FilterSettings& f, std::span<float> left, std::span<float> right) noexcept {
    VoiceFilter& s = v.filter;
    const std::span<float> channels[2] = {left, right};
    const float r = f.resonance / 127.0f;
    if ((f.type_code & 6) == 4) {
        if (s.ramp_pending) {
            // The ramp is as long as the first chunk after a tick. If a block border splits the
            // tick, the ramp ends with the first part and the fraction stays at 1 for the second.
            s.ramp_length = left.empty() ? 1u : std::uint32_t(left.size());
            s.ramp_pending = false;
        }
        const float n = float(s.ramp_length);
        const float l0 = 3.0f * (1.0f - s.g0 / 2.0f) * (1.0f - s.g0 / 2.0f);
        const float lt = 3.0f * (1.0f - s.gt / 2.0f) * (1.0f - s.gt / 2.0f);
        const float big_n = 3.0f * (1.0f - std::pow(r, 1.0f / 6.0f));
        for (std::size_t i = 0; i < left.size(); ++i) {
            const float frac = std::min(float(s.ramp_count) / n, 1.0f);
            const float g = s.g0 + frac * (s.gt - s.g0);
            const float l = l0 + frac * (lt - l0);
            // std::min returns its first argument when that is NaN, so NaN is handled apart and
            // takes the upper limit.
            const float k1 = std::isnan(l) ? big_n : std::min(l, big_n);
            const float k2 = std::isnan(l) ? 0.65f * big_n + 1.05f : std::min(l, 0.65f * big_n + 1.05f);
            for (int c = 0; c < 2; ++c) {
                auto& st = s.channel[c];
                const float x = channels[c][i];
                // The two clamps hold m and st[1] within -1 to 1, which limits how far strong
                // resonance can build up; the second stage runs without them.
                const float m = std::clamp((x - st[0] - k1 * st[1]) * g + st[1], -1.0f, 1.0f);
                st[1] = std::clamp((x - (g * m + st[0]) - k1 * m) * g + m, -1.0f, 1.0f);
                st[0] = g * m + st[0] + g * st[1];
                if (f.type_code == 4) {
                    channels[c][i] = st[0];
                } else {
                    const float m2 = (st[0] - st[2] - k2 * st[3]) * g + st[3];
                    st[3] = (st[0] - (g * m2 + st[2]) - k2 * m2) * g + m2;
                    st[2] = g * m2 + st[2] + g * st[3];
                    channels[c][i] = st[2];
                }
            }
            ++s.ramp_count;
        }
        s.gc = s.g0 + std::min(float(s.ramp_count) / n, 1.0f) * (s.gt - s.g0);
        return;
    }
    for (std::size_t i = 0; i < left.size(); ++i) {
        // Advanced once per frame, outside the channel loop, so left and right stay in step. h is
        // the value before the move and u the value after it.
        const float h = s.gc, u = s.gc + 0.01f * (s.gt - s.gc);
        s.gc = u;
        for (int c = 0; c < 2; ++c) {
            auto& st = s.channel[c];
            const float x = channels[c][i];
            // Type 0 is a one-pole low-pass and type 3 a one-pole high-pass, which needs the
            // previous input in st[4]. The remaining types use a two-pole stage, and type 2 adds a
            // second one with fixed damping.
            if (f.type_code == 0) {
                st[0] += (x - st[0]) * h;
                channels[c][i] = st[0];
            } else if (f.type_code == 3) {
                st[0] = (st[0] + x - st[4]) * (1.0f - h);
                st[4] = x;
                channels[c][i] = st[0];
            } else {
                st[0] += st[1] * h;
                st[1] += (x - st[0] - s.qc * st[1]) * u;
                if (f.type_code == 2) {
                    st[2] += st[3] * h;
                    st[3] += (st[0] - st[2] - 1.05f * st[3]) * u;
                    channels[c][i] = st[2];
                } else {
                    channels[c][i] = st[0];
                }
            }
        }
        s.qc += 0.01f * (s.qt - s.qc);
    }
}

bool valid_gain(float target, float coefficient) noexcept {
    return std::isfinite(coefficient) && coefficient >= 0.0f && coefficient <= 1.0f && std::isfinite(target) &&
           target >= 0.0f;
}

// Adds the side's chunk into the output through its smoother.
void mix_side(GainSmoother& g, const float* in, float* out, std::size_t n) noexcept {
    // Close to the target the gain is fixed for the whole chunk, and a silent side is skipped.
    // Otherwise each sample uses the current gain before that moves on, and the value reached
    // carries over to the next chunk.
    if (std::fabs(g.target - g.current) < kGainSnap) {
        g.current = g.target;
        g.ramping = false;
        const float gain = std::fabs(g.target - 1.0f) < kGainSnap ? 1.0f : g.target < kGainSnap ? 0.0f : g.target;
        if (gain == 0.0f) return;
        for (std::size_t i = 0; i < n; ++i) out[i] += in[i] * gain;
        return;
    }
    g.ramping = true;
    for (std::size_t i = 0; i < n; ++i) {
        out[i] += g.current * in[i];
        g.current += (g.target - g.current) * g.coefficient;
    }
}

// Adds one voice's chunk to the output and returns null on success. The order is oscillators,
// level, filter, saturation, then the smoothed gain, so filter and saturation react to the level
// but not to the amplitude envelope.
const char* render_voice(VoicePool& pool, std::span<LayerOscillator> oscillators, std::size_t slot, float* out_l,
                         float* out_r, std::size_t n) noexcept {
    PoolVoice& v = pool.voices[slot];
    const float rise = pool.amp.tone;
    // control_tick counts the tick before the rendering, so a new voice gets the fast rate in
    // ticks 1 to 4, and then just while its gain is rising.
    v.left.coefficient = v.ticks < 5 && v.left.current < v.target_left ? rise : kSmoothing;
    v.right.coefficient = v.ticks < 5 && v.right.current < v.target_right ? rise : kSmoothing;
    v.left.target = v.target_left;
    v.right.target = v.target_right;

    // n must not exceed kMaxChunk; the caller bounds it by the tick length, at most 45 frames.
    std::array<float, kMaxChunk> l{}, r{}, ol, orr;
    // Distance from the key the voice started on. A mono voice started on 60 and now at 64 gets
    // +4, plus the bend.
    const double offset = double(v.current_pitch) - double(v.key) + double(pool.bend);
    bool sounding = false;
    // A lone oscillator renders straight into the voice buffers without its side gains; with
    // several, the outputs are scaled by them and summed.
    if (oscillators.size() == 1) {
        const auto outcome = render_oscillator(oscillators[0], slot, offset, v.key, v.start_pending,
                                               std::span(l.data(), n), std::span(r.data(), n));
        if (outcome == OscillatorOutcome::Idle) std::fill_n(l.begin(), n, 0.0f), std::fill_n(r.begin(), n, 0.0f);
        sounding = outcome == OscillatorOutcome::Sounding;
    } else {
        for (auto& osc : oscillators) {
            const auto outcome = render_oscillator(osc, slot, offset, v.key, v.start_pending, std::span(ol.data(), n),
                                                   std::span(orr.data(), n));
            if (outcome == OscillatorOutcome::Idle) continue;
            sounding = sounding || outcome == OscillatorOutcome::Sounding;
            for (std::size_t i = 0; i < n; ++i) {
                l[i] += ol[i] * osc.left_gain;
                r[i] += orr[i] * osc.right_gain;
            }
        }
    }
    // Cleared after all oscillators have run, so that each of them sees the start.
    v.start_pending = false;

    const float gl = pool.amp.pan_gains[0] * pool.amp.level_gain * pool.amp.shape;
    const float gr = pool.amp.pan_gains[1] * pool.amp.level_gain * pool.amp.shape;
    for (std::size_t i = 0; i < n; ++i) l[i] *= gl, r[i] *= gr;
    if (pool.filter && v.has_filter_envelope) voice_filter(v, *pool.filter, std::span(l.data(), n), std::span(r.data(), n));
    // Soft saturation: the larger curve_peak is, the more loud samples are held back, and at 0 the
    // curve is a plain gain.
    const float o = pool.amp.curve, e = pool.amp.curve_peak;
    for (std::size_t i = 0; i < n; ++i) {
        l[i] = o * l[i] / (std::fabs(l[i]) * e + 1.0f) * 0.997282f;
        r[i] = o * r[i] / (std::fabs(r[i]) * e + 1.0f) * 0.997282f;
    }
    // Checked before mixing, so a bad gain keeps this voice's chunk out of the output.
    if (!valid_gain(v.left.target, v.left.coefficient) || !valid_gain(v.right.target, v.right.coefficient))
        return "invalid target gain or smoothing coefficient";
    mix_side(v.left, l.data(), out_l, n);
    mix_side(v.right, r.data(), out_r, n);

    // No oscillator has anything left to play, so the slot is freed at once, whatever stage the
    // envelope is in.
    if (!sounding) {
        clear_voice(v, pool);
        for (auto& osc : oscillators) {
            if (osc.kind == OscillatorKind::Sample) osc.samples[slot].active = false;
            else if (osc.kind == OscillatorKind::Unison) osc.unisons[slot].active = false;
            else osc.waves[slot].playing = false;
        }
    }
    return nullptr;
}

// Notes and controllers take effect at control ticks. Events queued by an earlier block go first,
// whatever their offset, as it counted within that block. At a tick on frame 0 with before = 44,
// an event at offset 43 is applied and one at 44 waits.
void apply_due(VoicePool& pool, std::span<const NoteEvent> events, std::size_t& next, std::uint64_t before) noexcept {
    for (std::size_t i = 0; i < pool.queued; ++i) handle_note_event(pool, pool.queue[i]);
    pool.queued = 0;
    while (next < events.size() && events[next].offset < before) handle_note_event(pool, events[next++]);
}

}  // namespace

Result<VoicePool> build_voice_pool(const PreparedLayer& layer, std::uint8_t output_level) {
    const LayerSettings& s = layer.settings;
    AmpVoiceInput in;
    in.amp_envelope = s.amp_envelope;
    in.glide = s.glide;
    in.tempo_bpm = s.tempo_bpm;
    in.random_seed = s.random_seed;
    in.preset_value_52 = s.preset_value_52;
    in.amplifier = s.amplifier;
    in.preset_value_32 = s.preset_value_32;
    in.level = s.main_source.level;
    // With unison the pan is already contained in the unison voice gains, so the shared pan stays
    // centred.
    in.pan = s.main_source.unison ? 0 : s.main_source.pan;
    in.layer_value_69 = s.layer_value_69;
    auto amp = build_amp_voice_state(44100, in);
    if (!amp) return std::unexpected(amp.error());
    // With several sources the gains are applied per oscillator in render_voice, so the shared
    // ones are neutral.
    if (layer.sources.size() >= 2) {
        amp->pan_gains = {1.0f, 1.0f};
        amp->level_gain = 1.0f;
    }
    VoicePool pool;
    pool.amp = *amp;
    pool.mono_mode = s.glide.mode;
    if (s.filter && s.filter->type_code != kFilterOff) {
        if (pool.mono_mode != 0) return fail("the filter is not measured in mono modes");
        pool.filter = s.filter;
        pool.filter_envelope = init_filter_envelope(*s.filter);
    }
    pool.output_level = output_level;
    pool.random = amp->random_state;
    // Has to follow the envelope and filter setup, because clear_voice copies both into the voice.
    for (auto& v : pool.voices) clear_voice(v, pool);
    return pool;
}

void handle_note_event(VoicePool& pool, const NoteEvent& e) noexcept {
    if (e.kind == NoteEvent::Controller) {
        controller(pool, e);
        return;
    }
    if (pool.mono_mode != 0) mono_note(pool, e);
    else poly_note(pool, e);
}

void control_tick(VoicePool& pool) noexcept {
    // Bend moves by at most 0.1 per tick, so going from 0 to 2 takes about 20 ms.
    const float bend_move = std::clamp(pool.bend_target - pool.bend, -0.1f, 0.1f);
    pool.bend += bend_move;
    for (auto& v : pool.voices) {
        if (!v.active) continue;
        // An idle envelope alone is not enough: the smoothers may still be fading, and clearing
        // the voice then would cut its tail.
        if (v.amp_envelope.stage == VoiceEnvelope::Idle && v.left.current < kSilentLevel &&
            v.right.current < kSilentLevel) {
            clear_voice(v, pool);
            continue;
        }
        const float boost = v.ticks < pool.amp.taps ? 1.0f + pool.amp.depth : 1.0f;
        const float a = envelope_step(v.amp_envelope);
        if (pool.filter && v.has_filter_envelope) {
            const float f = envelope_step(v.filter_envelope);
            const float cutoff = std::clamp(f * pool.filter->value_4 + v.cutoff_base, 0.0f, 127.0f);
            set_filter_targets(v, *pool.filter, cutoff);
        }
        v.target_left = a * boost * pool.cc24_gain * v.pan_left;
        v.target_right = a * boost * pool.cc24_gain * v.pan_right;
        // Stops at the maximum instead of wrapping to 0, which would bring back the starting
        // boost.
        if (v.ticks != 0xFFFFFFFFu) ++v.ticks;
        if (v.glide_step != 0.0f) {
            v.current_pitch += v.glide_step;
            // The product stops being negative once the pitch meets or passes the target,
            // whichever way it moves: from 72 to 60 the step is negative and the difference
            // positive until then. The snap removes any overshoot.
            if ((v.current_pitch - v.target_pitch) * v.glide_step >= 0.0f) {
                v.current_pitch = v.target_pitch;
                v.glide_step = 0;
            }
        }
    }
    // A tick is 44.1 frames, 1 ms at 44.1 kHz. The fraction is carried over, so ticks of 44 and 45
    // frames mix and the timing does not drift.
    pool.tick_remainder += 44.1f;
    const float whole = std::trunc(pool.tick_remainder);
    pool.ticks_remaining = std::uint64_t(whole);
    pool.tick_remainder -= whole;
}

// Splits the block at control ticks and adds the sounding voices into left and right. The argument
// checks run before any state changes and return a message. A later render error leaves the block
// partly mixed.
const char* render_layer_block(VoicePool& pool, std::span<LayerOscillator> oscillators,
                               std::span<const NoteEvent> events, std::span<float> left, std::span<float> right,
                               ChunkStage stage) noexcept {
    if (left.size() != right.size()) return "envelope output lengths differ";
    const std::size_t frames = left.size();
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].offset >= frames || events[i].key >= 128 || (i > 0 && events[i].offset < events[i - 1].offset))
            return "note events must be ordered and inside the block";
    }
    // Bounds what the last loop may have to queue, even if no tick in this block takes an event.
    if (pool.queued + events.size() > kMaxBlockEvents) return "too many note events waiting for a control tick";
    for (const NoteEvent& e : events) {
        if (e.kind != NoteEvent::Controller) continue;
        // These three apply to the whole block at once and not from the event's offset; if one is
        // repeated, the last value wins.
        const float v = std::clamp(std::floor(e.value * 128.0f), 0.0f, 127.0f);
        if (e.controller == 7) pool.volume = v / 127.0f;
        else if (e.controller == 11) pool.expression = v / 127.0f;
        else if (e.controller == 9) pool.output_level = std::uint8_t(v);
    }

    std::size_t next = 0;
    // The loop below refills the counter as soon as it reaches 0, so this serves a pool that has
    // not had its first tick.
    if (frames > 0 && pool.ticks_remaining == 0) {
        apply_due(pool, events, next, 44);
        control_tick(pool);
    }
    for (std::size_t at = 0; at < frames;) {
        // A chunk ends at the next tick or at the block's end, so targets and pitch stay constant
        // within it.
        const std::size_t n = std::size_t(std::min<std::uint64_t>(frames - at, pool.ticks_remaining));
        for (std::size_t slot = 0; slot < kVoiceSlots; ++slot) {
            if (!pool.voices[slot].active) continue;
            if (const char* error = render_voice(pool, oscillators, slot, left.data() + at, right.data() + at, n))
                return error;
        }
        if (stage.run) stage.run(stage.context, at, n);
        at += n;
        pool.ticks_remaining -= n;
        if (pool.ticks_remaining == 0) {
            // The tick falls on the new position, which may be the block's end. Events less than
            // 44 frames after it are applied now, and what remains at the end of the block is
            // queued for the next one.
            apply_due(pool, events, next, at + 44);
            control_tick(pool);
        }
    }
    while (next < events.size()) pool.queue[pool.queued++] = events[next++];
    return nullptr;
}

}  // namespace daw::nexus
