#include "plugin/host_waker.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace daw::plugin {
namespace {

using namespace std::chrono_literals;

// A stand-in host: counts the wakes of its block's request event.
struct Sleeper {
    explicit Sleeper(SharedBlockPtr b) : block(std::move(b)) {
        thread = std::thread([this] {
            auto host = HostBlock::open(block->base_name()).value();
            ready.store(true);
            while (!stop.load()) {
                if (!host->wait_request(20ms)) continue;
                {
                    std::lock_guard lock(mutex);
                    ++woken;
                }
                seen.notify_all();
            }
        });
        while (!ready.load()) std::this_thread::yield();
    }
    ~Sleeper() {
        stop.store(true);
        thread.join();
    }
    // Waits until at least `count` wakes were seen, or a budget that holds under any load: a wake
    // that is lost fails the test instead of hanging it.
    bool woken_at_least(std::uint64_t count) {
        std::unique_lock lock(mutex);
        return seen.wait_for(lock, 20s, [&] { return woken >= count; });
    }
    std::uint64_t wakes() {
        std::lock_guard lock(mutex);
        return woken;
    }

    SharedBlockPtr block;
    std::atomic<bool> ready{false}, stop{false};
    std::mutex mutex;
    std::condition_variable seen;
    std::uint64_t woken = 0;  // under `mutex`
    std::thread thread;
};

TEST(HostWaker, EveryRequestedHostIsWokenByTheWakersThreadAndNoWakeIsLost) {
    HostWaker waker(false);
    ASSERT_TRUE(waker.running());
    std::vector<std::unique_ptr<Sleeper>> hosts;
    std::vector<std::unique_ptr<DeferredWake>> wakes;
    for (int i = 0; i < 4; ++i) {
        hosts.push_back(std::make_unique<Sleeper>(SharedBlock::create(64).value()));
        wakes.push_back(std::make_unique<DeferredWake>(hosts.back()->block, waker));
    }
    // Several hosts owed at once (as in one callback), then one at a time at random: each
    // request is answered by a wake of its host, however the rings fall against the waker's
    // own sleeping and waking.
    for (auto& w : wakes) w->request();
    for (auto& h : hosts) ASSERT_TRUE(h->woken_at_least(1));
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        const std::size_t i = random() % hosts.size();
        const std::uint64_t before = hosts[i]->wakes();
        wakes[i]->request();
        ASSERT_TRUE(hosts[i]->woken_at_least(before + 1)) << "round " << round;
    }
}

TEST(HostWaker, AWakeStillOwedWhenItsProcessorGoesIsNotLost) {
    HostWaker waker(false);
    Sleeper host(SharedBlock::create(64).value());
    for (int round = 0; round < 200; ++round) {
        const std::uint64_t before = host.wakes();
        {
            DeferredWake wake(host.block, waker);
            wake.request();
        }
        ASSERT_TRUE(host.woken_at_least(before + 1)) << "round " << round;
    }
}

}  // namespace
}  // namespace daw::plugin
