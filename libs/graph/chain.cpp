#include "graph/chain.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>
#include <utility>

#include "graph/swap_plan.hpp"

namespace daw::graph {
namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t nanos_since(Clock::time_point start) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
}

std::uint64_t clamp_non_negative(std::int64_t v) { return v < 0 ? 0 : static_cast<std::uint64_t>(v); }

std::int64_t to_signed(std::uint64_t v) {
    return v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
               ? std::numeric_limits<std::int64_t>::max()
               : static_cast<std::int64_t>(v);
}

// Sub-block length at q: at most `remaining` and `chunk`, never spanning frame 0.
std::uint64_t sub_block_length(std::int64_t q, std::uint64_t remaining, std::uint64_t chunk) {
    std::uint64_t n = std::min(remaining, chunk);
    if (q < 0) n = std::min<std::uint64_t>(n, static_cast<std::uint64_t>(-(q + 1)) + 1);
    return n;
}

void fill_pan_gains(const TrackNode& node, RenderScratch& s, std::int64_t base, std::size_t n, bool playing) {
    if (playing && node.pan) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t frame = clamp_non_negative(base + static_cast<std::int64_t>(i));
            const PanGains g = pan_gains(static_cast<float>(automation_value_at(*node.pan, frame)));
            s.mono_left[i] = g.mono_left;
            s.mono_right[i] = g.mono_right;
            s.stereo_left[i] = g.stereo_left;
            s.stereo_right[i] = g.stereo_right;
        }
        return;
    }
    std::fill_n(s.mono_left.begin(), n, node.mono_pan_left);
    std::fill_n(s.mono_right.begin(), n, node.mono_pan_right);
    std::fill_n(s.stereo_left.begin(), n, node.stereo_pan_left);
    std::fill_n(s.stereo_right.begin(), n, node.stereo_pan_right);
}

float fade_gain(const ClipSource& source, std::uint64_t f) {
    float a = 1.0f;
    if (source.fade_in > 0 && f < source.clip_start + source.fade_in) {
        const std::uint64_t done = f > source.clip_start ? f - source.clip_start : 0;
        a = std::max(0.0f, static_cast<float>(done) / static_cast<float>(source.fade_in));
    }
    if (source.fade_out > 0 && f + source.fade_out >= source.clip_end) {
        const std::uint64_t rest = source.clip_end > f + 1 ? source.clip_end - f - 1 : 0;
        a = std::min(a, std::max(0.0f, static_cast<float>(rest) / static_cast<float>(source.fade_out)));
    }
    return source.gain * std::min(1.0f, a);
}

void mix_clips(const TrackNode& node, TrackState& state, RenderScratch& s, std::int64_t base, std::size_t n) {
    const std::int64_t block_end = base + static_cast<std::int64_t>(n);
    if (block_end <= 0) return;  // clips start at frame 0 or later
    const auto visit = [&](std::size_t k, std::uint64_t lo, std::uint64_t hi, std::uint64_t back) {
        const ClipSource& source = node.sources[k];
        if (!source.audio || source.audio->channels.empty() || source.gain == 0.0f) return;
        const std::uint64_t start = source.start + back;  // where the frames read lie in the block
        const auto& ch0 = source.audio->channels[0];
        const bool one_channel = source.audio->channels.size() < 2;
        const auto& ch1 = one_channel ? ch0 : source.audio->channels[1];
        const bool use_mono = one_channel || node.mono;
        const bool folded = !one_channel && node.mono;
        const float* gl = use_mono ? s.mono_left.data() : s.stereo_left.data();
        const float* gr = use_mono ? s.mono_right.data() : s.stereo_right.data();
        const std::size_t count = static_cast<std::size_t>(hi - lo);
        const std::size_t at = static_cast<std::size_t>(to_signed(lo) - base);
        const auto& shifters = back > 0 ? state.return_pitch : state.source_states;
        const PitchRun run = k < state.pitch_runs.size() ? state.pitch_runs[state.pitch_runs[k].first]
                                                         : PitchRun{k, source.start, source.source_frame, source.frames};
        dsp::StreamPitch* shifter = run.first < shifters.size() ? shifters[run.first].get() : nullptr;
        if (shifter) {
            auto slice = [&](const std::vector<float>& ch) {
                const std::uint64_t from = std::min<std::uint64_t>(run.source_frame, ch.size());
                const std::uint64_t count = std::min<std::uint64_t>(run.frames, ch.size() - from);
                return std::span<const float>(ch.data() + from, static_cast<std::size_t>(count));
            };
            std::span<float> out_l(s.aux_left.data(), count), out_r(s.aux_right.data(), count);
            dsp::stream_pitch_process(*shifter, slice(ch0), slice(ch1), to_signed(lo - (run.start + back)), out_l, out_r);
            for (std::size_t i = 0; i < count; ++i) {
                const float g = fade_gain(source, lo - back + i);
                float l = out_l[i], r = out_r[i];
                if (folded) l = r = (l + r) * 0.5f;
                s.work_left[at + i] += l * g * gl[at + i];
                s.work_right[at + i] += r * g * gr[at + i];
            }
            return;
        }
        const std::uint64_t first_index = source.source_frame + (lo - start);
        const auto add = [&](auto&& frame_at) {
            for (std::size_t i = 0; i < count; ++i) {
                auto [l, r] = frame_at(i, first_index + i);
                if (folded) l = r = (l + r) * 0.5f;
                const float g = fade_gain(source, lo - back + i);
                s.work_left[at + i] += l * g * gl[at + i];
                s.work_right[at + i] += r * g * gr[at + i];
            }
        };
        SourceReader* reader = k < state.source_readers.size() ? state.source_readers[k].get() : nullptr;
        LiveSourceReader* live = k < state.live_readers.size() ? state.live_readers[k].get() : nullptr;
        if (reader || live) {
            const HeldFrames held = reader      ? reader->read(first_index, count)
                                    : back > 0 ? live->read_held_return(first_index, count)
                                               : live->read(first_index, count);
            add([&](std::size_t i, std::uint64_t) {
                return i < held.count ? std::pair{held.left[i], held.right[i]} : std::pair{0.0f, 0.0f};
            });
        } else {
            add([&](std::size_t, std::uint64_t index) {
                return std::pair{index < ch0.size() ? ch0[index] : 0.0f, index < ch1.size() ? ch1[index] : 0.0f};
            });
        }
    };
    for_each_clip_read(node, state, clamp_non_negative(base), static_cast<std::uint64_t>(block_end), visit);
    take_join_step(node, state, clamp_non_negative(base), static_cast<std::uint64_t>(block_end));
    const ReturnSplice& splice = state.splice;
    for_each_step_frame(splice, clamp_non_negative(base), static_cast<std::uint64_t>(block_end), [&](std::uint64_t j) {
        const auto i = static_cast<std::size_t>(to_signed(j) - base);
        s.work_left[i] += splice.step_stereo[0] * s.stereo_left[i] + splice.step_mono[0] * s.mono_left[i];
        s.work_right[i] += splice.step_stereo[1] * s.stereo_right[i] + splice.step_mono[1] * s.mono_right[i];
    });
}

// Ends, at the sub-block's start, the notes a replaced graph left sounding that no clip of this
// one sounds (a clip muted, moved or removed under a held note), then keeps count of the clips'
// notes given. A note that goes on sounding keeps its voice.
void follow_scheduled_notes(const MidiSchedule& schedule, std::uint64_t q, bool taken_over, TrackState& state,
                            NoteEventList& notes) {
    const std::size_t given = notes.size();
    if (taken_over) {
        HeldNotes kept;
        state.scheduled_notes.release_all([&](std::uint8_t channel, std::uint8_t key) {
            if (note_sounding(schedule, q, key, channel)) kept.note(channel, key, true);
            else notes.push(NoteEvent{0, 0.0f, key, channel, 0});
        });
        for (std::size_t i = 0; i < given; ++i)
            if (notes[i].kind == 1) kept.note(notes[i].channel, notes[i].key, true);
        // A note of this graph's clips that spans the place and did not sound (a clip unmuted or
        // put under it) starts here, as after a jump.
        for (const ScheduledNote& n : schedule.notes) {
            if (n.start >= q) break;
            if (n.end <= q || kept.held(n.channel, n.key)) continue;
            notes.push(NoteEvent{0, n.velocity, n.key, n.channel, 1});
            kept.note(n.channel, n.key, true);
        }
        state.scheduled_notes = kept;
    }
    // The ends go first (the block's events are sorted so), then the clips' own events in order.
    for (const NoteEvent& e : notes.view().first(given)) state.scheduled_notes.note(e.channel, e.key, e.kind == 1);
}

// Gives, at the sub-block's start and before its own changes, the controllers a replaced graph's
// clips left moved what this one's clips hold at the place (their rest where none sets them): a
// clip removed, muted or moved with the pedal down would otherwise hold every note on until the
// next jump. Then keeps count of the clips' controllers given.
void follow_scheduled_controls(const MidiSchedule& schedule, std::uint64_t q, bool taken_over, TrackState& state,
                               ControlEventList& controls) {
    if (taken_over) {
        const std::size_t own = controls.size();
        state.scheduled_controls.for_each([&](std::uint8_t channel, std::uint8_t controller, float given, float rest) {
            const float held = control_value_before(schedule, q, channel, controller).value_or(rest);
            if (!(held == given)) (void)controls.push(ControlEvent{0, held, channel, controller});
        });
        auto view = controls.view();
        std::rotate(view.begin(), view.begin() + static_cast<std::ptrdiff_t>(own), view.end());
    }
    for (const ControlEvent& e : controls.view()) state.scheduled_controls.control(e.channel, e.controller, e.value);
}

// Keeps count of the sustain pedals live input put down, from the live controllers drained into
// `controls` from `first` on, and has the instrument publish the others. A lift of one this
// instrument did not put down goes to the one that did as well (LiveNoteEnds); it means nothing
// here.
void follow_live_controls(TrackState& state, std::uint64_t q, std::size_t first, const ControlEventList& controls) {
    for (std::size_t i = first; i < controls.size(); ++i) {
        const ControlEvent& c = controls[i];
        if (c.controller != kSustainPedal) {
            state.instrument_runtime->control_live(LiveControl{q, c.value, c.channel, c.controller});
            continue;
        }
        const auto bit = static_cast<std::uint16_t>(1u << (c.channel & 15));
        const bool down = pedal_down(c.value);
        if (!down && (state.live_pedals & bit) == 0) {
            if (state.live_ends) state.live_ends->push_pedal_lift(c.channel);
            continue;
        }
        state.live_pedals = static_cast<std::uint16_t>(down ? state.live_pedals | bit : state.live_pedals & ~bit);
        state.instrument_runtime->pedal_live(c.channel, down);
    }
}

// Keeps count of the live notes drained into `notes` from `first` on. An end of a note the
// instrument never got goes to the instrument that did (LiveNoteEnds), not to this one.
void follow_live_notes(TrackState& state, std::uint64_t q, std::size_t first, NoteEventList& notes) {
    std::size_t kept = first;
    for (std::size_t i = first; i < notes.size(); ++i) {
        const NoteEvent e = notes[i];
        const bool on = e.kind == 1;
        if (!on && !state.live_notes.held(e.channel, e.key) && state.live_ends) {
            state.live_ends->push(e.channel, e.key);
            continue;
        }
        state.live_notes.note(e.channel, e.key, on);
        state.instrument_runtime->note_live(e, q);
        notes[kept++] = e;
    }
    notes.keep_first(kept);
}

// The ends of live notes this instrument holds, and the lifts of pedals it holds down, that came
// while another track was the live one.
void take_live_ends(TrackState& state, std::uint64_t q, NoteEventList& notes, ControlEventList& controls) {
    if (!state.live_ends || state.live_ends->size() == 0 || (!state.live_notes.any() && state.live_pedals == 0)) return;
    const auto end = [&](std::uint8_t channel, std::uint8_t key) {
        const NoteEvent e{0, 0.0f, key, channel, 0};
        if (!notes.push(e)) return;
        state.live_notes.note(channel, key, false);
        state.instrument_runtime->note_live(e, q);
    };
    const auto lift = [&](std::uint8_t channel) {
        if (!controls.push(ControlEvent{0, 0.0f, channel, kSustainPedal})) return;
        state.live_pedals = static_cast<std::uint16_t>(state.live_pedals & ~(1u << (channel & 15)));
        state.instrument_runtime->pedal_live(channel, false);
    };
    state.live_ends->take(state.live_notes, state.live_pedals, end, lift);
}

// Appends the ends, then the starts, of the notes that end (start) in [from, to) and are `taken`,
// `later` frames on, at their offsets in the sub-block from q.
template <class Taken>
void push_notes_in(const MidiSchedule& schedule, std::uint64_t from, std::uint64_t to, std::uint64_t q,
                   std::uint64_t later, Taken&& taken, NoteEventList& events) {
    const auto& notes = schedule.notes;
    const auto at = [&](std::uint64_t frame) { return static_cast<std::uint32_t>(frame + later - q); };
    auto off = std::lower_bound(schedule.by_end.begin(), schedule.by_end.end(), from,
                                [&](std::uint32_t i, std::uint64_t f) { return notes[i].end < f; });
    for (; off != schedule.by_end.end() && notes[*off].end < to; ++off) {
        const ScheduledNote& n = notes[*off];
        if (taken(n)) events.push(NoteEvent{at(n.end), 0.0f, n.key, n.channel, 0});
    }
    auto on = std::lower_bound(notes.begin(), notes.end(), from,
                               [](const ScheduledNote& n, std::uint64_t f) { return n.start < f; });
    for (; on != notes.end() && on->start < to; ++on)
        if (taken(*on)) events.push(NoteEvent{at(on->start), on->velocity, on->key, on->channel, 1});
}

// The clips' notes of the sub-block [q, q + n). Over the frames past a loop's end that its return
// crossfades from (see splice_loop_return) the instrument plays on the notes begun before the end,
// none begun on it or later (no part of the loop, they would sound in every return's crossfade),
// and the notes the start begins there, as they will begin after the return: so a note struck on
// the loop's start comes in at full level, its attack whole under the end's fade-out, whatever
// played before the start.
void clip_note_events(const MidiSchedule& schedule, const ReturnSplice& splice, std::uint64_t q, std::uint64_t n,
                      bool chase, NoteEventList& events) {
    const std::uint64_t window_end = splice.end + std::min(splice.frames, ~std::uint64_t{0} - splice.end);
    const std::uint64_t w0 = std::clamp(splice.end, q, q + n), w1 = std::clamp(window_end, q, q + n);
    if (w0 >= w1 || splice.back == 0 || splice.back > splice.end) return note_events(schedule, q, n, chase, events);
    note_events(schedule, q, w0 - q, chase, events);
    const std::uint64_t start = splice.end - splice.back;
    push_notes_in(schedule, w0, w1, q, 0, [&](const ScheduledNote& s) { return s.start < splice.end; }, events);
    push_notes_in(schedule, w0 - splice.back, w1 - splice.back, q, splice.back,
                  [&](const ScheduledNote& s) { return s.start >= start; }, events);
    push_notes_in(schedule, w1, q + n, q, 0,
                  [&](const ScheduledNote& s) { return s.start < splice.end || s.start >= window_end; }, events);
}

// The clips' controllers of the sub-block [q, q + n). Those moved on a loop's end or later are no
// part of the loop: over the frames past the end that its return crossfades from, the instrument
// keeps them as the loop's end leaves them (a pedal put down on the end would hold on the notes
// ending there in every return's crossfade); the return takes them as of the start, as a jump does.
void clip_control_events(const MidiSchedule& schedule, const ReturnSplice& splice, std::uint64_t q, std::uint64_t n,
                         bool chase, ControlEventList& events) {
    const std::uint64_t window_end = splice.end + std::min(splice.frames, ~std::uint64_t{0} - splice.end);
    const std::uint64_t w0 = std::clamp(splice.end, q, q + n), w1 = std::clamp(window_end, q, q + n);
    if (w0 >= w1 || splice.back == 0) return control_events(schedule, q, n, chase, events);
    control_events(schedule, q, w0 - q, chase, events);
    push_control_events(schedule, w1, q + n, q, events);
}

// What live input gave the instance this one replaced after it was brought up (TrackState::late_live).
void give_late_live_input(TrackState& state, std::uint64_t q, NoteEventList& notes, ControlEventList& controls) {
    auto& late = state.late_live;
    for (std::uint8_t channel = 0; late.pedals != 0 && channel < 16; ++channel) {
        const auto bit = static_cast<std::uint16_t>(1u << channel);
        if ((late.pedals & bit) == 0 || !controls.push(ControlEvent{0, 1.0f, channel, kSustainPedal})) continue;
        state.live_pedals = static_cast<std::uint16_t>(state.live_pedals | bit);
        state.instrument_runtime->pedal_live(channel, true);
    }
    for (std::size_t i = 0; i < late.count; ++i) {
        const NoteEvent e{0, late.notes[i].velocity, late.notes[i].key, late.notes[i].channel, 1};
        if (!notes.push(e)) break;
        state.live_notes.note(e.channel, e.key, true);
        state.instrument_runtime->note_live(e, q);
    }
    late.pedals = 0;
    late.count = 0;
}

// The instrument's events of the sub-block into the scratch lists, its buffers (the scratch's
// aux pair) silent, its transport set.
void instrument_input(const TrackNode& node, TrackState& state, RenderScratch& s, const NodeContext& ctx,
                      std::optional<LiveMidiPair> live_midi, std::uint64_t record_position) {
    const InstrumentNode& instrument = *node.instrument;
    const std::size_t n = static_cast<std::size_t>(ctx.frames);
    s.params.clear();
    s.notes.clear();
    s.controls.clear();
    const std::uint64_t q = clamp_non_negative(ctx.position);
    if (ctx.playing) {
        for (const AutomationLane& lane : instrument.insert.param_lanes) lane_block_events(lane, q, n, s.params);
        const bool taken_over = std::exchange(state.notes_taken_over, false);
        clip_note_events(instrument.schedule, state.splice, q, n, ctx.first, s.notes);
        follow_scheduled_notes(instrument.schedule, q, taken_over, state, s.notes);
        clip_control_events(instrument.schedule, state.splice, q, n, ctx.first, s.controls);
        follow_scheduled_controls(instrument.schedule, q, taken_over, state, s.controls);
    }
    const std::size_t clip_controls = s.controls.size();
    if (live_midi && live_midi->queues && live_midi->read_position) {
        const std::size_t notes_before = s.notes.size();
        live_midi->queues->drain(*live_midi->read_position, s.notes, s.controls);
        if (ctx.playing && live_midi->queues->recording()) {
            for (std::size_t i = notes_before; i < s.notes.size(); ++i)
                live_midi->queues->record_note(record_position, s.notes[i]);
            for (std::size_t i = clip_controls; i < s.controls.size(); ++i)
                live_midi->queues->record_control(record_position, s.controls[i]);
        }
        follow_live_controls(state, q, clip_controls, s.controls);
        follow_live_notes(state, q, notes_before, s.notes);
    }
    take_live_ends(state, q, s.notes, s.controls);
    give_late_live_input(state, q, s.notes, s.controls);
    if (s.notes.size() > 1) {
        stable_sort_in_place(s.notes.view(), [](const NoteEvent& x, const NoteEvent& y) {
            return x.offset != y.offset ? x.offset < y.offset : x.kind < y.kind;
        });
    }
    if (s.controls.size() > clip_controls) {
        // Live controllers (all at offset 0, at the end) go right after the clip's offset-0 ones.
        auto view = s.controls.view();
        std::size_t j = 0;
        while (j < clip_controls && view[j].offset == 0) ++j;
        std::rotate(view.begin() + static_cast<std::ptrdiff_t>(j), view.begin() + static_cast<std::ptrdiff_t>(clip_controls),
                    view.end());
    }
    std::fill_n(s.aux_left.begin(), n, 0.0f);
    std::fill_n(s.aux_right.begin(), n, 0.0f);
    if (ctx.playing) state.instrument_runtime->set_transport(q, ctx.tempo_bpm);
}

// The instrument's output (the aux pair) panned into the work pair.
void mix_instrument(const TrackNode& node, RenderScratch& s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (node.mono) {
            const float m = (s.aux_left[i] + s.aux_right[i]) * 0.5f;
            s.work_left[i] += m * s.mono_left[i];
            s.work_right[i] += m * s.mono_right[i];
        } else {
            s.work_left[i] += s.aux_left[i] * s.stereo_left[i];
            s.work_right[i] += s.aux_right[i] * s.stereo_right[i];
        }
    }
}

std::span<float> aux_left(RenderScratch& s, std::size_t n) { return std::span<float>(s.aux_left.data(), n); }
std::span<float> aux_right(RenderScratch& s, std::size_t n) { return std::span<float>(s.aux_right.data(), n); }

void run_instrument(const TrackNode& node, TrackState& state, RenderScratch& s, const NodeContext& ctx,
                    std::optional<LiveMidiPair> live_midi, std::uint64_t record_position) {
    const std::size_t n = static_cast<std::size_t>(ctx.frames);
    instrument_input(node, state, s, ctx, live_midi, record_position);
    state.instrument_runtime->process(aux_left(s, n), aux_right(s, n), s.params.view(), s.notes.view(), s.controls.view(),
                                      ctx.budget);
    mix_instrument(node, s, n);
}

}  // namespace

namespace {
std::atomic<CallbackEndHook> callback_end_hook{nullptr};
}  // namespace

void set_callback_end_hook(CallbackEndHook hook) noexcept { callback_end_hook.store(hook, std::memory_order_release); }

void end_live_callback() noexcept {
    if (const CallbackEndHook hook = callback_end_hook.load(std::memory_order_acquire)) hook();
}

Budget live_budget(Budget::Clock::time_point start, std::uint64_t frames, std::uint32_t sample_rate) noexcept {
    if (sample_rate == 0) return kOfflineBudget;
    const std::uint64_t nanos = std::min<std::uint64_t>(frames, 1u << 24) * 750000000ull / sample_rate;
    return Budget{start + std::chrono::nanoseconds(nanos), {}};
}

DelayBuffer new_delay_buffer(std::uint32_t frames, std::uint32_t past) {
    DelayBuffer d;
    d.left.assign(frames, 0.0f);
    d.right.assign(frames, 0.0f);
    d.past_left.assign(past, 0.0f);
    d.past_right.assign(past, 0.0f);
    return d;
}

void clear_delay_buffer(DelayBuffer& delay) noexcept {
    std::fill(delay.left.begin(), delay.left.end(), 0.0f);
    std::fill(delay.right.begin(), delay.right.end(), 0.0f);
    delay.cursor = 0;
    std::fill(delay.past_left.begin(), delay.past_left.end(), 0.0f);
    std::fill(delay.past_right.begin(), delay.past_right.end(), 0.0f);
    delay.past_cursor = 0;
}

void delay_buffer_process(DelayBuffer& delay, std::span<const float> in_left, std::span<const float> in_right) noexcept {
    const std::size_t n = delay.length();
    if (n == 0) return;
    const std::size_t frames = std::min(in_left.size(), in_right.size());
    std::size_t c = static_cast<std::size_t>(delay.cursor % n);
    for (std::size_t j = 0; j < frames; ++j) {
        delay.left[c] = in_left[j];
        delay.right[c] = in_right[j];
        if (++c == n) c = 0;
    }
    delay.cursor = c;
}

void delay_buffer_process(DelayBuffer& delay, std::span<const float> in_left, std::span<const float> in_right,
                          std::span<float> out_left, std::span<float> out_right) noexcept {
    const std::size_t n = delay.length();
    const std::size_t frames = std::min({in_left.size(), in_right.size(), out_left.size(), out_right.size()});
    if (n == 0) {
        std::copy_n(in_left.begin(), frames, out_left.begin());
        std::copy_n(in_right.begin(), frames, out_right.begin());
        return;
    }
    std::size_t c = static_cast<std::size_t>(delay.cursor % n);
    for (std::size_t j = 0; j < frames; ++j) {
        const float l = in_left[j], r = in_right[j];
        out_left[j] = delay.left[c];
        out_right[j] = delay.right[c];
        delay.left[c] = l;
        delay.right[c] = r;
        if (++c == n) c = 0;
    }
    delay.cursor = c;
}

namespace {

void remember(DelayBuffer& delay, std::span<const float> left, std::span<const float> right) noexcept {
    const std::size_t n = delay.past_left.size();
    if (n == 0) return;
    std::size_t c = delay.past_cursor % n;
    for (std::size_t j = 0; j < left.size(); ++j) {
        delay.past_left[c] = left[j];
        delay.past_right[c] = right[j];
        if (++c == n) c = 0;
    }
    delay.past_cursor = c;
}

// Through a line that grew by `move.lag`, in place: each frame comes out crossfaded from the one
// the shorter line would give (written as many frames ago as that line is long) to the line's own.
void move_through(DelayBuffer& delay, std::span<float> left, std::span<float> right, const LineMove& move) noexcept {
    const std::size_t n = delay.length();
    if (n == 0) return;
    const std::size_t held = n - std::min<std::size_t>(move.lag, n);
    std::size_t c = static_cast<std::size_t>(delay.cursor % n);
    for (std::size_t j = 0; j < left.size(); ++j) {
        const std::size_t from = (c + n - held) % n;
        const float old_l = held > 0 ? delay.left[from] : left[j], old_r = held > 0 ? delay.right[from] : right[j];
        const float new_l = delay.left[c], new_r = delay.right[c];
        delay.left[c] = left[j];
        delay.right[c] = right[j];
        const std::uint64_t k = std::uint64_t{move.done} + j + 1;
        const float f = k < move.length ? static_cast<float>(k) / static_cast<float>(move.length) : 1.0f;
        left[j] = old_l + (new_l - old_l) * f;
        right[j] = old_r + (new_r - old_r) * f;
        if (++c == n) c = 0;
    }
    delay.cursor = c;
}

}  // namespace

void mix_into(std::span<const float> src_left, std::span<const float> src_right, float gain, DelayBuffer& delay,
              std::span<float> scratch_left, std::span<float> scratch_right, std::span<float> dst_left,
              std::span<float> dst_right, const LineMove* move) noexcept {
    const std::size_t frames = std::min({src_left.size(), src_right.size(), dst_left.size(), dst_right.size()});
    std::span<const float> out_left = src_left.first(frames), out_right = src_right.first(frames);
    if (move && move->active()) {
        std::copy_n(src_left.begin(), frames, scratch_left.begin());
        std::copy_n(src_right.begin(), frames, scratch_right.begin());
        move_through(delay, scratch_left.first(frames), scratch_right.first(frames), *move);
        out_left = scratch_left.first(frames);
        out_right = scratch_right.first(frames);
    } else if (delay.length() > 0) {
        delay_buffer_process(delay, src_left.first(frames), src_right.first(frames), scratch_left.first(frames),
                             scratch_right.first(frames));
        out_left = scratch_left.first(frames);
        out_right = scratch_right.first(frames);
    }
    for (std::size_t j = 0; j < frames; ++j) {
        dst_left[j] += out_left[j] * gain;
        dst_right[j] += out_right[j] * gain;
    }
    remember(delay, out_left, out_right);
}

void mix_into(std::span<const float> src_left, std::span<const float> src_right, std::span<const float> gains,
              DelayBuffer& delay, std::span<float> scratch_left, std::span<float> scratch_right,
              std::span<float> dst_left, std::span<float> dst_right, const LineMove* move) noexcept {
    const std::size_t frames =
        std::min({src_left.size(), src_right.size(), gains.size(), dst_left.size(), dst_right.size()});
    for (std::size_t j = 0; j < frames; ++j) {
        scratch_left[j] = src_left[j] * gains[j];
        scratch_right[j] = src_right[j] * gains[j];
    }
    const std::size_t n = delay.length();
    if (move && move->active()) {
        move_through(delay, scratch_left.first(frames), scratch_right.first(frames), *move);
    } else if (n > 0) {
        std::size_t c = static_cast<std::size_t>(delay.cursor % n);
        for (std::size_t j = 0; j < frames; ++j) {
            std::swap(scratch_left[j], delay.left[c]);
            std::swap(scratch_right[j], delay.right[c]);
            if (++c == n) c = 0;
        }
        delay.cursor = c;
    }
    for (std::size_t j = 0; j < frames; ++j) {
        dst_left[j] += scratch_left[j];
        dst_right[j] += scratch_right[j];
    }
    remember(delay, scratch_left.first(frames), scratch_right.first(frames));
}

std::vector<InsertRuntime> make_insert_runtimes(std::span<const InsertNode> inserts, std::uint64_t first_offset) {
    std::vector<InsertRuntime> runtimes;
    runtimes.reserve(inserts.size());
    std::uint64_t offset = first_offset;
    for (std::size_t i = 0; i < inserts.size(); ++i) {
        InsertRuntime rt;
        rt.delay = new_delay_buffer(inserts[i].latency);
        rt.processor = inserts[i].node ? inserts[i].node->make_processor(i) : nullptr;
        rt.position_offset = offset;
        offset += inserts[i].latency;
        runtimes.push_back(std::move(rt));
    }
    return runtimes;
}

namespace {

// The frames a track's lines keep of what came out of them: as many as its plug-ins that play on
// as their latency changes (HostedInsert::keeps_stream) may shed, beyond what they are played
// behind the graph by.
std::uint32_t past_frames(const TrackNode& node) {
    static constexpr std::uint64_t kMostPast = 65536;
    std::uint64_t frames = 0;
    const auto add = [&](const InsertNode& insert) {
        if (insert.node && insert.node->keeps_stream())
            frames += insert.latency - std::min<std::uint64_t>(insert.latency, insert.node->played_behind());
    };
    if (node.instrument) add(node.instrument->insert);
    for (const InsertNode& insert : node.inserts) add(insert);
    return static_cast<std::uint32_t>(std::min(frames, kMostPast));
}

}  // namespace

std::vector<PitchRun> pitch_runs(const TrackNode& node) {
    const std::vector<ClipSource>& sources = node.sources;
    std::vector<PitchRun> runs(sources.size());
    std::vector<std::size_t> order;
    for (std::size_t k = 0; k < sources.size(); ++k) {
        runs[k] = {k, sources[k].start, sources[k].source_frame, sources[k].frames};
        if (sources[k].audio && sources[k].transpose != 0.0 && !std::isnan(sources[k].transpose)) order.push_back(k);
    }
    // Only shifted sources join runs; a track without them (most) is done here.
    if (order.size() < 2) return runs;
    std::ranges::stable_sort(order, {}, [&](std::size_t k) { return sources[k].start; });
    // Where each run ends, in its audio and on the timeline: what may go on from it.
    using End = std::tuple<const DecodedAudio*, double, std::uint64_t, std::uint64_t>;
    std::map<End, std::size_t> ends;
    for (const std::size_t k : order) {
        const ClipSource& s = sources[k];
        if (const auto before = ends.find({s.audio.get(), s.transpose, s.start, s.source_frame}); before != ends.end()) {
            PitchRun& first = runs[runs[before->second].first];
            first.frames += s.frames;
            runs[k].first = first.first;
            ends.erase(before);
        }
        ends[{s.audio.get(), s.transpose, clip_source_end(s), s.source_frame + s.frames}] = k;
    }
    return runs;
}

std::unique_ptr<TrackState> make_track_state(const TrackNode& node, std::uint32_t sample_rate, std::size_t capacity) {
    auto state = std::make_unique<TrackState>();
    state->channel_delays = dsp::new_stereo_delay(node.delay_left, node.delay_right);
    state->filter_state = dsp::new_biquad_cascade(node.filters);
    const std::uint64_t instrument_latency = node.instrument ? node.instrument->insert.latency : 0;
    state->insert_runtimes = make_insert_runtimes(node.inserts, instrument_latency);
    state->clips = ClipIndex(node.sources);
    state->source_states.reserve(node.sources.size());
    state->return_pitch.reserve(node.sources.size());
    for (const ClipSource& source : node.sources) {
        const bool shifted = source.transpose != 0.0 && source.audio;  // NaN counts as not 0
        const auto shifter = [&] {
            return shifted ? std::make_unique<dsp::StreamPitch>(sample_rate, source.audio->channels.size(), source.transpose)
                           : nullptr;
        };
        state->source_states.push_back(shifter());
        state->return_pitch.push_back(shifter());
    }
    state->pitch_runs = pitch_runs(node);
    state->track_left.assign(capacity, 0.0f);
    state->track_right.assign(capacity, 0.0f);
    if (node.mono_below_hz) state->mono_crossover = dsp::mono_below_crossover(sample_rate, *node.mono_below_hz);
    state->compressor = node.compressor;
    state->at_loop_end.channel_delays = state->channel_delays;
    state->at_loop_end.filters = state->filter_state.states;
    if (state->mono_crossover) state->at_loop_end.crossover = state->mono_crossover->high_pass.states;
    if (node.instrument && node.instrument->insert.node)
        state->instrument_runtime = node.instrument->insert.node->make_processor(0);
    static constexpr std::uint64_t kMaxDelay = 4294967295ull;
    auto capped = [](std::uint64_t d) { return static_cast<std::uint32_t>(std::min(d, kMaxDelay)); };
    const std::uint32_t past = past_frames(node);
    state->output_delay = new_delay_buffer(capped(node.output_delay), past);
    for (const SendLink& send : node.sends) state->send_delays.push_back(new_delay_buffer(capped(send.delay), past));
    for (const SidechainTap& tap : node.sidechain_taps)
        state->tap_delays.push_back(new_delay_buffer(capped(tap.delay), past));
    return state;
}

namespace {
// Whether a clip of the track began before `frame` and goes on past it.
bool clip_crosses(const TrackNode& node, TrackState& state, std::uint64_t frame) noexcept {
    for (std::size_t k : state.clips.overlapping(frame, frame + 1))
        if (node.sources[k].start < frame) return true;
    return false;
}

bool plays_before(TrackState& state, std::uint64_t frame) noexcept {
    return frame > 0 && !state.clips.overlapping(frame - 1, frame).empty();
}

// Whether a clip of the track ends on `frame` at its level, not fading out onto it.
bool ends_at_level(const TrackNode& node, TrackState& state, std::uint64_t frame) noexcept {
    if (frame == 0) return false;
    for (std::size_t k : state.clips.overlapping(frame - 1, frame)) {
        const ClipSource& source = node.sources[k];
        if (clip_source_end(source) == frame && source.fade_out <= source.clip_end - std::min(frame, source.clip_end))
            return true;
    }
    return false;
}
// The frame clip k plays at `frame` as mix_clips reads it there: from memory, or from what its
// reader holds where it is played from its file. None where it plays otherwise (pitch-shifted,
// or decoded as an offline render goes).
std::optional<std::pair<float, float>> clip_frame(const ClipSource& source, TrackState& state, std::size_t k,
                                                  std::uint64_t frame) noexcept {
    if (k < state.source_states.size() && state.source_states[k]) return std::nullopt;
    const std::uint64_t index = source.source_frame + (frame - source.start);
    if (source.audio->stream) {
        LiveSourceReader* live = k < state.live_readers.size() ? state.live_readers[k].get() : nullptr;
        if (!live) return std::nullopt;
        const HeldFrames held = live->read_held(index, 1);
        return held.count == 1 ? std::pair{held.left[0], held.right[0]} : std::pair{0.0f, 0.0f};
    }
    const auto& ch0 = source.audio->channels[0];
    const auto& ch1 = source.audio->channels.size() < 2 ? ch0 : source.audio->channels[1];
    return std::pair{index < ch0.size() ? ch0[index] : 0.0f, index < ch1.size() ? ch1[index] : 0.0f};
}

// Adds each clip's frame at `frame`, at its gain and times `sign`, into the pair of the pan it
// takes; false where a clip plays there otherwise than clip_frame can read.
bool add_clip_frames(const TrackNode& node, TrackState& state, std::uint64_t frame, float sign,
                     ReturnSplice& splice) noexcept {
    for (std::size_t k : state.clips.overlapping(frame, frame + 1)) {
        const ClipSource& source = node.sources[k];
        if (!source.audio || source.audio->channels.empty() || source.gain == 0.0f) continue;
        const auto read = clip_frame(source, state, k, frame);
        if (!read) return false;
        auto [l, r] = *read;
        const bool one_channel = source.audio->channels.size() < 2;
        if (!one_channel && node.mono) l = r = (l + r) * 0.5f;
        const float g = sign * fade_gain(source, frame);
        auto& step = one_channel || node.mono ? splice.step_mono : splice.step_stereo;
        step[0] += l * g;
        step[1] += r * g;
    }
    return true;
}
}  // namespace

void splice_loop_return(const TrackNode& node, TrackState& state, std::uint64_t start, std::uint64_t end,
                        std::uint32_t frames) noexcept {
    state.splice = ReturnSplice{};
    if (start >= end || frames == 0 || end == ~std::uint64_t{0}) return;
    state.splice.end = end;
    state.splice.frames = frames;
    state.splice.back = end - start;
    const bool runs_on = clip_crosses(node, state, end);
    const bool ends_there = !runs_on && ends_at_level(node, state, end);
    const bool cuts_in = plays_before(state, start);
    // Material running on past the end is what the start is crossfaded from, an attack there too:
    // played beside it at full level, what both share (a tone, a bar played again) would double.
    state.splice.reads_start = ends_there || (!cuts_in && !runs_on);
    state.splice.step_due = ends_there && cuts_in;
}

// A straight splice onto material the start cuts into steps by what the end's last frame stands
// off from the frame before the start, and a loop of material that does not continue itself would
// click at every return. Carried on past the end, that step is what the crossfade takes away over
// its frames; material that does continue itself (a tone of whole periods) has none to carry.
void take_join_step(const TrackNode& node, TrackState& state, std::uint64_t first, std::uint64_t last) noexcept {
    ReturnSplice& splice = state.splice;
    if (!splice.step_due) return;
    const std::uint64_t window_end = splice.end + std::min(splice.frames, ~std::uint64_t{0} - splice.end);
    if (last <= splice.end || first >= window_end) return;
    const std::uint64_t start = splice.end - splice.back;
    splice.step_stereo = splice.step_mono = {};
    splice.steps = add_clip_frames(node, state, splice.end - 1, 1.0f, splice) &&
                   add_clip_frames(node, state, start - 1, -1.0f, splice);
    if (!splice.steps) splice.step_stereo = splice.step_mono = {};
}

void reset_track_state(TrackState& state) noexcept {
    reset_chain_state(state);
    reset_output_state(state);
}

void reset_chain_state(TrackState& state, const InsertProcessor* in_band) noexcept {
    dsp::reset_delay(state.channel_delays);
    if (state.mono_crossover) dsp::reset_biquads(state.mono_crossover->high_pass);
    dsp::reset_biquads(state.filter_state);
    state.compressor_gain = 0.0;
    state.compressor_settles = false;
    // The plug-in's first block after the jump ends whatever it still holds.
    if (state.instrument_runtime && state.instrument_runtime.get() != in_band) state.instrument_runtime->request_reset();
    state.scheduled_notes = {};
    state.scheduled_controls = {};
    state.notes_taken_over = false;
    state.live_notes = {};
    state.live_pedals = 0;
    state.late_live.count = 0;
    state.late_live.pedals = 0;
    // A stage starting its new stream in band plays out what it holds, its dry path with it.
    for (InsertRuntime& rt : state.insert_runtimes) {
        if (rt.processor && rt.processor.get() == in_band) continue;
        if (rt.processor) rt.processor->request_reset();
        clear_delay_buffer(rt.delay);
    }
}

void reset_output_state(TrackState& state) noexcept {
    clear_delay_buffer(state.output_delay);
    for (DelayBuffer& d : state.send_delays) clear_delay_buffer(d);
    for (DelayBuffer& d : state.tap_delays) clear_delay_buffer(d);
    state.mute_started = false;
    state.fader_ramp_remaining = 0;
    state.fader_ramp_delay = 0;
    state.clip_fade_length = 0;
    state.realign_length = 0;
    state.fall = {};
}

namespace {

bool same_fractional_shape(const dsp::FractionalDelay& a, const dsp::FractionalDelay& b) {
    return a.all_pass == b.all_pass && a.coefficient == b.coefficient && a.ring.size() == b.ring.size();
}

// What came out of the replaced line, its newest frames where `mine` keeps fewer.
void carry_past(DelayBuffer& mine, DelayBuffer& theirs) noexcept {
    const std::size_t n = mine.past_left.size(), held = theirs.past_left.size();
    if (n == held) {
        std::swap(mine.past_left, theirs.past_left);
        std::swap(mine.past_right, theirs.past_right);
        std::swap(mine.past_cursor, theirs.past_cursor);
        return;
    }
    const std::size_t kept = std::min(n, held);
    std::fill(mine.past_left.begin(), mine.past_left.end(), 0.0f);
    std::fill(mine.past_right.begin(), mine.past_right.end(), 0.0f);
    for (std::size_t j = 0; j < kept; ++j) {
        const std::size_t from = (theirs.past_cursor + held - kept + j) % held;
        mine.past_left[n - kept + j] = theirs.past_left[from];
        mine.past_right[n - kept + j] = theirs.past_right[from];
    }
    mine.past_cursor = 0;
}

// A line `lag` frames longer than the one it replaces, as its track's plug-ins played on while
// their latency fell: the frames the old line gave last go out again first, then those it holds,
// so what the track gave `lag` frames early comes in its time (see LineMove). Silence where the
// old line kept fewer of them. (Copied, as carry_delay.)
void regrow_from_past(DelayBuffer& mine, DelayBuffer& theirs, std::size_t lag) noexcept {
    const std::size_t held = theirs.length(), past = theirs.past_left.size();
    for (std::size_t j = 0; j < lag; ++j) {
        const std::size_t back = lag - j;
        const std::size_t from = back <= past ? (theirs.past_cursor + past - back) % past : 0;
        mine.left[j] = back <= past ? theirs.past_left[from] : 0.0f;
        mine.right[j] = back <= past ? theirs.past_right[from] : 0.0f;
    }
    for (std::size_t j = 0; j < held; ++j) {
        const std::size_t from = static_cast<std::size_t>((theirs.cursor + j) % held);
        mine.left[lag + j] = theirs.left[from];
        mine.right[lag + j] = theirs.right[from];
    }
    mine.cursor = 0;
    carry_past(mine, theirs);
}

// A line that grew keeps what it holds. Of the frames it grew by, those of a latency that fell
// after it went out through the old path already: they come first, as silence. Those of one that
// fell before it (`upstream`) were held in the old plug-in's pipeline: the frames it holds go out
// first and silence follows. (Copied, so the replaced line stays whole for a swap's gap.)
void carry_delay(DelayBuffer& mine, DelayBuffer& theirs, std::uint64_t upstream = 0) noexcept {
    carry_past(mine, theirs);
    const std::size_t n = mine.length(), held = theirs.length();
    if (n == held) {
        std::swap(mine.left, theirs.left);
        std::swap(mine.right, theirs.right);
        std::swap(mine.cursor, theirs.cursor);
        return;
    }
    if (held == 0) return;
    if (held > n) {
        // The line shrank as what follows it grew, the track held where it was: its newest frames
        // still come out at their time, the oldest were due sooner (a swap's gap hands them on).
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t from = static_cast<std::size_t>((theirs.cursor + held - n + j) % held);
            mine.left[j] = theirs.left[from];
            mine.right[j] = theirs.right[from];
        }
        mine.cursor = 0;
        return;
    }
    const std::size_t lead = n - held - static_cast<std::size_t>(std::min<std::uint64_t>(upstream, n - held));
    std::fill(mine.left.begin(), mine.left.end(), 0.0f);
    std::fill(mine.right.begin(), mine.right.end(), 0.0f);
    for (std::size_t j = 0; j < held; ++j) {
        const std::size_t from = static_cast<std::size_t>((theirs.cursor + j) % held);
        mine.left[lead + j] = theirs.left[from];
        mine.right[lead + j] = theirs.right[from];
    }
    mine.cursor = 0;
}

void carry_delays(std::vector<DelayBuffer>& mine, std::vector<DelayBuffer>& theirs, std::uint64_t upstream) noexcept {
    if (mine.size() != theirs.size()) return;
    for (std::size_t i = 0; i < mine.size(); ++i) carry_delay(mine[i], theirs[i], upstream);
}

void carry_biquads(dsp::BiquadCascade& mine, dsp::BiquadCascade& theirs) noexcept {
    if (mine.states.size() == theirs.states.size()) std::swap(mine.states, theirs.states);
}

// Whether every line of `mine` is `lag` frames longer than its counterpart in `theirs`.
bool lines_grew_by(const TrackState& mine, const TrackState& theirs, std::uint64_t lag) noexcept {
    const auto grew = [lag](const DelayBuffer& a, const DelayBuffer& b) { return a.length() == b.length() + lag; };
    const auto all_grew = [&](const std::vector<DelayBuffer>& a, const std::vector<DelayBuffer>& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), grew);
    };
    return grew(mine.output_delay, theirs.output_delay) && all_grew(mine.send_delays, theirs.send_delays) &&
           all_grew(mine.tap_delays, theirs.tap_delays);
}

// The track's lines, its plug-ins having played on while their latency fell by `lag`, its
// read-ahead held: they grew by the fall and move from the old timing to the new one.
bool regrow_lines(TrackState& mine, TrackState& theirs, std::uint64_t lag, std::uint32_t crossfade) noexcept {
    if (lag == 0 || lag > std::numeric_limits<std::uint32_t>::max() || !lines_grew_by(mine, theirs, lag)) return false;
    regrow_from_past(mine.output_delay, theirs.output_delay, lag);
    for (std::size_t i = 0; i < mine.send_delays.size(); ++i) regrow_from_past(mine.send_delays[i], theirs.send_delays[i], lag);
    for (std::size_t i = 0; i < mine.tap_delays.size(); ++i) regrow_from_past(mine.tap_delays[i], theirs.tap_delays[i], lag);
    mine.fall = {static_cast<std::uint32_t>(lag), crossfade, 0};
    return true;
}

// What the loop's end left, where the effects are alike enough to go on from it.
void carry_kept_effects(TrackState::KeptEffects& mine, TrackState::KeptEffects& theirs) noexcept {
    const auto alike = [](const dsp::StereoDelay& a, const dsp::StereoDelay& b) {
        return a.left.ring.size() == b.left.ring.size() && a.right.ring.size() == b.right.ring.size();
    };
    if (mine.filters.size() == theirs.filters.size() && mine.crossover.size() == theirs.crossover.size() &&
        alike(mine.channel_delays, theirs.channel_delays))
        std::swap(mine, theirs);
}

}  // namespace

void carry_track_state(TrackState& mine, TrackState& theirs, const LatencyFall& fell) noexcept {
    const dsp::StereoDelay& a = mine.channel_delays;
    const dsp::StereoDelay& b = theirs.channel_delays;
    if (same_fractional_shape(a.left, b.left) && same_fractional_shape(a.right, b.right))
        std::swap(mine.channel_delays, theirs.channel_delays);
    else
        dsp::seed_delay(mine.channel_delays, theirs.channel_delays);
    carry_biquads(mine.filter_state, theirs.filter_state);
    if (mine.mono_crossover && theirs.mono_crossover) carry_biquads(mine.mono_crossover->high_pass, theirs.mono_crossover->high_pass);
    mine.compressor_gain = theirs.compressor_gain;
    carry_kept_effects(mine.at_loop_end, theirs.at_loop_end);
    mine.chase_pending = theirs.chase_pending;
    if (!fell.played_on || !regrow_lines(mine, theirs, fell.frames, fell.crossfade)) {
        carry_delay(mine.output_delay, theirs.output_delay, fell.frames);
        carry_delays(mine.send_delays, theirs.send_delays, fell.frames);
        carry_delays(mine.tap_delays, theirs.tap_delays, fell.frames);
    }
    mine.mute_level = theirs.mute_level;
    mine.mute_started = theirs.mute_started;
}

bool carry_effects_from_end(TrackState& to, const TrackState& from) noexcept {
    const TrackState::KeptEffects& kept = from.at_loop_end;
    if (!kept.kept || kept.filters.size() != to.filter_state.states.size()) return false;
    dsp::seed_delay(to.channel_delays, kept.channel_delays);
    std::ranges::copy(kept.filters, to.filter_state.states.begin());
    if (to.mono_crossover && to.mono_crossover->high_pass.states.size() == kept.crossover.size())
        std::ranges::copy(kept.crossover, to.mono_crossover->high_pass.states.begin());
    to.compressor_gain = kept.compressor_gain;
    return true;
}

void seed_track_state(TrackState& mine, const TrackState& theirs) noexcept {
    const auto copy_states = [](dsp::BiquadCascade& to, const dsp::BiquadCascade& from) {
        if (to.states.size() == from.states.size()) std::copy(from.states.begin(), from.states.end(), to.states.begin());
    };
    dsp::seed_delay(mine.channel_delays, theirs.channel_delays);
    copy_states(mine.filter_state, theirs.filter_state);
    if (mine.mono_crossover && theirs.mono_crossover) copy_states(mine.mono_crossover->high_pass, theirs.mono_crossover->high_pass);
    mine.compressor_gain = theirs.compressor_gain;
    mine.mute_level = theirs.mute_level;
    mine.mute_started = theirs.mute_started;
}

std::uint64_t unfilled_delay(const TrackNode& node, const TrackNode* was) {
    // Given other frames (a clip, the pan or the polarity changed too), what the seeded ring holds
    // is not the new side's: it waits for its own.
    if (was && !same_delay_input(*was, node)) was = nullptr;
    const auto lacks = [](double now, double before) {
        const std::uint64_t frames = dsp::delay_ring_frames(now);
        return frames - std::min(frames, dsp::delay_ring_frames(before));
    };
    return std::max(lacks(node.delay_left, was ? was->delay_left : 0.0), lacks(node.delay_right, was ? was->delay_right : 0.0));
}

void carry_insert_runtime(InsertRuntime& mine, InsertRuntime& theirs) noexcept {
    carry_delay(mine.delay, theirs.delay);
    mine.made_non_finite_at = theirs.made_non_finite_at;
}

void start_fader_ramp(TrackState& state, float from, std::uint32_t frames, std::uint32_t delay) noexcept {
    state.fader_from = from;
    state.fader_ramp_delay = delay;
    state.fader_ramp_length = frames;
    state.fader_ramp_remaining = frames;
    state.fader_ramp_enters = false;
}

void start_entry_ramp(TrackState& state, std::uint32_t frames, std::uint32_t delay) noexcept {
    start_fader_ramp(state, 0.0f, frames, delay);
    state.fader_ramp_enters = true;
}

void start_leave_ramp(TrackState& state, std::uint32_t frames) noexcept {
    state.leave_length = frames;
    state.leave_remaining = frames;
}

void silence_output(TrackState& state, std::span<float> left, std::span<float> right) noexcept {
    for (std::size_t k = 0; k < left.size(); ++k) {
        float w = 0.0f;
        if (state.leave_remaining > 0)
            w = static_cast<float>(--state.leave_remaining) / static_cast<float>(state.leave_length);
        left[k] *= w;
        right[k] *= w;
    }
}

void realign_output(TrackState& state, std::span<float> left, std::span<float> right) noexcept {
    for (std::size_t k = 0; k < left.size() && state.realign_done < state.realign_length; ++k) {
        const std::uint32_t j = state.realign_done++;
        const float f = static_cast<float>(j + 1) / static_cast<float>(state.realign_length);
        left[k] = state.realign_left[j] * (1.0f - f) + left[k] * f;
        right[k] = state.realign_right[j] * (1.0f - f) + right[k] * f;
    }
}

RenderScratch new_render_scratch(std::size_t block_frames, std::size_t chunk_frames) {
    RenderScratch s;
    s.work_left.assign(block_frames, 0.0f);
    s.work_right.assign(block_frames, 0.0f);
    s.aux_left.assign(chunk_frames, 0.0f);
    s.aux_right.assign(chunk_frames, 0.0f);
    s.params.reserve_fixed(kEventListCapacity);
    s.notes.reserve_fixed(kEventListCapacity);
    s.controls.reserve_fixed(kEventListCapacity);
    for (auto* v : {&s.mono_left, &s.mono_right, &s.stereo_left, &s.stereo_right, &s.send_gain, &s.entry_gain})
        v->assign(chunk_frames, 0.0f);
    return s;
}

namespace {

bool block_not_finite(std::span<const float> left, std::span<const float> right) noexcept {
    // Exponent bits all set: an infinity or a NaN; or-ed without a branch per sample.
    std::uint32_t seen = 0;
    for (float v : left) seen |= (std::bit_cast<std::uint32_t>(v) & 0x7F800000u) == 0x7F800000u ? 1u : 0u;
    for (float v : right) seen |= (std::bit_cast<std::uint32_t>(v) & 0x7F800000u) == 0x7F800000u ? 1u : 0u;
    return seen != 0;
}

}  // namespace

namespace {

// Insert i's events, transport and side chain for the frames at `position`, and its dry input in
// the aux pair when it has latency.
void prepare_insert(const InsertNode& insert, InsertRuntime& rt, std::size_t i, std::span<const float> work_left,
                    std::span<const float> work_right, RenderScratch& scratch, std::uint64_t position, bool playing,
                    double tempo_bpm, const std::optional<SidechainRange>& sidechains) {
    const std::size_t n = work_left.size();
    const std::uint64_t pos = position > rt.position_offset ? position - rt.position_offset : 0;
    scratch.params.clear();
    if (playing)
        for (const AutomationLane& lane : insert.param_lanes) lane_block_events(lane, pos, n, scratch.params);
    if (insert.latency > 0) {
        std::copy_n(work_left.begin(), n, scratch.aux_left.begin());
        std::copy_n(work_right.begin(), n, scratch.aux_right.begin());
    }
    if (!rt.processor) return;
    if (playing) rt.processor->set_transport(pos, tempo_bpm);
    if (sidechains && insert.sidechain && i < sidechains->buffers.size() && !sidechains->buffers[i].empty()) {
        const StereoBuffer& sc = sidechains->buffers[i];
        const std::size_t first = std::min(sidechains->first, sc.left.size());
        const std::size_t end = std::min(sidechains->end, sc.left.size());
        if (end > first)
            rt.processor->set_sidechain_input(std::span<const float>(sc.left).subspan(first, end - first),
                                              std::span<const float>(sc.right).subspan(first, end - first));
    }
}

// After insert i's call: the watch for samples made not finite, the dry path of its latency (a
// dropped block plays its input delayed by that latency) and the probe.
void finish_insert(const InsertNode& insert, InsertRuntime& rt, std::size_t i, bool ok, bool finite_in,
                   std::span<float> work_left, std::span<float> work_right, std::span<const float> dry_left,
                   std::span<const float> dry_right, std::uint64_t position, const InsertProbe& probe) {
    if (rt.processor && finite_in && block_not_finite(work_left, work_right)) rt.made_non_finite_at = position;
    if (insert.latency > 0) {
        if (ok)
            delay_buffer_process(rt.delay, dry_left, dry_right);
        else
            delay_buffer_process(rt.delay, dry_left, dry_right, work_left, work_right);
    }
    if (probe.probe) {
        const std::int64_t at =
            probe.stage_position - static_cast<std::int64_t>(insert.latency) - static_cast<std::int64_t>(rt.position_offset);
        probe.probe->accumulate_at(probe.first_row + i, at, work_left, work_right);
    }
}

bool input_finite(const InsertRuntime& rt, std::span<const float> left, std::span<const float> right) {
    return !rt.made_non_finite_at && !block_not_finite(left, right);
}

}  // namespace

void run_plugin_inserts(std::span<const InsertNode> inserts, std::span<InsertRuntime> runtimes,
                        std::span<float> work_left, std::span<float> work_right, RenderScratch& scratch,
                        std::uint64_t position, Budget budget, bool playing, double tempo_bpm, InsertProbe probe,
                        std::span<InsertTiming> stats, std::optional<SidechainRange> sidechains) {
    const std::size_t n = std::min(work_left.size(), work_right.size());
    const std::size_t count = std::min(inserts.size(), runtimes.size());
    const auto wl = work_left.first(n), wr = work_right.first(n);
    for (std::size_t i = 0; i < count; ++i) {
        InsertRuntime& rt = runtimes[i];
        prepare_insert(inserts[i], rt, i, wl, wr, scratch, position, playing, tempo_bpm, sidechains);
        bool ok = true, finite_in = false;
        if (rt.processor) {
            finite_in = input_finite(rt, wl, wr);
            const auto started = stats.empty() ? Clock::time_point{} : Clock::now();
            ok = rt.processor->process(wl, wr, scratch.params.view(), {}, {}, budget);
            if (i < stats.size()) {
                stats[i].nanos += nanos_since(started);
                stats[i].calls += 1;
            }
        }
        finish_insert(inserts[i], rt, i, ok, finite_in, wl, wr, aux_left(scratch, n), aux_right(scratch, n), position,
                      probe);
    }
}

namespace {

// Where in the block [base, base + n) the track reads the loop's last frame: the frames before
// that index are the loop's; more than n where the block does not reach it.
std::size_t loop_end_in_block(const TrackState& state, std::int64_t base, std::size_t n) noexcept {
    const ReturnSplice& splice = state.splice;
    if (splice.frames == 0 || base < 0 || splice.end < static_cast<std::uint64_t>(base)) return n + 1;
    const std::uint64_t k = splice.end - static_cast<std::uint64_t>(base);
    return k <= n ? static_cast<std::size_t>(k) : n + 1;
}

// `step(i)` for each frame of the block, `keep()` once before frame `at` (none past the block).
template <class Keep, class Step>
void run_keeping(std::size_t n, std::size_t at, Keep&& keep, Step&& step) {
    const std::size_t first = std::min(at, n);
    for (std::size_t i = 0; i < first; ++i) step(i);
    if (at <= n) keep();
    for (std::size_t i = first; i < n; ++i) step(i);
}

std::int64_t node_base(const TrackNode& node, const NodeContext& ctx) {
    const std::int64_t instrument_latency =
        node.instrument ? static_cast<std::int64_t>(node.instrument->insert.latency) : 0;
    return ctx.position - instrument_latency;
}

// 1-2. Pan gains, then the bus input or silence in the work pair.
void node_input(const TrackNode& node, RenderScratch& s, const NodeContext& ctx, std::optional<BusInputSlice> bus_input) {
    const std::size_t n = static_cast<std::size_t>(ctx.frames);
    float* wl = s.work_left.data();
    float* wr = s.work_right.data();
    fill_pan_gains(node, s, node_base(node, ctx), n, ctx.playing);
    if (bus_input) {
        for (std::size_t i = 0; i < n; ++i) {
            wl[i] = bus_input->left[i] * s.stereo_left[i];
            wr[i] = bus_input->right[i] * s.stereo_right[i];
        }
    } else {
        std::fill_n(wl, n, 0.0f);
        std::fill_n(wr, n, 0.0f);
    }
}

// 4-6. After the instrument: clips, live input and the built-in effects, each measured when probed.
void node_sources_and_effects(const TrackNode& node, TrackState& state, RenderScratch& s, const NodeContext& ctx,
                              std::optional<LiveInputSlice> live_input, ChainProbe* probe) {
    const std::size_t n = static_cast<std::size_t>(ctx.frames);
    const std::int64_t base = node_base(node, ctx);
    float* wl = s.work_left.data();
    float* wr = s.work_right.data();
    // 4. Clips. Faded in at a start under the live signal (see clip_fade_length); an
    // instrument's output is in the same frames already, heard on as it plays: not faded.
    if (ctx.playing) mix_clips(node, state, s, base, n);
    if (ctx.playing && state.clip_fade_done < state.clip_fade_length && !node.instrument)
        for (std::size_t i = 0; i < n && state.clip_fade_done < state.clip_fade_length; ++i) {
            const float f = static_cast<float>(++state.clip_fade_done) / static_cast<float>(state.clip_fade_length);
            wl[i] *= f;
            wr[i] *= f;
        }
    // 5. Live input.
    if (live_input) {
        const bool folded = !live_input->one_channel && node.mono;
        const bool use_mono = live_input->one_channel || node.mono;
        const float* gl = use_mono ? s.mono_left.data() : s.stereo_left.data();
        const float* gr = use_mono ? s.mono_right.data() : s.stereo_right.data();
        for (std::size_t i = 0; i < n; ++i) {
            float l = live_input->left[i], r = live_input->right[i];
            if (folded) l = r = (l + r) * 0.5f;
            wl[i] += l * gl[i];
            wr[i] += r * gr[i];
        }
    }
    // 6. Built-in effects: preparation, filters and EQ, compressor, each keeping its state where
    // the block reads the loop's last frame.
    TrackState::KeptEffects& kept = state.at_loop_end;
    const std::size_t keep_at = loop_end_in_block(state, base, n);
    if (keep_at <= n) kept.kept = true;
    const bool delay_active = !dsp::delay_is_identity(state.channel_delays);
    const auto keep_preparation = [&] {
        if (delay_active) dsp::seed_delay(kept.channel_delays, state.channel_delays);
        if (state.mono_crossover) std::ranges::copy(state.mono_crossover->high_pass.states, kept.crossover.begin());
    };
    run_keeping(n, keep_at, keep_preparation, [&](std::size_t i) {
        float l = wl[i] * node.polarity_left;
        float r = wr[i] * node.polarity_right;
        if (delay_active) std::tie(l, r) = dsp::process_delay(state.channel_delays, l, r);
        if (state.mono_crossover) std::tie(l, r) = dsp::fold_mono_below(*state.mono_crossover, l, r);
        wl[i] = l;
        wr[i] = r;
    });
    std::span<float> work_l(wl, n), work_r(wr, n);
    if (probe) probe->accumulate_at(0, base, work_l, work_r);
    const auto keep_filters = [&] { std::ranges::copy(state.filter_state.states, kept.filters.begin()); };
    if (!state.filter_state.sections.empty())
        run_keeping(n, keep_at, keep_filters,
                    [&](std::size_t i) { std::tie(wl[i], wr[i]) = dsp::process_biquads(state.filter_state, wl[i], wr[i]); });
    if (probe) probe->accumulate_at(1, base, work_l, work_r);
    if (state.compressor.active) {
        if (std::exchange(state.compressor_settles, false)) state.compressor_gain = dsp::compressor_settled_gain(state.compressor, work_l, work_r);
        run_keeping(n, keep_at, [&] { kept.compressor_gain = state.compressor_gain; }, [&](std::size_t i) {
            std::tie(wl[i], wr[i]) = dsp::compressor_step(state.compressor, state.compressor_gain, wl[i], wr[i]);
            if (probe) probe->add_gain_reduction(base + static_cast<std::int64_t>(i), state.compressor_gain);
        });
    }
    if (probe) probe->accumulate_at(2, base, work_l, work_r);
}

}  // namespace

void process_node(const TrackNode& node, TrackState& state, RenderScratch& s, const NodeContext& ctx,
                  std::optional<LiveMidiPair> live_midi, std::uint64_t live_record_position,
                  std::optional<LiveInputSlice> live_input, std::optional<BusInputSlice> bus_input,
                  ChainProbe* probe, std::span<InsertTiming> insert_stats, std::optional<SidechainRange> sidechains) {
    const std::size_t n = static_cast<std::size_t>(ctx.frames);
    node_input(node, s, ctx, bus_input);
    // 3. Instrument.
    if (node.instrument && state.instrument_runtime) run_instrument(node, state, s, ctx, live_midi, live_record_position);
    node_sources_and_effects(node, state, s, ctx, live_input, probe);
    // 7. Plug-in inserts.
    run_plugin_inserts(node.inserts, state.insert_runtimes, std::span<float>(s.work_left.data(), n),
                       std::span<float>(s.work_right.data(), n), s, clamp_non_negative(ctx.position), ctx.budget,
                       ctx.playing, ctx.tempo_bpm, InsertProbe{probe, 3, ctx.position}, insert_stats, sidechains);
}

namespace {

NodeContext chain_node_context(const TrackState& state, const BlockContext& ctx, std::int64_t q, std::uint64_t n) {
    NodeContext nc;
    nc.budget = ctx.budget;
    nc.position = q;
    nc.frames = n;
    nc.tempo_bpm = ctx.tempo_bpm;
    nc.playing = q >= 0;
    nc.first = state.chase_pending && nc.playing;
    return nc;
}

}  // namespace

bool instrument_played_behind(const TrackNode& node) noexcept {
    return node.instrument && node.instrument->insert.node && node.instrument->insert.node->played_behind() > 0;
}

void end_notes_played_behind(const TrackNode& node, TrackState& state) noexcept {
    if (!state.instrument_runtime || !instrument_played_behind(node)) return;
    state.instrument_runtime->end_notes();
    state.scheduled_notes = {};
    state.scheduled_controls = {};
    state.live_notes = {};
    state.live_pedals = 0;
}

void end_notes_of_silent_track(const TrackNode& node, TrackState& state, RenderScratch& s, const BlockContext& ctx) {
    if (!std::exchange(state.notes_taken_over, false) || !state.instrument_runtime ||
        !(state.scheduled_notes.any() || state.scheduled_controls.any()))
        return;
    // No block of the silent track follows to hand its ends over.
    if (instrument_played_behind(node)) return end_notes_played_behind(node, state);
    s.notes.clear();
    s.controls.clear();
    // Controllers go back to rest with the ends: a note ended under a held pedal rings on.
    state.scheduled_controls.restore_all([&](std::uint8_t channel, std::uint8_t controller, float rest) {
        s.controls.push(ControlEvent{0, rest, channel, controller});
    });
    state.scheduled_notes.release_all([&](std::uint8_t channel, std::uint8_t key) {
        s.notes.push(NoteEvent{0, 0.0f, key, channel, 0});
    });
    const std::size_t n = std::min({static_cast<std::size_t>(ctx.length), s.aux_left.size(), s.aux_right.size()});
    if (n == 0) return;
    std::fill_n(s.aux_left.begin(), n, 0.0f);
    std::fill_n(s.aux_right.begin(), n, 0.0f);
    (void)state.instrument_runtime->process(aux_left(s, n), aux_right(s, n), {}, s.notes.view(), s.controls.view(),
                                            ctx.budget);
}

std::uint64_t inserts_played_behind(std::span<const InsertNode> inserts) noexcept {
    std::uint64_t sum = 0;
    for (const InsertNode& insert : inserts)
        if (insert.node) sum += insert.node->played_behind();
    return sum;
}

namespace {

std::uint64_t played_behind(const TrackNode& node) noexcept {
    const std::uint64_t own = node.instrument && node.instrument->insert.node ? node.instrument->insert.node->played_behind() : 0;
    return own + inserts_played_behind(node.inserts);
}

// Over the frames a jump's fill fell short of the chain's latency, the plug-ins give out what they
// still held of the place left, then the new place: a step. Those frames are heard as silence and
// the track comes in after them; an entry already under way waits for them too.
constexpr std::uint32_t kUnfilledFadeFrames = 128;

void hush_unfilled(TrackState& state, std::uint32_t unfilled) noexcept {
    if (state.fader_ramp_enters && state.fader_ramp_remaining > 0)
        state.fader_ramp_delay = std::max(state.fader_ramp_delay, unfilled);
    else
        start_entry_ramp(state, kUnfilledFadeFrames, unfilled);
}

// The side inputs kept for the fill's `fill` frames, from its frame `o` on for `n` frames: the
// kept ones end where the fill does.
std::optional<SidechainRange> warm_sidechain_range(const ChainInputs& in, std::uint64_t fill, std::uint64_t o,
                                                   std::uint64_t n) {
    const auto kept = std::find_if(in.warm_sidechains.begin(), in.warm_sidechains.end(),
                                   [](const StereoBuffer& b) { return !b.empty(); });
    if (kept == in.warm_sidechains.end() || o + kept->left.size() < fill) return std::nullopt;
    const auto first = static_cast<std::size_t>(o + kept->left.size() - fill);
    return SidechainRange{in.warm_sidechains, first, first + static_cast<std::size_t>(n)};
}

}  // namespace

void warm_chain(const TrackNode& node, TrackState& state, RenderScratch& s, const BlockContext& ctx,
                const ChainInputs& in) {
    if (!ctx.reset || state.warmed || in.cached || node.latency == 0 || node.is_bus) return;
    state.chase_pending = true;
    state.warmed = true;
    const std::int64_t p = ctx.position;
    const std::int64_t d = to_signed(node.downstream_latency);
    const std::int64_t l = to_signed(node.latency);
    const std::uint64_t chunk = std::max<std::uint64_t>(ctx.chunk, 1);
    std::span<InsertTiming> insert_stats = in.stats ? std::span<InsertTiming>(in.stats->inserts) : std::span<InsertTiming>{};
    // A live callback has room for four processor blocks' worth of a plug-in's own latency, the
    // frames just before the block proper: a chain the player plays through (its plug-ins not
    // played behind) fills a look-ahead of that size in whole, so it comes back in step with the
    // rest at each seek and loop return, where a shorter fill left what the plug-in still held of
    // the place left (or its silence) for the frames it fell short. A chain played behind the
    // graph by choice (its hosted plug-ins given a slack and bridge) it fills in whole, the
    // plug-ins' own latency with the slack, so that they start in step: those frames cost the
    // callback little, the hosts work them out meanwhile.
    const std::uint64_t block = std::max<std::uint64_t>(ctx.length, ctx.chunk);
    const std::uint64_t fill = ctx.live && played_behind(node) == 0
                                   ? std::min<std::uint64_t>(static_cast<std::uint64_t>(l), 4 * block)
                                   : static_cast<std::uint64_t>(l);
    const std::int64_t from = p + d + l - static_cast<std::int64_t>(fill);
    if (fill < static_cast<std::uint64_t>(l))
        hush_unfilled(state, static_cast<std::uint32_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(l) - fill,
                                                                                std::numeric_limits<std::uint32_t>::max() / 4)));
    std::uint64_t o = 0;
    while (o < fill) {
        const std::int64_t q = from + static_cast<std::int64_t>(o);
        const std::uint64_t n = sub_block_length(q, fill - o, chunk);
        const NodeContext nc = chain_node_context(state, ctx, q, n);
        const auto started = in.stats ? Clock::now() : Clock::time_point{};
        process_node(node, state, s, nc, in.live_midi, clamp_non_negative(p + static_cast<std::int64_t>(o)), std::nullopt,
                     std::nullopt, in.probe, insert_stats, warm_sidechain_range(in, fill, o, n));
        if (in.stats) in.stats->node_nanos += nanos_since(started);
        if (nc.playing) state.chase_pending = false;
        o += n;
    }
}

namespace {

// A chain's block inputs for the sub-block [on, on + nn).
struct SliceInputs {
    std::optional<LiveInputSlice> live_input;
    std::optional<BusInputSlice> bus;
    std::optional<SidechainRange> sidechains;
};

SliceInputs slice_inputs(const ChainInputs& in, std::size_t on, std::size_t nn) {
    SliceInputs slice;
    if (in.live_input && in.live_midi)
        slice.live_input = LiveInputSlice{in.live_input->left.subspan(on, nn), in.live_input->right.subspan(on, nn),
                                          in.live_input->one_channel};
    if (in.bus_input) slice.bus = BusInputSlice{in.bus_input->left.subspan(on, nn), in.bus_input->right.subspan(on, nn)};
    if (!in.sidechains.empty()) slice.sidechains = SidechainRange{in.sidechains, on, on + nn};
    return slice;
}

}  // namespace

void process_chain(const TrackNode& node, TrackState& state, RenderScratch& s, const BlockContext& ctx,
                   const ChainInputs& in) {
    const std::int64_t p = ctx.position;
    const std::int64_t d = to_signed(node.downstream_latency);
    const std::int64_t l = to_signed(node.latency);
    const std::uint64_t chunk = std::max<std::uint64_t>(ctx.chunk, 1);
    std::span<InsertTiming> insert_stats = in.stats ? std::span<InsertTiming>(in.stats->inserts) : std::span<InsertTiming>{};
    if (ctx.reset && !state.warmed) state.chase_pending = true;

    auto node_context = [&](std::int64_t q, std::uint64_t n) { return chain_node_context(state, ctx, q, n); };
    auto after_sub_block = [&](const NodeContext& nc) {
        if (nc.playing) state.chase_pending = false;
    };

    // 1. Fill the instrument's and inserts' pipelines after a jump, unless the processor did it
    // for every track before the first block proper.
    warm_chain(node, state, s, ctx, in);
    state.warmed = false;

    std::uint64_t o = 0;
    while (o < ctx.length) {
        const std::int64_t q = p + d + l + static_cast<std::int64_t>(o);
        const std::uint64_t n = sub_block_length(q, ctx.length - o, chunk);
        const std::size_t on = static_cast<std::size_t>(o), nn = static_cast<std::size_t>(n);
        const NodeContext nc = node_context(q, n);
        const auto started = in.stats ? Clock::now() : Clock::time_point{};
        const std::uint64_t timeline = static_cast<std::uint64_t>(p + d + static_cast<std::int64_t>(o));
        if (in.cached) {
            const CaptureBuffer& c = *in.cached;
            for (std::size_t i = 0; i < nn; ++i) {
                const std::uint64_t index = timeline + i - c.start;
                const bool inside = index < c.left.size() && index < c.right.size();
                s.work_left[i] = inside ? c.left[index] : 0.0f;
                s.work_right[i] = inside ? c.right[index] : 0.0f;
            }
        } else {
            const SliceInputs slice = slice_inputs(in, on, nn);
            process_node(node, state, s, nc, in.live_midi, clamp_non_negative(p + static_cast<std::int64_t>(o)),
                         slice.live_input, slice.bus, in.probe, insert_stats, slice.sidechains);
            if (in.capture) {
                CaptureBuffer& c = *in.capture;
                for (std::size_t i = 0; i < nn; ++i) {
                    const std::uint64_t index = timeline + i - c.start;
                    if (index < c.left.size() && index < c.right.size()) {
                        c.left[index] = s.work_left[i];
                        c.right[index] = s.work_right[i];
                    }
                }
            }
        }
        if (in.stats) in.stats->node_nanos += nanos_since(started);
        after_sub_block(nc);
        std::copy_n(s.work_left.begin(), nn, state.track_left.begin() + static_cast<std::ptrdiff_t>(on));
        std::copy_n(s.work_right.begin(), nn, state.track_right.begin() + static_cast<std::ptrdiff_t>(on));
        o += n;
    }
}

void run_chain_frames(const TrackNode& node, TrackState& state, RenderScratch& s, const BlockContext& ctx,
                      std::int64_t from, std::size_t frames, std::optional<BusInputSlice> bus_input,
                      std::span<float> out_left, std::span<float> out_right) {
    const std::uint64_t chunk = std::max<std::uint64_t>(ctx.chunk, 1);
    std::size_t o = 0;
    while (o < frames) {
        const std::int64_t q = from + static_cast<std::int64_t>(o);
        const auto n = static_cast<std::size_t>(sub_block_length(q, frames - o, chunk));
        const NodeContext nc = chain_node_context(state, ctx, q, n);
        std::optional<BusInputSlice> bus;
        if (bus_input) bus = BusInputSlice{bus_input->left.subspan(o, n), bus_input->right.subspan(o, n)};
        process_node(node, state, s, nc, std::nullopt, 0, std::nullopt, bus, nullptr, {}, std::nullopt);
        if (nc.playing) state.chase_pending = false;
        std::copy_n(s.work_left.begin(), n, out_left.begin() + static_cast<std::ptrdiff_t>(o));
        std::copy_n(s.work_right.begin(), n, out_right.begin() + static_cast<std::ptrdiff_t>(o));
        o += n;
    }
}

// ---- both sides of a track cross-faded at a swap ----------------------------------------------

namespace {

// One side's sources, instrument and built-in effects into the work pair. `instrument` is the
// output of an instrument both sides share, already made, or null when the side runs its own.
void beside_front(const TrackNode& node, TrackState& state, RenderScratch& s, const NodeContext& nc,
                  std::span<const float> instrument_left, std::span<const float> instrument_right,
                  std::optional<LiveMidiPair> live_midi, std::uint64_t record_position,
                  std::optional<LiveInputSlice> live_input, std::optional<BusInputSlice> bus) {
    const std::size_t n = static_cast<std::size_t>(nc.frames);
    node_input(node, s, nc, bus);
    if (node.instrument && !instrument_left.empty()) {
        std::copy_n(instrument_left.begin(), n, s.aux_left.begin());
        std::copy_n(instrument_right.begin(), n, s.aux_right.begin());
        mix_instrument(node, s, n);
    } else if (node.instrument && state.instrument_runtime) {
        run_instrument(node, state, s, nc, live_midi, record_position);
    }
    node_sources_and_effects(node, state, s, nc, live_input, nullptr);
}

std::optional<SidechainRange> sidechains_from(const std::optional<SidechainRange>& all, std::size_t first) {
    if (!all || first >= all->buffers.size()) return std::nullopt;
    return SidechainRange{all->buffers.subspan(first), all->first, all->end};
}

struct BesideInserts {
    std::span<const InsertNode> inserts;
    std::span<InsertRuntime> runtimes;
    std::span<float> left, right;
    std::uint64_t position = 0;
    bool playing = false;
    std::optional<SidechainRange> sidechains;
};

void run_insert_range(BesideInserts& side, std::size_t from, std::size_t to, RenderScratch& s, const BlockContext& ctx) {
    if (to <= from) return;
    run_plugin_inserts(side.inserts.subspan(from, to - from), side.runtimes.subspan(from, to - from), side.left,
                       side.right, s, side.position, ctx.budget, side.playing, ctx.tempo_bpm, {}, {},
                       sidechains_from(side.sidechains, from));
}

// The inserts of both sides in runs between the instances they share: each run on its own side,
// then a shared one once, on the sides cross-faded, its output going on in both.
void beside_inserts(BesideInserts& old, BesideInserts* mine, std::span<const std::size_t> shared, RenderScratch& s,
                    const BlockContext& ctx, const FadeClock& fade, std::span<const std::uint32_t> lags,
                    std::size_t offset) {
    const std::size_t old_count = std::min(old.inserts.size(), old.runtimes.size());
    const std::size_t new_count = mine ? std::min(mine->inserts.size(), mine->runtimes.size()) : 0;
    const auto shared_at = [&](std::size_t k) { return k < shared.size() && shared[k] < new_count ? shared[k] : new_count; };
    std::size_t i = 0, j = 0;
    while (true) {
        std::size_t k = i;
        while (k < old_count && shared_at(k) == new_count) ++k;
        const std::size_t at = k < old_count ? shared_at(k) : new_count;
        run_insert_range(old, i, k, s, ctx);
        if (mine) run_insert_range(*mine, j, at, s, ctx);
        if (k >= old_count || !mine) return;
        const std::uint32_t lag = k < lags.size() ? lags[k] : 0;
        for (std::size_t f = 0; f < mine->left.size(); ++f) {
            const float w = fade.weight(offset + f, lag);
            mine->left[f] = old.left[f] * (1.0f - w) + mine->left[f] * w;
            mine->right[f] = old.right[f] * (1.0f - w) + mine->right[f] * w;
        }
        run_insert_range(*mine, at, at + 1, s, ctx);
        std::copy(mine->left.begin(), mine->left.end(), old.left.begin());
        std::copy(mine->right.begin(), mine->right.end(), old.right.begin());
        i = k + 1;
        j = at + 1;
    }
}

}  // namespace

float FadeClock::weight(std::size_t frame, std::uint32_t lag) const noexcept {
    const double at = static_cast<double>(done) + static_cast<double>(frame + 1) - static_cast<double>(lag);
    return static_cast<float>(std::clamp(at / static_cast<double>(length), 0.0, 1.0));
}

void process_chain_beside(const TrackNode* node, TrackState* state, const BesideChain& old, RenderScratch& s,
                          const BlockContext& ctx, const ChainInputs& in, const FadeClock& fade,
                          std::span<const std::uint32_t> shared_lags) {
    const bool mine = node && state;
    const std::int64_t p = ctx.position;
    const auto ahead = [&](const TrackNode& n) { return p + to_signed(n.downstream_latency) + to_signed(n.latency); };
    const std::int64_t q_old = ahead(old.node), q_new = mine ? ahead(*node) : q_old;
    const std::uint64_t chunk = std::max<std::uint64_t>(ctx.chunk, 1);
    const bool instrument_once = mine && old.shared_instrument && node->instrument && state->instrument_runtime;
    std::uint64_t o = 0;
    while (o < ctx.length) {
        const auto at = static_cast<std::int64_t>(o);
        const std::uint64_t n = std::min(sub_block_length(q_old + at, ctx.length - o, chunk),
                                         sub_block_length(q_new + at, ctx.length - o, chunk));
        const std::size_t on = static_cast<std::size_t>(o), nn = static_cast<std::size_t>(n);
        const NodeContext old_nc = chain_node_context(old.state, ctx, q_old + at, n);
        const NodeContext new_nc = mine ? chain_node_context(*state, ctx, q_new + at, n) : old_nc;
        const std::uint64_t record_position = clamp_non_negative(p + at);
        const SliceInputs slice = slice_inputs(in, on, nn);
        // A shared instrument plays once, for the new side's events; its output waits in the new
        // side's track buffer, which takes the side's result only at the end.
        std::span<float> held_left, held_right;
        if (instrument_once) {
            instrument_input(*node, *state, s, new_nc, in.live_midi, record_position);
            state->instrument_runtime->process(aux_left(s, nn), aux_right(s, nn), s.params.view(), s.notes.view(),
                                               s.controls.view(), new_nc.budget);
            held_left = std::span<float>(state->track_left.data() + on, nn);
            held_right = std::span<float>(state->track_right.data() + on, nn);
            std::copy_n(s.aux_left.begin(), nn, held_left.begin());
            std::copy_n(s.aux_right.begin(), nn, held_right.begin());
        }
        std::span<float> old_left(old.state.track_left.data() + on, nn), old_right(old.state.track_right.data() + on, nn);
        std::optional<BusInputSlice> old_bus = slice.bus;
        if (old.bus_input) old_bus = BusInputSlice{old.bus_input->left.subspan(on, nn), old.bus_input->right.subspan(on, nn)};
        beside_front(old.node, old.state, s, old_nc, held_left, held_right, std::nullopt, record_position,
                     slice.live_input, old_bus);
        std::copy_n(s.work_left.begin(), nn, old_left.begin());
        std::copy_n(s.work_right.begin(), nn, old_right.begin());
        if (mine)
            beside_front(*node, *state, s, new_nc, held_left, held_right, in.live_midi, record_position, slice.live_input,
                         slice.bus);
        BesideInserts old_side{old.node.inserts, old.state.insert_runtimes, old_left, old_right,
                               clamp_non_negative(q_old + at), old_nc.playing, std::nullopt};
        std::optional<BesideInserts> new_side;
        if (mine)
            new_side = BesideInserts{node->inserts, state->insert_runtimes, std::span<float>(s.work_left.data(), nn),
                                     std::span<float>(s.work_right.data(), nn), clamp_non_negative(q_new + at),
                                     new_nc.playing, slice.sidechains};
        beside_inserts(old_side, new_side ? &*new_side : nullptr, old.shared_inserts, s, ctx, fade, shared_lags, on);
        if (old_nc.playing) old.state.chase_pending = false;
        if (mine) {
            if (new_nc.playing) state->chase_pending = false;
            std::copy_n(s.work_left.begin(), nn, state->track_left.begin() + static_cast<std::ptrdiff_t>(on));
            std::copy_n(s.work_right.begin(), nn, state->track_right.begin() + static_cast<std::ptrdiff_t>(on));
        }
        o += n;
    }
}

// ---- a live block's chain in steps ----------------------------------------------------------

namespace {

// The one sub-block of a chain run in steps, as process_chain makes it.
NodeContext step_context(const TrackNode& node, const TrackState& state, const BlockContext& ctx) {
    NodeContext nc;
    nc.budget = ctx.budget;
    nc.position = ctx.position + to_signed(node.downstream_latency) + to_signed(node.latency);
    nc.frames = ctx.length;
    nc.tempo_bpm = ctx.tempo_bpm;
    nc.playing = nc.position >= 0;
    nc.first = state.chase_pending && nc.playing;
    return nc;
}

std::span<float> work_left(RenderScratch& s, std::size_t n) { return std::span<float>(s.work_left.data(), n); }
std::span<float> work_right(RenderScratch& s, std::size_t n) { return std::span<float>(s.work_right.data(), n); }

// The work pair waits in the track's buffer while its chain waits for a host: the scratch is
// every chain's.
void park_work(TrackState& state, RenderScratch& s, std::size_t n) {
    std::copy_n(s.work_left.begin(), n, state.track_left.begin());
    std::copy_n(s.work_right.begin(), n, state.track_right.begin());
}
void unpark_work(const TrackState& state, RenderScratch& s, std::size_t n) {
    std::copy_n(state.track_left.begin(), n, s.work_left.begin());
    std::copy_n(state.track_right.begin(), n, s.work_right.begin());
}

std::optional<SidechainRange> step_sidechains(const ChainInputs& in, std::size_t n) {
    if (in.sidechains.empty()) return std::nullopt;
    return SidechainRange{in.sidechains, 0, n};
}

// The inserts from `first` on: true when one was handed to its host and the chain waits.
bool run_inserts_in_steps(const TrackNode& node, TrackState& state, RenderScratch& s, const NodeContext& nc,
                          const ChainInputs& in, std::size_t first) {
    const std::size_t n = static_cast<std::size_t>(nc.frames);
    const std::size_t count = std::min(node.inserts.size(), state.insert_runtimes.size());
    const auto wl = work_left(s, n), wr = work_right(s, n);
    const std::uint64_t position = clamp_non_negative(nc.position);
    for (std::size_t i = first; i < count; ++i) {
        InsertRuntime& rt = state.insert_runtimes[i];
        prepare_insert(node.inserts[i], rt, i, wl, wr, s, position, nc.playing, nc.tempo_bpm, step_sidechains(in, n));
        bool ok = true, finite_in = false;
        if (rt.processor) {
            finite_in = input_finite(rt, wl, wr);
            if (rt.processor->post(wl, wr, s.params.view(), {}, {}, nc.budget)) {
                park_work(state, s, n);
                state.step = ChainStep{ChainStep::Wait::Insert, i, finite_in};
                return true;
            }
            ok = rt.processor->process(wl, wr, s.params.view(), {}, {}, nc.budget);
        }
        finish_insert(node.inserts[i], rt, i, ok, finite_in, wl, wr, aux_left(s, n), aux_right(s, n), position, {});
    }
    park_work(state, s, n);
    state.step = ChainStep{};
    if (nc.playing) state.chase_pending = false;
    return false;
}

std::optional<LiveInputSlice> step_live_input(const ChainInputs& in) {
    return in.live_input && in.live_midi ? in.live_input : std::nullopt;
}

}  // namespace

bool chain_runs_in_steps(const TrackNode& node, const BlockContext& ctx, const ChainInputs& in) {
    if (!ctx.live || ctx.warm_up || in.cached || in.capture || in.probe || in.stats) return false;
    const bool fills = ctx.reset && node.latency > 0 && !node.is_bus;
    const std::int64_t q = ctx.position + to_signed(node.downstream_latency) + to_signed(node.latency);
    return !fills && ctx.length > 0 && sub_block_length(q, ctx.length, std::max<std::uint64_t>(ctx.chunk, 1)) == ctx.length;
}

bool start_chain_steps(const TrackNode& node, TrackState& state, RenderScratch& s, const BlockContext& ctx,
                       const ChainInputs& in) {
    if (ctx.reset) state.chase_pending = true;
    const NodeContext nc = step_context(node, state, ctx);
    const std::size_t n = static_cast<std::size_t>(nc.frames);
    node_input(node, s, nc, in.bus_input);
    if (node.instrument && state.instrument_runtime) {
        instrument_input(node, state, s, nc, in.live_midi, clamp_non_negative(ctx.position));
        if (state.instrument_runtime->post(aux_left(s, n), aux_right(s, n), s.params.view(), s.notes.view(),
                                           s.controls.view(), nc.budget)) {
            park_work(state, s, n);
            state.step = ChainStep{ChainStep::Wait::Instrument, 0, false};
            return true;
        }
        state.instrument_runtime->process(aux_left(s, n), aux_right(s, n), s.params.view(), s.notes.view(),
                                          s.controls.view(), nc.budget);
        mix_instrument(node, s, n);
    }
    node_sources_and_effects(node, state, s, nc, step_live_input(in), nullptr);
    return run_inserts_in_steps(node, state, s, nc, in, 0);
}

bool resume_chain_steps(const TrackNode& node, TrackState& state, RenderScratch& s, const BlockContext& ctx,
                        const ChainInputs& in) {
    const NodeContext nc = step_context(node, state, ctx);
    const std::size_t n = static_cast<std::size_t>(nc.frames);
    unpark_work(state, s, n);
    // The pan gains are the scratch's too; made again from the same values, they are the same.
    fill_pan_gains(node, s, node_base(node, nc), n, nc.playing);
    if (state.step.wait == ChainStep::Wait::Instrument) {
        std::fill_n(s.aux_left.begin(), n, 0.0f);
        std::fill_n(s.aux_right.begin(), n, 0.0f);
        (void)state.instrument_runtime->collect(aux_left(s, n), aux_right(s, n), nc.budget);
        mix_instrument(node, s, n);
        node_sources_and_effects(node, state, s, nc, step_live_input(in), nullptr);
        return run_inserts_in_steps(node, state, s, nc, in, 0);
    }
    // The insert's input is still in the track's buffer: its dry path if the host does not answer.
    const std::size_t i = state.step.insert;
    InsertRuntime& rt = state.insert_runtimes[i];
    const auto wl = work_left(s, n), wr = work_right(s, n);
    const bool ok = rt.processor->collect(wl, wr, nc.budget);
    finish_insert(node.inserts[i], rt, i, ok, state.step.finite_in, wl, wr,
                  std::span<const float>(state.track_left.data(), n), std::span<const float>(state.track_right.data(), n),
                  clamp_non_negative(nc.position), {});
    return run_inserts_in_steps(node, state, s, nc, in, i + 1);
}

bool chain_step_ready(const TrackState& state) noexcept {
    switch (state.step.wait) {
        case ChainStep::Wait::None: return true;
        case ChainStep::Wait::Instrument: return state.instrument_runtime->collect_ready();
        case ChainStep::Wait::Insert: return state.insert_runtimes[state.step.insert].processor->collect_ready();
    }
    return true;
}

}  // namespace daw::graph
