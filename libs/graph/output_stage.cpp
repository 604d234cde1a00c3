/*
 * Takes a track's block, already in its state buffers, through mute, fader and routing, and leaves
 * the result there in place. process_track cuts the block into sub-blocks of at most one chunk and
 * runs the same fixed order on each: mute, feeds taken before the fader, fader, peaks, feeds taken
 * after it, main output. The order matters because each stage reads the samples the previous one
 * left in the buffers. Fader ramp, mute level and delay lines live in the track's state and carry
 * on across sub-blocks and blocks, while the scratch buffers are overwritten as the work goes
 * along.
 */
#include "graph/output_stage.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace daw::graph {
namespace {

// Positions before the timeline's start read the envelope at frame 0; a plain cast would turn -1
// into an enormous frame number.
std::uint64_t envelope_frame(std::int64_t p) { return p < 0 ? 0 : static_cast<std::uint64_t>(p); }

// One offset serves the track's buffers and the destination buffers alike, which keeps source and
// target frames aligned.
struct SubBlock {
    std::size_t offset = 0;
    std::size_t frames = 0;
    std::int64_t p0 = 0;  // timeline position of the sub-block's first frame
};

// Weights of the sub-block's frames while the track comes in from silence, as its fader ramp
// will give them (ramp_fader), without moving the ramp; none otherwise. The feeds taken before
// the fader are weighted by them, so they come in with the track rather than in one sample.
std::span<const float> entry_weights(const TrackState& state, std::size_t frames, RenderScratch& s) {
    // An empty span means "no weighting" to the feeds, which then take their unweighted path.
    if (!state.fader_ramp_enters || state.fader_ramp_remaining == 0) return {};
    // Works on copies: the real ramp is moved later in the same sub-block, by the fader loop.
    const std::size_t delay = state.fader_ramp_delay, remaining = state.fader_ramp_remaining;
    const double length = static_cast<double>(std::max<std::uint32_t>(state.fader_ramp_length, 1));
    for (std::size_t k = 0; k < frames; ++k) {
        if (k < delay) {
            s.entry_gain[k] = 0.0f;
        } else {
            const std::size_t j = k - delay;
            // Matches ramp_fader, which counts down before it divides. With length 4, remaining 4
            // and no delay the weights are 0.25, 0.5, 0.75 and 1. The subtraction can't go below
            // zero, since j is less than remaining here.
            s.entry_gain[k] = j >= remaining ? 1.0f : static_cast<float>(1.0 - static_cast<double>(remaining - j - 1) / length);
        }
    }
    return {s.entry_gain.data(), frames};
}

// A tap whose consumer or insert is out of range, or whose input buffer is empty, is skipped
// before its delay line is touched.
void feed_tap(const SidechainTap& tap, DelayBuffer& delay, std::span<const float> l, std::span<const float> r,
              const SubBlock& sb, const OutputTargets& t, const LineMove* move, std::span<const float> entry = {}) {
    if (tap.consumer >= t.sidechain_inputs.size()) return;
    auto& inputs = t.sidechain_inputs[tap.consumer];
    if (tap.insert >= inputs.size() || inputs[tap.insert].empty()) return;
    StereoBuffer& dst = inputs[tap.insert];
    RenderScratch& s = *t.scratch;
    auto dl = std::span<float>(dst.left).subspan(sb.offset, sb.frames);
    auto dr = std::span<float>(dst.right).subspan(sb.offset, sb.frames);
    if (entry.empty())
        mix_into(l, r, 1.0f, delay, s.aux_left, s.aux_right, dl, dr, move);
    else
        mix_into(l, r, entry, delay, s.aux_left, s.aux_right, dl, dr, move);
}

void feed_send(const SendLink& send, DelayBuffer& delay, std::span<const float> l, std::span<const float> r,
               const SubBlock& sb, const OutputTargets& t, const LineMove* move, std::span<const float> entry = {}) {
    if (send.target >= t.bus_inputs.size() || t.bus_inputs[send.target].empty()) return;
    StereoBuffer& dst = t.bus_inputs[send.target];
    RenderScratch& s = *t.scratch;
    auto dl = std::span<float>(dst.left).subspan(sb.offset, sb.frames);
    auto dr = std::span<float>(dst.right).subspan(sb.offset, sb.frames);
    // A constant gain without entry weights needs no per-frame gain buffer.
    if (!send.automation && entry.empty()) {
        mix_into(l, r, send.gain, delay, s.aux_left, s.aux_right, dl, dr, move);
        return;
    }
    for (std::size_t m = 0; m < sb.frames; ++m) {
        const float g = send.automation ? envelope_db_to_gain(automation_value_at(
                                              *send.automation, envelope_frame(sb.p0 + static_cast<std::int64_t>(m))))
                                        : send.gain;
        // Send gain and entry weight multiply: a send at 0.5 halfway through the entry feeds at
        // 0.25.
        s.send_gain[m] = entry.empty() ? g : g * entry[m];
    }
    mix_into(l, r, std::span<const float>(s.send_gain.data(), sb.frames), delay, s.aux_left, s.aux_right, dl, dr, move);
}

}  // namespace

// Holds the starting gain through the delay, then moves linearly. From 1.0 to 0.5 with length 4 it
// returns 0.875, 0.75, 0.625, 0.5. The target may differ on every call, as it does under volume
// automation.
float ramp_fader(TrackState& state, float to) {
    if (state.fader_ramp_delay > 0) {
        --state.fader_ramp_delay;
        return state.fader_from;
    }
    // Counting down first makes the fraction exactly 1 on the last step, so the ramp ends on the
    // target.
    --state.fader_ramp_remaining;
    const double f =
        1.0 - static_cast<double>(state.fader_ramp_remaining) / static_cast<double>(state.fader_ramp_length);
    return static_cast<float>(state.fader_from * (1.0 - f) + to * f);
}

// The larger of `peak` and the largest magnitude in `x` (NaN samples ignored), with eight
// independent running maxima: one chain through every sample was the slowest loop of a render.
float running_peak(std::span<const float> x, float peak) {
    float p[8] = {peak, peak, peak, peak, peak, peak, peak, peak};
    std::size_t i = 0;
    for (; i + 8 <= x.size(); i += 8) {
        for (std::size_t k = 0; k < 8; ++k) {
            const float a = std::fabs(x[i + k]);
            // A comparison with NaN is false, so the old maximum stays.
            p[k] = a > p[k] ? a : p[k];
        }
    }
    // The last zero to seven samples go into the first maximum: of 20 samples, 16 are taken in
    // eights and 4 here.
    for (; i < x.size(); ++i) {
        const float a = std::fabs(x[i]);
        p[0] = a > p[0] ? a : p[0];
    }
    for (std::size_t k = 1; k < 8; ++k) p[0] = p[k] > p[0] ? p[k] : p[0];
    return p[0];
}

// The scratch pointer must be set, as it is dereferenced for every sub-block; tap, meters and
// stats may be null.
void process_track(std::size_t index, const TrackNode& node, TrackState& state, const BlockContext& ctx,
                   const OutputTargets& t) {
    using Clock = std::chrono::steady_clock;
    const auto started = t.stats ? Clock::now() : Clock::time_point{};
    const std::int64_t p0 = ctx.position + static_cast<std::int64_t>(node.downstream_latency);
    const std::int64_t ahead = p0 + static_cast<std::int64_t>(node.latency);
    // A chunk of 0 would give sub-blocks of no frames and a loop that never ends.
    const std::uint64_t chunk = std::max<std::uint64_t>(ctx.chunk, 1);
    float peak_left = 0.0f, peak_right = 0.0f;
    if (state.realign_done < state.realign_length)
        realign_output(state, std::span<float>(state.track_left.data(), ctx.length),
                       std::span<float>(state.track_right.data(), ctx.length));

    std::uint64_t o = 0;
    while (o < ctx.length) {
        std::uint64_t n = std::min(ctx.length - o, chunk);
        const std::int64_t at = ahead + static_cast<std::int64_t>(o);
        // Ends a sub-block where this position reaches 0, so none straddles it: at -100 with a
        // chunk of 256, n becomes 100. Adding 1 before negating avoids overflow at the lowest
        // 64-bit value.
        if (at < 0) n = std::min<std::uint64_t>(n, static_cast<std::uint64_t>(-(at + 1)) + 1);
        SubBlock sb{static_cast<std::size_t>(o), static_cast<std::size_t>(n), p0 + static_cast<std::int64_t>(o)};
        std::span<float> l = std::span<float>(state.track_left).subspan(sb.offset, sb.frames);
        std::span<float> r = std::span<float>(state.track_right).subspan(sb.offset, sb.frames);
        const LineMove* move = state.fall.active() ? &state.fall : nullptr;

        // Mute: a one-pole fade of 0.01 per sample towards the envelope.
        if (node.mute) {
            // The first muted sub-block starts at the envelope's own level, so a track that begins
            // muted doesn't fade out audibly.
            if (!state.mute_started)
                state.mute_level = 1.0f - static_cast<float>(automation_value_at(*node.mute, envelope_frame(sb.p0)));
            for (std::size_t k = 0; k < sb.frames; ++k) {
                const float m = static_cast<float>(
                    automation_value_at(*node.mute, envelope_frame(sb.p0 + static_cast<std::int64_t>(k))));
                // An envelope value of 1 is full mute. From level 1 the next frames get 0.99, then
                // 0.9801, and about 0.37 after 100 frames.
                state.mute_level = state.mute_level + (1.0f - m - state.mute_level) * 0.01f;
                l[k] *= state.mute_level;
                r[k] *= state.mute_level;
            }
            state.mute_started = true;
        }
        if (node.silenced) silence_output(state, l, r);
        // Pre-fader feeds.
        const std::span<const float> entry = entry_weights(state, sb.frames, *t.scratch);
        // Each tap uses the delay line of the same index. These feeds must run before the fader
        // loop, which changes the samples and moves the ramp the entry weights were read from.
        for (std::size_t i = 0; i < node.sidechain_taps.size(); ++i)
            if (node.sidechain_taps[i].pre_fader)
                feed_tap(node.sidechain_taps[i], state.tap_delays[i], l, r, sb, t, move, entry);
        for (std::size_t i = 0; i < node.sends.size(); ++i)
            if (node.sends[i].pre_fader) feed_send(node.sends[i], state.send_delays[i], l, r, sb, t, move, entry);
        // Fader.
        if (node.volume || state.fader_ramp_remaining > 0) {
            for (std::size_t k = 0; k < sb.frames; ++k) {
                float g = node.volume ? envelope_db_to_gain(automation_value_at(
                                            *node.volume, envelope_frame(sb.p0 + static_cast<std::int64_t>(k))))
                                      : node.gain;
                // The ramp can run out inside a sub-block; the frames after it take the plain
                // gain.
                if (state.fader_ramp_remaining > 0) g = ramp_fader(state, g);
                l[k] *= g;
                r[k] *= g;
            }
        } else {
            const float g = node.gain;
            for (std::size_t k = 0; k < sb.frames; ++k) {
                l[k] *= g;
                r[k] *= g;
            }
        }
        peak_left = running_peak(l, peak_left);
        peak_right = running_peak(r, peak_right);
        // Post-fader feeds.
        for (std::size_t i = 0; i < node.sidechain_taps.size(); ++i)
            if (!node.sidechain_taps[i].pre_fader) feed_tap(node.sidechain_taps[i], state.tap_delays[i], l, r, sb, t, move);
        // No entry weights here: the samples already carry the fader's ramp, and weighting them
        // again would apply the fade twice.
        for (std::size_t i = 0; i < node.sends.size(); ++i)
            if (!node.sends[i].pre_fader) feed_send(node.sends[i], state.send_delays[i], l, r, sb, t, move);
        // Main output.
        if (!node.no_main_output) {
            // Both spans stay empty when the bus is out of range or has no input buffer, and the
            // main output is then skipped.
            std::span<float> dl, dr;
            if (node.bus_output) {
                if (*node.bus_output < t.bus_inputs.size() && !t.bus_inputs[*node.bus_output].empty()) {
                    StereoBuffer& bus = t.bus_inputs[*node.bus_output];
                    dl = std::span<float>(bus.left).subspan(sb.offset, sb.frames);
                    dr = std::span<float>(bus.right).subspan(sb.offset, sb.frames);
                }
            } else {
                dl = t.out_left.subspan(sb.offset, sb.frames);
                dr = t.out_right.subspan(sb.offset, sb.frames);
            }
            if (!dl.empty())
                mix_into(l, r, 1.0f, state.output_delay, t.scratch->aux_left, t.scratch->aux_right, dl, dr, move);
        }
        // Advanced only after all feeds and the main output have used it, so every line in the
        // sub-block sees the same progress. The sum is taken in 64 bits so that it can't wrap
        // before it is capped at the length.
        if (move)
            state.fall.done = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(state.fall.length, std::uint64_t{state.fall.done} + sb.frames));
        o += n;
    }
    const std::size_t length = static_cast<std::size_t>(ctx.length);
    // The tap gets the whole block after mute and fader, without the output delay line.
    if (t.tap && !node.no_main_output)
        t.tap->push(static_cast<std::uint64_t>(p0),  // modulo 2^64 before frame 0
                     std::span<const float>(state.track_left.data(), length),
                    std::span<const float>(state.track_right.data(), length));
    // Warm-up blocks leave the meters alone; otherwise they are raised once per block, with the
    // peak over all its sub-blocks.
    if (!ctx.warm_up && t.meters && index < t.meters->size()) {
        raise_peak_cell((*t.meters)[index].left, peak_left);
        raise_peak_cell((*t.meters)[index].right, peak_right);
    }
    if (t.stats)
        t.stats->output_nanos += static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - started).count());
}

}  // namespace daw::graph
