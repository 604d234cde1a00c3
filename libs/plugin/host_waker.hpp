#pragma once
// Wakes plug-in hosts for the audio thread. Waking a thread of another process is a system call
// that on a shared or virtual machine takes 15-20 microseconds and now and then far more: a
// callback that woke a dozen hosts itself spent about a sixth of a 64-frame block on it. A host
// played behind the graph does not need its block at once, so the callback only marks it owed
// and, once it has run all its blocks, rings one thread of ours (`post`), which wakes the hosts:
// one wake a callback at any buffer size, and none while that thread is still at work (a jump
// rings it as it hands each host its first block, whose answer that very callback plays). The
// waker's thread reads the hosts from a table of its own without a lock, so no control thread
// that enrols or withdraws a host (and allocates meanwhile) can hold it up.
#include <array>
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
    // Hosts enrolled at once; past them a processor wakes its host itself.
    static constexpr std::size_t kMaxSlots = 1024;

    // Without `realtime_only` the thread runs whatever priority it gets (tests); otherwise a
    // waker whose thread cannot run at real-time priority is not started, since a thread of
    // normal priority may wait behind other work for longer than the hosts can.
    explicit HostWaker(bool realtime_only);
    ~HostWaker();
    HostWaker(const HostWaker&) = delete;
    HostWaker& operator=(const HostWaker&) = delete;

    // The process's waker, started at first use (never on the audio thread); the live graph's
    // end of a callback posts it.
    static HostWaker& shared();
    bool running() const noexcept { return running_; }

    // Off the audio thread. A block enrolled stays alive until it is withdrawn; null when the
    // table is full.
    std::shared_ptr<Slot> enroll(SharedBlockPtr block);
    void withdraw(const std::shared_ptr<Slot>& slot);
    // Audio thread: the slot's host is to be woken at the next post.
    void wake(Slot& slot) noexcept;
    // Audio thread, once its blocks are run: rings the waker's thread if a host is owed.
    void post() noexcept;
    // Times the waker's thread was woken by a post (it was asleep), for the benchmark and tests.
    std::uint64_t wakes() const noexcept { return wakes_.load(std::memory_order_relaxed); }

private:
    void run(bool realtime_only, std::promise<bool>& started);
    void wake_owed();
    void ring() noexcept;

    std::array<std::atomic<Slot*>, kMaxSlots> table_{};
    std::atomic<std::size_t> table_end_{0};    // past the last entry ever used
    std::atomic<std::uint64_t> scans_{0};      // odd while the waker's thread reads the table
    std::mutex enroll_mutex_;                  // control threads only
    std::vector<std::shared_ptr<Slot>> slots_; // under enroll_mutex_
    std::atomic<bool> owed_{false};
    std::atomic<std::uint32_t> state_{0};
    std::atomic<std::uint64_t> wakes_{0};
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
    // For a block whose answer the callback itself waits for later on (the first after a
    // jump): the waker's thread is rung at once, so the host works meanwhile.
    void request_now() noexcept;

private:
    SharedBlockPtr block_;
    HostWaker& waker_;
    std::shared_ptr<HostWaker::Slot> slot_;
};

}  // namespace daw::plugin
