#include "plugin/host_waker.hpp"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/thread_priority.hpp"
#include "graph/node_processor.hpp"

namespace daw::plugin {

struct HostWaker::Slot {
    explicit Slot(SharedBlockPtr b) : block(std::move(b)) {}
    SharedBlockPtr block;
    std::atomic<bool> owed{false};
    std::size_t index = 0;
};

namespace {

// The waker's thread: asleep, awake, or awake and rung again since it last looked at the slots.
constexpr std::uint32_t kAsleep = 0, kAwake = 1, kRungAgain = 2;
// Above the hosts' audio threads (which ask for the lowest real-time priority + 10), so that the
// hosts it wakes do not hold it up in waking the others.
constexpr int kWakerPriority = 12;

std::uint32_t* futex_word(std::atomic<std::uint32_t>& a) noexcept {
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
    return reinterpret_cast<std::uint32_t*>(&a);
}

void futex_wait(std::atomic<std::uint32_t>& a, std::uint32_t expected) noexcept {
    (void)::syscall(SYS_futex, futex_word(a), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void futex_wake(std::atomic<std::uint32_t>& a) noexcept {
    (void)::syscall(SYS_futex, futex_word(a), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace

HostWaker::HostWaker(bool realtime_only) {
    std::promise<bool> started;
    auto result = started.get_future();
    thread_ = std::thread([this, realtime_only, started = std::move(started)]() mutable { run(realtime_only, started); });
    running_ = result.get();
    if (!running_) thread_.join();
}

HostWaker::~HostWaker() {
    if (!thread_.joinable()) return;
    quit_.store(true, std::memory_order_release);
    ring();
    thread_.join();
}

HostWaker& HostWaker::shared() {
    // Never destroyed: processors still holding a slot may outlive any other static at exit.
    static HostWaker* const waker = [] {
        auto* w = new HostWaker(true);
        if (w->running()) graph::set_callback_end_hook([]() noexcept { shared().post(); });
        return w;
    }();
    return *waker;
}

void HostWaker::run(bool realtime_only, std::promise<bool>& started) {
    pthread_setname_np(pthread_self(), "plugin-waker");
    const bool realtime = core::request_fifo_priority(kWakerPriority, 1).has_value();
    started.set_value(realtime || !realtime_only);
    if (!realtime && realtime_only) return;
    for (;;) {
        while (state_.load(std::memory_order_acquire) == kAsleep) futex_wait(state_, kAsleep);
        if (quit_.load(std::memory_order_acquire)) return;
        // Reading the state takes what the ringer marked before it rang.
        (void)state_.exchange(kAwake, std::memory_order_acq_rel);
        wake_owed();
        std::uint32_t expected = kAwake;
        (void)state_.compare_exchange_strong(expected, kAsleep, std::memory_order_acq_rel);
    }
}

void HostWaker::wake_owed() {
    // A withdrawal waits for the end of a scan that may have read its entry before it was cleared.
    scans_.fetch_add(1);
    const std::size_t end = table_end_.load();
    for (std::size_t i = 0; i < end; ++i) {
        Slot* slot = table_[i].load();
        if (slot && slot->owed.exchange(false, std::memory_order_acq_rel)) slot->block->request_event().signal();
    }
    scans_.fetch_add(1);
}

void HostWaker::ring() noexcept {
    if (state_.exchange(kRungAgain, std::memory_order_acq_rel) == kAsleep) {
        wakes_.fetch_add(1, std::memory_order_relaxed);
        futex_wake(state_);
    }
}

std::shared_ptr<HostWaker::Slot> HostWaker::enroll(SharedBlockPtr block) {
    auto slot = std::make_shared<Slot>(std::move(block));
    std::lock_guard lock(enroll_mutex_);
    std::size_t i = 0;
    while (i < kMaxSlots && table_[i].load() != nullptr) ++i;
    if (i == kMaxSlots) return nullptr;
    slot->index = i;
    slots_.push_back(slot);
    if (table_end_.load() <= i) table_end_.store(i + 1);
    table_[i].store(slot.get());
    return slot;
}

void HostWaker::withdraw(const std::shared_ptr<Slot>& slot) {
    std::lock_guard lock(enroll_mutex_);
    table_[slot->index].store(nullptr);
    const std::uint64_t scan = scans_.load();
    if (scan % 2 == 1)
        while (scans_.load() == scan) std::this_thread::yield();
    // A wake still owed goes now: the host may have a block it was never woken for.
    if (slot->owed.exchange(false, std::memory_order_acq_rel)) slot->block->request_event().signal();
    std::erase(slots_, slot);
}

void HostWaker::wake(Slot& slot) noexcept {
    slot.owed.store(true, std::memory_order_release);
    owed_.store(true, std::memory_order_release);
}

void HostWaker::post() noexcept {
    if (owed_.exchange(false, std::memory_order_acq_rel)) ring();
}

DeferredWake::DeferredWake(SharedBlockPtr block, HostWaker& waker) : block_(std::move(block)), waker_(waker) {
    if (waker_.running() && block_) slot_ = waker_.enroll(block_);
}

DeferredWake::~DeferredWake() {
    if (slot_) waker_.withdraw(slot_);
}

void DeferredWake::request_now() noexcept {
    request();
    if (slot_) waker_.post();
}

void DeferredWake::request() noexcept {
    if (slot_) waker_.wake(*slot_);
    else if (block_) block_->request_event().signal();
}

}  // namespace daw::plugin
