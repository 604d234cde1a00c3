/*
 * Lets an offline render spread track chains over worker threads while mixing stays on the
 * rendering thread in a fixed order. build_schedule_lists works out who writes into whom;
 * render_tracks_parallel then moves each track through waiting, running, processed and done,
 * lending its state to a job with make_job and restoring it with take_back. When the coming blocks
 * are announced through plan_blocks, render_planned may have render_ahead compute several blocks
 * at once and then hand them out one per call. Jobs and results travel through two separately
 * locked queues in the pool, and either a worker or the rendering thread may run a job.
 */
#include "graph/schedule.hpp"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "graph/processor.hpp"

namespace daw::graph {

// Tracks are visited in ascending order, so each writers list comes out ascending without a sort,
// and that order is later the mixing order. With 3 tracks, track 0 sending to track 2 and playing
// to the master gets targets {2, 3}, where 3 is the master.
ScheduleLists build_schedule_lists(const RenderGraph& graph, const std::vector<bool>& takes_part) {
    const std::size_t n = graph.tracks.size();
    ScheduleLists lists;
    lists.targets.resize(n);
    lists.writers.resize(n + 1);
    lists.mixed_writers.assign(n + 1, 0);
    lists.run_state.assign(n, TrackRunState::Done);
    for (std::size_t t = 0; t < n; ++t) {
        // A track beyond the end of takes_part counts as not taking part. It gets no targets and
        // enters no writers list, so nobody waits for it.
        if (t >= takes_part.size() || !takes_part[t]) continue;
        const TrackNode& node = graph.tracks[t];
        std::vector<std::uint64_t> targets;
        // Indices past the last track are clamped to n, so a stray target lands on the master and
        // cannot index outside writers.
        if (!node.no_main_output) targets.push_back(node.bus_output ? std::min<std::uint64_t>(*node.bus_output, n) : n);
        for (const SendLink& s : node.sends) targets.push_back(std::min<std::uint64_t>(s.target, n));
        for (const SidechainTap& tap : node.sidechain_taps) targets.push_back(std::min<std::uint64_t>(tap.consumer, n));
        std::sort(targets.begin(), targets.end());
        // One output_stage call covers all that a track writes, so a track reaching the same
        // target twice, say by its output and a send, must count as a single writer.
        targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
        for (std::uint64_t u : targets) {
            lists.writers[u].push_back(t);
            // A target at or before its writer, the track itself included, means that plain
            // ascending index order would run a track before its input is there.
            if (u <= t) lists.topological = false;
        }
        lists.targets[t] = std::move(targets);
    }
    return lists;
}

namespace {

// What prefill_streams decodes for the block [from, to), for one track's pieces alone.
void prefill_track_streams(const TrackNode& node, TrackState& state, std::uint64_t from, std::uint64_t to) {
    for (std::size_t k = 0; k < state.source_readers.size() && k < node.sources.size(); ++k) {
        if (!state.source_readers[k]) continue;
        SourceReader& reader = *state.source_readers[k];
        // No due read means the reader is left as it is for this block.
        if (const auto due = due_read(reader, node.sources[k], from, to)) reader.fill(due->from, due->to);
    }
}

// The blocks run strictly in order on one thread because the track's state carries over from each
// block to the next. Tracks can run side by side since each job owns its own state and output
// buffers.
void run_ahead_job(RenderJob& job, RenderScratch& scratch) {
    const TrackNode& node = job.graph->tracks[job.track];
    for (std::size_t b = 0; b < job.run.size(); ++b) {
        const BlockContext& ctx = job.run[b];
        const auto from = static_cast<std::uint64_t>(ctx.position);
        // Decoding comes before the chain, so that the frames this block plays are in the reader
        // by the time they are read.
        prefill_track_streams(node, *job.state, from, from + ctx.length);
        ChainInputs in;
        if (job.stats) in.stats = &*job.stats;
        in.sidechains = job.sidechains;
        process_chain(node, *job.state, scratch, ctx, in);
        OutputTargets own;
        // Blocks lie a full stride apart even when one is shorter: with a stride of 512, block 2
        // starts at sample 1024.
        own.out_left = job.ahead_left.subspan(b * job.ahead_stride, ctx.length);
        own.out_right = job.ahead_right.subspan(b * job.ahead_stride, ctx.length);
        // render_ahead keeps a buffer that is large enough, so it can still hold samples of an
        // earlier run.
        std::fill(own.out_left.begin(), own.out_left.end(), 0.0f);
        std::fill(own.out_right.begin(), own.out_right.end(), 0.0f);
        own.scratch = &scratch;
        own.meters = job.meters;
        own.stats = job.output_stats ? &*job.output_stats : nullptr;
        process_track(job.track, node, *job.state, ctx, own);
    }
}

}  // namespace

// A non-empty run selects the path over several blocks; otherwise the chain alone runs for one
// block and the output stage is left to the rendering thread.
void run_render_job(RenderJob& job, RenderScratch& scratch) {
    if (!job.run.empty()) return run_ahead_job(job, scratch);
    const TrackNode& node = job.graph->tracks[job.track];
    ChainInputs in;
    if (job.bus_input && node.is_bus)
        in.bus_input = BusInputSlice{std::span<const float>(job.bus_input->left.data(), job.context.length),
                                     std::span<const float>(job.bus_input->right.data(), job.context.length)};
    // The chain gets pointers into the job itself, so what it records there travels back with the
    // job and take_back can restore it to the processor.
    if (job.probe) in.probe = &*job.probe;
    if (job.stats) in.stats = &*job.stats;
    if (job.capture) in.capture = &*job.capture;
    in.sidechains = job.sidechains;
    process_chain(node, *job.state, scratch, job.context, in);
}

// ---- worker pool ----

std::expected<std::unique_ptr<WorkerPool>, core::ThreadError> start_render_workers(std::size_t count,
                                                                                   std::size_t scratch_length,
                                                                                   RenderJobBody body) {
    // The constructor is private and open to this friend function, which std::make_unique is not,
    // hence the plain new.
    std::unique_ptr<WorkerPool> pool(new WorkerPool());
    pool->scratch_length_ = scratch_length;
    pool->body_ = std::move(body);
    for (std::size_t i = 0; i < count; ++i) {
        std::string name = fmt::format("render worker {}", i);
        try {
            {
                // The worker is counted before its thread exists. Counted afterwards, a quick
                // worker could lower the count before it was raised, or wait could find no live
                // worker while one was starting.
                std::lock_guard lock(pool->results_mutex_);
                ++pool->live_workers_;
            }
            // The thread keeps a raw pointer to the pool, which holds because the destructor joins
            // every thread. The name is captured by copy, as the local string is moved into names_
            // below.
            pool->threads_.emplace_back([p = pool.get(), i, name] {
                core::set_current_thread_name(name);
                p->worker_loop(i);
            });
        } catch (const std::system_error& e) {
            {
                std::lock_guard lock(pool->results_mutex_);
                // No thread started for this index, so no worker_loop will ever take this count
                // back.
                --pool->live_workers_;
            }
            // Returning here destroys the pool, and its destructor stops and joins the workers
            // that did start.
            return std::unexpected(core::ThreadError{core::ThreadError::Kind::StartFailed, e.what()});
        }
        pool->names_.push_back(std::move(name));
    }
    return pool;
}

// The flag is set under the jobs mutex so that a worker between testing its condition and going to
// sleep cannot miss it. Jobs still queued are run first, since a worker leaves its loop only once
// the queue is empty.
WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(jobs_mutex_);
        closed_ = true;
    }
    jobs_ready_.notify_all();
    for (std::thread& t : threads_)
        if (t.joinable()) t.join();
}

// A job that raises an exception still yields a result. The receiver counts results against jobs
// sent, so a swallowed fault would leave it waiting for one that never comes.
void WorkerPool::run_job(std::unique_ptr<RenderJob> job, RenderScratch& scratch) {
    Result result;
    try {
        body_(*job, scratch);
        result.job = std::move(job);
    } catch (...) {
        // The job, and with it the track state lent to it, is destroyed here. A receiver must
        // therefore test the fault before it touches the job.
        job.reset();
        result.fault = std::current_exception();
    }
    {
        std::lock_guard lock(results_mutex_);
        results_.push_back(std::move(result));
    }
    results_ready_.notify_one();
}

void WorkerPool::worker_loop(std::size_t) {
    // Each worker has its own scratch for its whole life, so jobs running at the same time share
    // no working buffers.
    RenderScratch scratch = new_render_scratch(scratch_length_, scratch_length_);
    for (;;) {
        std::unique_ptr<RenderJob> job;
        {
            std::unique_lock lock(jobs_mutex_);
            jobs_ready_.wait(lock, [&] { return closed_ || !jobs_.empty(); });
            if (jobs_.empty()) break;  // closed and drained
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // The lock is released by now, so other workers can take jobs and the rendering thread can
        // queue more while this one runs.
        run_job(std::move(job), scratch);
    }
    {
        std::lock_guard lock(results_mutex_);
        // The count drops after the worker's last result is queued. The notification then wakes a
        // thread in wait, which would otherwise sleep on with nobody left to produce a result.
        --live_workers_;
    }
    results_ready_.notify_all();
}

// Never waits for a job to appear. The caller passes its own scratch, which no worker uses, and
// must still collect the result through try_take or wait.
bool WorkerPool::run_queued(RenderScratch& scratch) {
    std::unique_ptr<RenderJob> job;
    {
        std::lock_guard lock(jobs_mutex_);
        if (jobs_.empty()) return false;
        job = std::move(jobs_.front());
        jobs_.pop_front();
    }
    run_job(std::move(job), scratch);
    return true;
}

void WorkerPool::send(std::unique_ptr<RenderJob> job) {
    {
        std::lock_guard lock(jobs_mutex_);
        // Once the pool is closed a job might never be picked up, so it is refused loudly and
        // destroyed with the state it carries.
        if (closed_) throw std::logic_error("render workers stopped");
        jobs_.push_back(std::move(job));
    }
    jobs_ready_.notify_one();
}

WorkerPool::Result WorkerPool::wait() {
    std::unique_lock lock(results_mutex_);
    // Results already queued are still handed out after the last worker has gone; the fault below
    // is for an empty queue with no worker left.
    results_ready_.wait(lock, [&] { return !results_.empty() || live_workers_ == 0; });
    if (results_.empty()) throw std::runtime_error("render workers stopped");
    Result r = std::move(results_.front());
    results_.pop_front();
    return r;
}

// An empty return means only that nothing is finished at this moment, not that no job is
// outstanding.
std::optional<WorkerPool::Result> WorkerPool::try_take() {
    std::lock_guard lock(results_mutex_);
    if (results_.empty()) return std::nullopt;
    Result r = std::move(results_.front());
    results_.pop_front();
    return r;
}

// ---- the parallel block ----

std::unique_ptr<RenderJob> RenderProcessor::make_job(std::size_t t, const BlockContext& ctx) {
    // The state is moved into the job, so a null pointer here means the track is already lent out.
    // Two jobs can thus never work on the same state.
    if (!track_states_[t]) throw std::logic_error("a track runs once a block");
    // Jobs go only to workers started at the top of the parallel block.
    if (!pool_) throw std::logic_error("started above");
    auto job = std::make_unique<RenderJob>();
    job->track = t;
    job->graph = graph_;
    job->context = ctx;
    job->state = std::move(track_states_[t]);
    // The exchange leaves an empty buffer behind, and take_back puts the real one back, so its
    // storage is kept from block to block.
    if (!bus_inputs_[t].empty()) job->bus_input = std::exchange(bus_inputs_[t], StereoBuffer{});
    job->sidechains = std::exchange(sidechain_inputs_[t], {});
    if (chain_probe_ && chain_probe_->target == ProbeTarget::of_track(graph_->tracks[t].track_id.value)) {
        job->probe = std::move(chain_probe_);
        // Moving out of an optional leaves it engaged, so the reset is what marks the probe as
        // lent. The same holds for the capture below.
        chain_probe_.reset();
    }
    if (stats_ && t < stats_->track_timings.size()) job->stats = std::exchange(stats_->track_timings[t], TrackTiming{});
    if (captures_ && captures_->capture[t]) {
        job->capture = std::move(captures_->capture[t]);
        captures_->capture[t].reset();
    }
    return job;
}

// The mirror of make_job, to be called once the job has finished. Optional parts go back only if
// they were lent, so a job without a probe leaves the processor's probe alone.
void RenderProcessor::take_back(RenderJob& job) {
    const std::size_t t = job.track;
    track_states_[t] = std::move(job.state);
    if (job.bus_input) bus_inputs_[t] = std::move(*job.bus_input);
    sidechain_inputs_[t] = std::move(job.sidechains);
    if (job.probe) chain_probe_ = std::move(job.probe);
    if (job.stats && stats_ && t < stats_->track_timings.size()) stats_->track_timings[t] = std::move(*job.stats);
    if (job.capture && captures_) captures_->capture[t] = std::move(job.capture);
}

// The pool is started on first need and kept. More workers than heavy tracks would idle: 3 heavy
// tracks with 8 threads allowed give 3 workers, and the lower bound is 1.
bool RenderProcessor::start_pool() {
    if (pool_) return true;
    const std::size_t workers =
        static_cast<std::size_t>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(heavy_count_, threads_)));
    auto started = start_render_workers(workers, chunk_, run_render_job);
    if (!started) {
        // With threads_ at 1, render_planned stops looking for runs, so a failed start is not
        // tried again there for each block.
        threads_ = 1;
        return false;
    }
    pool_ = std::move(*started);
    return true;
}

// Returns false before any track has been touched if no worker can be started, which leaves the
// block free to be rendered another way. Otherwise it repeats steps a to e until each track is
// Done.
bool RenderProcessor::render_tracks_parallel(const BlockContext& ctx, const OutputTargets& targets) {
    const std::size_t n = graph_->tracks.size();
    if (!start_pool()) return false;
    ScheduleLists& s = schedule_;
    // A track for which running_ahead holds begins as Processed: its chain is not run here, and it
    // goes straight to its turn in the mixing order.
    for (std::size_t t = 0; t < n; ++t)
        s.run_state[t] = !takes_part_[t]       ? TrackRunState::Done
                         : running_ahead(t)    ? TrackRunState::Processed
                                               : TrackRunState::Waiting;
    std::fill(s.mixed_writers.begin(), s.mixed_writers.end(), 0);
    std::size_t running = 0;
    // A track may run its chain once all who write into it have been mixed. With no writers both
    // sides are 0, so it is ready at once.
    auto inputs_complete = [&](std::size_t t) { return s.mixed_writers[t] == s.writers[t].size(); };
    auto receive = [&](WorkerPool::Result result) {
        // A faulted result has no job, so the fault is thrown before result.job is read.
        if (result.fault) std::rethrow_exception(result.fault);
        --running;
        const std::size_t t = result.job->track;
        take_back(*result.job);
        s.run_state[t] = TrackRunState::Processed;
    };

    for (;;) {
        // a. Mixing passes, until one mixes nothing.
        for (bool mixed = true; mixed;) {
            // Each mix can open the turn of a track already passed over in this sweep, so sweeps
            // repeat until one changes nothing.
            mixed = false;
            for (std::size_t t = 0; t < n; ++t) {
                if (s.run_state[t] != TrackRunState::Processed) continue;
                // Floating-point sums depend on their order, so a track mixes only when it is the
                // next writer of all its targets. If tracks 0 and 1 write to the master and 1
                // finishes first, the next writer is still 0 and track 1 waits. A track without
                // targets passes at once.
                const bool turn = std::all_of(s.targets[t].begin(), s.targets[t].end(), [&](std::uint64_t u) {
                    return s.mixed_writers[u] < s.writers[u].size() && s.writers[u][s.mixed_writers[u]] == t;
                });
                if (!turn) continue;
                output_stage(t, ctx, targets);
                for (std::uint64_t u : s.targets[t]) ++s.mixed_writers[u];
                s.run_state[t] = TrackRunState::Done;
                mixed = true;
            }
        }
        // b.
        if (std::all_of(s.run_state.begin(), s.run_state.end(),
                        [](TrackRunState r) { return r == TrackRunState::Done; }))
            return true;
        // c. Dispatch heavy tracks whose inputs are complete.
        for (std::size_t t = 0; t < n; ++t) {
            if (s.run_state[t] != TrackRunState::Waiting || !heavy_[t] || !inputs_complete(t)) continue;
            // A track with a cached capture is not worth a worker and is run inline in step d.
            if (captures_ && captures_->cached[t]) continue;
            pool_->send(make_job(t, ctx));
            ++running;
            s.run_state[t] = TrackRunState::Running;
        }
        // d. Run the others inline.
        bool ran = false;
        for (std::size_t t = 0; t < n; ++t) {
            if (s.run_state[t] != TrackRunState::Waiting || !inputs_complete(t)) continue;
            if (heavy_[t] && !(captures_ && captures_->cached[t])) continue;
            run_track_chain(t, ctx);
            s.run_state[t] = TrackRunState::Processed;
            ran = true;
        }
        // Mixing comes before any waiting, since the chains just run may complete the inputs of
        // further heavy tracks that can then be sent out.
        if (ran) continue;
        // e. Take finished jobs; while none is back, run queued ones here rather than wait for
        // a worker to be scheduled (on a busy machine that wait can dominate). Whoever runs a job,
        // the mixing order stays the same.
        if (running == 0) throw std::logic_error("render schedule stalled");
        auto first = pool_->try_take();
        while (!first && pool_->run_queued(scratch_)) first = pool_->try_take();
        // At least one result is received on each pass, so the loop always moves forward. It
        // sleeps in wait only when the queue is empty and the outstanding jobs are in workers'
        // hands.
        receive(first ? std::move(*first) : pool_->wait());
        while (auto more = pool_->try_take()) receive(std::move(*more));
    }
}

// ---- rendering ahead ----

namespace {

// What the outputs of the tracks running ahead may hold at once, and the longest run: 16 blocks
// of 4096 frames keep 64 tracks within it.
constexpr std::size_t kRunAheadBytes = std::size_t{32} << 20;
constexpr std::size_t kMaxRunBlocks = 16;

}  // namespace

// Announces the frames [from, to) that will be asked for in order. An empty range switches
// planning off. The RunAhead object is kept, so its buffers serve later plans.
void RenderProcessor::plan_blocks(std::uint64_t from, std::uint64_t to) {
    if (live_) return;
    if (!ahead_) ahead_ = std::make_unique<RunAhead>();
    RunAhead& a = *ahead_;
    // Blocks rendered but not handed out have already moved the track states past them, so a new
    // plan at this point could not continue from the right place.
    if (a.taken < a.ready) throw std::logic_error("a planned render left its plan");
    a.planned = from < to;
    a.next = from;
    a.end = to;
    a.ready = 0;
    a.taken = 0;
}

// Decides whether a track's chain can run over many blocks before anything is mixed: it may
// neither take input from other tracks nor write anywhere but the master. Probes, taps and
// captures also rule it out. The answer turns false once make_job has taken the state.
bool RenderProcessor::runs_ahead(std::size_t t) const {
    const TrackNode& node = graph_->tracks[t];
    if (!takes_part_[t] || !heavy_[t] || !track_states_[t] || node.is_bus || !schedule_.writers[t].empty()) return false;
    if (!node.sends.empty() || !node.sidechain_taps.empty() || node.bus_output || node.no_main_output) return false;
    if (std::any_of(node.inserts.begin(), node.inserts.end(), [](const InsertNode& i) { return bool(i.sidechain); }))
        return false;
    if (track_taps_[t]) return false;
    if (chain_probe_ && chain_probe_->target == ProbeTarget::of_track(node.track_id.value)) return false;
    return !(captures_ && (captures_->cached[t] || captures_->capture[t]));
}

// An empty return means the caller has to render this block itself. Needs ahead_ to exist, so
// plan_blocks must have come first.
std::optional<ProcessResult<void>> RenderProcessor::render_planned(std::uint64_t position, std::span<float> left,
                                                                   std::span<float> right) {
    RunAhead& a = *ahead_;
    const std::size_t length = left.size();
    // Blocks must be full except the last: with a capacity of 512 and 200 frames left, the length
    // has to be 200.
    const bool on_plan = position == a.next && a.next < a.end && length == std::min<std::uint64_t>(capacity_, a.end - a.next);
    const auto hand_out = [&] {
        const std::size_t at = a.taken * capacity_;
        std::copy_n(a.out_left.begin() + static_cast<std::ptrdiff_t>(at), length, left.begin());
        std::copy_n(a.out_right.begin() + static_cast<std::ptrdiff_t>(at), length, right.begin());
        ++a.taken;
        return ProcessResult<void>{};
    };
    if (a.taken < a.ready) {
        // The run's later blocks are already rendered and the states stand at its end, so a
        // request for any other block cannot be met.
        if (!on_plan) throw std::logic_error("a planned render left its plan");
        a.next += length;
        return hand_out();
    }
    if (!on_plan) {
        a.planned = false;
        return std::nullopt;
    }
    // The plan moves on before the choice below, because this block counts as asked for whichever
    // way it is rendered.
    a.next += length;
    // A jump renders its pre-roll and block the usual way; the run starts with the next block.
    const bool jump = !position_known_ || position != next_position_;
    if (jump || !parallel_allowed_ || threads_ <= 1 || simple_graph_) return std::nullopt;
    std::size_t tracks = 0;
    for (std::size_t t = 0; t < graph_->tracks.size(); ++t)
        if (runs_ahead(t)) ++tracks;
    if (tracks == 0) return std::nullopt;
    // Rounds up, so a short last block counts as one: 1200 frames at a capacity of 512 give 3
    // blocks. It counts from position, as a.next has already moved past this block.
    const std::uint64_t remaining = (a.end - position + capacity_ - 1) / capacity_;
    // The smallest of three limits wins. With 200 tracks at a capacity of 4096, one block takes
    // 6,553,600 bytes, so 32 MiB allows 5 blocks. With 10 tracks at 512 memory would allow 819,
    // and the cap of 16 decides.
    const std::size_t blocks = static_cast<std::size_t>(std::min<std::uint64_t>(
        {kMaxRunBlocks, kRunAheadBytes / (tracks * capacity_ * 2 * sizeof(float)), remaining}));
    // A run of one block gains nothing, and the memory limit can even come out as 0.
    if (blocks < 2 || !start_pool()) return std::nullopt;
    render_ahead(position, blocks);
    return hand_out();
}

// Works in two phases: first the chains of the tracks running ahead go over all blocks as jobs,
// then, with every job back, the blocks are mixed one after another on this thread.
void RenderProcessor::render_ahead(std::uint64_t position, std::size_t blocks) {
    RunAhead& a = *ahead_;
    const std::size_t n = graph_->tracks.size();
    a.contexts.clear();
    std::uint64_t at = position;
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(capacity_, a.end - at));
        a.contexts.push_back(block_context(static_cast<std::int64_t>(at), length, false, false));
        at += length;
    }
    a.tracks.assign(n, false);
    if (a.outputs.size() < n) a.outputs.resize(n);
    if (a.out_left.size() < blocks * capacity_) {
        a.out_left.resize(blocks * capacity_);
        a.out_right.resize(blocks * capacity_);
    }
    std::size_t running = 0;
    for (std::size_t t = 0; t < n; ++t) {
        if (!runs_ahead(t)) continue;
        // Recorded now, because make_job below empties the track's state and runs_ahead would then
        // say no.
        a.tracks[t] = true;
        StereoBuffer& out = a.outputs[t];
        if (out.left.size() < blocks * capacity_) out = StereoBuffer::zeros(blocks * capacity_);
        auto job = make_job(t, a.contexts.front());
        // The job holds a view of the contexts, not a copy, so the vector must not change until
        // all jobs are back.
        job->run = a.contexts;
        job->ahead_left = out.left;
        job->ahead_right = out.right;
        job->ahead_stride = capacity_;
        job->meters = graph_->meters.get();
        if (stats_) job->output_stats.emplace();
        pool_->send(std::move(job));
        ++running;
    }
    const auto receive = [&](WorkerPool::Result result) {
        if (result.fault) std::rethrow_exception(result.fault);
        --running;
        if (stats_ && result.job->output_stats) stats_->output_nanos += result.job->output_stats->output_nanos;
        take_back(*result.job);
    };
    // The rendering thread takes queued jobs too, and waits only once none is left to take.
    while (running > 0) {
        while (auto done = pool_->try_take()) receive(std::move(*done));
        if (running > 0 && !pool_->run_queued(scratch_)) receive(pool_->wait());
    }
    // From here on the outputs are complete and no worker touches them; a.block tells
    // add_ahead_output which part of them belongs to the block being mixed.
    a.mixing = true;
    for (std::size_t b = 0; b < blocks; ++b) {
        const BlockContext& ctx = a.contexts[b];
        const auto from = static_cast<std::uint64_t>(ctx.position);
        a.block = b;
        if (!streamed_pieces_.empty()) prefill_streams(from, from + ctx.length);
        process_block(ctx.position, std::span<float>(a.out_left).subspan(b * capacity_, ctx.length),
                      std::span<float>(a.out_right).subspan(b * capacity_, ctx.length), false, false);
    }
    a.mixing = false;
    a.ready = blocks;
    a.taken = 0;
    a.rendered += blocks;
    // The processor now stands at the end of the run, though its blocks have yet to be handed out.
    // The first block after the run therefore joins on without counting as a jump.
    position_known_ = true;
    next_position_ = at;
}

// Adds to the targets rather than replacing them, since other tracks may already be mixed in. The
// sum matches the usual order because this happens in the track's turn.
void RenderProcessor::add_ahead_output(std::size_t t, const OutputTargets& targets) {
    const RunAhead& a = *ahead_;
    const std::size_t at = a.block * capacity_;
    const std::size_t length = std::min(targets.out_left.size(), targets.out_right.size());
    const float* l = a.outputs[t].left.data() + at;
    const float* r = a.outputs[t].right.data() + at;
    for (std::size_t j = 0; j < length; ++j) {
        targets.out_left[j] += l[j];
        targets.out_right[j] += r[j];
    }
}

}  // namespace daw::graph
