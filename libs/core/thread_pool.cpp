#include "core/thread_pool.hpp"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace daw::core {
namespace {

std::string exception_text() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

// One round of items handed out from a shared counter; the first failure stops the round.
struct Round {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::size_t count = 0;
    const std::function<void(std::size_t)>* body = nullptr;
    std::mutex error_lock;
    std::optional<ThreadError> first_error;

    void take_items() {
        while (!stop.load(std::memory_order_relaxed)) {
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= count) break;
            try {
                (*body)(i);
            } catch (...) {
                std::string text = exception_text();
                stop.store(true, std::memory_order_relaxed);
                std::lock_guard lock(error_lock);
                if (!first_error) first_error = ThreadError{ThreadError::Kind::WorkFailed, std::move(text)};
            }
        }
    }
};

}  // namespace

std::size_t available_parallelism() { return std::thread::hardware_concurrency(); }

std::expected<void, ThreadError> parallel_for(std::string_view name, std::size_t workers, std::size_t count,
                                              const std::function<void(std::size_t index)>& body) {
    Round round;
    round.count = count;
    round.body = &body;
    auto worker = [&](std::size_t worker_index, bool named) {
        if (named) set_current_thread_name(fmt::format("{}-{}", name, worker_index));
        round.take_items();
    };

    // One item runs on the calling thread: starting a thread for it costs more than it saves.
    if (count <= 1) {
        worker(0, false);
        if (round.first_error) return std::unexpected(std::move(*round.first_error));
        return {};
    }
    const std::size_t thread_count = std::max<std::size_t>(1, std::min(workers, count));
    std::vector<std::thread> threads;
    try {
        threads.reserve(thread_count);
    } catch (...) {
    }
    for (std::size_t t = 0; t < thread_count; ++t) {
        try {
            threads.emplace_back(worker, t, true);
        } catch (const std::system_error&) {
            break;  // the threads already running share the remaining items
        } catch (const std::bad_alloc&) {
            break;
        }
    }
    if (threads.empty()) worker(0, false);
    for (std::thread& t : threads) t.join();
    if (round.first_error) return std::unexpected(std::move(*round.first_error));
    return {};
}

struct WorkerGroup::State {
    std::mutex lock;
    std::condition_variable started;   // a new round, or the end
    std::condition_variable finished;  // a worker left the round
    std::uint64_t generation = 0;
    bool ending = false;
    std::size_t busy = 0;  // workers still in the current round
    Round* round = nullptr;
    std::vector<std::thread> threads;

    void work(std::string name) {
        set_current_thread_name(name);
        std::uint64_t seen = 0;
        for (;;) {
            Round* current = nullptr;
            {
                std::unique_lock guard(lock);
                started.wait(guard, [&] { return ending || generation != seen; });
                if (ending) return;
                seen = generation;
                current = round;
            }
            current->take_items();
            {
                std::lock_guard guard(lock);
                --busy;
            }
            finished.notify_one();
        }
    }
};

WorkerGroup::WorkerGroup(std::string_view name, std::size_t workers) : state_(std::make_unique<State>()) {
    for (std::size_t t = 0; t < workers; ++t) {
        try {
            state_->threads.emplace_back(&State::work, state_.get(), fmt::format("{}-{}", name, t));
        } catch (const std::system_error&) {
            break;  // the threads running and the caller share the items
        } catch (const std::bad_alloc&) {
            break;
        }
    }
}

WorkerGroup::~WorkerGroup() {
    {
        std::lock_guard guard(state_->lock);
        state_->ending = true;
    }
    state_->started.notify_all();
    for (std::thread& t : state_->threads) t.join();
}

std::expected<void, ThreadError> WorkerGroup::run(std::size_t count, const std::function<void(std::size_t index)>& body) {
    Round round;
    round.count = count;
    round.body = &body;
    {
        std::lock_guard guard(state_->lock);
        state_->round = &round;
        state_->busy = state_->threads.size();
        ++state_->generation;
    }
    state_->started.notify_all();
    round.take_items();
    {
        std::unique_lock guard(state_->lock);
        state_->finished.wait(guard, [&] { return state_->busy == 0; });
        state_->round = nullptr;
    }
    if (round.first_error) return std::unexpected(std::move(*round.first_error));
    return {};
}

std::expected<void, ThreadError> run_named(std::string_view name, const std::function<void()>& body) {
    std::optional<ThreadError> error;
    auto run = [&] {
        set_current_thread_name(name);
        try {
            body();
        } catch (...) {
            error = ThreadError{ThreadError::Kind::WorkFailed, exception_text()};
        }
    };
    try {
        std::thread thread(run);
        thread.join();
    } catch (const std::system_error& e) {
        return std::unexpected(ThreadError{ThreadError::Kind::StartFailed,
                                           fmt::format("could not start thread {}: {}", name, e.what())});
    }
    if (error) return std::unexpected(std::move(*error));
    return {};
}

}  // namespace daw::core
