/*
 * Carries a long operation's progress from the thread running it to a thread that draws it,
 * through the shared TaskProgress. start_progress resets the numbers and raises `active`,
 * set_progress_step moves them on, and finish_progress lowers `active`, after which read_progress
 * yields nothing. Cancelling is cooperative: request_cancel only sets a flag, and the work ends
 * when its own code asks stop_requested.
 */
#include "script/progress.hpp"

#include <algorithm>
#include <exception>

namespace daw::script {

void set_progress_step(TaskProgress& progress, std::uint64_t step, std::string_view status) {
    progress.step.store(step, std::memory_order_relaxed);
    progress.step_fraction.store(0.0, std::memory_order_relaxed);
    std::lock_guard lock(progress.status_mutex);
    if (progress.status_poisoned) return;
    const int uncaught = std::uncaught_exceptions();
    try {
        progress.status.assign(status);
    } catch (...) {
        // The text may be half replaced: later readers get an empty text instead.
        if (std::uncaught_exceptions() >= uncaught) progress.status_poisoned = true;
        throw;
    }
}

void request_cancel(TaskProgress& progress) { progress.cancel_requested.store(true); }

bool stop_requested(const TaskProgress& progress) {
    if (progress.cancel_requested.load()) return true;
    // Needs both a deadline and a clock; reaching the deadline exactly already counts.
    return progress.deadline && progress.clock && progress.clock->now() >= *progress.deadline;
}

std::optional<ProgressReading> read_progress(TaskProgress& progress) {
    if (!progress.active.load()) return std::nullopt;
    const std::uint64_t count = progress.step_count.load(std::memory_order_relaxed);
    const std::uint64_t step = progress.step.load(std::memory_order_relaxed);
    const double fraction = progress.step_fraction.load(std::memory_order_relaxed);
    ProgressReading reading;
    {
        std::lock_guard lock(progress.status_mutex);
        if (!progress.status_poisoned) reading.status = progress.status;
    }
    // A count of 0 is treated as one step to avoid dividing by zero. Step 1 of 4 at fraction 0.5
    // gives 1.5 / 4 = 0.375.
    const double steps = count == 0 ? 1.0 : static_cast<double>(count);
    double overall = (static_cast<double>(step) + fraction) / steps;
    if (!(overall >= 0.0)) overall = 0.0;  // NaN counts as no progress
    reading.fraction = std::min(overall, 1.0);
    return reading;
}

void start_progress(TaskProgress& progress, std::uint64_t step_count, std::string_view status) {
    set_progress_step(progress, 0, status);
    progress.cancel_requested.store(false);
    progress.step_count.store(step_count);
    progress.step.store(0);
    progress.step_fraction.store(0.0);
    // Stored after the counters, so a reader that sees this store also sees them reset.
    progress.active.store(true);
    std::function<void()> hook;
    {
        // The hook is copied out first because status_mutex is not recursive: a hook that read the
        // progress while it was held would lock up.
        std::lock_guard lock(progress.status_mutex);
        hook = progress.on_start;
    }
    if (hook) hook();
}

void set_progress_start_hook(TaskProgress& progress, std::function<void()> hook) {
    std::lock_guard lock(progress.status_mutex);
    progress.on_start = std::move(hook);
}

void finish_progress(TaskProgress& progress) { progress.active.store(false); }

}  // namespace daw::script
