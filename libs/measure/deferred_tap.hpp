#pragma once
// Track taps whose analysis runs beside the render. The render mixes its tracks on one thread,
// so an analysis done inside push() would hold up the whole render and run the taps one after
// another. A deferred tap only copies each block into a batch; full batches are analysed on a
// worker, one batch of a tap at a time and in the order they came, so the analysis sees exactly
// the calls (positions and block lengths) it would have seen inline, and its results do not
// depend on how many workers there are.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "graph/probes.hpp"

namespace daw::measure {

// Threads that run posted jobs in the order posted; with no thread (none asked for, or none
// could be started) a job runs on the caller. The destructor runs every job still queued, then
// joins.
class AnalysisWorkers {
public:
    AnalysisWorkers(std::size_t threads, std::string_view name);
    ~AnalysisWorkers();
    AnalysisWorkers(const AnalysisWorkers&) = delete;
    AnalysisWorkers& operator=(const AnalysisWorkers&) = delete;

    void post(std::function<void()> job);
    std::size_t thread_count() const { return threads_.size(); }

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stop_ = false;
    std::vector<std::jthread> threads_;
};

// A tap that hands its blocks to analyse() on the workers. Make it with std::make_shared (a
// queued batch keeps its tap alive), and call finish() before reading what analyse() built.
class DeferredTap : public graph::TrackTap, public std::enable_shared_from_this<DeferredTap> {
public:
    explicit DeferredTap(AnalysisWorkers& workers) : workers_(workers) {}
    ~DeferredTap() override = default;

    void push(std::uint64_t position, std::span<const float> left, std::span<const float> right) final;
    // Hands over the last batch and waits until every batch is analysed; an exception thrown by
    // analyse() comes out here.
    void finish();

protected:
    virtual void analyse(std::uint64_t position, std::span<const float> left, std::span<const float> right) = 0;

private:
    struct Block {
        std::uint64_t position = 0;
        std::size_t frames = 0;
    };
    struct Batch {
        std::vector<float> left, right;
        std::vector<Block> blocks;
    };

    void hand_over(std::unique_lock<std::mutex>& filling);
    void drain();

    AnalysisWorkers& workers_;
    std::mutex filling_mutex_;
    Batch filling_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch> queued_;
    bool draining_ = false;
    std::exception_ptr failure_;
};

// Threads for `jobs` independent analyses of a report: one per job, at most `threads` (a render
// option; 0: one per core). A single thread means the caller does the work itself.
std::size_t analysis_worker_count(std::size_t jobs, std::uint64_t threads);

// Runs independent analyses side by side on at most `threads` threads (as above) and returns once
// all have ended; an exception thrown by one comes out here, on the caller's thread.
void side_by_side(std::uint64_t threads, std::span<const std::function<void()>> jobs);

}  // namespace daw::measure
