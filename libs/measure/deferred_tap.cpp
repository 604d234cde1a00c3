/*
 * Moves analysis work off the calling thread while keeping its order within a tap. push() gathers
 * blocks in a batch under one mutex, hand_over() queues full batches under another, and a single
 * drain() job per tap takes them from the queue to analyse(). AnalysisWorkers supplies the threads
 * for this and for side_by_side(). Exceptions are stored where they occur and rethrown to the
 * waiting caller. The workers are held by reference, so they must outlive the taps' use of them.
 */
#include "measure/deferred_tap.hpp"

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "core/thread_name.hpp"
#include "core/thread_pool.hpp"

namespace daw::measure {

namespace {

// A threshold, not an exact size: a block goes in whole, so a batch may run past it by part of its
// last block.
constexpr std::size_t kBatchFrames = 32768;
// Batches a tap may hold before the render waits for its worker: bounds the memory of a render
// that outruns its analyses.
constexpr std::size_t kMaxQueuedBatches = 4;

}  // namespace

AnalysisWorkers::AnalysisWorkers(std::size_t threads, std::string_view name) {
    for (std::size_t i = 0; i < threads; ++i) {
        try {
            threads_.emplace_back([this, label = std::string(name) + "-" + std::to_string(i)] {
                core::set_current_thread_name(label);
                run();
            });
        } catch (const std::system_error&) {
            break;  // the started ones share the work
        }
    }
}

AnalysisWorkers::~AnalysisWorkers() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that a worker between testing its condition and going to sleep
        // can't miss the wake-up.
        stop_ = true;
    }
    wake_.notify_all();
    threads_.clear();  // joins
}

void AnalysisWorkers::post(std::function<void()> job) {
    if (threads_.empty()) {
        job();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void AnalysisWorkers::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
            // Tests the queue and not stop_, so jobs still waiting at shutdown are run first.
            if (jobs_.empty()) return;  // stopping, and nothing left to run
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // Runs unlocked so other workers can take jobs meanwhile. An exception leaving a job on a
        // worker thread would end the program, which is why the jobs posted here catch what their
        // analyses throw.
        job();
    }
}

std::size_t analysis_worker_count(std::size_t jobs, std::uint64_t threads) {
    const std::uint64_t limit = threads == 0 ? std::max<std::size_t>(1, core::available_parallelism()) : threads;
    return static_cast<std::size_t>(std::min<std::uint64_t>(jobs, limit));
}

void side_by_side(std::uint64_t threads, std::span<const std::function<void()>> jobs) {
    const std::size_t workers = analysis_worker_count(jobs.size(), threads);
    if (workers <= 1) {
        // Runs in order on the caller; here an exception leaves at once and the later jobs don't
        // start.
        for (const auto& job : jobs) job();
        return;
    }
    // One slot per job lets the threads store exceptions without a lock. When several jobs throw,
    // the one with the lowest index is rethrown.
    std::vector<std::exception_ptr> faults(jobs.size());
    {
        // The caller counts as one of the workers: 5 jobs on 3 threads start two pool threads, and
        // the caller runs job 0.
        AnalysisWorkers pool(workers - 1, "analysis");
        for (std::size_t i = 1; i < jobs.size(); ++i)
            pool.post([&, i] {
                try {
                    jobs[i]();
                } catch (...) {
                    faults[i] = std::current_exception();
                }
            });
        try {
            jobs[0]();  // the caller takes a share
        } catch (...) {
            faults[0] = std::current_exception();
        }
    }  // joins once every job has run
    for (const std::exception_ptr& fault : faults)
        if (fault) std::rethrow_exception(fault);
}

void DeferredTap::push(std::uint64_t position, std::span<const float> left, std::span<const float> right) {
    const std::size_t frames = std::min(left.size(), right.size());
    std::unique_lock filling(filling_mutex_);
    filling_.left.insert(filling_.left.end(), left.begin(), left.begin() + static_cast<std::ptrdiff_t>(frames));
    filling_.right.insert(filling_.right.end(), right.begin(), right.begin() + static_cast<std::ptrdiff_t>(frames));
    filling_.blocks.push_back({position, frames});
    if (filling_.left.size() >= kBatchFrames) hand_over(filling);
}

void DeferredTap::hand_over(std::unique_lock<std::mutex>& filling) {
    Batch batch = std::move(filling_);
    filling_ = Batch{};
    filling_.left.reserve(kBatchFrames);
    filling_.right.reserve(kBatchFrames);
    // Released before the wait below, so a full queue doesn't hold filling_mutex_.
    filling.unlock();
    bool start = false;
    {
        std::unique_lock lock(mutex_);
        // A failure also ends the wait, since the queue is then discarded and not worked off.
        changed_.wait(lock, [&] { return queued_.size() < kMaxQueuedBatches || failure_; });
        queued_.push_back(std::move(batch));
        start = !draining_;
        draining_ = true;
    }
    // Posted after mutex_ is released: without worker threads post() runs drain() right here, and
    // drain() locks that mutex itself.
    if (start) workers_.post([self = shared_from_this()] { self->drain(); });
}

void DeferredTap::drain() {
    for (;;) {
        Batch batch;
        {
            std::lock_guard lock(mutex_);
            if (queued_.empty() || failure_) {
                queued_.clear();
                // Cleared under the same lock as the empty test, so a batch queued next either is
                // seen by this drain or starts a new one.
                draining_ = false;
                changed_.notify_all();
                return;
            }
            batch = std::move(queued_.front());
            queued_.pop_front();
        }
        changed_.notify_all();
        try {
            std::size_t offset = 0;
            // The batch is cut back into the pushed blocks: with lengths 512 and 256, the second
            // starts at offset 512.
            for (const Block& b : batch.blocks) {
                analyse(b.position, std::span<const float>(batch.left).subspan(offset, b.frames),
                        std::span<const float>(batch.right).subspan(offset, b.frames));
                offset += b.frames;
            }
        } catch (...) {
            std::lock_guard lock(mutex_);
            failure_ = std::current_exception();
        }
    }
}

void DeferredTap::finish() {
    {
        std::unique_lock filling(filling_mutex_);
        if (!filling_.blocks.empty()) hand_over(filling);
    }
    std::unique_lock lock(mutex_);
    // An empty queue would not be enough, as the last batch has left it while still being
    // analysed.
    changed_.wait(lock, [&] { return !draining_; });
    if (failure_) std::rethrow_exception(failure_);
}

}  // namespace daw::measure
