#include "core/thread_pool.hpp"

#include <atomic>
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

}  // namespace

std::size_t available_parallelism() { return std::thread::hardware_concurrency(); }

std::expected<void, ThreadError> parallel_for(std::string_view name, std::size_t workers, std::size_t count,
                                              const std::function<void(std::size_t index)>& body) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex error_lock;
    std::optional<ThreadError> first_error;

    auto worker = [&](std::size_t worker_index, bool named) {
        if (named) set_current_thread_name(fmt::format("{}-{}", name, worker_index));
        while (!stop.load(std::memory_order_relaxed)) {
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= count) break;
            try {
                body(i);
            } catch (...) {
                std::string text = exception_text();
                stop.store(true, std::memory_order_relaxed);
                std::lock_guard lock(error_lock);
                if (!first_error) first_error = ThreadError{ThreadError::Kind::WorkFailed, std::move(text)};
            }
        }
    };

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
    if (first_error) return std::unexpected(std::move(*first_error));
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
