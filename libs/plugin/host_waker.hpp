#pragma once
// Wakes plug-in hosts for the audio thread. Waking a thread of another process is a system call
// that on a shared or virtual machine takes 15-20 microseconds and now and then far more: a
// callback that woke a dozen hosts itself spent about a sixth of a 64-frame block on it. A host
// played behind the graph does not need its block at once, so the callback only marks it owed
// and rings one thread of ours, which wakes the hosts; the callback pays one wake, and none while
// that thread is still at work.
#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "plugin/shared_block.hpp"

namespace daw::plugin {

class HostWaker {
public:
    struct Slot;

    // Without `realtime_only` the thread runs whatever priority it gets (tests); otherwise a
    // waker whose thread cannot run at real-time priority is not started, since a thread of
    // normal priority may wait behind other work for longer than the hosts can.
    explicit HostWaker(bool realtime_only);
    ~HostWaker();
    HostWaker(const HostWaker&) = delete;
    HostWaker& operator=(const HostWaker&) = delete;

    // The process's waker, started at first use (never on the audio thread).
    static HostWaker& shared();
    bool running() const noexcept { return running_; }

    // Off the audio thread. A block enrolled stays alive until it is withdrawn.
    std::shared_ptr<Slot> enroll(SharedBlockPtr block);
    void withdraw(const std::shared_ptr<Slot>& slot);
    // Audio thread: the slot's host is to be woken soon, by the waker's thread.
    void wake(Slot& slot) noexcept;

private:
    void run(bool realtime_only, std::promise<bool>& started);
    void wake_owed();
    void ring() noexcept;

    std::mutex slots_mutex_;
    std::vector<std::shared_ptr<Slot>> slots_;
    std::atomic<std::uint32_t> state_{0};
    std::atomic<bool> quit_{false};
    bool running_ = false;
    std::thread thread_;
};

// One host's wake for a processor of the audio thread: through the process's waker when that
// runs, else at once.
class DeferredWake {
public:
    explicit DeferredWake(SharedBlockPtr block, HostWaker& waker = HostWaker::shared());
    ~DeferredWake();
    DeferredWake(const DeferredWake&) = delete;
    DeferredWake& operator=(const DeferredWake&) = delete;

    void request() noexcept;

private:
    SharedBlockPtr block_;
    HostWaker& waker_;
    std::shared_ptr<HostWaker::Slot> slot_;
};

}  // namespace daw::plugin
