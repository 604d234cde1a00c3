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
    struct GroupRound {
        Round items;
        std::size_t active = 0;  // workers inside it, guarded by `lock`
    };

    std::mutex lock;
    std::condition_variable wake;  // seats were opened, or the end
    std::condition_variable left;  // a worker left its round
    bool ending = false;
    GroupRound* open = nullptr;  // the round workers may join
    std::size_t open_seats = 0;  // workers woken for it that have not joined yet
    std::vector<std::thread> threads;

    void work(std::string name) {
        set_current_thread_name(name);
        std::unique_lock hold(lock);
        for (;;) {
            wake.wait(hold, [&] { return ending || (open && open_seats > 0); });
            if (ending) return;
            GroupRound* current = open;
            --open_seats;
            ++current->active;
            hold.unlock();
            current->items.take_items();
            hold.lock();
            if (--current->active == 0) left.notify_all();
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
    state_->wake.notify_all();
    for (std::thread& t : state_->threads) t.join();
}

std::expected<void, ThreadError> WorkerGroup::run(std::size_t count, const std::function<void(std::size_t index)>& body) {
    State::GroupRound round;
    round.items.count = count;
    round.items.body = &body;
    // Only as many workers are woken as there are items besides the caller's first, and the
    // round never waits for one that has not woken by the time the caller runs out of items: on
    // a busy machine a worker still waiting for a processor would otherwise hold up every round.
    // A round asked for while another is open (from inside an item, or another thread) runs on
    // its caller alone.
    const std::size_t seats = count > 1 ? std::min(count - 1, state_->threads.size()) : 0;
    bool shared = false;
    if (seats > 0) {
        std::lock_guard guard(state_->lock);
        if (!state_->open) {
            state_->open = &round;
            state_->open_seats = seats;
            shared = true;
        }
    }
    if (shared) {
        if (seats == state_->threads.size())
            state_->wake.notify_all();
        else
            for (std::size_t i = 0; i < seats; ++i) state_->wake.notify_one();
    }
    round.items.take_items();
    if (shared) {
        // Every item is taken: from here on nobody joins, and only those inside are waited for.
        std::unique_lock guard(state_->lock);
        state_->open = nullptr;
        state_->open_seats = 0;
        state_->left.wait(guard, [&] { return round.active == 0; });
    }
    if (round.items.first_error) return std::unexpected(std::move(*round.items.first_error));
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
