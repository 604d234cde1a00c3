#pragma once
// What one track does with one block: gather its sources (bus input, instrument, clips, live
// input), pan them, run the built-in effects and the plug-in inserts, let a chain probe measure
// each stage, and leave the result in the track's buffer for the output stage. Also the stereo
// delay line that compensates latency and the mix operation every connection uses.
// Nothing here allocates, locks or fails: every buffer is sized when the processor is built.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "dsp/effects.hpp"
#include "dsp/stream_pitch.hpp"
#include "graph/automation.hpp"
#include "graph/held_notes.hpp"
#include "graph/clip_index.hpp"
#include "graph/node_processor.hpp"
#include "graph/probes.hpp"
#include "graph/render_graph.hpp"
#include "graph/live_stream.hpp"
#include "graph/source_stream.hpp"

namespace daw::graph {

struct StereoBuffer {
    std::vector<float> left;
    std::vector<float> right;

    static StereoBuffer zeros(std::size_t frames) { return {std::vector<float>(frames), std::vector<float>(frames)}; }
    bool empty() const { return left.empty(); }
};

// A fixed stereo delay line of `left.size()` frames.
struct DelayBuffer {
    std::vector<float> left;
    std::vector<float> right;
    std::uint64_t cursor = 0;
    // What came out of it last (mix_into), the next to be overwritten at `past_cursor`, where the
    // line was made with room for it: a longer line that replaces it gives those frames again
    // (carry_track_state).
    std::vector<float> past_left, past_right;
    std::size_t past_cursor = 0;

    std::size_t length() const { return left.size(); }
};

DelayBuffer new_delay_buffer(std::uint32_t frames, std::uint32_t past = 0);
void clear_delay_buffer(DelayBuffer& delay) noexcept;

// A line `lag` frames longer than the one it replaced at a swap: what comes out of it moves from
// what the shorter line gives (the frames `lag` sooner) to its own over `length` frames, `done`
// of them gone, rather than stepping back by them.
struct LineMove {
    std::uint32_t lag = 0, length = 0, done = 0;
    bool active() const noexcept { return done < length; }
};

// The input enters the ring; with an output, the output receives the input delayed by the
// ring length (a ring of 0 copies the input).
void delay_buffer_process(DelayBuffer& delay, std::span<const float> in_left, std::span<const float> in_right) noexcept;
void delay_buffer_process(DelayBuffer& delay, std::span<const float> in_left, std::span<const float> in_right,
                          std::span<float> out_left, std::span<float> out_right) noexcept;

// destination += source × gain, the source delayed through `delay` (moving as `move` says, while
// it is active); `scratch` holds the delayed or gained source (at least the source's length).
void mix_into(std::span<const float> src_left, std::span<const float> src_right, float gain, DelayBuffer& delay,
              std::span<float> scratch_left, std::span<float> scratch_right, std::span<float> dst_left,
              std::span<float> dst_right, const LineMove* move = nullptr) noexcept;
// The same with one gain per frame, applied before the delay.
void mix_into(std::span<const float> src_left, std::span<const float> src_right, std::span<const float> gains,
              DelayBuffer& delay, std::span<float> scratch_left, std::span<float> scratch_right,
              std::span<float> dst_left, std::span<float> dst_right, const LineMove* move = nullptr) noexcept;

struct InsertRuntime {
    DelayBuffer delay;  // the insert's latency, for its dry path
    std::unique_ptr<InsertProcessor> processor;
    std::uint64_t position_offset = 0;  // latency of everything before this insert
    // The block position at which a finite input first came out of it not finite.
    std::optional<std::uint64_t> made_non_finite_at;
};

// Runtimes for a list of inserts; offsets start at `first_offset`.
std::vector<InsertRuntime> make_insert_runtimes(std::span<const InsertNode> inserts, std::uint64_t first_offset);

// Where a live chain run in steps waits: for its instrument or insert `insert` to come back.
struct ChainStep {
    enum class Wait : std::uint8_t { None, Instrument, Insert };
    Wait wait = Wait::None;
    std::size_t insert = 0;
    bool finite_in = false;  // the insert's input was finite
};

// What a stop left sounding in a chain, run out unheard while the transport stands
// (RenderProcessor::run_out_tails): the frames it may still run, and how many it has been quiet for.
struct RunOut {
    std::uint64_t left = 0;
    std::uint64_t quiet = 0;
};

// Where a pitch-shifted source's shifter reads: sources that go on from one another both on the
// timeline and in their audio (a clip split, parts put back to back) share the first one's
// shifter over their joined frames, so the join plays as the clip did whole. A run's first source
// holds where it starts and its joined length; the others hold only which source that is.
struct PitchRun {
    std::size_t first = 0;
    std::uint64_t start = 0;
    std::uint64_t source_frame = 0;
    std::uint64_t frames = 0;
};
std::vector<PitchRun> pitch_runs(const TrackNode& node);

struct TrackState {
    // Chain.
    ChainStep step;
    dsp::StereoDelay channel_delays;
    dsp::BiquadCascade filter_state;
    std::vector<InsertRuntime> insert_runtimes;
    std::vector<std::unique_ptr<dsp::StreamPitch>> source_states;  // null: played straight
    // Their second shifters: the loop's start read past its end, as the return will play it.
    std::vector<std::unique_ptr<dsp::StreamPitch>> return_pitch;
    std::vector<PitchRun> pitch_runs;  // per source, see PitchRun
    std::vector<std::unique_ptr<SourceReader>> source_readers;    // offline, streamed sources only
    std::vector<SharedLiveReader> live_readers;                     // live, streamed sources only
    ClipIndex clips;                                                // of the node's sources
    ReturnSplice splice;                                            // see splice_loop_return
    std::vector<float> track_left, track_right;                     // the block's result
    std::optional<dsp::MonoCrossover> mono_crossover;
    double compressor_gain = 0.0;
    // A track an edit brings in while playing: its compressor starts settled on the first block,
    // as if it had been running, rather than attacking from no reduction over the material.
    bool compressor_settles = false;
    dsp::CompressorCoefficients compressor;
    // The built-in effects' state as the track read the loop's last frame (see keep_effects_at_end).
    struct KeptEffects {
        dsp::StereoDelay channel_delays;
        std::vector<std::array<double, 4>> filters, crossover;
        double compressor_gain = 0.0;
        bool kept = false;
    } at_loop_end;
    std::unique_ptr<InsertProcessor> instrument_runtime;
    bool chase_pending = false;  // the next playing sub-block is the first after a jump
    bool warmed = false;         // warm_chain ran for the block under way
    // The clips' notes the instrument was given and not the end of, and the controllers they
    // moved from rest. Taken over with the instrument by the next graph, which ends those notes
    // its own clips no longer sound and gives those controllers what its clips hold there.
    HeldNotes scheduled_notes;
    MovedControllers scheduled_controls;
    bool notes_taken_over = false;
    // The live notes the instrument was given and not the end of, and where the ends of those it
    // never got go (the live processor's; none offline): the keys the player holds down go on
    // to their ends when the live track changes, on the track that got them.
    HeldNotes live_notes;
    std::uint16_t live_pedals = 0;  // the channels whose sustain pedal live input put down
    LiveNoteEnds* live_ends = nullptr;
    // The live notes and pedals a new instance is to be given at its first block: what live input
    // gave the instance it replaces after it was brought up, struck late rather than lost.
    struct LateLiveInput {
        std::array<LiveNote, 64> notes{};
        std::size_t count = 0;
        std::uint16_t pedals = 0;
    } late_live;
    // At a swap: the instrument goes on here from `theirs`, holding what live input gave it.
    void take_live_notes(const TrackState& theirs) noexcept {
        live_notes.add(theirs.live_notes);
        live_pedals = static_cast<std::uint16_t>(live_pedals | theirs.live_pedals);
    }
    RunOut run_out;
    // Output stage.
    DelayBuffer output_delay;
    std::vector<DelayBuffer> send_delays;
    std::vector<DelayBuffer> tap_delays;
    float mute_level = 1.0f;
    bool mute_started = false;
    // After a graph swap the fader moves from `fader_from` to the node's gain over
    // `fader_ramp_length` frames (a track faded in starts from 0, once `fader_ramp_delay` frames
    // have passed), so an edit never steps.
    float fader_from = 0.0f;
    std::uint32_t fader_ramp_remaining = 0;
    std::uint32_t fader_ramp_length = 0;
    std::uint32_t fader_ramp_delay = 0;
    // The ramp brings the whole track in (it comes in from silence), not only a new fader gain:
    // what it feeds before its fader comes in along it.
    bool fader_ramp_enters = false;
    // A track left out of the mix that runs on (TrackNode::silenced): what it gives goes to
    // nothing over `leave_length` frames, `leave_remaining` of them still to go.
    std::uint32_t leave_remaining = 0, leave_length = 0;
    // A start under the live signal the track kept playing: its clips come in over
    // `clip_fade_length` frames (`clip_fade_done` of them gone), the live input at full level.
    std::uint32_t clip_fade_length = 0, clip_fade_done = 0;
    // After a swap that gave the track its frames further ahead while its plug-ins played on (a
    // latency they report grew): what the chain would have given next at the old timing, from the
    // gap's run, which its output moves from to the aligned one over `realign_length` frames
    // (`realign_done` of them gone), as a crossfade would, rather than jump ahead by the gap.
    std::vector<float> realign_left, realign_right;
    std::uint32_t realign_length = 0, realign_done = 0;
    // After a swap that held its read-ahead as its plug-ins' latency fell while they played on: its
    // lines grew by the fall, and what comes out of them moves from the old timing to the new one.
    LineMove fall;
};

std::unique_ptr<TrackState> make_track_state(const TrackNode& node, std::uint32_t sample_rate, std::size_t capacity);

// At a loop's return the built-in effects (delays, filters and EQ, the compressor) go on from the
// state they had as the track read the loop's last frame, as if the start followed the end on the
// timeline: a tone looped on whole periods then plays through them as it would unlooped, where
// starting them from rest at every return would ring in each time. Which frame that was the chain
// itself sees (a track read ahead for latency reads it before the return is heard), so it keeps
// that state there; a jump forgets it. False where nothing was kept since the last jump.
bool carry_effects_from_end(TrackState& to, const TrackState& from) noexcept;

// Playing loops over [start, end) and its return crossfades over `frames` (0: no loop) from what
// the track would play on past the end into what it plays at the start. The crossfade is right
// where material runs on across the end (a clip across it, or clips joined there, as a split
// leaves them), an attack at the start or not; but where the track's material ends on the loop's
// end (a clip ends there at its level, not fading out, and none goes on past it) it would fade the
// start in from silence (right only where silence or a fade-out came before), and where nothing
// runs on past the end and the start sets in out of silence (a clip's own start) it would soften
// the start's attack. So past the end the track then also plays what the start will play, and the
// crossfade gives a straight splice in the first case and the start whole in the second. Clips beginning on
// the end or later are no part of the loop and are not played there. Decided here once per loop
// (a few index queries, nothing allocated), so that every block reads the same frames there,
// whichever path or read-ahead renders them (see for_each_clip_read).
void splice_loop_return(const TrackNode& node, TrackState& state, std::uint64_t start, std::uint64_t end,
                        std::uint32_t frames) noexcept;
// Takes, for a block [first, last) of the track that plays frames past the loop's end, the step
// its splice carries there (see ReturnSplice): only then are the frames it steps between sure to
// be held by a source played from its file (the end's last one just read, the one before the
// start kept for the return). Both mixing paths take it before they add the step.
void take_join_step(const TrackNode& node, TrackState& state, std::uint64_t first, std::uint64_t last) noexcept;

// Calls `visit(k, from, to, back)` for each stretch [from, to) of the timeline block [first, last)
// that source k plays, in source order within each part of the block, reading the source's frames
// `back` frames earlier (only past a loop's end, see splice_loop_return): a source played from its
// file is then read from what it holds for the return, one pitch-shifted as it plays by a shifter
// of its own for them (started afresh at the start, as the return's will be). One decoded as an
// offline render goes runs on by itself and is read only where it is.
template <class Visit>
void for_each_clip_read(const TrackNode& node, TrackState& state, std::uint64_t first, std::uint64_t last,
                        Visit&& visit) {
    const ReturnSplice& splice = state.splice;
    const auto where_they_are = [&](std::uint64_t from, std::uint64_t to, bool began_before_end) {
        if (from >= to) return;
        for (std::size_t k : state.clips.overlapping(from, to)) {
            const ClipSource& source = node.sources[k];
            if (began_before_end && source.start >= splice.end) continue;
            const std::uint64_t lo = std::max(from, source.start), hi = std::min(to, clip_source_end(source));
            if (lo < hi) visit(k, lo, hi, std::uint64_t{0});
        }
    };
    const std::uint64_t window_end = splice.end + std::min(splice.frames, ~std::uint64_t{0} - splice.end);
    const std::uint64_t w0 = std::clamp(splice.end, first, last), w1 = std::clamp(window_end, first, last);
    if (w0 >= w1) {
        where_they_are(first, last, false);
        return;
    }
    where_they_are(first, w0, false);
    where_they_are(w0, w1, true);
    if (splice.reads_start) {
        const std::uint64_t back = splice.back;
        for (std::size_t k : state.clips.overlapping(w0 - back, w1 - back)) {
            const bool runs_on = k < state.source_readers.size() && state.source_readers[k];
            if (runs_on) continue;
            const ClipSource& source = node.sources[k];
            const std::uint64_t lo = std::max(w0, source.start + back), hi = std::min(w1, clip_source_end(source) + back);
            if (lo < hi) visit(k, lo, hi, back);
        }
    }
    where_they_are(w1, last, false);
}
// Clears filters, delays, compressor and mute smoothing and asks every plug-in to reset; the
// clip playback states reposition themselves.
void reset_track_state(TrackState& state) noexcept;
// Its two halves: the chain (filters, delays, compressor, notes, plug-ins but `in_band`, which
// its caller starts on a new stream itself) and the output stage (output, send and tap lines,
// mute and fader smoothing).
void reset_chain_state(TrackState& state, const InsertProcessor* in_band = nullptr) noexcept;
void reset_output_state(TrackState& state) noexcept;
// At a graph swap, on the audio thread: `mine`, built for the edited node, continues the running
// `theirs` wherever the two have the same shape (filter and crossover memories, compressor level,
// channel delays, output, send and tap delay lines, mute smoothing), so an unchanged track goes on
// sample for sample. Only pointer swaps and small copies. A line that grew (its read-ahead held
// while a latency fell) keeps what it holds at the frames it was to give them; where the track's
// own plug-ins played on as their latency fell, the lines give again what came out of them last
// and move from the old timing to the new one (TrackState::fall). No swap comes while such a move
// is under way (RenderProcessor::settling), so none is carried.
struct LatencyFall {
    std::uint64_t frames = 0;     // by how much the track's own latency fell
    bool played_on = false;       // its plug-ins played on through it, its read-ahead held
    std::uint32_t crossfade = 0;  // the swap's: how long its lines move from the old timing
};
void carry_track_state(TrackState& mine, TrackState& theirs, const LatencyFall& fell = {}) noexcept;
// For a track cross-faded at a swap, whose old side goes on playing its own state: `mine` starts
// from copies of the small memories of `theirs` (filters, crossover, compressor level, mute
// smoothing) where they have the same shape, and its delay line's newest inputs, so the new side
// fades in settled. Copies in place.
void seed_track_state(TrackState& mine, const TrackState& theirs) noexcept;
// How long the track's own delay line, seeded from the one `was` ran (none: started empty), gives
// silence before it gives what it was fed: what the new side waits before it is heard. All of it
// where `was` gave its line other frames.
std::uint64_t unfilled_delay(const TrackNode& node, const TrackNode* was);
// The same for an insert's dry-path delay line (an insert kept across the swap).
void carry_insert_runtime(InsertRuntime& mine, InsertRuntime& theirs) noexcept;
// Starts the fader ramp described at TrackState.
void start_fader_ramp(TrackState& state, float from, std::uint32_t frames, std::uint32_t delay = 0) noexcept;
// The same for a track that comes in from silence (fader_ramp_enters).
void start_entry_ramp(TrackState& state, std::uint32_t frames, std::uint32_t delay = 0) noexcept;
// The same for a track that goes on running unheard (TrackState::leave_length).
void start_leave_ramp(TrackState& state, std::uint32_t frames) noexcept;
// What a silenced track gives, `left`/`right` of its block, faded to nothing along its leave ramp.
void silence_output(TrackState& state, std::span<float> left, std::span<float> right) noexcept;
// Moves the chain's next output frames from the old timing's to their own (TrackState::realign_left).
void realign_output(TrackState& state, std::span<float> left, std::span<float> right) noexcept;

struct RenderScratch {
    std::vector<float> work_left, work_right;  // block buffers
    std::vector<float> aux_left, aux_right;    // chunk buffers
    ParamEventList params;
    NoteEventList notes;
    ControlEventList controls;
    std::vector<float> mono_left, mono_right, stereo_left, stereo_right;  // pan gains per frame
    std::vector<float> send_gain;                                         // per-sample send gains
    std::vector<float> entry_gain;  // per-sample weights of a track coming in, before its fader
};

RenderScratch new_render_scratch(std::size_t block_frames, std::size_t chunk_frames);

struct BlockContext {
    std::int64_t position = 0;
    std::uint64_t length = 0;
    std::uint32_t sample_rate = 48000;
    std::uint64_t chunk = 2048;
    double tempo_bpm = 120.0;
    bool reset = false;
    bool warm_up = false;
    bool live = false;
    Budget budget = kOfflineBudget;  // live: the callback's
};

struct NodeContext {
    Budget budget;
    std::int64_t position = 0;
    std::uint64_t frames = 0;
    double tempo_bpm = 120.0;
    bool first = false;
    bool playing = false;
};

struct InsertTiming {
    model::InsertId insert_id;
    std::uint64_t nanos = 0;
    std::uint64_t calls = 0;
    bool operator==(const InsertTiming&) const = default;
};

struct TrackTiming {
    model::TrackId track_id;
    std::uint64_t node_nanos = 0;
    std::vector<InsertTiming> inserts;
    bool operator==(const TrackTiming&) const = default;
};

struct RenderStats {
    std::vector<TrackTiming> track_timings;
    std::vector<InsertTiming> master_insert_timings;
    std::uint64_t block_nanos = 0;
    std::uint64_t track_nanos = 0;
    std::uint64_t output_nanos = 0;
    std::uint64_t planned_workers = 1;
};

struct LiveMidiPair {
    LiveMidiLink* queues = nullptr;
    std::uint64_t* read_position = nullptr;
};

struct LiveInputSlice {
    std::span<const float> left;
    std::span<const float> right;
    bool one_channel = false;
};

struct BusInputSlice {
    std::span<const float> left;
    std::span<const float> right;
};

// Side-chain buffers of one track (one per insert, empty for inserts without side-chain) and
// the frame range of the current sub-block in them.
struct SidechainRange {
    std::span<const StereoBuffer> buffers;
    std::size_t first = 0;
    std::size_t end = 0;
};

// Everything a track's chain is lent for one block besides its node, state and scratch.
struct ChainInputs {
    std::optional<LiveMidiPair> live_midi;
    std::optional<LiveInputSlice> live_input;  // block length
    std::optional<BusInputSlice> bus_input;    // block length
    ChainProbe* probe = nullptr;
    TrackTiming* stats = nullptr;
    const CaptureBuffer* cached = nullptr;
    CaptureBuffer* capture = nullptr;
    std::span<const StereoBuffer> sidechains;
    // Per insert, what its side input was over the frames just before the block, the last of them
    // last (as long as the chain's latency, or empty): what warm_chain gives it with the fill.
    std::span<const StereoBuffer> warm_sidechains;
};

// After a jump (`ctx.reset`), fills the instrument's and inserts' pipelines with the frames just
// before the block, side inputs too where the inputs keep them (warm_sidechains), so that the
// block proper starts with valid output; process_chain does it itself unless this ran for the
// block already. A live processor runs it for every track first, so that the hosts of all of them
// work on their first frames at once.
void warm_chain(const TrackNode& node, TrackState& state, RenderScratch& scratch, const BlockContext& ctx,
                const ChainInputs& inputs);
// A track an edit took out of the mix (muted) whose instrument holds notes of the replaced graph:
// the instrument is given their ends in a block of its own, whose output goes nowhere.
void end_notes_of_silent_track(const TrackNode& node, TrackState& state, RenderScratch& scratch,
                               const BlockContext& ctx);
// Whether the instrument is played behind the graph: a block of its only joins its host's queue,
// which the next block hands over.
bool instrument_played_behind(const TrackNode& node) noexcept;
// The frames a list of inserts plays behind the graph, their hosts' leads together.
std::uint64_t inserts_played_behind(std::span<const InsertNode> inserts) noexcept;
// The transport stopped, or jumped while stopped: no block follows for a while, so an instrument
// played behind the graph is handed the end of every note it holds at once (one played in the
// callback gets them with its next block's reset, which is the next block it plays).
void end_notes_played_behind(const TrackNode& node, TrackState& state) noexcept;
// Frames of the chain outside the block: `frames` from chain position `from` (a swap's gap, the
// frames between a track's old read-ahead and its grown one), with the bus input given, into
// `out_left`/`out_right` (at least `frames` long). No live input, side-chains or probe.
void run_chain_frames(const TrackNode& node, TrackState& state, RenderScratch& scratch, const BlockContext& ctx,
                      std::int64_t from, std::size_t frames, std::optional<BusInputSlice> bus_input,
                      std::span<float> out_left, std::span<float> out_right);
// The first `ctx.length` frames of the state's track buffer receive the block.
void process_chain(const TrackNode& node, TrackState& state, RenderScratch& scratch, const BlockContext& ctx,
                   const ChainInputs& inputs);

// The old side of a track cross-faded at a swap (processor_beside.cpp): its node and state, and per
// old insert the new insert that runs the same instance (an index past the new inserts: its own).
struct BesideChain {
    const TrackNode& node;
    TrackState& state;
    std::span<const std::size_t> shared_inserts;
    bool shared_instrument = false;
    // A bus's old side hears the mix this far behind the new side's, which it reads ahead of.
    std::optional<BusInputSlice> bus_input = std::nullopt;
};

// Where a swap's crossfade stands: `done` frames of it before this block, over `length` frames
// once a stage's lag has passed. A stage given its frames further ahead is that much less late, so
// that every stage moves the same frames of the song: the sides stay complementary at the master.
struct FadeClock {
    std::uint32_t done = 0;
    std::uint32_t length = 1;
    // The new side's share of frame `frame` of the block at a stage `lag` frames late.
    float weight(std::size_t frame, std::uint32_t lag) const noexcept;
};

// Both sides of a cross-faded track over the same inputs: the old side's result is left in its
// state's track buffer, the new one's (when `node` is given) in its own. Where the sides share a
// plug-in instance, it runs once, on the two sides cross-faded (the new side's share as `fade`
// gives it, `shared_lags` per old insert), and both go on from its output; the old side gets no
// live MIDI.
void process_chain_beside(const TrackNode* node, TrackState* state, const BesideChain& old, RenderScratch& scratch,
                          const BlockContext& ctx, const ChainInputs& inputs, const FadeClock& fade,
                          std::span<const std::uint32_t> shared_lags);

// A live block's chain in steps, so that the hosted plug-ins of chains no signal path joins work
// at once. start_chain_steps runs the chain up to the first plug-in it hands over to its host
// (true: the chain waits for it) or to its end (false: the block is in the track's buffer, as
// process_chain leaves it); resume_chain_steps takes the awaited answer back, waiting at most
// until the budget's deadline, and runs on the same way. Within a chain the stages keep their
// order. Only for blocks chain_runs_in_steps accepts; the inputs stay as they are for the block.
bool chain_runs_in_steps(const TrackNode& node, const BlockContext& ctx, const ChainInputs& inputs);
bool start_chain_steps(const TrackNode& node, TrackState& state, RenderScratch& scratch, const BlockContext& ctx,
                       const ChainInputs& inputs);
bool resume_chain_steps(const TrackNode& node, TrackState& state, RenderScratch& scratch, const BlockContext& ctx,
                        const ChainInputs& inputs);
// Whether the host a chain waits for has answered (never waits).
bool chain_step_ready(const TrackState& state) noexcept;

// One sub-block of at most `chunk` frames; the result is left in the scratch's work pair.
void process_node(const TrackNode& node, TrackState& state, RenderScratch& scratch, const NodeContext& ctx,
                  std::optional<LiveMidiPair> live_midi, std::uint64_t live_record_position,
                  std::optional<LiveInputSlice> live_input, std::optional<BusInputSlice> bus_input,
                  ChainProbe* probe, std::span<InsertTiming> insert_stats, std::optional<SidechainRange> sidechains);

struct InsertProbe {
    ChainProbe* probe = nullptr;
    std::size_t first_row = 0;
    std::int64_t stage_position = 0;
};

// Runs the inserts in order over the first `frames` frames of the work pair.
void run_plugin_inserts(std::span<const InsertNode> inserts, std::span<InsertRuntime> runtimes,
                        std::span<float> work_left, std::span<float> work_right, RenderScratch& scratch,
                        std::uint64_t position, Budget budget, bool playing, double tempo_bpm, InsertProbe probe,
                        std::span<InsertTiming> stats, std::optional<SidechainRange> sidechains);

}  // namespace daw::graph
