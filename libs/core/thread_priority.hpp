#pragma once
// Real-time scheduling of the calling thread.
#include <optional>

namespace daw::core {

// Asks for SCHED_FIFO at `wanted` (clamped to the system's range). Without the privilege a user
// may still be allowed real-time priorities up to a limit (RLIMIT_RTPRIO): then the highest it
// allows, `below_allowance` steps under it, so a thread that must stay under one taking the
// whole allowance still runs in real time. The priority granted, or nothing (the thread is left
// as it was).
std::optional<int> request_fifo_priority(int wanted, int below_allowance = 0) noexcept;

}  // namespace daw::core
