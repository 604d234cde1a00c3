/*
 * Tries the wanted SCHED_FIFO priority first and falls back to the user's RLIMIT_RTPRIO allowance
 * only when the system refuses it. A refused pthread_setschedparam changes nothing, so the second
 * try starts from the thread's old scheduling.
 */
#include "core/thread_priority.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>

namespace daw::core {

namespace {

bool set_fifo(int priority) noexcept {
    sched_param param{};
    param.sched_priority = priority;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

}  // namespace

std::optional<int> request_fifo_priority(int wanted, int below_allowance) noexcept {
    const int lowest = sched_get_priority_min(SCHED_FIFO);
    const int highest = sched_get_priority_max(SCHED_FIFO);
    if (lowest < 0 || highest < lowest) return std::nullopt;
    const int priority = std::clamp(wanted, lowest, highest);
    if (set_fifo(priority)) return priority;
    rlimit allowed{};
    if (getrlimit(RLIMIT_RTPRIO, &allowed) != 0 || allowed.rlim_cur == RLIM_INFINITY) return std::nullopt;
    const long limit = static_cast<long>(allowed.rlim_cur) - below_allowance;
    // With an allowance of 70, below_allowance 5 and a refused 80, this tries 65. A limit at or
    // above the refused priority offers nothing lower to try.
    if (limit < std::max(lowest, 1) || limit >= priority) return std::nullopt;
    const int granted = static_cast<int>(limit);
    if (set_fifo(granted)) return granted;
    return std::nullopt;
}

}  // namespace daw::core
