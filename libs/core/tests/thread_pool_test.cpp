#include "core/thread_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <pthread.h>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/wait.hpp"

using namespace daw::core;

TEST(ParallelFor, RunsEveryIndexExactlyOnce) {
    for (std::size_t workers : {0u, 1u, 3u, 8u, 64u}) {
        for (std::size_t count : {0u, 1u, 7u, 1000u}) {
            std::vector<std::atomic<int>> hits(count);
            auto result = parallel_for("test", workers, count, [&](std::size_t i) { hits[i].fetch_add(1); });
            ASSERT_TRUE(result.has_value());
            for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(hits[i].load(), 1) << workers << " " << count << " " << i;
        }
    }
}

TEST(ParallelFor, UsesNoMoreThreadsThanItemsOrWorkers) {
    auto threads_used = [](std::size_t workers, std::size_t count) {
        std::mutex lock;
        std::set<std::thread::id> ids;
        std::atomic<int> inside{0};
        auto ok = parallel_for("count", workers, count, [&](std::size_t) {
            // Hold each item briefly so that every started thread gets a chance to take one; under
            // load a thread may still take several, so only the upper bound is certain.
            inside.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::lock_guard guard(lock);
            ids.insert(std::this_thread::get_id());
        });
        EXPECT_TRUE(ok.has_value());
        return ids.size();
    };
    EXPECT_LE(threads_used(8, 2), 2u);
    EXPECT_LE(threads_used(3, 12), 3u);
    EXPECT_EQ(threads_used(1, 5), 1u);
}

TEST(ParallelFor, WorkerExceptionBecomesErrorAndStopsHandingOutWork) {
    // One worker takes the items in order, so exactly those up to the failing one start.
    std::vector<std::size_t> started;
    auto alone = parallel_for("throwing", 1, 10000, [&](std::size_t i) {
        started.push_back(i);
        if (i == 3) throw std::runtime_error("item three broke");
    });
    ASSERT_FALSE(alone.has_value());
    EXPECT_EQ(alone.error().kind, ThreadError::Kind::WorkFailed);
    EXPECT_EQ(alone.error().message(), "item three broke");
    EXPECT_EQ(started, (std::vector<std::size_t>{0, 1, 2, 3}));

    // Several workers may each finish any number of items before they see the failure; the
    // error is all that is certain.
    auto shared = parallel_for("throwing", 4, 10000, [](std::size_t i) {
        if (i == 3) throw std::runtime_error("item three broke");
    });
    ASSERT_FALSE(shared.has_value());
    EXPECT_EQ(shared.error().message(), "item three broke");

    auto odd = parallel_for("throwing", 2, 4, [](std::size_t) { throw 42; });
    ASSERT_FALSE(odd.has_value());
    EXPECT_EQ(odd.error().text, "unknown exception");
}

TEST(ThreadNames, KernelNameIsCutToFifteenBytesWithoutSplittingCharacters) {
    EXPECT_EQ(kernel_thread_name("import-3"), "import-3");
    EXPECT_EQ(kernel_thread_name("a-very-long-thread-name"), "a-very-long-thr");
    // "é" is two bytes; cutting at 15 would split the last one.
    EXPECT_EQ(kernel_thread_name("abcdefghijklmn\xC3\xA9z"), "abcdefghijklmn");

    std::string full, kernel;
    auto ok = run_named("clip-render-worker-long", [&] {
        full = current_thread_name();
        char buffer[32] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        kernel = buffer;
    });
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(full, "clip-render-worker-long");
    EXPECT_EQ(kernel, "clip-render-wor");

    std::set<std::string> names;
    std::mutex lock;
    // Each item waits until both are in flight, so each of the two workers must hold one.
    std::atomic<int> in_flight{0};
    ASSERT_TRUE(parallel_for("pool", 2, 2, [&](std::size_t) {
                    in_flight.fetch_add(1);
                    EXPECT_TRUE(daw::testsupport::eventually([&] { return in_flight.load() == 2; }));
                    std::lock_guard guard(lock);
                    names.insert(current_thread_name());
                }).has_value());
    EXPECT_EQ(names, (std::set<std::string>{"pool-0", "pool-1"}));
}

TEST(RunNamed, CarriesExceptionBack) {
    auto result = run_named("oops", [] { throw std::logic_error("bad state"); });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "bad state");
}

TEST(WorkerGroup, RoundAfterRoundRunsEveryIndexOnceOnTheSameThreads) {
    WorkerGroup group("group", 3);
    std::set<std::string> names;
    std::mutex lock;
    for (std::size_t round = 0; round < 200; ++round) {
        const std::size_t count = round % 9;
        std::vector<std::atomic<int>> hits(count);
        ASSERT_TRUE(group.run(count, [&](std::size_t i) {
                             hits[i].fetch_add(1);
                             std::lock_guard guard(lock);
                             names.insert(current_thread_name());
                         }).has_value());
        for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(hits[i].load(), 1) << round << " " << i;
    }
    // The caller takes items too; the workers keep their names from round to round.
    names.erase(current_thread_name());
    for (const std::string& name : names) EXPECT_TRUE(name == "group-0" || name == "group-1" || name == "group-2") << name;

    // Four items that each wait until all four are in flight: three workers and the caller.
    std::atomic<int> in_flight{0};
    ASSERT_TRUE(group.run(4, [&](std::size_t) {
                         in_flight.fetch_add(1);
                         EXPECT_TRUE(daw::testsupport::eventually([&] { return in_flight.load() == 4; }));
                     }).has_value());
}

TEST(WorkerGroup, ARoundAskedForInsideAnItemRunsOnItsCaller) {
    // Every worker is inside an outer item from before the inner rounds are asked for until all of
    // them have ended, so an inner round that waited for workers to join it would never end.
    WorkerGroup group("nested", 2);
    std::atomic<int> in_flight{0}, inner_done{0};
    std::mutex lock;
    std::vector<std::vector<std::string>> inner_names(3);
    std::vector<std::string> outer_names(3);
    ASSERT_TRUE(group.run(3, [&](std::size_t i) {
                         in_flight.fetch_add(1);
                         EXPECT_TRUE(daw::testsupport::eventually([&] { return in_flight.load() == 3; }));
                         std::vector<std::string> names(5);
                         EXPECT_TRUE(group.run(5, [&](std::size_t k) { names[k] = current_thread_name(); }).has_value());
                         inner_done.fetch_add(1);
                         EXPECT_TRUE(daw::testsupport::eventually([&] { return inner_done.load() == 3; }));
                         std::lock_guard guard(lock);
                         outer_names[i] = current_thread_name();
                         inner_names[i] = names;
                     }).has_value());
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(inner_names[i], std::vector<std::string>(5, outer_names[i])) << i;
}

TEST(WorkerGroup, AFailureEndsItsRoundOnly) {
    WorkerGroup group("failing", 2);
    auto failed = group.run(100, [](std::size_t i) {
        if (i == 3) throw std::runtime_error("item three broke");
    });
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().kind, ThreadError::Kind::WorkFailed);
    EXPECT_EQ(failed.error().message(), "item three broke");
    std::atomic<int> done{0};
    EXPECT_TRUE(group.run(10, [&](std::size_t) { done.fetch_add(1); }).has_value());
    EXPECT_EQ(done.load(), 10);
    // Without workers the caller does everything.
    WorkerGroup none("none", 0);
    std::vector<std::size_t> order;
    EXPECT_TRUE(none.run(3, [&](std::size_t i) { order.push_back(i); }).has_value());
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2}));
}
