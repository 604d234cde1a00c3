#pragma once
// The block processor: renders a render graph block by block into a pair of sample buffers. It
// owns everything that survives from one block to the next (every track's chain and output
// state, the mixing buffers, the schedule and, offline, the render workers).
//
// Build it outside any real-time context. After that:
// - live (`prepare_processor`): `render_block` for sub-blocks of at most the capacity while
//   the transport plays, `reset_graph_state` on a jump, `live_process` while stopped, and on a
//   graph swap `take_over` from the replaced processor (planned beforehand with `plan_takeover`
//   on the control thread). None of these allocates, locks or logs;
// - offline (`build_offline_processor`): optionally `set_offline(true)`, `set_render_threads`,
//   `enable_render_stats`, `set_capture_set`, `set_track_taps`, `set_chain_probe`, then
//   `render_block` over consecutive blocks; take the stats, captures and probe back afterwards.
//
// Faults: a plug-in processor that throws, or a broken schedule invariant, is a fault, not a
// ProcessError: the exception leaves `render_block` (a fault raised on a render worker is
// rethrown on the rendering thread) and the processor must not be used any more. The callers
// contain it: the offline renders of export.hpp return it as their Fault error, and the
// transport's audio callback ends the playback.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "graph/chain.hpp"
#include "graph/mixing.hpp"
#include "graph/output_stage.hpp"
#include "graph/probes.hpp"
#include "graph/render_graph.hpp"
#include "graph/schedule.hpp"
#include "graph/swap_plan.hpp"

namespace daw::core {
class WorkerGroup;
}

namespace daw::graph {

inline constexpr std::size_t kMaxBlockCapacity = 65536;
inline constexpr std::size_t kLiveCapacity = 256;
// The pre-roll a held callback renders of a jump, in its blocks: on a heavy session (40 tracks
// with an EQ and a compressor each, a lead of 2,048 frames) that keeps each such callback under
// a third of its block at 64, 128 and 256 frames (BM_HeldJump); twice as much came near half.
inline constexpr std::size_t kHeldPrerollBlocks = 4;

// How long a chain of `latency` started afresh gives silence: the whole of it, a hosted plug-in's
// lead behind the graph and its own latency alike. What follows it waits that long to come in.
inline std::uint32_t pipeline_fill(std::uint64_t latency) noexcept {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(latency, std::numeric_limits<std::uint32_t>::max() / 4));
}

class RenderProcessor {
public:
    ~RenderProcessor();
    RenderProcessor(const RenderProcessor&) = delete;
    RenderProcessor& operator=(const RenderProcessor&) = delete;

    // Fills both buffers with the block that starts at `position`. A block that does not
    // continue the previous one is a jump: state resets and, offline, when some path has
    // latency, the `warmup_length` frames before it are rendered and discarded first. A live
    // processor skips that pre-roll, unless a bus or the master plays a plug-in behind the graph,
    // and fills each chain's own plug-in latency with at most four blocks' worth (a chain played
    // behind the graph in whole), so a seek costs at most about five blocks of work in the
    // callback besides the frames the hosts work out.
    ProcessResult<void> render_block(std::uint64_t position, std::span<float> left, std::span<float> right);
    // Live: render_block for what would play on from `position` ahead of the live input (the
    // continuation a jump fades out). The input's part is the frames the next blocks will take,
    // `input_ahead` past the first of them, peeked at: neither taken nor recorded.
    ProcessResult<void> render_continuation(std::uint64_t position, std::span<float> left, std::span<float> right,
                                            std::uint64_t input_ahead);
    // Live, at a pause whose fade moved the place on by `frames` ahead of the live input: a take
    // being recorded is given the input frames that come in meanwhile (see LiveInputLink).
    void owe_recorded_input(std::uint64_t frames) noexcept {
        if (graph_->input_capture) graph_->input_capture->owe_recorded(frames);
    }
    // Offline: the next calls of render_block ask for the blocks of [from, to) in order, each of
    // the capacity but the last, so that several may be rendered at once (see RunAhead). Once
    // blocks are rendered ahead, a call off the plan is a fault. Live processors ignore it.
    void plan_blocks(std::uint64_t from, std::uint64_t to);
    // The live instrument (live MIDI and live input through the live track's chain) while no
    // transport runs; the next render_block is a jump.
    ProcessResult<void> live_process(std::span<float> left, std::span<float> right);

    void reset_graph_state() noexcept;
    // A jump back to the loop's start (see splice_loop_return) as the loop returns: as
    // reset_graph_state, but where the next block is that start the built-in effects go on from
    // where the loop's end left them (see carry_effects_from_end).
    void reset_for_return() noexcept;
    // Audio thread, once the transport stopped or jumped while stopped: every instrument ends the
    // notes it holds now, though no block may follow for a while (see end_notes_played_behind),
    // and every chain is to run out what it still sounds (see run_out_tails).
    void end_held_notes() noexcept;
    // Audio thread, each callback while the transport is stopped: every chain told to (an
    // instrument's release, an effect's tail, on a track, a bus or the master) runs on, unheard,
    // on silence, faster than it plays as far as the callback's budget allows, until its output
    // has been quiet for a while or a bounded time has passed. A plug-in whose reset leaves its
    // release or its tail sounding has then played it out before the next start rather than
    // playing it there. `hurry`: a start waits for it (see running_out), so the whole budget goes
    // to it. The live track heard while stopped runs in live_process instead.
    void run_out_tails(std::size_t frames, bool hurry = false) noexcept;
    // Audio thread: whether a chain still runs out what a stop left; a start waits for it. The
    // next render_block gives up what is left of it.
    bool running_out() const noexcept;
    // Live, at the start of each device callback: the budget its plug-in calls share (see
    // live_budget). Without one, each call of render_block or live_process gets its own.
    void set_live_budget(Budget budget) noexcept { live_budget_ = budget; }
    // Audio thread: playback is about to start at, or goes on from, `position`, so every piece of
    // a source played from its file is decoded ahead from there. render_block does it itself;
    // the transport calls it while stopped, so that playing starts with the frames at hand.
    void cue_streams(std::uint64_t position) noexcept;
    // Audio thread: playing loops over [start, end), so every piece it plays there keeps its
    // frames at the loop's start decoded for the return (start >= end: no loop).
    void hold_streams_for_return(std::uint64_t start, std::uint64_t end) noexcept;
    // Audio thread: playing loops over [start, end) and its return crossfades over `frames` from
    // what would play on past the end (start >= end or frames 0: no loop). Every track reads its
    // clips there as splice_loop_return says; a change of the loop decides it anew for each.
    void splice_loop_return(std::uint64_t start, std::uint64_t end, std::uint32_t frames) noexcept;
    // Audio thread: whether every piece of a source played from its file has the frames of
    // [position, position + length) decoded, and those its track reads ahead of them, so a block
    // rendered there after a jump, its pre-roll included, misses none of them.
    bool streams_hold(std::uint64_t position, std::size_t length) const noexcept;
    // Audio thread, after each callback of `frames` while playing from `position` loops over
    // [start, end): renders the next share of the return's pre-roll ahead (see ReturnRun), spread
    // over the callbacks left before it, so the return's own callback does not.
    void ready_return(std::uint64_t start, std::uint64_t end, std::uint64_t position, std::size_t frames);
    // Audio thread, each callback of `frames` while the transport holds its place at `position`
    // before playing from there (a seek or a start): renders the next pieces of that jump's
    // pre-roll, as many as fit kHeldPrerollBlocks of its blocks (at least one), so that the
    // callback of its first block does not render them all. True while some are left; false,
    // rendering nothing, while a stop's run-out still goes on. The next render_block there plays
    // on from them, rendering what is left first; one anywhere else jumps as ever.
    bool prepare_jump(std::uint64_t position, std::size_t frames);
    // Control thread, before this processor replaces one built for `previous`: finds the clip
    // sources whose playback states carry over unchanged and lets every plug-in processor
    // continue without a reset. Keep `previous` alive until the swap.
    void plan_takeover(const RenderGraph& previous);
    // At the swap, on the audio thread: moves the planned playback states over from `old` and
    // continues at its position. Only pointer swaps, one per planned state, whatever the size of
    // the graph. When `old` was not playing or was not built for the planned graph, nothing
    // carries over and every plug-in resets before its next block.
    void take_over(RenderProcessor& old) noexcept;
    // The swap while playing: as take_over, and whatever changed moves from its old sound to its
    // new one over `crossfade` frames instead of stepping: a new fader or master gain ramps in,
    // and a track whose chain changed is cross-faded from its old output, which `old` goes on
    // playing for those frames (see swap_plan.hpp). Then this processor keeps `old` (which is left
    // empty) until release_faded hands it back. Unchanged tracks go on sample for sample.
    void take_over(std::unique_ptr<RenderProcessor>& old, std::uint32_t crossfade) noexcept;
    // Whether, taking over from `old`, this processor's output starts in silence (see
    // SwapPlan::starts_silent) and nothing of `old` would play on beside it: the transport then
    // fades `old` out on its own before the swap rather than cutting it.
    bool starts_silent_after(const RenderProcessor& old) const noexcept {
        return takeover_from_ == old.graph_.get() && old.position_known_ && swap_plan_.starts_silent && !master_side_ &&
               beside_.empty() && gone_.empty();
    }
    // Audio thread, as playing starts from standing: the live track heard meanwhile goes on
    // through the start as it ran (its chain neither reset nor filled afresh), and what the start
    // adds (every other track, the live track's clips) fades in over `fade` frames at the next
    // block. False where no live track is heard: the transport fades the whole output in.
    bool start_under_live(std::uint32_t fade) noexcept;
    // Whether the live track heard sounds playing as it does standing, alone at its fader: where
    // not (through a bus, a send, a line, plug-ins on the master), a start under it changes its
    // level or sound at once.
    bool live_heard_as_standing() const noexcept;
    // Audio thread, as playing leaves its place (a stop, a pause, a seek, a loop's return) under a
    // monitored input through a live track with no clip or instrument of its own: the live track
    // goes on apart from the jump, its chain left out of the continuation rendered next (which
    // fades out on its own) and not reset, and where playing goes on at a place, what the jump
    // brings in (every other track at its fader) fades in over `fade` frames under it at the next
    // block. Where the transport stands after it (`fade` 0), only a live track played straight to
    // the master with nothing on the master; where playing goes on, one through buses and sends
    // too, where nothing on its way holds a latency. False where the live track cannot be parted
    // so: the jump crossfades the whole output.
    bool part_live(std::uint32_t fade) noexcept;
    // Audio thread, as the transport comes to stand from playing (a stop, a pause), its fade-out
    // rendered: what the live track's plug-ins still hold is the place left, ahead of the fade,
    // which already played it out. The live track is heard standing once that has come out (its
    // chain's latency), fading in over `fade` frames.
    void stand_live(std::uint32_t fade) noexcept;
    // Whether, taking over from `old` while the transport stands, this processor goes on with the
    // live track heard as `old` played it: the same input, the same track, its chain unchanged.
    bool keeps_live_of(const RenderProcessor& old) const noexcept;
    // The replaced processor once its side of the crossfade has played (or a jump ended it).
    std::unique_ptr<RenderProcessor> release_faded() noexcept;
    // Audio thread: this processor is not called again. Its hosted plug-ins leave their
    // instances to the processors that play them next (InsertProcessor::leave).
    void leave_instances() noexcept;
    // Whether a swap's ramps or crossfade are still under way: the next swap waits for them,
    // since one taken over halfway would step from where they stood to where they were going.
    bool settling() const noexcept { return ramp_frames_left_ > 0 || (faded_from_ && fade_done_ < fade_total_); }

    // Worker threads of offline renders (0: one per core); ignored by live processors.
    void set_render_threads(std::uint64_t n);
    void enable_render_stats();
    std::optional<RenderStats> take_stats();
    // Kept only when both lists have one entry per graph track.
    void set_capture_set(TrackCaptureSet captures);
    std::optional<TrackCaptureSet> take_capture_set();
    // Each tap goes to the track with that ID (a later entry replaces an earlier one); taps for
    // tracks not in the graph are dropped.
    void set_track_taps(std::vector<std::pair<model::TrackId, SharedTrackTap>> taps);
    void set_chain_probe(std::optional<ChainProbe> probe);
    std::optional<ChainProbe> take_chain_probe();
    // The insert (of a track, in graph order, or of the master) that first turned finite input
    // into samples that are not finite.
    const InsertNode* first_non_finite_insert() const;
    // Marks every instrument and insert processor (tracks and master) as rendering offline.
    void set_offline(bool offline);

    const SharedRenderGraph& graph() const { return graph_; }
    bool live() const { return live_; }
    std::size_t capacity() const { return capacity_; }
    std::size_t chunk() const { return chunk_; }
    std::uint64_t threads() const { return threads_; }
    bool parallel_allowed() const { return parallel_allowed_; }
    std::uint64_t warmup_length() const { return warmup_length_; }
    bool position_known() const { return position_known_; }
    std::uint64_t next_position() const { return next_position_; }
    std::size_t heavy_tracks() const { return heavy_count_; }
    // The running pool's worker names (empty without a pool).
    std::vector<std::string> worker_names() const;
    // Diagnostics for tests: how many blocks ran on the parallel schedule.
    std::uint64_t parallel_blocks() const { return parallel_blocks_; }
    // And how many were rendered ahead of their call.
    std::uint64_t blocks_ahead() const { return ahead_ ? ahead_->rendered : 0; }
    // And how many frames of track chains the last jump pre-rolled in its own call.
    std::uint64_t jump_preroll_frames() const { return jump_preroll_frames_; }

private:
    friend ProcessResult<std::unique_ptr<RenderProcessor>> build_processor(SharedRenderGraph graph,
                                                                           std::size_t capacity, bool live);
    RenderProcessor() = default;

    void process_block(std::int64_t position, std::span<float> left, std::span<float> right, bool reset,
                       bool warm_up);
    ChainInputs chain_inputs(std::size_t t, const BlockContext& ctx);
    void run_track_chain(std::size_t t, const BlockContext& ctx);
    // Live: the chains in steps (see start_chain_steps), every host whose input is ready working
    // before any is waited for.
    void render_tracks_in_steps(const BlockContext& ctx, const OutputTargets& targets);
    void start_track_steps(std::size_t t, const BlockContext& ctx);
    void resume_track_steps(std::size_t t, const BlockContext& ctx);
    OutputTargets output_targets(std::span<float> left, std::span<float> right);
    void output_stage(std::size_t t, const BlockContext& ctx, const OutputTargets& targets);
    void own_output_stage(std::size_t t, const BlockContext& ctx, const OutputTargets& targets);
    // `sides`: a changed master's sides play this block (see MasterSide).
    void master_stage(std::int64_t position, std::span<float> left, std::span<float> right, bool sides = false);
    // False when the workers could not start (the processor then stays sequential).
    bool start_pool();
    bool render_tracks_parallel(const BlockContext& ctx, const OutputTargets& targets);
    std::unique_ptr<RenderJob> make_job(std::size_t t, const BlockContext& ctx);
    void take_back(RenderJob& job);
    std::uint64_t planned_workers() const;
    // The budget of this call of render_block or live_process (offline: per call).
    void start_budget(std::size_t length) noexcept;
    // Whether live_process plays track `node` while the transport is stopped.
    bool heard_live(const TrackNode& node) const noexcept;
    // How far a run-out goes in one call: `most` frames, or as many as there is time for until
    // `due` when hurried.
    struct RunPace {
        std::size_t most = 0;
        bool hurry = false;
        Budget::Clock::time_point due;
    };
    // One chain's run-out (see run_out_tails): `instrument` (may be null), then `inserts`, in
    // blocks of `frames`.
    void run_out_chain(InsertProcessor* instrument, std::span<InsertRuntime> inserts, RunOut& run_out,
                       std::size_t frames, const RunPace& pace) noexcept;
    void give_up_run_outs() noexcept;
    BlockContext block_context(std::int64_t position, std::size_t length, bool reset, bool warm_up) const;
    void prefill_streams(std::uint64_t from, std::uint64_t to);
    // The planned block at `position` when the plan holds it or it starts a run worth rendering
    // ahead; nothing when the block is rendered the usual way.
    std::optional<ProcessResult<void>> render_planned(std::uint64_t position, std::span<float> left,
                                                      std::span<float> right);
    bool runs_ahead(std::size_t t) const;
    bool running_ahead(std::size_t t) const { return ahead_ && ahead_->mixing && ahead_->tracks[t]; }
    void render_ahead(std::uint64_t position, std::size_t blocks);
    void add_ahead_output(std::size_t t, const OutputTargets& targets);

    SharedRenderGraph graph_;
    bool live_ = false;
    bool parallel_allowed_ = false;
    std::uint64_t threads_ = 1;
    bool position_known_ = false;
    bool returning_ = false;  // see reset_for_return
    std::uint64_t next_position_ = 0;
    // Where playing last started or jumped to: what the instruments hold began there or later.
    std::uint64_t run_from_ = 0;
    std::size_t capacity_ = 0;
    std::size_t chunk_ = 0;
    std::vector<std::unique_ptr<TrackState>> track_states_;
    std::vector<bool> takes_part_;
    std::vector<bool> heavy_;
    std::size_t heavy_count_ = 0;
    std::vector<InsertRuntime> master_insert_runtimes_;
    RunOut master_run_out_;
    bool run_outs_marked_ = false;  // since end_held_notes, until render_block gives them up
    std::vector<StereoBuffer> bus_inputs_;                    // empty for tracks that receive nothing
    std::vector<std::vector<StereoBuffer>> sidechain_inputs_;  // per track, per insert
    // Live, per track whose chain a jump fills (warm_chain), per side-chained insert: the side
    // input the pre-roll's pieces gave it over the chain's latency before the track joined, so the
    // fill gives the plug-in its side input with its main one. Empty for the other tracks.
    std::vector<std::vector<StereoBuffer>> warm_sidechains_;
    void keep_warm_sidechains(std::size_t frames) noexcept;
    RenderScratch scratch_;
    std::vector<float> input_left_, input_right_;
    std::vector<float> warmup_left_, warmup_right_;
    std::vector<SharedTrackTap> track_taps_;
    std::optional<ChainProbe> chain_probe_;
    ScheduleLists schedule_;
    enum class TrackStep : std::uint8_t { Idle, Waiting, Done };
    std::vector<TrackStep> track_steps_;  // live, this block
    std::uint64_t warmup_length_ = 0;
    std::uint64_t preroll_length_ = 0;  // rendered and discarded before a jump's block
    // The frames before a jump's block each track joins the pre-roll at (live: its downstream
    // latency, so a track feeding no lead joins none of it; offline: the whole pre-roll).
    std::vector<std::int64_t> preroll_joins_;
    // While pre-rolling, the frames between the end of the piece rendered and the jump; -1 else.
    std::int64_t preroll_left_ = -1;
    // Tracks that have not run since the jump: their first block starts them afresh.
    std::vector<bool> fresh_;
    // Live: tracks whose own chain a held pre-roll fills rather than their first block, the
    // frames each track joins such a pre-roll at, and its length (see set_preroll).
    std::vector<bool> prerolls_chain_;
    std::vector<std::int64_t> held_joins_;
    std::uint64_t held_length_ = 0;
    bool held_chains_ = false;  // a piece of such a pre-roll under way
    std::uint64_t live_read_position_ = 0;
    LiveNoteEnds live_ends_;  // see TrackState::live_notes
    std::unique_ptr<WorkerPool> pool_;
    std::optional<RenderStats> stats_;
    std::optional<TrackCaptureSet> captures_;
    bool input_handed_ = false;  // this block's live input goes to the chains
    std::optional<std::uint64_t> input_peek_;  // in render_continuation: where its input is peeked at
    bool input_one_channel_ = false;
    std::size_t block_length_ = 0;
    std::uint64_t parallel_blocks_ = 0;
    bool simple_graph_ = false;
    // A clip playback state to take over at a swap: (track, source) here from (track, source) there.
    // `fading`: the old track plays its side of a crossfade, so a crossfading swap leaves it there.
    struct StateMove {
        std::size_t track = 0, source = 0, old_track = 0, old_source = 0;
        bool fading = false;
    };
    // A plug-in processor that continues the one of the same instance there: (track, slot) here
    // from (track, slot) there; track kMasterSlot is the master, slot kMasterSlot the instrument.
    // `copy`: the old side plays on with the one there, this one becomes a copy of it at the swap.
    struct PluginMove {
        std::size_t track = 0, slot = 0, old_track = 0, old_slot = 0;
        bool fading = false;
        bool copy = false;
    };
    static constexpr std::size_t kMasterSlot = static_cast<std::size_t>(-1);
    void plan_plugin_moves(const RenderGraph& previous, const std::vector<bool>& fading_out);
    // The replaced graph's instruments whose plug-in this graph runs nowhere: they end their
    // notes once their output is no longer heard (at the swap, or after their side's crossfade).
    struct RetiredInstrument {
        std::size_t old_track = 0;
        bool fading = false;
    };
    void plan_retired_instruments(const RenderGraph& previous, const std::vector<bool>& fading_out);
    void end_retired_notes(RenderProcessor& old, bool fading) noexcept;
    void move_states(RenderProcessor& old, bool crossfading) noexcept;
    void carry_states(RenderProcessor& old, bool crossfading) noexcept;
    void start_ramps(const RenderProcessor& old, std::uint32_t crossfade) noexcept;
    // The instrument of a changed track's new side, beside its old one (`was`, its state
    // `before`): one brought up to its place goes on with the voices it holds where that place
    // is here, else it strikes the notes that span the place afresh.
    void start_beside_instrument(std::size_t t, const TrackNode& was, const TrackState& before) noexcept;
    // The live notes a brought-up instance was given that the one it replaces still holds: its
    // own from now on, and the ends of those let go meanwhile, which it is given next.
    void hold_brought_up_live_notes(TrackState& state, const BroughtUp& up, const TrackState& before,
                                    const TrackNode& was) noexcept;
    // The replaced graph's side of a crossfade, added into the mix before the master stage.
    void add_faded_tracks(std::int64_t position, std::span<float> left, std::span<float> right);
    void play_faded_tracks(std::int64_t position, std::size_t length, const Budget& budget,
                           std::span<const std::size_t> tracks);
    void ramp_master_gain(std::span<float> left, std::span<float> right) noexcept;
    void ramp_master_input(std::span<float> left, std::span<float> right) noexcept;
    // The old side of a track cross-faded here (see swap_plan.hpp), planned with this graph; its
    // state is lent by the replaced processor for the crossfade's frames.
    struct BesideSide {
        std::size_t track = 0, old_track = 0;
        TrackNode node;  // the old node, its outputs led to this graph's tracks
        BesidePlan plan;
        // Frames each stage waits before it moves (see FadeClock): the sides' outputs and, per old
        // insert, a shared instance's input. They fade the same frames of the song, from the first
        // that every stage can still move: the new side once the pipelines of plug-ins it runs
        // afresh are filled (their first output is silence), the old one once what its delay lines
        // hold has gone out. `frames`: how long the side plays, its delay lines drained.
        std::uint32_t old_lag = 0, new_lag = 0, frames = 0;
        std::vector<std::uint32_t> shared_lags;
        std::unique_ptr<TrackState> state;
        // Sides in turn (BesidePlan::in_turn): whether the new side has taken the processors over,
        // and how long what their pipelines held then takes to go out.
        bool handed_over = false;
        std::uint32_t fill = 0;
        // A bus given its frames further ahead than before: its old side hears the mix through a
        // line of as many frames, which the gap's input (see GapRun) fills at the first block.
        DelayBuffer input_delay;
        StereoBuffer delayed_input;
    };
    // A removed track whose output went on to other tracks (a bus, a track with sends): it plays
    // on beside this graph for the crossfade, at the place `after` gives (once this graph's track
    // of that index is out; kNotShared: before every track), into this graph's tracks and, when a
    // bus, from an input of its own, which the old sides of the tracks that fed it reach. Its
    // output fades out, a bus's once its inputs' fade has come through it (`fed`: after `lag`
    // frames and the crossfade's own).
    struct GoneSide {
        std::size_t old_track = 0;
        std::size_t after = kNotShared;
        std::size_t input = kNotShared;  // in bus_inputs_
        TrackNode node;
        bool fed = false;
        std::uint32_t lag = 0;
        std::unique_ptr<TrackState> state;
    };
    void plan_beside_sides(const RenderGraph& previous);
    // The removed tracks planned as gone sides, the inputs of the buses among them made.
    void plan_gone_sides(const RenderGraph& previous);
    void lead_gone_sides(const std::vector<std::size_t>& new_of_old);
    void run_gone_sides(std::size_t after, const BlockContext& ctx, const OutputTargets& targets);
    std::uint32_t gone_frames(std::uint32_t crossfade) const noexcept;
    void lend_beside_states(RenderProcessor& old) noexcept;
    void return_beside_states() noexcept;
    bool fading_now() const noexcept { return faded_from_ && fade_done_ < fade_total_; }
    // The old side playing beside track t in this block, if any.
    BesideSide* beside_of(std::size_t t) noexcept;
    bool runs_now(std::size_t t) noexcept {
        return (takes_part_[t] || beside_of(t)) && (held_chains_ ? held_joins_ : preroll_joins_)[t] > preroll_left_ &&
               !((preroll_left_ >= 0 || (live_parted_ && input_peek_)) && t == live_kept_);
    }
    // The block's context for track `t`'s chain: a reset where the track starts afresh.
    BlockContext track_context(std::size_t t, const BlockContext& ctx) const noexcept {
        BlockContext own = ctx;
        own.reset = (ctx.reset || fresh_[t]) && t != live_kept_;
        return own;
    }
    void set_preroll(const RenderGraph& g, bool live, bool lead_behind);
    // A jump's first block of track t, or the pre-roll's piece it joins: fills its chain.
    void start_chain(std::size_t t, const BlockContext& ctx);
    // A jump's resets, before its pre-roll: whether chains switched for it were spared.
    bool begin_jump(std::uint64_t position, bool returning) noexcept;
    // A jump's pre-roll rendered in the callbacks before its block (see prepare_jump).
    struct PreparedJump {
        std::int64_t at = -1;  // -1: none
        std::int64_t next = 0;  // the next piece
        bool ahead = false, spared = false;
        bool chains = false;  // it fills the chains played behind into another (held_joins_)
    };
    PreparedJump prepared_;
    std::size_t held_pieces(std::size_t frames) const noexcept;
    void render_preroll_piece(std::int64_t at, std::int64_t& piece);
    void end_prepared_preroll() noexcept;
    void render_preroll(std::int64_t at);
    // The budget of a pre-roll piece with `after` pieces after it, one piece taking `piece_nanos`.
    Budget preroll_budget(const Budget& callback, std::int64_t after, std::uint64_t piece_nanos) const noexcept;
    std::uint64_t preroll_piece_nanos_ = 0;  // what a pre-roll piece took at the last jump
    // A place a jump is known to come to (a loop's start): the tracks whose pre-roll is only their
    // own (in-process, heard by nothing but the master or one bus) render it ahead, a piece of a
    // track at a time over the callbacks before the jump, on a second set of states, keeping what
    // their output stages gave. At the jump those states swap in and the pre-roll mixes the kept frames
    // where the tracks would have given them, so the master hears the same frames in the same
    // order; the others (hosted chains, which cannot run twice, buses, tracks with sends) pre-roll
    // in the callback as before. See processor_return.cpp.
    struct ReturnRun {
        std::vector<std::size_t> tracks;
        std::vector<std::unique_ptr<TrackState>> states;
        std::vector<StereoBuffer> out;     // per track: from its first piece to the jump
        std::vector<std::int64_t> from;    // per track: its first piece, in frames before the jump
        std::int64_t at = -1;              // the place rendered for; -1: none
        std::size_t entry = 0;             // the track under way
        std::int64_t next = 0;             // its next piece, in frames before the jump
        std::uint64_t pieces = 0, pieces_left = 0;
        bool carried = false;  // a state starts from the loop's end: only the return may take it
        std::vector<StereoBuffer> bus_inputs;  // per graph track: a block's, at the buses they play into
    };
    void plan_return_run(const RenderGraph& g, const std::vector<bool>& receives);
    void restart_return_run(std::int64_t at) noexcept;
    std::size_t render_return_piece();  // its frames
    bool awaits_loop_end(const ReturnRun& run) const noexcept;
    bool take_return_run(std::int64_t at, bool returning);
    void give_back_return_run() noexcept;
    bool replays(std::size_t t) const noexcept { return preroll_left_ >= 0 && replay_at_[t] != kNotShared; }
    void replay_output(std::size_t t, const BlockContext& ctx, const OutputTargets& targets) noexcept;
    std::optional<ReturnRun> return_run_;
    // The tracks played behind the graph that feed a lead, whose chain ends in one stage that can
    // begin a new stream in band (see InsertProcessor::begin_stream_in_band): at a place known
    // ahead, their read-ahead's length before the heard place reaches the jump their chains
    // begin the new place's stream at the heard pace, so their hosts work it out over the
    // callbacks before the jump instead of within its callback. The frames their chains give
    // over the jump's pre-roll are kept and played there through their output stages, which the
    // jump resets as before. See processor_feed.cpp.
    struct AheadFeeder {
        std::size_t track = 0;
        std::int64_t reads = 0;   // the chain's read-ahead: its downstream latency and its own
        bool switched = false;
        // While switched: the block position its chain runs next, counted as if the jump had come
        // (it reaches the jump's place as the heard place reaches the return's).
        std::int64_t next = 0;
        StereoBuffer kept;        // its chain's output over the pre-roll
    };
    struct FeedersAhead {
        std::vector<AheadFeeder> feeders;
        std::vector<std::size_t> at;  // per track: its entry, or kNotShared
        // The jump expected once the heard place reaches `end`: to `start` (-1: none).
        std::int64_t start = -1, end = -1;
        bool sparing = false;  // in that jump: the switched chains keep their states
    };
    std::optional<FeedersAhead> feeders_;
    void plan_feeders(const RenderGraph& g, const std::vector<bool>& receives);
    void aim_feeders(std::int64_t start, std::int64_t end) noexcept;
    // Before a block that continues the last: feeders start their switch, or give it up.
    void step_feeders(std::int64_t position, std::size_t length) noexcept;
    void give_up_feeder(AheadFeeder& f) noexcept;
    // `n` frames of a switched chain from where it stands: those before the pre-roll into
    // `left`/`right`, the pre-roll's into the kept frames.
    void feed_ahead(AheadFeeder& f, std::size_t n, std::span<float> left, std::span<float> right);
    // At a jump to `at`, before the states reset: whether switched chains are spared.
    bool spare_feeders(std::int64_t at) noexcept;
    void finish_spared_feeders();
    // After that jump's pre-roll, or as a graph replacing this one takes them over: the chains go
    // on as any other.
    void release_feeders() noexcept;
    bool switched(std::size_t t) const noexcept {
        return feeders_ && feeders_->at[t] != kNotShared && feeders_->feeders[feeders_->at[t]].switched;
    }
    // A switched chain's block: its frames run ahead, in a pre-roll the kept ones.
    void run_switched(std::size_t t, const BlockContext& ctx);
    // The loop the tracks' states read past the end of (see splice_loop_return).
    struct LoopSplice {
        std::uint64_t start = 0, end = 0;
        std::uint32_t frames = 0;
        bool operator==(const LoopSplice&) const = default;
    };
    LoopSplice loop_splice_;
    std::vector<std::size_t> replay_at_;  // per track: its entry in return_run_ during a jump's pre-roll
    std::uint64_t jump_preroll_frames_ = 0;
    void run_beside(std::size_t t, const BlockContext& ctx);
    void run_in_turn(BesideSide& side, std::size_t t, const BlockContext& ctx, const ChainInputs& in);
    // The new side of sides in turn takes the plug-in processors over from the old one.
    void take_turn(BesideSide& side) noexcept;
    // The side in which an old track plays on, if any: a plug-in moved away is taken from it.
    BesideSide* old_side_of(std::size_t old_track) noexcept;
    void beside_output(std::size_t t, const BlockContext& ctx, const OutputTargets& targets);
    void start_fade_block(std::size_t length) noexcept;
    void end_fade_block(std::size_t length) noexcept;
    InsertProcessor* plugin_processor(std::size_t track, std::size_t slot) noexcept;
    // A carried track given its frames further ahead than before (a latency grew after it or in
    // it, processor_gap.cpp): at the first block the frames between its old read-ahead and the new
    // one run through its chain once, so its plug-ins, filters and delay lines go on without a
    // gap. Those of the chain's own new latency fill its new pipelines and go nowhere; the others
    // enter its output delay lines, which grow by as much, and what comes out of a line that
    // grows less is the gap's input of the bus it feeds, or of the master when the master's own
    // latency grew: then its plug-ins run those frames too, filling their new pipelines. A track
    // held where it was (its read-ahead kept after a latency fell) runs no frames: a line of it
    // that shrinks as what it leads to grows hands that gap's input its oldest frames instead.
    struct GapRun {
        std::size_t track = 0, old_track = 0;
        std::uint32_t frames = 0, fill = 0;
        std::size_t input = kNotShared;  // in gap_inputs_, for a bus
        // Per output delay line (main, sends, taps): the frames of the replaced one at its front,
        // in order, from the swap on, and how many of its oldest went out at the swap (it shrank).
        std::vector<std::size_t> held, early;
        // Its chain runs the instances it ran, in order, each taking its running stream over (a
        // latency they report grew): the gap's first frames are what the old timing gives next,
        // and the track moves from them to its aligned output (TrackState::realign_left) over
        // `realign` frames, once the swap's crossfade is known.
        bool realigns = false;
        std::uint32_t realign = 0;
    };
    // A master chain that changed while playing (processor_master.cpp): the plug-ins both chains
    // run on the same instance at the same place from the start (`prefix`) run once; after them
    // the old chain's rest runs beside the new one's on the old processor's plug-ins, and the
    // master moves from one to the other. Where the rests share an instance (reordered), they
    // play in turn: the old one fades out, the new one takes the processors over and comes in
    // once they are refilled. Where the master's latency falls, the old rest plays out what the
    // chain held and the new one goes on from where it ended, so nothing is heard twice or lost.
    struct MasterSide {
        std::size_t prefix = 0;
        std::vector<InsertNode> inserts;       // the old chain, whole
        std::vector<InsertRuntime> runtimes;   // its runtimes, lent by the replaced processor
        bool lent = false, in_turn = false, handed_over = false, falls = false;
        std::uint64_t old_latency = 0, new_latency = 0;  // of the whole chains
        // Frames from the swap: the old rest hears the prefix until `old_until` (a fall: what the
        // prefix held), fades out from `old_lag`, and the new one comes in from `new_lag`, at once
        // where it is known silent before (`new_at_once`); sides in turn hand over at `hand_over_at`.
        std::uint32_t old_until = 0, old_lag = 0, new_lag = 0, hand_over_at = 0;
        std::uint32_t new_fill = 0;  // the new rest's latency: what sides in turn wait after the hand-over
        bool new_at_once = false;
        // The new side waits past its lag while a plug-in of its rest still plays the silence it
        // started from (a host's first frames come back late), until `wait_until` at most.
        bool new_in = false;
        std::uint32_t wait_until = 0;
        DelayBuffer input_delay;  // a growth: the old rest hears the prefix this far behind
        StereoBuffer old_out;     // the old rest's block
    };
    void plan_master_side(const RenderGraph& previous);
    bool master_fading() const noexcept { return master_side_ && master_side_->lent && fading_now(); }
    void run_master_sides(std::int64_t position, std::span<float> left, std::span<float> right);
    void run_master_span(std::int64_t position, std::span<float> left, std::span<float> right, std::uint32_t at);
    // `at`: frames since the swap.
    void hand_master_over(std::uint32_t at) noexcept;
    void run_master_gap(std::int64_t first);
    // Whether the new side may come in at `at` (frames since the swap): its lag has passed and its
    // rest plays its plug-ins' own output; then the crossfade's end is known.
    void time_master_entry(std::uint32_t at, std::size_t length) noexcept;
    // The master's plug-ins [from, to) of `inserts` over frames from master position `first` on.
    // Master plug-ins (the whole chain or a part of it) over frames from master position `first` on,
    // measured by `probe` before each of them when there is one.
    void run_master_range(std::span<const InsertNode> inserts, std::span<InsertRuntime> runtimes, std::int64_t first,
                          std::span<float> left, std::span<float> right, ChainProbe* probe = nullptr,
                          std::span<InsertTiming> stats = {});
    std::optional<MasterSide> master_side_;
    std::uint32_t block_fade_done_ = 0;  // fade_done_ at the start of the block under way
    std::uint32_t fade_base_total_ = 0;  // fade_total_ without a master side's
    void plan_gaps(const RenderGraph& previous);
    void stage_gaps(RenderProcessor& old) noexcept;
    void run_gaps(const BlockContext& ctx);
    void gap_output(const GapRun& gap, const BlockContext& ctx);
    // A plug-in of `track` started afresh at the swap: its gap gives its pipeline's silence.
    void drop_realign(std::size_t track) noexcept;
    void start_realigns(std::uint32_t crossfade) noexcept;
    StereoBuffer* gap_input_of(std::uint64_t target) noexcept;
    // Where line `line` of a node (main, sends, taps) hands the gap its frames, if anywhere.
    StereoBuffer* gap_target(const TrackNode& node, std::size_t line) noexcept;
    std::vector<GapRun> gaps_;
    // Per track, at a swap: a plug-in of its chain started afresh rather than playing on.
    std::vector<bool> restarted_;
    // The crossfade of the swap under way (0: none).
    std::uint32_t swap_crossfade_ = 0;
    std::vector<std::size_t> gap_input_at_;  // per track: its entry in gap_inputs_, or kNotShared
    std::vector<StereoBuffer> gap_inputs_;
    StereoBuffer gap_work_, gap_post_, gap_send_;  // the chain's frames, after the fader, after a send's gain
    StereoBuffer master_gap_input_;  // as many frames as the master's latency grew by; empty otherwise
    bool gaps_due_ = false;
    const RenderGraph* takeover_from_ = nullptr;
    std::vector<StateMove> takeover_moves_;
    std::vector<PluginMove> plugin_moves_;
    std::vector<RetiredInstrument> retired_instruments_;
    std::optional<Budget> live_budget_;
    Budget budget_ = kOfflineBudget;
    bool resets_owed_ = false;  // a take-over did not continue: reset before the next block
    // The live track a take-over while standing went on with (see keeps_live_of): the owed reset
    // spares it. kNotShared: none.
    std::size_t live_kept_ = kNotShared;
    void keep_live_track(RenderProcessor& old, std::uint32_t crossfade) noexcept;
    // A start under the live track heard (see start_under_live): its fade, until the start's block.
    std::optional<std::uint32_t> live_start_fade_;
    // The live track kept is parted from a jump while playing (see part_live): the continuation
    // leaves it out, and its lines go on through the jump.
    bool live_parted_ = false;
    void fade_in_under_live(std::uint32_t fade) noexcept;
    const SwapPlan::Pair* live_pair() const noexcept;
    // The swap's plan and crossfade: tracks paired with the replaced graph's, the sides that fade,
    // the replaced processor playing its side, and the frames of the ramps done and to go.
    SwapPlan swap_plan_;
    std::unique_ptr<RenderProcessor> faded_from_;
    std::uint32_t fade_length_ = 0, fade_done_ = 0;
    std::uint32_t fade_total_ = 0;  // with the latest start of a side's crossfade
    std::vector<BesideSide> beside_;
    std::vector<GoneSide> gone_;
    // Those of the processor that replaced this one, empty until it let this one go.
    std::vector<BesideSide> retired_beside_;
    std::vector<GoneSide> retired_gone_;
    std::vector<std::size_t> gone_at_;  // per old track: its entry in gone_, or kNotShared
    std::vector<std::size_t> beside_at_;     // per track: its entry in beside_, or kNotShared
    std::vector<std::size_t> fade_writers_;  // per track: the last old side that feeds it, or kNotShared
    std::vector<float> fade_weights_;        // this block's new sides' share, frame by frame
    std::uint64_t ramp_frames_left_ = 0;  // the full path renders while a ramp runs
    float master_from_ = 0.0f;
    std::uint32_t master_ramp_remaining_ = 0, master_ramp_length_ = 0;
    std::uint32_t master_in_remaining_ = 0, master_in_length_ = 0;  // see SwapPlan::master_fades_in
    // Offline renders of streamed sources: the clip pieces with readers, what the next block
    // must decode, and the threads that decode it.
    struct StreamedPiece {
        std::size_t track = 0, source = 0;
    };
    struct DueRead {
        SourceReader* reader = nullptr;
        std::uint64_t from = 0, to = 0;
    };
    std::vector<StreamedPiece> streamed_pieces_;
    std::vector<StreamedPiece> live_pieces_;  // live: the pieces fed by the feeding thread
    std::vector<DueRead> due_reads_;
    std::unique_ptr<core::WorkerGroup> stream_workers_;
    std::unique_ptr<RunAhead> ahead_;
};

// Refuses a capacity outside 1 to 65536 with BlockCapacity.
ProcessResult<std::unique_ptr<RenderProcessor>> build_processor(SharedRenderGraph graph, std::size_t capacity,
                                                                bool live);
// A live processor (the engine uses a capacity of 256 frames).
ProcessResult<std::unique_ptr<RenderProcessor>> prepare_processor(SharedRenderGraph graph, std::size_t capacity);
// An offline processor over its own copy of the graph (lists copied, shared parts shared).
ProcessResult<std::unique_ptr<RenderProcessor>> build_offline_processor(const RenderGraph& prepared,
                                                                        std::size_t block_size);

// Whether a track takes part in blocks: active, and a non-zero gain (NaN counts), a pre-fader
// send or a volume envelope.
bool track_takes_part(const TrackNode& node);
// Whether an offline render hands the track's chain to a render worker: active, with a plug-in
// insert or an instrument, or with built-in work on every sample (cut filters and EQ, the
// compressor, the mono crossover, a pitch-shifted clip). Mixing clips alone, polarity and the
// channel delays cost less than handing the block over.
bool track_is_heavy(const TrackNode& node);

}  // namespace daw::graph
