#include "engine/transport_callback.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <variant>

namespace daw::engine {
namespace {

bool all_finite(std::span<const float> a, std::span<const float> b) {
    for (float v : a)
        if (!std::isfinite(v)) return false;
    for (float v : b)
        if (!std::isfinite(v)) return false;
    return true;
}

void end_jump_fade(TransportRenderer& r) noexcept { r.jump_fade_done = r.jump_fade_length; }
bool jump_fading(const TransportRenderer& r) noexcept { return r.jump_fade_done < r.jump_fade_length; }

// Every jump: the graph starts afresh. What the place left would have played on still fades out.
void reset_graph(TransportRenderer& r) {
    if (r.processor) r.processor->reset_graph_state();
}

// What the graph would have played on from `from` into the next tail; false where it cannot give it.
bool render_continuation(TransportRenderer& r, std::uint64_t from, std::uint32_t frames) {
    for (std::uint32_t done = 0; done < frames;) {
        const std::size_t n = std::min<std::size_t>(frames - done, kSubBlockFrames);
        std::span<float> left(r.next_tail_left.data() + done, n), right(r.next_tail_right.data() + done, n);
        if (!r.processor->render_continuation(from + done, left, right, done) || !all_finite(left, right)) return false;
        done += static_cast<std::uint32_t>(n);
    }
    return true;
}

// The place that comes in rises as the continuation of the one left falls, so a signal that runs
// on across the jump (a tone looped on whole periods) plays as if there were no jump at all.
void blend_jump_tail(TransportRenderer& r, std::span<float> left, std::span<float> right) {
    const std::size_t n = std::min<std::size_t>(left.size(), r.jump_fade_length - r.jump_fade_done);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k = r.jump_fade_done + i;
        const double f = static_cast<double>(k + 1) / static_cast<double>(r.jump_fade_length);
        const double in = r.jump_fade_adds ? 1.0 : f;
        left[i] = static_cast<float>(left[i] * in + r.jump_tail_left[k] * (1.0 - f));
        right[i] = static_cast<float>(right[i] * in + r.jump_tail_right[k] * (1.0 - f));
    }
    r.jump_fade_done += static_cast<std::uint32_t>(n);
}

// What a listener would go on hearing from `from`, over at most `frames`, into the next tail: the
// graph's continuation, with a jump's crossfade still under way played on in it. 0 where nothing
// playing is heard (stopped, or holding its place in silence); where the graph cannot give its
// continuation, the ramp from the last frame stands in.
std::uint32_t continue_heard(TransportRenderer& r, std::uint64_t from, std::uint32_t frames) {
    frames = std::min(frames, static_cast<std::uint32_t>(r.next_tail_left.size()));
    if (!r.processor || !r.state.playing || r.awaiting_streams || r.processor_faulted || frames == 0) return 0;
    if (!render_continuation(r, from, frames)) {
        start_declick(r.output);
        return 0;
    }
    if (jump_fading(r))
        blend_jump_tail(r, std::span<float>(r.next_tail_left.data(), frames),
                        std::span<float>(r.next_tail_right.data(), frames));
    return frames;
}

// The continuation in the next tail fades out from here on; `adds`: it leaves the live track out.
void start_jump_fade(TransportRenderer& r, std::uint32_t frames, bool adds) noexcept {
    if (frames == 0) return;
    std::swap(r.jump_tail_left, r.next_tail_left);
    std::swap(r.jump_tail_right, r.next_tail_right);
    r.jump_fade_length = frames;
    r.jump_fade_done = 0;
    r.jump_tail_left_behind = false;
    r.jump_fade_adds = adds;
}

// Whether the live track goes on apart from a jump that leaves the place playing now, what comes
// in fading in over `fade` frames (0: the transport stands after it). Not while another fade
// still runs that has the live track in it, nor ahead of a swap's fade-out.
bool part_live(TransportRenderer& r, std::uint32_t fade) noexcept {
    if (!r.processor || !r.state.playing || r.awaiting_streams || r.processor_faulted || r.pending_swap.processor ||
        (jump_fading(r) && !r.jump_fade_adds))
        return false;
    return r.processor->part_live(fade);
}

// A start while what a stop or pause left still fades: that goes on fading as it was heard, and
// the new place rises from silence over a whole fade of its own (blended as it stands, it would
// come in at the old fade's weight in one sample). The frames left of the tail are weighted so
// that the fresh fade gives each the level the old one would have.
void refade_for_start(TransportRenderer& r) noexcept {
    const std::uint32_t length = r.jump_fade_length, done = r.jump_fade_done;
    for (std::uint32_t j = 0; j < length; ++j) {
        const std::uint32_t k = done + j;
        const double keep =
            k + 1 < length ? static_cast<double>(length - k - 1) / static_cast<double>(length - j - 1) : 0.0;
        r.jump_tail_left[j] = static_cast<float>(k + 1 < length ? r.jump_tail_left[k] * keep : 0.0);
        r.jump_tail_right[j] = static_cast<float>(k + 1 < length ? r.jump_tail_right[k] * keep : 0.0);
    }
    r.jump_fade_done = 0;
    r.jump_tail_left_behind = false;
}

// Where a jump finds nothing heard to fade out, the live signal or silence fades over from the
// last frame, unless what an earlier jump left still fades into it.
void fade_from_last_frame(TransportRenderer& r) noexcept {
    if (!jump_fading(r)) start_declick(r.output);
}

void take_pending_swap(TransportRenderer& r);
void fade_before_swap(TransportRenderer& r, std::span<float> left, std::span<float> right) noexcept;

// A stop, a pause or a seek leaves the place playing at `from`: what a listener would go on
// hearing there fades out (see continue_heard); within a ramp of the song's end, what was heard
// ramps out from its last frame as at the end itself (see stop_at_end). A swap that waits for
// the old graph's fade-out takes place now, that fade-out in what fades. Where the transport
// `stands` after it, nothing mixes the reference track in downstream, so the one heard is in
// what fades. Returns the frames the fade plays on.
std::uint32_t leave_place(TransportRenderer& r, std::uint64_t from, bool stands) {
    const std::uint64_t end = r.state.end_frame;
    const std::uint32_t fade = r.output.smoothing;
    const bool whole = from < end && end - from >= fade;
    const bool apart = whole && part_live(r, stands ? 0 : fade);
    const std::uint32_t tail = whole ? continue_heard(r, from, fade) : 0;
    const std::span<float> left(r.next_tail_left.data(), tail), right(r.next_tail_right.data(), tail);
    if (r.pending_swap.processor) fade_before_swap(r, left, right);
    if (stands && tail > 0 && r.processor->graph()->reference)
        graph::play_reference(r.reference, *r.processor->graph()->reference, from, left, right);
    if (tail > 0) start_jump_fade(r, tail, apart);
    else fade_from_last_frame(r);
    take_pending_swap(r);
    return tail;
}

// A stop or a seek while the transport stands and a live signal is heard: nothing playing is
// left to fade, or what the last stop left fades out without the live track and runs out as it
// did, and the live signal goes on untouched (a ramp from its last frame or a reset of its chain
// would dip it). A start resets the rest.
bool standing_under_live(const TransportRenderer& r) noexcept {
    return !r.state.playing && !r.count_in.active && (!jump_fading(r) || r.jump_fade_adds) && r.processor &&
           !r.processor_faulted && graph_has_live_section(*r.processor->graph());
}

// A stop, or a jump while stopped: the graph starts afresh and its notes end now; what they and
// the effects leave sounding runs out unheard while the transport stands. What the live track's
// plug-ins still hold of the playing (`played`, or its fade-out under way) is not heard standing.
void end_playing(TransportRenderer& r, bool played = false) {
    const bool held = played || jump_fading(r);
    reset_graph(r);
    if (!r.processor) return;
    r.processor->end_held_notes();
    if (held) r.processor->stand_live(r.output.smoothing);
}

// Playing ran to the end by itself (or an edit cut the song short before it): a stop like the
// user's, but the place stays at the end. The end is the last clip's own as often as not, with
// nothing of the graph after it to fade out: what was heard ramps out from its last frame instead
// of stopping dead at the clip's last sample.
void stop_at_end(TransportRenderer& r) {
    r.state.playing = false;
    end_jump_fade(r);
    start_declick(r.output);
    end_playing(r);
    fade_out_click(r.metronome, r.output.smoothing);
}

// A stop without a ramp: the rest of the buffer stays silent.
void fail_playback(TransportRenderer& r) {
    r.state.render_failed = true;
    r.state.playing = false;
    cut_output(r.output);
    end_jump_fade(r);
}

void end_count_in(TransportRenderer& r) {
    r.count_in.active = false;
    r.state.counting_in = false;
}

void fault_playback(TransportRenderer& r) noexcept {
    r.processor_faulted = true;
    fail_playback(r);
    end_count_in(r);
}

// The crossfade of a loop's return: the output's ramp, at most half the loop; none in a loop
// shorter than 4 frames.
std::uint32_t loop_crossfade(const TransportRenderer& r) noexcept {
    const PlaybackState& s = r.state;
    const std::uint64_t length = s.loop_end > s.loop_start ? s.loop_end - s.loop_start : 0;
    return static_cast<std::uint32_t>(length >= 4 ? std::min<std::uint64_t>(r.output.smoothing, length / 2) : 0);
}

// The graph reads past the loop's end what its return is to crossfade from, and keeps what it
// plays from files decoded at the loop's start for the return.
void tell_loop(TransportRenderer& r) noexcept {
    const PlaybackState& s = r.state;
    const std::uint64_t end = s.loop_enabled ? s.loop_end : s.loop_start;
    r.processor->hold_streams_for_return(s.loop_start, end);
    r.processor->splice_loop_return(s.loop_start, end, s.loop_enabled ? loop_crossfade(r) : 0);
}

void wrap_loop(TransportRenderer& r) {
    PlaybackState& s = r.state;
    const std::uint32_t fade = loop_crossfade(r);
    const bool apart = fade > 0 && part_live(r, fade);
    const std::uint32_t tail = continue_heard(r, s.frame, fade);
    s.frame = s.loop_start;
    if (r.processor) r.processor->reset_for_return();
    fade_out_click(r.metronome, r.output.smoothing);
    start_jump_fade(r, tail, apart);
}

// Playing starts from standing: a live track heard meanwhile plays on through it, and only what
// the start adds fades in (the whole output fades over from its last frame where the live track
// is heard otherwise playing); with none, the output fades over from its last frame. Where what a
// stop or a pause left still fades, the start takes it up where it is, unless it comes `anew`
// (at another place, or after the fade went on alone while the start was held).
void start_from_standing(TransportRenderer& r, bool anew) noexcept {
    if (jump_fading(r)) {
        // The place comes in by the fade's weight, the live track with it, even where the fade
        // left the live track out.
        r.jump_fade_adds = false;
        if (anew) refade_for_start(r);
        return;
    }
    if (r.processor && !r.processor_faulted && r.processor->start_under_live(r.output.smoothing)) {
        // Its chain goes on, but what follows it changes: the output ramps over from its last frame.
        if (!r.processor->live_heard_as_standing()) start_declick(r.output);
        return;
    }
    start_declick(r.output);
}

void await_streams(TransportRenderer& r) noexcept {
    r.awaiting_streams = true;
    r.held_for_streams = false;
    r.frames_held = 0;
}

// Whether the place holds for its lead's pre-roll this call, which renders its share of it. Not
// under a live signal: held, the live track would play on from its chain as if standing, what its
// plug-ins still hold of the place left among it, and be cut at the jump.
bool hold_for_preroll(TransportRenderer& r, std::size_t frames) noexcept {
    if (graph_has_live_section(*r.processor->graph())) return false;
    const auto wait = static_cast<std::uint64_t>(std::max<std::int64_t>(0, r.stream_wait.count()));
    const std::uint64_t most = wait / 1000 * r.state.sample_rate / 1000000;
    if (r.frames_held >= most || !r.processor->prepare_jump(r.state.frame, frames)) return false;
    r.frames_held += frames;
    return true;
}

// What a stop left still runs out: the start hurries it on first, and waits only for what the
// callback's budget could not finish.
bool still_running_out(TransportRenderer& r, std::size_t frames) noexcept {
    if (!r.processor->running_out()) return false;
    r.processor->run_out_tails(frames, true);
    return r.processor->running_out();
}

// Whether playing holds its place for this call: a locate or start whose streamed frames are
// not decoded yet, or a start while what a stop left still runs out, for at most the renderer's
// stream wait; and, with a lead played behind the graph, while the place's pre-roll renders a
// share a call rather than all in its first. That share is fixed by the call's frames, so the
// place is heard after a number of calls known beforehand, which no clock shortens.
bool hold_for_streams(TransportRenderer& r, std::size_t frames) noexcept {
    if (!r.awaiting_streams) return false;
    PlaybackState& s = r.state;
    const std::size_t look = std::min(frames, kSubBlockFrames);
    if (look == 0) return false;
    bool hold = !r.processor->streams_hold(s.frame, look) || still_running_out(r, frames);
    if (hold && !r.held_for_streams) {
        r.held_for_streams = true;
        r.streams_awaited_since = r.clock->now();
    } else if (hold) {
        hold = r.clock->now() - r.streams_awaited_since < r.stream_wait;
    }
    if (hold_for_preroll(r, frames)) {
        if (!std::exchange(r.held_for_streams, true)) r.streams_awaited_since = r.clock->now();
        hold = true;
    }
    if (hold) {
        r.processor->cue_streams(s.frame);
        return true;
    }
    r.awaiting_streams = false;
    // The wait played the live signal or faded to silence; playing comes in under it or from it.
    if (r.held_for_streams) start_from_standing(r, true);
    return false;
}

void play(TransportRenderer& r) {
    PlaybackState& s = r.state;
    if (s.end_frame == 0 || s.render_failed) return;
    if (!s.playing) {
        start_from_standing(r, r.jump_tail_left_behind);
        await_streams(r);
    }
    if (s.frame == s.end_frame) {
        s.frame = 0;
        end_playing(r);
    }
    s.playing = true;
}

void apply_swap(TransportRenderer& r, GraphSwap& swap) {
    if (!swap.processor) return;
    // While playing, the new graph continues the old one and cross-fades only what changed; so
    // does the live track heard while stopped where its chain is as it was. A live signal that
    // changed otherwise fades over from the last frame.
    if (!r.state.playing && !(r.processor && swap.processor->keeps_live_of(*r.processor))) start_declick(r.output);
    RetiredProcessor old = std::exchange(r.processor, std::move(swap.processor));
    if (old) {
        r.processor->take_over(old, r.output.smoothing);
        // Only when the ring is unexpectedly full is the old processor freed here.
        if (old) (void)r.retired.push(std::move(old));
    }
    PlaybackState& s = r.state;
    const std::uint64_t before = s.frame;
    s.end_frame = swap.end_frame;
    s.frame = std::min(s.frame, s.end_frame);
    s.tempo = swap.tempo;
    set_time_signature(r.metronome, swap.beats_per_bar, swap.beat_unit);
    s.graph_generation = swap.graph_generation;
    s.render_failed = false;
    r.processor_faulted = false;
    if (s.loop_enabled && s.end_frame < s.loop_end) s.loop_enabled = false;
    if (before >= s.end_frame && s.playing) stop_at_end(r);
}

// Whether the swap lets the playing graph fade out first: its own output starts in silence.
bool fades_out_first(const TransportRenderer& r, const GraphSwap& swap) noexcept {
    return r.state.playing && !r.awaiting_streams && r.processor && swap.processor && r.output.smoothing > 0 &&
           swap.processor->starts_silent_after(*r.processor);
}

void take_pending_swap(TransportRenderer& r) {
    if (!r.pending_swap.processor) return;
    GraphSwap swap = std::move(r.pending_swap);
    r.swap_fade_done = r.swap_fade_length;
    apply_swap(r, swap);
}

// The swap once the old graph's output has faded out; what its loop return still blended in
// went out with the rest of it.
void take_faded_swap(TransportRenderer& r) {
    if (!r.pending_swap.processor) return;
    end_jump_fade(r);
    take_pending_swap(r);
}

// The fade of the playing graph's output ahead of a pending swap (after a loop return's blend).
void fade_before_swap(TransportRenderer& r, std::span<float> left, std::span<float> right) noexcept {
    const std::size_t n = std::min<std::size_t>(left.size(), r.swap_fade_length - r.swap_fade_done);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k = r.swap_fade_done + i;
        const float keep = 1.0f - static_cast<float>(static_cast<double>(k + 1) / static_cast<double>(r.swap_fade_length));
        left[i] *= keep;
        right[i] *= keep;
    }
    for (std::size_t i = n; i < left.size(); ++i) left[i] = right[i] = 0.0f;
    r.swap_fade_done += static_cast<std::uint32_t>(n);
}

// Frames until the frame a swap at the ring's front is timed for, while playing moves towards it
// (see GraphSwap::at_frame); 0 when no swap waits so. Whatever is queued behind it (a command,
// another graph) ends the wait: nothing is held up for the timing.
std::uint64_t frames_to_timed_swap(TransportRenderer& r) noexcept {
    const PlaybackState& s = r.state;
    const EngineMessage* front = r.commands.peek();
    const GraphSwap* swap = front ? std::get_if<GraphSwap>(front) : nullptr;
    if (!swap || !swap->at_frame || !s.playing || r.awaiting_streams || r.commands.holds_more_than_one()) return 0;
    if (*swap->at_frame <= s.frame || *swap->at_frame - s.frame > kTimedSwapReach) return 0;
    return *swap->at_frame - s.frame;
}

// The replaced processor, once its side of a swap's crossfade has played, goes back to be freed.
void retire_faded(TransportRenderer& r) noexcept {
    if (r.retired.is_full()) return;
    if (RetiredProcessor faded = r.processor->release_faded()) (void)r.retired.push(std::move(faded));
}

void take_messages(TransportRenderer& r) {
    for (std::size_t taken = 0; taken < kMaxMessagesPerCallback; ++taken) {
        EngineMessage* front = r.commands.peek();
        if (!front) return;
        // Another swap waits for a pending swap's fade-out as for any swap's ramps; a jump ends the
        // fade-out, which goes on in the continuation the jump fades out (see leave_place).
        if (r.pending_swap.processor && !std::holds_alternative<TransportCommand>(*front)) return;
        // A swap waits in the ring until there is room to send its old processor back, and while
        // playing until the last one's ramps are done (at most the smoothing's frames).
        if (std::holds_alternative<GraphSwap>(*front) &&
            (r.retired.is_full() || (r.state.playing && r.processor && r.processor->settling()) ||
             frames_to_timed_swap(r) > 0))
            return;
        // Used in place and then dropped: the slot's moved-from processor frees nothing.
        if (auto* command = std::get_if<TransportCommand>(front)) apply_transport_command(r, *command);
        else if (GraphSwap& swap = std::get<GraphSwap>(*front); fades_out_first(r, swap)) {
            r.pending_swap = std::move(swap);
            r.swap_fade_length = r.output.smoothing;
            r.swap_fade_done = 0;
        } else {
            apply_swap(r, swap);
        }
        r.commands.drop_front();
    }
}

template <DeviceSample T>
void write_block(TransportRenderer& r, T* destination, std::size_t n) {
    const std::size_t channels = r.output.channels;
    for (std::size_t i = 0; i < n; ++i)
        write_device_frames(r.output, r.state, destination + i * channels, r.work_left[i], r.work_right[i]);
}

// Live input and live instruments into the work buffers; false when the graph failed or gave a
// non-finite sample.
bool render_live(TransportRenderer& r, std::size_t n) {
    std::span<float> left(r.work_left.data(), n), right(r.work_right.data(), n);
    if (!r.processor->live_process(left, right)) return false;
    return all_finite(left, right);
}

// The metronome settings as they were, back in place however the count-in ends.
struct KeptMetronomeSettings {
    Metronome& metronome;
    MetronomeSettings kept = metronome.settings;
    ~KeptMetronomeSettings() { metronome.settings = kept; }
};

void measure_load(TransportRenderer& r, core::WaitClock::time_point start, std::uint64_t frames) {
    PlaybackState& s = r.state;
    if (frames == 0 || s.sample_rate == 0) return;
    const float t = static_cast<float>(static_cast<double>(frames) / static_cast<double>(s.sample_rate));
    const float elapsed = std::chrono::duration<float>(r.clock->now() - start).count();
    const float load = elapsed / t;
    const float keep = std::exp(-2.0f * t);
    s.load = (1.0f - keep) * load + keep * s.load;
    const float decayed = std::exp(-t / 3.0f) * s.load_peak;
    s.load_peak = load > decayed ? load : decayed;
    if (load > 1.0f && s.overloads != std::numeric_limits<std::uint64_t>::max()) ++s.overloads;
}

}  // namespace

bool graph_has_live_section(const graph::RenderGraph& graph) {
    return graph.input_capture || (graph.live_context && graph.live_track);
}

void apply_transport_command(TransportRenderer& r, const TransportCommand& command) {
    PlaybackState& s = r.state;
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, TransportCommand::Play>) {
                play(r);
            } else if constexpr (std::is_same_v<C, TransportCommand::Pause>) {
                if (s.playing) {
                    // The graph plays on through the fade-out, and the place kept is where it ends,
                    // so that playing resumes as it left off, notes held and plug-ins not reset.
                    const std::uint32_t tail = leave_place(r, s.frame, true);
                    const std::uint64_t kept = std::min(s.frame + tail, s.end_frame);
                    if (r.processor && kept > s.frame) r.processor->owe_recorded_input(kept - s.frame);
                    if (r.processor) r.processor->stand_live(r.output.smoothing);
                    s.frame = kept;
                    fade_out_click(r.metronome, r.output.smoothing);
                }
                s.playing = false;
                end_count_in(r);
            } else if constexpr (std::is_same_v<C, TransportCommand::Stop>) {
                const bool live_on = standing_under_live(r);
                const bool played = s.playing;
                end_count_in(r);
                // What was playing is rendered on before its notes end, as it would have gone on.
                if (!live_on) leave_place(r, s.frame, true);
                s.playing = false;
                s.render_failed = r.processor_faulted;
                s.frame = 0;
                s.clipped_samples = 0;
                if (!live_on) end_playing(r, played);
                r.jump_tail_left_behind = true;
                fade_out_click(r.metronome, r.output.smoothing);
            } else if constexpr (std::is_same_v<C, TransportCommand::Seek>) {
                const bool live_on = standing_under_live(r);
                if (!live_on) leave_place(r, s.frame, false);
                s.frame = c.frame;
                if (s.playing) {
                    reset_graph(r);
                    await_streams(r);
                } else {
                    if (!live_on) end_playing(r);
                    r.jump_tail_left_behind = true;
                }
                fade_out_click(r.metronome, r.output.smoothing);
            } else if constexpr (std::is_same_v<C, TransportCommand::SetLoop>) {
                s.loop_enabled = c.range.has_value();
                s.loop_start = c.range ? c.range->loop_start : 0;
                s.loop_end = c.range ? c.range->loop_end : 0;
            } else if constexpr (std::is_same_v<C, TransportCommand::SetTempo>) {
                s.tempo = c.bpm;
            } else if constexpr (std::is_same_v<C, TransportCommand::SetMetronome>) {
                r.metronome.settings = c.settings;
            } else if constexpr (std::is_same_v<C, TransportCommand::CountIn>) {
                if (c.frames == 0) {
                    play(r);
                } else if (!s.playing && !s.render_failed && s.end_frame != 0) {
                    fade_out_click(r.metronome, r.output.smoothing);
                    r.count_in = CountInState{true, 0, c.frames};
                    s.counting_in = true;
                }
            }
        },
        command.value);
}

namespace {

// The rest of the buffer from `done` while the transport stands or holds its place: the live
// signal, or silence, into which a jump's continuation fades and a ramp runs out, across calls if
// need be. False when the live signal failed.
template <DeviceSample T>
bool write_standing(TransportRenderer& r, std::span<T> buffer, std::size_t done, bool live) {
    const std::size_t channels = r.output.channels == 1 ? 1 : 2;
    const std::size_t frames = buffer.size() / channels;
    while (done < frames) {
        const std::size_t fading = std::max<std::size_t>(
            {r.jump_fade_length - r.jump_fade_done, r.output.ramp_remaining, click_fade_left(r.metronome)});
        if (!live && fading == 0) break;
        const std::size_t n = std::min({frames - done, kSubBlockFrames, live ? kSubBlockFrames : fading});
        std::span<float> left(r.work_left.data(), n), right(r.work_right.data(), n);
        if (!live) {
            std::fill(left.begin(), left.end(), 0.0f);
            std::fill(right.begin(), right.end(), 0.0f);
        } else if (!render_live(r, n)) {
            fail_playback(r);
            return false;
        }
        if (jump_fading(r)) blend_jump_tail(r, left, right);
        metronome_run_out(r.metronome, left, right);
        write_block(r, buffer.data() + done * channels, n);
        done += n;
    }
    return true;
}

// Everything of one callback from the queued messages to the stop's fade; may raise a graph fault.
template <DeviceSample T>
void render_buffer(TransportRenderer& r, std::span<T> buffer, std::size_t frames, const graph::Budget& budget) {
    PlaybackState& s = r.state;
    OutputStage& out = r.output;
    const std::size_t channels = out.channels == 1 ? 1 : 2;

    // Playing ended while a swap waited for the fade-out: nothing is left to fade.
    if (!s.playing) take_faded_swap(r);
    // A jump renders what it leaves on this callback's budget.
    r.processor->set_live_budget(budget);
    take_messages(r);
    r.processor->set_live_budget(budget);

    if (buffer.size() % channels != 0) {
        fail_playback(r);
        end_count_in(r);
    }

    const std::uint32_t rate = s.sample_rate;
    const bool live_section = graph_has_live_section(*r.processor->graph());
    std::size_t done = 0;
    // Sources played from their files are decoded ahead of where playing will start.
    if (!s.playing) r.processor->cue_streams(s.frame);
    tell_loop(r);

    if (r.count_in.active) {
        CountInState& ci = r.count_in;
        const std::uint64_t remaining = ci.length > ci.elapsed ? ci.length - ci.elapsed : 0;
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(frames, remaining));
        {
            const KeptMetronomeSettings kept{r.metronome};
            r.metronome.settings.enabled = true;
            r.metronome.settings.subdivisions = 1;
            while (done < count) {
                const std::size_t n = std::min(count - done, kSubBlockFrames);
                if (!live_section || !render_live(r, n)) {
                    std::fill_n(r.work_left.begin(), n, 0.0f);
                    std::fill_n(r.work_right.begin(), n, 0.0f);
                }
                metronome_process(r.metronome, ci.elapsed + done, rate, s.tempo,
                                  std::span<float>(r.work_left.data(), n), std::span<float>(r.work_right.data(), n));
                write_block(r, buffer.data() + done * channels, n);
                done += n;
            }
        }
        if (ci.elapsed + count < ci.length) {
            ci.elapsed += count;
        } else {
            end_count_in(r);
            play(r);
        }
        s.counting_in = ci.active;
    }

    const bool held = s.playing && hold_for_streams(r, frames - done);
    while (s.playing && !held && done < frames) {
        if (s.loop_enabled && s.frame >= s.loop_end) wrap_loop(r);
        const std::uint64_t end = s.loop_enabled ? s.loop_end : s.end_frame;
        if (s.frame >= end) {
            stop_at_end(r);
            break;
        }
        // The fade-out before a pending swap ends on a block's edge, where the swap takes place.
        const bool fading = r.pending_swap.processor && r.swap_fade_done < r.swap_fade_length;
        const std::uint64_t fade_left = fading ? r.swap_fade_length - r.swap_fade_done : kSubBlockFrames;
        // A block ends where a timed swap is to take place.
        const std::uint64_t to_swap = frames_to_timed_swap(r);
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(
            {frames - done, end - s.frame, static_cast<std::uint64_t>(kSubBlockFrames), fade_left,
             to_swap > 0 ? to_swap : kSubBlockFrames}));
        std::span<float> left(r.work_left.data(), n), right(r.work_right.data(), n);
        if (!r.processor->render_block(s.frame, left, right) || !all_finite(left, right)) {
            fail_playback(r);
            break;
        }
        if (jump_fading(r)) blend_jump_tail(r, left, right);
        if (r.pending_swap.processor) fade_before_swap(r, left, right);
        const graph::RenderGraph& g = *r.processor->graph();
        if (g.reference) graph::play_reference(r.reference, *g.reference, s.frame, left, right);
        metronome_process(r.metronome, s.frame, rate, s.tempo, left, right);
        write_block(r, buffer.data() + done * channels, n);
        done += n;
        s.frame += n;
        if (!s.loop_enabled && s.frame == s.end_frame) {
            stop_at_end(r);
        } else if (s.loop_enabled && s.frame == s.loop_end) {
            wrap_loop(r);
        }
        if (to_swap == n && !r.pending_swap.processor) {
            take_messages(r);
            tell_loop(r);
            r.processor->set_live_budget(budget);
        }
        // The old output has faded out: the new graph goes on from here, silent for its growth.
        if (r.pending_swap.processor && r.swap_fade_done >= r.swap_fade_length && !r.retired.is_full()) {
            take_faded_swap(r);
            r.processor->set_live_budget(budget);
        }
    }
    // The loop's return is known: its pre-roll is rendered ahead, a share each callback.
    if (s.playing && !held && s.loop_enabled && !s.render_failed)
        r.processor->ready_return(s.loop_start, s.loop_end, s.frame, frames);
    if (!s.playing) take_faded_swap(r);

    retire_faded(r);
    if ((!s.playing || held) && !s.render_failed && write_standing(r, buffer, done, live_section)) {
        // What a stop left sounding dies away now, unheard, not at the next start, which waits for it.
        r.processor->run_out_tails(frames, held);
    }
}

}  // namespace

template <DeviceSample T>
void transport_audio_callback(TransportRenderer& r, std::span<T> buffer) noexcept {
    const auto start = r.clock->now();
    const auto started = std::chrono::steady_clock::now();
    PlaybackState& s = r.state;
    OutputStage& out = r.output;
    const std::size_t channels = out.channels == 1 ? 1 : 2;
    if (s.callbacks != std::numeric_limits<std::uint64_t>::max()) ++s.callbacks;
    const std::size_t frames = buffer.size() / channels;
    s.buffer_frames = frames;
    std::fill(buffer.begin(), buffer.end(), device_silence<T>());
    s.peak_left = 0.0f;
    s.peak_right = 0.0f;

    if (!r.commands.peer_connected() || !r.processor) {
        s.playing = false;
        end_count_in(r);
        cut_output(out);
        s.transition_remaining_frames = 0;
        r.publisher.publish(s);
        return;
    }

    // No exception may leave the device's thread. A fault keeps the frames already written
    // and leaves the rest of the buffer silent.
    try {
        // One deadline for every plug-in of the callback, however many sub-blocks it renders.
        render_buffer(r, buffer, frames, graph::live_budget(started, frames, s.sample_rate));
    } catch (...) {
        fault_playback(r);
    }
    graph::end_live_callback();

    const std::uint32_t swap_fade = r.pending_swap.processor ? r.swap_fade_length - r.swap_fade_done : 0;
    s.transition_remaining_frames = std::max({out.ramp_remaining, r.jump_fade_length - r.jump_fade_done, swap_fade});
    measure_load(r, start, frames);
    r.publisher.publish(s);
}

template void transport_audio_callback<float>(TransportRenderer&, std::span<float>) noexcept;
template void transport_audio_callback<std::int32_t>(TransportRenderer&, std::span<std::int32_t>) noexcept;
template void transport_audio_callback<std::int16_t>(TransportRenderer&, std::span<std::int16_t>) noexcept;
template void transport_audio_callback<std::uint16_t>(TransportRenderer&, std::span<std::uint16_t>) noexcept;

}  // namespace daw::engine
