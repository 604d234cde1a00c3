/*
 * Runs a compiled patch as a synthesizer voice bank: text becomes a flat list of ops, and that
 * list is executed once per sample for every sounding voice. build_patch_runtime compiles the text
 * and allocates all per-voice storage, and install swaps the result into the engine. Note and
 * controller calls only change voice flags, pitches and controller values; run_patch_voices later
 * copies these into fixed registers, runs the ops and sums two output registers into the left and
 * right buffers. Node ops keep memory between samples in a NodeState, while plain ops depend on
 * registers alone. The fresh flag raised by start_voice lasts one sample and is what triggers the
 * envelopes.
 */
#include "dsp/patch_engine.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "dsp/instrument_params.hpp"

namespace daw::dsp {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Uses floor, so negative input wraps upwards: frac(-0.25) is 0.75. The oscillators need this
// because a negative frequency runs the phase backwards.
float frac(float x) noexcept { return x - std::floor(x); }
// A NaN x comes out as lo, because fmax and fmin return the operand that is a number.
float limit(float x, float lo, float hi) noexcept { return std::fmin(std::fmax(x, lo), hi); }

// The coefficient for time `t`, recomputed only when `t` changed since the last call.
float cached_fall(float t, float& time, float& coef, double sr) noexcept {
    if (t != time) {
        time = t;
        coef = static_cast<float>(fall_coefficient(t, sr));
    }
    return coef;
}

// Linear rise by inverse_rate / a0 per sample from whatever level the node already has. With a0 =
// 0.01 at 48000 Hz the step is 1/480, so a full rise takes 480 samples and one from 0.5 takes 240.
// A zero or negative time jumps straight to the top.
void attack(NodeState& s, float a0, double inverse_rate) noexcept {
    if (a0 > 0.0f) {
        s.level += static_cast<float>(inverse_rate / a0);
        if (s.level >= 1.0f) {
            s.level = 1.0f;
            s.stage = 2;
        }
    } else {
        s.level = 1.0f;
        s.stage = 2;
    }
}

// Stage 1 rises, stage 2 falls towards the sustain level, and stage 3 decays towards zero. Stage 0
// has not been triggered and just holds its level. There is no separate sustain stage, since stage
// 2 settles there by itself.
float adsr(NodeState& s, float a0, float a1, float a2, float a3, const PatchContext& c) noexcept {
    const float sustain = limit(a2, 0.0f, 1.0f);
    if (c.fresh) s.stage = 1;
    if (!c.gate && (s.stage == 1 || s.stage == 2)) s.stage = 3;
    switch (s.stage) {
        case 1: attack(s, a0, c.inverse_rate); break;
        // Only the distance to sustain is scaled. With sustain 0.5 and a coefficient of 0.9, a
        // level of 1.0 goes to 0.95 and then 0.905.
        case 2: s.level = (s.level - sustain) * cached_fall(a1, s.time_a, s.coef_a, c.sample_rate) + sustain; break;
        // Release has its own time_b/coef_b pair, so the decay coefficient cached in time_a/coef_a
        // is not overwritten.
        case 3: s.level *= cached_fall(a3, s.time_b, s.coef_b, c.sample_rate); break;
        default: break;
    }
    return s.level;
}

// Ops 10 to 13 read different outputs of one stage, while 14 and 15 chain two stages. Coefficients
// are recomputed only when cutoff or clamped resonance changes; the initialized flag forces the
// first computation.
float filter(NodeState& s, std::uint8_t op, float x, float cutoff, float res, double sr) noexcept {
    const float r = limit(res, 0.0f, 1.0f);
    if (!s.initialized || cutoff != s.cached_cutoff || r != s.cached_res) {
        s.initialized = 1;
        s.cached_cutoff = cutoff;
        s.cached_res = r;
        // Grows from 1 at zero resonance to 30 at full resonance, and divides the damping passed
        // to the stage below.
        const double R = std::pow(30.0, static_cast<double>(r));
        // Keeps the cutoff between 10 Hz and just under half the sample rate, for example 21600 Hz
        // at 48000 Hz.
        const double fc = std::fmin(std::fmax(static_cast<double>(cutoff), 10.0), 0.45 * sr);
        const double g = svf_g(fc, sr);
        if (op <= 13) {
            s.stage1.set(g, 1.4142135 / R);
        } else {
            s.stage1.set(g, 1.847759);
            // Only the second stage receives the resonance; the first keeps fixed damping.
            s.stage2.set(g, 0.7653669 / R);
        }
    }
    const SvfStage::Out o = s.stage1.tick(x);
    switch (op) {
        case 10: return o.low;
        case 11: return s.stage1.high(x, o);
        case 12: return s.stage1.k * o.band;
        case 13: return x - s.stage1.k * o.band;
        case 14: return s.stage2.tick(o.low).low;
        default: {
            const float h = s.stage1.high(x, o);
            return s.stage2.high(h, s.stage2.tick(h));
        }
    }
}

// Feedback delay on a ring buffer of N samples. The delay is one period of freq, read between two
// neighbouring samples so that pitch is not rounded to whole samples: 440 Hz at 48000 Hz gives
// about 109.09 samples.
float comb(NodeState& s, float* buf, float in, float freq, float feedback, float damp, double sr) noexcept {
    constexpr auto N = kPatchCombSamples;
    const double G = std::min(0.1 * sr, static_cast<double>(N - 3));
    // A zero or negative frequency selects the longest permitted delay.
    double D = freq > 0.0f ? sr / freq : G;
    // A delay of 1 reads the sample written last. Anything shorter would interpolate with the slot
    // at write_index, which still holds the oldest sample.
    D = std::fmin(std::fmax(D, 1.0), G);
    // Adding N keeps the position positive before the unsigned cast, since D is at most N - 3.
    const double p = static_cast<double>(N + s.write_index) - D;
    const double fl = std::floor(p);
    const auto i = static_cast<std::uint64_t>(fl) % N;
    const std::uint64_t j = i + 1 == N ? 0 : i + 1;
    const float y = buf[i] + (buf[j] - buf[i]) * static_cast<float>(p - fl);
    // One-pole smoothing inside the loop: damp 0 passes y unchanged, damp 1 moves only 5% of the
    // way per sample.
    s.level += (y - s.level) * (1.0f - 0.95f * limit(damp, 0.0f, 1.0f));
    // The feedback stays below 1 in magnitude so that the loop dies away.
    const float out = in + limit(feedback, -0.999f, 0.999f) * s.level;
    buf[s.write_index] = out;
    s.write_index = (s.write_index + 1) % N;
    return out;
}

float node(const PatchOp& op, NodeState& s, float* comb_buffer, const float* a, const PatchContext& c) noexcept {
    const double sr = c.sample_rate;
    switch (op.opcode) {
        case 0: case 1: case 2: case 3: case 4: {
            // Cycles per sample, limited to half a cycle in either direction.
            const float inc = limit(static_cast<float>(a[0] / sr), -0.5f, 0.5f);
            const float R = std::fabs(inc);
            const float t = s.phase;
            float out = 0.0f;
            if (op.opcode == 0) {
                // The offset a[1] shifts only this output; the stored phase is unaffected.
                out = static_cast<float>(std::sin(kTwoPi * static_cast<double>(t + a[1])));
            } else if (op.opcode == 1) {
                out = 2.0f * t - 1.0f - (R > 1e-9f ? blep_residual(t, R) : 0.0f);
            } else if (op.opcode == 2) {
                const float w = limit(a[1], 0.01f, 0.99f);
                out = t < w ? 1.0f : -1.0f;
                // A pulse has two edges, so it needs two corrections: one at the wrap, and one of
                // opposite sign at w, where frac(t - w) is zero.
                if (R > 1e-9f) out += blep_residual(t, R) - blep_residual(frac(t - w), R);
            } else if (op.opcode == 3) {
                // Starts in step with the sine: phase 0 gives 0, 0.25 gives 1 and 0.75 gives -1.
                out = 1.0f - 4.0f * std::fabs(frac(t + 0.25f) - 0.5f);
            } else {
                out = t;
            }
            s.phase = frac(t + inc);
            return out;
        }
        case 5: return noise_draw(s.noise_state);
        case 6: return adsr(s, a[0], a[1], a[2], a[3], c);
        // With sustain fixed at 1, stage 2 simply holds the peak until the gate closes.
        case 7: return adsr(s, a[0], 0.0f, 1.0f, a[1], c);
        // The gate is not consulted here, so the fall starts right after the peak even while the
        // key is held.
        case 8:
            if (c.fresh) s.stage = 1;
            if (s.stage == 1) attack(s, a[0], c.inverse_rate);
            else if (s.stage == 2) s.level *= cached_fall(a[1], s.time_a, s.coef_a, sr);
            return s.level;
        case 9: {
            float v;
            if (c.fresh) {
                s.stage = 2;
                v = 1.0f;
            } else {
                v = s.level;
                if (s.stage != 2) return s.level;
            }
            // Stores the value for the next sample and returns the current one, so the triggering
            // sample is exactly 1.
            s.level = cached_fall(a[0], s.time_a, s.coef_a, sr) * v;
            return v;
        }
        case 10: case 11: case 12: case 13: case 14: case 15: return filter(s, op.opcode, a[0], a[1], a[2], sr);
        case 16:
            // The first call takes the input as it is; otherwise the output would slide up from
            // the initial level.
            if (!s.initialized) {
                s.initialized = 1;
                s.level = a[0];
                return a[0];
            }
            if (a[1] <= 0.0f) {
                s.level = a[0];
            } else {
                if (a[1] != s.time_a) {
                    s.time_a = a[1];
                    // For a time of 0.01 at 48000 Hz this is 1 - exp(-1/480), about 0.0021 of the
                    // remaining distance per sample.
                    s.coef_a = static_cast<float>(1.0 - std::exp(-c.inverse_rate / a[1]));
                }
                s.level += (a[0] - s.level) * s.coef_a;
            }
            return s.level;
        case 17: return comb(s, comb_buffer, a[0], a[1], a[2], a[3], sr);
        default: return 0.0f;
    }
}

// Returns a voice to its starting condition without allocating, as the vectors were sized in
// build_patch_runtime. Constants are written only here, after the zero fill, and later samples
// rely on them staying in their registers.
void start_state(PatchVoiceState& v, const PatchRuntime& rt, std::uint64_t seed_base) noexcept {
    std::fill(v.registers.begin(), v.registers.end(), 0.0f);
    for (const PatchConstant& k : rt.constants) v.registers[k.slot] = k.value;
    for (std::size_t i = 0; i < v.nodes.size(); ++i) {
        v.nodes[i] = NodeState{};
        // Multiplying by 1024 gives each node its own seed input, without overlap between
        // successive voices while a patch has at most 1024 nodes.
        v.nodes[i].noise_state = voice_seed(seed_base * 1024 + i);
    }
    std::fill(v.buffer.begin(), v.buffer.end(), 0.0f);
}

}  // namespace

// Order matters: an op sees results written earlier in the same sample, and a register not yet
// rewritten still holds the previous sample's value.
void run_patch_ops(std::span<const PatchOp> ops, PatchVoiceState& voice, std::span<const std::uint64_t> comb_offsets,
                   const PatchContext& context) noexcept {
    float* r = voice.registers.data();
    for (const PatchOp& op : ops) {
        // The same opcode number means different things for nodes and plain ops, so this flag must
        // be tested first.
        if (op.is_node) {
            const float args[4] = {r[op.args[0]], r[op.args[1]], r[op.args[2]], r[op.args[3]]};
            float* comb_buffer = op.opcode == 17 ? voice.buffer.data() + comb_offsets[op.slot] : nullptr;
            r[op.dest] = node(op, voice.nodes[op.slot], comb_buffer, args, context);
        } else {
            r[op.dest] = apply_patch_op<float>(static_cast<PatchOpCode>(op.opcode), r[op.args[0]], r[op.args[1]], r[op.args[2]]);
        }
    }
}

// Flattens the compiled program into uniform PatchOp records and sizes every voice's storage, so
// that starting and rendering notes need not resize it. A compile error is handed back unchanged.
std::expected<std::unique_ptr<PatchRuntime>, PatchError> build_patch_runtime(std::string_view text) {
    auto compiled = compile_patch(text);
    if (!compiled) return std::unexpected(compiled.error());
    auto rt = std::make_unique<PatchRuntime>();
    for (const PatchInstruction& instruction : compiled->program) {
        PatchOp op;
        if (const auto* n = std::get_if<PatchNode>(&instruction)) {
            op.is_node = 1;
            op.opcode = static_cast<std::uint8_t>(n->kind);
            op.dest = n->dest;
            op.args = n->inputs;
            op.slot = n->node_index;
        } else {
            const auto& o = std::get<PatchOperation>(instruction);
            op.opcode = static_cast<std::uint8_t>(o.code);
            op.dest = o.dest;
            op.args = {o.a, o.b, o.c, 0};
        }
        rt->ops.push_back(op);
    }
    rt->constants = compiled->constants;
    rt->comb_offsets = compiled->node_offsets;
    rt->voices = compiled->voices;
    rt->glide = compiled->glide;
    rt->bend_range = compiled->bend_range;
    // run_patch_voices writes the fixed input registers every sample whether or not the patch
    // reads them, so there must be room for them even in a tiny patch.
    rt->register_count = std::max<std::uint64_t>(compiled->slot_count, kPatchFixedSlots);
    rt->buffer_len = compiled->comb_buffer_len;
    rt->left_register = compiled->left;
    rt->right_register = compiled->right;
    for (PatchVoiceState& v : rt->voice_states) {
        v.registers.assign(rt->register_count, 0.0f);
        v.nodes.assign(compiled->node_kinds.size(), NodeState{});
        v.buffer.assign(rt->buffer_len, 0.0f);
    }
    return rt;
}

PatchEngine::PatchEngine(double sample_rate) : sample_rate_(std::max(sample_rate, 1.0)) {}

// Voices are stopped because their node state lives in the outgoing runtime. That runtime is
// returned, leaving the caller to decide when it is destroyed.
std::unique_ptr<PatchRuntime> PatchEngine::install(std::unique_ptr<PatchRuntime> runtime) noexcept {
    for (PatchVoice& v : voices_) v.active = false;
    has_last_note_ = false;
    held_.count = 0;
    runtime_.swap(runtime);
    return runtime;
}

// Restores playing state and controllers but keeps the installed runtime, the volume and the
// macros. Zeroing seed_counter_ makes the random sequence start over.
void PatchEngine::reset() noexcept {
    for (PatchVoice& v : voices_) v = PatchVoice{};
    has_last_note_ = false;
    note_counter_ = seed_counter_ = held_.count = 0;
    pitch_bend_ = mod_wheel_ = aftertouch_ = 0.0f;
    channel_volume_ = 100.0f / 127.0f;
    expression_ = 1.0f;
    sustain_pedal_ = false;
    gain_.ready = false;
}

std::size_t PatchEngine::active_voices() const noexcept {
    return static_cast<std::size_t>(std::count_if(voices_.begin(), voices_.end(), [](const PatchVoice& v) { return v.active; }));
}

void PatchEngine::set_param(std::uint32_t id, double value) noexcept {
    const ParamSpec* row = find_param(patch_param_table(), id);
    if (row == nullptr) return;
    const double v = clamp_param(*row, value);
    // Id 1 is the volume and macros follow from id 2, so id 5 sets macros_[3].
    if (id == 1) volume_db_ = v;
    else macros_[id - 2] = static_cast<float>(v);
}

void PatchEngine::start_voice(std::size_t slot, std::uint8_t key, float velocity, bool glide_from_last) noexcept {
    const std::uint64_t d = seed_counter_;
    ++seed_counter_;
    ++note_counter_;
    PatchVoice& v = voices_[slot];
    // Only an idle voice is cleared. A voice taken over while sounding keeps its filter memory and
    // envelope level, so its attack continues from there.
    if (!v.active && runtime_) start_state(runtime_->voice_states[slot], *runtime_, d);
    v.time = 0;
    v.stamp = note_counter_;
    v.pitch = glide_from_last ? last_key_ : static_cast<float>(key);
    v.target_pitch = key;
    v.velocity = velocity;
    const std::uint32_t s = voice_seed(d ^ 0x5EEDu, 5);
    // Scales the 32-bit seed to the range 0 to 1, which stays fixed for the whole note.
    v.rnd = (static_cast<float>(s) * 2.3283064e-10f * 2.0f - 1.0f) * 0.5f + 0.5f;
    v.quiet_count = v.release_count = 0;
    v.key = key;
    v.active = v.gate = v.fresh = true;
    v.sustained = false;
    has_last_note_ = true;
    last_key_ = key;
}

// Retunes the sounding voice without raising fresh, so envelopes carry on and velocity, time and
// rnd stay as they were. With glide on, only the target changes and rendering moves the pitch.
// Requires an installed runtime.
void PatchEngine::move_legato(std::uint8_t key) noexcept {
    PatchVoice& v = voices_[0];
    v.key = key;
    v.target_pitch = key;
    if (runtime_->glide <= 0.0) v.pitch = key;
    has_last_note_ = true;
    last_key_ = key;
}

void PatchEngine::note_on(std::uint8_t key, float velocity) noexcept {
    // Written as a negation so that NaN, like zero velocity, is treated as a note off.
    if (!(velocity > 0.0f)) {
        note_off(key);
        return;
    }
    if (!runtime_) return;
    velocity = std::min(velocity, 1.0f);
    if (runtime_->voices >= 2) {
        const std::size_t m = std::min<std::uint64_t>(runtime_->voices, kVoices);
        std::size_t chosen = kVoices;
        // Choice of voice, in order: one already playing this key, an idle one, the oldest with
        // its gate closed, and finally the oldest of all. A lower stamp means an earlier start.
        for (std::size_t i = 0; i < m && chosen == kVoices; ++i) {
            if (voices_[i].active && voices_[i].key == key) chosen = i;
        }
        for (std::size_t i = 0; i < m && chosen == kVoices; ++i) {
            if (!voices_[i].active) chosen = i;
        }
        if (chosen == kVoices) {
            for (std::size_t i = 0; i < m; ++i) {
                if (!voices_[i].gate && (chosen == kVoices || voices_[i].stamp < voices_[chosen].stamp)) chosen = i;
            }
        }
        if (chosen == kVoices) {
            chosen = 0;
            for (std::size_t i = 1; i < m; ++i) {
                if (voices_[i].stamp < voices_[chosen].stamp) chosen = i;
            }
        }
        start_voice(chosen, key, velocity, false);
        return;
    }
    // Removing first prevents duplicates and makes this key the most recent one held.
    held_.remove(key);
    held_.push(key);
    if (voices_[0].active && voices_[0].gate) {
        move_legato(key);
    } else {
        start_voice(0, key, velocity, runtime_->glide > 0.0 && has_last_note_);
    }
}

// With a single voice, releasing the sounding key falls back to the latest key still held: hold
// 60, then 64, release 64, and 60 sounds again. Releasing a key that is not sounding only drops it
// from held_. With the pedal down the gate stays open and the voice is marked sustained.
void PatchEngine::note_off(std::uint8_t key) noexcept {
    if (runtime_ && runtime_->voices <= 1) {
        held_.remove(key);
        PatchVoice& v = voices_[0];
        if (!v.active || !v.gate || v.key != key) return;
        if (held_.count > 0) move_legato(held_.last());
        else if (sustain_pedal_) v.sustained = true;
        else v.gate = false;
        return;
    }
    for (PatchVoice& v : voices_) {
        if (!v.active || !v.gate || v.sustained || v.key != key) continue;
        if (sustain_pedal_) v.sustained = true;
        else v.gate = false;
    }
}

void PatchEngine::control_change(std::uint8_t controller, float value) noexcept {
    value = std::clamp(value, 0.0f, 1.0f);
    switch (controller) {
        case 1: mod_wheel_ = value; break;
        case 7: channel_volume_ = value; break;
        case 11: expression_ = value; break;
        case 64: {
            const bool down = value >= 0.5f;
            if (!down) {
                for (PatchVoice& v : voices_) {
                    // Lifting the pedal closes only voices whose note off was postponed; the
                    // others keep their gate.
                    if (v.sustained) v.gate = v.sustained = false;
                }
            }
            sustain_pedal_ = down;
            break;
        }
        // Controller 120 silences voices at once, whereas 123 closes their gates and lets them
        // fade through their release.
        case 120:
            for (PatchVoice& v : voices_) v.active = false;
            held_.count = 0;
            break;
        case 123:
            held_.count = 0;
            for (PatchVoice& v : voices_) v.gate = v.sustained = false;
            break;
        case 128: aftertouch_ = value; break;
        // Maps 0 to 1 onto -1 to 1, with 0.5 as the centre: 0.75 gives a bend of 0.5.
        case 129: pitch_bend_ = (value - 0.5f) * 2.0f; break;
        default: break;
    }
}

// Clears both buffers, then adds each voice in turn over the whole block. Gain is applied last, to
// the sum, even when no runtime is installed.
void PatchEngine::run_patch_voices(std::span<float> left, std::span<float> right) noexcept {
    const std::size_t n = std::min(left.size(), right.size());
    std::fill_n(left.data(), n, 0.0f);
    std::fill_n(right.data(), n, 0.0f);
    if (runtime_) {
        PatchRuntime& rt = *runtime_;
        const std::size_t V = rt.voices == 0 ? 1 : std::min<std::uint64_t>(rt.voices, kVoices);
        const float blend = static_cast<float>(1.0 - fall_coefficient(rt.glide, sample_rate_));
        // At 48000 Hz a released voice ends after 2400 quiet samples in a row, or after 480000
        // samples regardless of loudness. The second limit ends patches that never fall silent.
        const auto quiet_limit = static_cast<std::uint64_t>(0.05 * sample_rate_);
        const auto release_limit = static_cast<std::uint64_t>(10.0 * sample_rate_);
        const float bend = static_cast<float>(rt.bend_range) * pitch_bend_;
        PatchContext context;
        context.sample_rate = sample_rate_;
        context.inverse_rate = 1.0 / sample_rate_;
        for (std::size_t slot = 0; slot < V; ++slot) {
            PatchVoice& v = voices_[slot];
            if (!v.active) continue;
            PatchVoiceState& state = rt.voice_states[slot];
            float* reg = state.registers.data();
            // NaN equals nothing, so the first sample always computes hz; after that exp2 runs
            // only when the key moves.
            float last_key = std::numeric_limits<float>::quiet_NaN();
            float hz = 0.0f;
            for (std::size_t i = 0; i < n; ++i) {
                v.pitch += (v.target_pitch - v.pitch) * blend;
                const float key = bend + v.pitch;
                if (!(key == last_key)) {
                    last_key = key;
                    // Key 69 gives 440 Hz, and each 12 keys doubles it.
                    hz = static_cast<float>(440.0 * std::exp2((static_cast<double>(key) - 69.0) / 12.0));
                }
                reg[0] = hz;
                reg[1] = key;
                reg[2] = v.velocity;
                reg[3] = v.gate ? 1.0f : 0.0f;
                reg[4] = static_cast<float>(v.time);
                reg[5] = mod_wheel_;
                reg[6] = aftertouch_;
                reg[7] = pitch_bend_;
                reg[8] = v.rnd;
                for (std::size_t m = 0; m < macros_.size(); ++m) reg[kPatchFirstMacroSlot + m] = macros_[m];
                context.gate = v.gate;
                context.fresh = v.fresh;
                // Cleared after being copied to the context, so all nodes see it during exactly
                // one sample.
                v.fresh = false;
                v.time += context.inverse_rate;
                run_patch_ops(rt.ops, state, rt.comb_offsets, context);
                const float L = reg[rt.left_register], R = reg[rt.right_register];
                // Checked before mixing, so one voice's NaN or infinity cannot spoil the sum.
                // Being inactive, the voice gets cleared state at its next start.
                if (!std::isfinite(L) || !std::isfinite(R)) {
                    v.active = false;
                    break;
                }
                left[i] += L;
                right[i] += R;
                // Silence counts only once the gate is closed, so a held note may pass through
                // quiet stretches without being ended.
                if (!v.gate) {
                    ++v.release_count;
                    v.quiet_count = std::max(std::fabs(L), std::fabs(R)) < 1e-5f ? v.quiet_count + 1 : 0;
                    if (v.release_count >= release_limit || v.quiet_count >= quiet_limit) {
                        v.active = false;
                        break;
                    }
                }
            }
        }
    }
    const float target = level_gain_db(volume_db_) * channel_gain(channel_volume_, expression_);
    gain_.apply(target, left.data(), right.data(), n);
}

}  // namespace daw::dsp
