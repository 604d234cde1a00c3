#include "separate/shared_work.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <fmt/format.h>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/thread_name.hpp"
#include "core/thread_pool.hpp"

namespace daw::separate {
namespace {

class SharedThreads {
public:
    static SharedThreads& get() {
        // Never destroyed: a separation may still run on another thread while the process ends.
        static SharedThreads* const threads = new SharedThreads(separation_threads() - 1);
        return *threads;
    }

    void run(std::size_t workers, const std::function<void()>& participant) {
        Round round;
        round.participant = &participant;
        round.open_seats = std::min(workers > 0 ? workers - 1 : 0, threads_.size());
        const std::size_t seats = round.open_seats;
        bool shared = false;
        if (seats > 0) {
            const std::lock_guard hold(lock_);
            if (!round_) {
                round_ = &round;
                shared = true;
            }
        }
        if (shared)
            for (std::size_t i = 0; i < seats; ++i) wake_.notify_one();
        std::exception_ptr failure;
        try {
            participant();
        } catch (...) {
            failure = std::current_exception();
        }
        if (shared) {
            // Every piece is taken: from here on nobody joins, and only those inside are waited for.
            std::unique_lock hold(lock_);
            round_ = nullptr;
            left_.wait(hold, [&] { return round.active == 0; });
            if (!failure) failure = round.failure;
        }
        if (failure) std::rethrow_exception(failure);
    }

private:
    struct Round {
        const std::function<void()>* participant = nullptr;
        std::size_t open_seats = 0;  // shared threads that may still join
        std::size_t active = 0;      // shared threads inside the participant
        std::exception_ptr failure;
    };

    explicit SharedThreads(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            try {
                threads_.emplace_back([this, i] { work(i); });
            } catch (const std::system_error&) {
                break;  // the caller and the threads running share the pieces
            } catch (const std::bad_alloc&) {
                break;
            }
        }
        for (std::thread& t : threads_) t.detach();
    }

    void work(std::size_t index) {
        core::set_current_thread_name(fmt::format("separate-{}", index));
        std::unique_lock hold(lock_);
        for (;;) {
            wake_.wait(hold, [&] { return round_ && round_->open_seats > 0; });
            Round& round = *round_;
            --round.open_seats;
            ++round.active;
            hold.unlock();
            std::exception_ptr failure;
            try {
                (*round.participant)();
            } catch (...) {
                failure = std::current_exception();
            }
            hold.lock();
            if (failure && !round.failure) round.failure = failure;
            if (--round.active == 0) left_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;  // a round opened seats
    std::condition_variable left_;  // a shared thread left its round
    Round* round_ = nullptr;
    std::vector<std::thread> threads_;
};

}  // namespace

std::size_t separation_threads() {
    // Read once, as the shared threads are started once.
    static const std::size_t count = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
            return static_cast<std::size_t>(CPU_COUNT(&set));
        return std::max<std::size_t>(1, core::available_parallelism());
    }();
    return count;
}

void share_work(std::size_t workers, const std::function<void()>& participant) {
    if (workers <= 1) {
        participant();
        return;
    }
    SharedThreads::get().run(workers, participant);
}

void share_pieces(std::size_t workers, std::size_t pieces, const std::function<void(std::size_t)>& body) {
    if (workers <= 1 || pieces <= 1) {
        for (std::size_t piece = 0; piece < pieces; ++piece) body(piece);
        return;
    }
    std::atomic<std::size_t> next{0};
    share_work(std::min(workers, pieces), [&] {
        for (std::size_t piece = next++; piece < pieces; piece = next++) body(piece);
    });
}

}  // namespace daw::separate
