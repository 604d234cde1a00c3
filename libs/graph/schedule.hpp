#pragma once
// The schedule that lets an offline render run the chains of its heavy tracks (track_is_heavy:
// plug-ins, an instrument or built-in effects) on render workers while the rendering thread
// mixes in ascending graph index, so the result is the same sample for sample as one thread;
// and the pool of named worker threads that runs those jobs. Live processors never use any of
// this.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/thread_pool.hpp"
#include "graph/chain.hpp"
#include "graph/render_graph.hpp"

namespace daw::graph {

enum class TrackRunState { Waiting, Running, Processed, Done };

// n tracks; index n stands for the master.
struct ScheduleLists {
    std::vector<std::vector<std::uint64_t>> targets;  // per track: ascending graph indices it writes into
    std::vector<std::vector<std::uint64_t>> writers;  // per index and the master: its writers, ascending
    std::vector<std::uint64_t> mixed_writers;         // per index and the master, this block
    std::vector<TrackRunState> run_state;             // per track, this block
    bool topological = true;                          // every target lies after its writer
};

ScheduleLists build_schedule_lists(const RenderGraph& graph, const std::vector<bool>& takes_part);

// One heavy track's chain for one block, with the parts of the processor it needs moved in.
// A job running ahead instead takes a run of consecutive blocks: for each in turn the track's
// streamed pieces are decoded as far as the block needs, its chain runs, and its output stage
// leaves the block's main output (mute, fader and delay applied) in `ahead_left/right` at
// `b * ahead_stride`, for the rendering thread to add in graph order.
struct RenderJob {
    std::size_t track = 0;
    SharedRenderGraph graph;
    BlockContext context;
    std::unique_ptr<TrackState> state;
    std::optional<StereoBuffer> bus_input;
    std::vector<StereoBuffer> sidechains;
    std::optional<ChainProbe> probe;
    std::optional<TrackTiming> stats;
    std::optional<CaptureBuffer> capture;
    std::span<const BlockContext> run;
    std::span<float> ahead_left, ahead_right;
    std::size_t ahead_stride = 0;
    TrackPeakMeters* meters = nullptr;
    std::optional<RenderStats> output_stats;  // its output time, when the render is timed
};

// Runs the job's chain with the worker's scratch (no live input, no live MIDI).
void run_render_job(RenderJob& job, RenderScratch& scratch);

// An offline render told which blocks follow (RenderProcessor::plan_blocks) renders several
// at once: the heavy tracks that take nothing from other tracks and give only to the master
// run ahead over all of them, one job per track, while the rendering thread mixes each block
// in graph order as before. So a busy machine holds the render up once a run rather than once
// a block, and the result is the same sample for sample.
struct RunAhead {
    bool planned = false;
    std::uint64_t next = 0, end = 0;         // the planned blocks not yet asked for: [next, end)
    std::vector<float> out_left, out_right;  // the run's blocks, `capacity` frames apart
    std::size_t ready = 0, taken = 0;        // blocks rendered in the run, blocks handed out
    std::vector<BlockContext> contexts;      // of the run's blocks
    std::vector<bool> tracks;                // per graph track: it ran ahead in this run
    std::vector<StereoBuffer> outputs;       // per graph track that ran ahead: its main output
    bool mixing = false;                     // the rendering thread mixes block `block` of the run
    std::size_t block = 0;
    std::uint64_t rendered = 0;  // blocks of all runs, for tests
};

using RenderJobBody = std::function<void(RenderJob&, RenderScratch&)>;

// A fixed set of named worker threads fed through a first-in, first-out job channel. Results
// (the job back, or the fault its body raised) come back through a result channel. Dropping
// the pool closes the job channel; each worker finishes what it is running and ends, and the
// pool waits for them, so no worker outlives the processor that owns it.
class WorkerPool {
public:
    struct Result {
        std::unique_ptr<RenderJob> job;  // null when the body raised a fault
        std::exception_ptr fault;
    };

    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void send(std::unique_ptr<RenderJob> job);
    // Runs the oldest queued job on the calling thread, its result going where a worker's goes;
    // false when no job is queued.
    bool run_queued(RenderScratch& scratch);
    // The next result; throws the fault "render workers stopped" when no worker is left.
    Result wait();
    std::optional<Result> try_take();

    std::size_t worker_count() const { return names_.size(); }
    // Full names of the workers, in start order ("render worker 0", ...).
    const std::vector<std::string>& names() const { return names_; }

private:
    friend std::expected<std::unique_ptr<WorkerPool>, core::ThreadError> start_render_workers(
        std::size_t count, std::size_t scratch_length, RenderJobBody body);
    WorkerPool() = default;
    void worker_loop(std::size_t index);
    void run_job(std::unique_ptr<RenderJob> job, RenderScratch& scratch);

    std::mutex jobs_mutex_;
    std::condition_variable jobs_ready_;
    std::deque<std::unique_ptr<RenderJob>> jobs_;
    bool closed_ = false;
    std::mutex results_mutex_;
    std::condition_variable results_ready_;
    std::deque<Result> results_;
    std::size_t live_workers_ = 0;  // guarded by results_mutex_
    std::size_t scratch_length_ = 0;
    RenderJobBody body_;
    std::vector<std::thread> threads_;
    std::vector<std::string> names_;
};

std::expected<std::unique_ptr<WorkerPool>, core::ThreadError> start_render_workers(std::size_t count,
                                                                                   std::size_t scratch_length,
                                                                                   RenderJobBody body);

}  // namespace daw::graph
