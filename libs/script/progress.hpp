#pragma once
// Progress of the session's long operations (renders, exports, reports). The operation writes it
// on the thread that holds the session lock; the window reads it and sets the cancel flag without
// that lock. Only the status text is behind a lock; the numbers and flags are single words, so a
// reader may pair a step with the neighbouring step's text, which only affects what is drawn.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/wait_clock.hpp"

namespace daw::script {

struct TaskProgress {
    std::mutex status_mutex;
    bool status_poisoned = false;  // guarded by status_mutex
    std::string status;            // guarded by status_mutex
    // Called on the operation's thread once an operation has started: a window that waits for
    // input wakes to show its progress. Guarded by status_mutex; called without it.
    std::function<void()> on_start;
    std::atomic<std::uint64_t> step_count{0};
    std::atomic<std::uint64_t> step{0};
    std::atomic<double> step_fraction{0.0};
    std::atomic<bool> cancel_requested{false};
    std::atomic<bool> active{false};
    // The wall-clock end of the running script, when it has a time limit, and the clock that
    // reads it. Set and cleared by the script runner under the session lock; long operations,
    // which run under that lock, stop at it as at a cancel request.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    core::WaitClock* clock = nullptr;
};

// Whether a long operation should stop: the cancel flag is set or the script's time is up.
bool stop_requested(const TaskProgress& progress);

struct ProgressReading {
    std::string status;
    double fraction = 0.0;  // 0..1 over the whole operation
};

// Sets the step, resets its fraction and replaces the status text (kept when the lock is poisoned).
void set_progress_step(TaskProgress& progress, std::uint64_t step, std::string_view status);
void request_cancel(TaskProgress& progress);
// Nothing while no operation runs.
std::optional<ProgressReading> read_progress(TaskProgress& progress);
// The start of an operation of `step_count` steps: first status, cancel cleared, active.
void start_progress(TaskProgress& progress, std::uint64_t step_count, std::string_view status);
void set_progress_start_hook(TaskProgress& progress, std::function<void()> hook);
void finish_progress(TaskProgress& progress);

}  // namespace daw::script
