#pragma once
// Processes that keep processors busy while a separation runs beside them, as other programs on
// a shared machine do: each spins on a counter until it is stopped, or until the benchmark ends.
#include <atomic>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class BusyLoops {
public:
    explicit BusyLoops(int count) {
        for (int i = 0; i < count; ++i)
            if (const pid_t pid = ::fork(); pid == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the benchmark
                for (std::atomic<unsigned long> n{0};;) n.fetch_add(1, std::memory_order_relaxed);
            } else if (pid > 0) {
                loops_.push_back(pid);
            }
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;
    ~BusyLoops() {
        for (const pid_t pid : loops_) ::kill(pid, SIGKILL);
        for (const pid_t pid : loops_) ::waitpid(pid, nullptr, 0);
    }

private:
    std::vector<pid_t> loops_;
};
