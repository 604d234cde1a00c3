#include "plugin/host_waker.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "plugin/ahead_insert.hpp"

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
    waker.post();
    for (auto& h : hosts) ASSERT_TRUE(h->woken_at_least(1));
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        const std::size_t i = random() % hosts.size();
        const std::uint64_t before = hosts[i]->wakes();
        wakes[i]->request();
        waker.post();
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
        waker.post();
        ASSERT_TRUE(host.woken_at_least(before + 1)) << "round " << round;
    }
}

// A host that plays its blocks back unchanged, in a thread of its own.
struct Echo {
    explicit Echo(SharedBlockPtr b) : block(std::move(b)) {
        thread = std::thread([this] {
            auto host = HostBlock::open(block->base_name()).value();
            ready.store(true);
            const auto& v = host->view();
            while (!stop.load()) {
                if (!host->wait_request(20ms)) continue;
                while (auto r = host->take_request()) {
                    std::copy_n(v.plane(0), r->frames, v.plane(2));
                    std::copy_n(v.plane(1), r->frames, v.plane(3));
                    host->complete_request(r->sequence, true);
                }
            }
        });
        while (!ready.load()) std::this_thread::yield();
    }
    ~Echo() {
        stop.store(true);
        thread.join();
    }
    SharedBlockPtr block;
    std::atomic<bool> ready{false}, stop{false};
    std::thread thread;
};

// Twelve hosts played behind the graph, callbacks of every buffer size in live blocks of at most
// 256 frames: the callback's side rings the waker's thread at most once a callback, and each
// host still gets its blocks in time.
TEST(HostWaker, ACallbackWakesTheWakersThreadOnceAtEveryBufferSize) {
    HostWaker waker(false);
    ASSERT_TRUE(waker.running());
    struct Instance {
        RunnerState runner;
        std::unique_ptr<Echo> host;
        std::unique_ptr<AheadInsertProcessor> processor;
    };
    std::vector<Instance> instances(12);
    for (Instance& in : instances) {
        in.runner.block = SharedBlock::create(2048).value();
        in.runner.alive = std::make_shared<std::atomic<bool>>(true);
        in.runner.in_flight = std::make_shared<std::atomic<std::uint8_t>>(0);
        in.runner.dropped = std::make_shared<std::atomic<std::uint64_t>>(0);
        in.host = std::make_unique<Echo>(in.runner.block);
        in.processor = std::make_unique<AheadInsertProcessor>(in.runner, kLiveAheadFrames, waker);
    }
    std::vector<float> left(256), right(256);
    for (const std::size_t frames : {64u, 128u, 256u, 512u}) {
        SCOPED_TRACE(frames);
        const std::uint64_t before = waker.wakes();
        constexpr int kCallbacks = 50;
        for (int c = 0; c < kCallbacks; ++c) {
            // A budget no host misses: the test counts wakes, never the machine's load.
            const graph::Budget budget{std::chrono::steady_clock::now() + 20s, {}};
            for (std::size_t done = 0; done < frames; done += 256) {
                const std::size_t n = std::min<std::size_t>(frames - done, 256);
                for (Instance& in : instances) {
                    std::fill_n(left.begin(), n, 0.25f);
                    std::fill_n(right.begin(), n, 0.25f);
                    ASSERT_TRUE(in.processor->process(std::span(left).first(n), std::span(right).first(n), {}, {}, {}, budget));
                    // The rest of a chain's work: time in which a waker rung at each hand-over
                    // would fall asleep again. The count holds however long it takes.
                    std::this_thread::sleep_for(100us);
                }
            }
            waker.post();
        }
        // The waker's thread counts a wake once it runs, which a loaded machine may put off.
        for (const auto deadline = std::chrono::steady_clock::now() + 20s;
             waker.wakes() == before && std::chrono::steady_clock::now() < deadline;)
            std::this_thread::sleep_for(1ms);
        EXPECT_LE(waker.wakes() - before, std::uint64_t{kCallbacks});
        EXPECT_GT(waker.wakes() - before, 0u) << "the hosts were woken by the waker's thread";
    }
    for (const Instance& in : instances) EXPECT_EQ(in.runner.dropped->load(), 0u);
}

}  // namespace
}  // namespace daw::plugin
