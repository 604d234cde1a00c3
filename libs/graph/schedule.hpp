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
};

// Runs the job's chain with the worker's scratch (no live input, no live MIDI).
void run_render_job(RenderJob& job, RenderScratch& scratch);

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
