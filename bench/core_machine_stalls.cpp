// How long the machine itself stops a real-time thread that never sleeps and never calls the
// system: it reads the clock in a loop on one processor, and any gap between two readings is time
// the processor was taken from it (an interrupt, or on a virtual machine the host running
// something else). The live benchmarks' late callbacks are to be read against it: a callback
// stopped so for longer than its block is late whatever the engine does.
// Usage: bench_core_machine_stalls [seconds, default 10, at most 20] [processor, default the last]
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <fmt/format.h>

#include "core/thread_priority.hpp"

int main(int argc, char** argv) {
    using Clock = std::chrono::steady_clock;
    // Spinning at real-time priority keeps the processor's own kernel threads off it: kept short.
    const int seconds = std::clamp(argc > 1 ? std::atoi(argv[1]) : 10, 1, 20);
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    const int cpu = argc > 2 ? std::atoi(argv[2]) : static_cast<int>(std::max(processors, 1L) - 1);
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (pthread_setaffinity_np(pthread_self(), sizeof(set), &set) != 0) fmt::print(stderr, "cannot pin to processor {}\n", cpu);
    const bool realtime = daw::core::request_fifo_priority(50).has_value();

    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    auto last = start;
    Clock::duration longest{};
    int over_tenth = 0, over_half = 0, over_one = 0;
    for (auto now = Clock::now(); now < end; now = Clock::now()) {
        const auto gap = now - last;
        last = now;
        longest = std::max(longest, gap);
        over_tenth += gap > std::chrono::microseconds(100);
        over_half += gap > std::chrono::microseconds(500);
        over_one += gap > std::chrono::milliseconds(1);
    }
    fmt::print("machine stalls of a spinning thread on processor {}{} in {} s: {} over 0.1 ms, {} over 0.5 ms, {} over 1 ms, "
               "the longest {:.2f} ms\n",
               cpu, realtime ? " at real-time priority" : " (normal priority)", seconds, over_tenth, over_half, over_one,
               std::chrono::duration<double, std::milli>(longest).count());
}
