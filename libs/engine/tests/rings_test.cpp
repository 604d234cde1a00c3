/*
 * Checks the single-producer, single-consumer ring and the triple buffer, first on one thread,
 * where every result can be told exactly, then with the writing end moved to a thread of its own.
 * A push returns an empty optional when the value went in and hands the value back when the ring
 * was full, so EXPECT_FALSE on a push means success. A pop from an empty ring returns an empty
 * optional, and the threaded tests rely on this to poll without blocking.
 */
#include "engine/rings.hpp"

#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace daw::engine {
namespace {

TEST(SpscRing, HoldsExactlyItsCapacityAndHandsBackTheRest) {
    auto ring = new_spsc_ring<int>(4);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(ring.producer.push(int{i}).has_value());
    auto refused = ring.producer.push(99);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(*refused, 99);
    EXPECT_EQ(ring.consumer.pop(), 0);
    // The pop of 0 freed one slot: 4 takes it and 5 is refused, which leaves 1 to 4 in order.
    EXPECT_FALSE(ring.producer.push(4).has_value());
    EXPECT_TRUE(ring.producer.push(5).has_value());
    for (int expected = 1; expected <= 4; ++expected) EXPECT_EQ(ring.consumer.pop(), expected);
    EXPECT_FALSE(ring.consumer.pop().has_value());
    EXPECT_EQ(ring.consumer.peek(), nullptr);
}

TEST(SpscRing, KeepsOrderAcrossManyWraps) {
    for (std::size_t capacity : {1u, 3u, 8u}) {
        auto ring = new_spsc_ring<std::uint64_t>(capacity);
        std::uint64_t next_in = 0, next_out = 0;
        // Fill and drain in uneven steps so positions pass 2N many times.
        for (int round = 0; round < 50; ++round) {
            // Offers one, two or three values a round. next_in moves on only when a push is taken,
            // so a refused number is offered again and the sequence has no holes.
            for (int k = 0; k < 1 + round % 3; ++k)
                if (!ring.producer.push(std::uint64_t{next_in})) ++next_in;
            while (auto v = ring.consumer.pop()) EXPECT_EQ(*v, next_out++);
        }
        EXPECT_EQ(next_in, next_out);
        // At capacity 8 the 50 rounds carry 99 values against the 32 asked for; at capacity 1 one
        // value a round still gives 50 against 4.
        EXPECT_GT(next_out, 4 * capacity);
    }
    // With a single slot each push fills the ring and each pop empties it, so full and empty must
    // be told apart at every step.
    auto one = new_spsc_ring<int>(1);
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(one.producer.push(int{i}).has_value());
        EXPECT_TRUE(one.producer.is_full());
        ASSERT_NE(one.consumer.peek(), nullptr);
        EXPECT_EQ(*one.consumer.peek(), i);
        EXPECT_EQ(one.consumer.pop(), i);
        EXPECT_TRUE(one.consumer.is_empty());
    }
}

TEST(SpscRing, IsEmptiedOnlyOnceTheConsumerIsDoneWithEveryValue) {
    for (std::size_t capacity : {1u, 3u}) {
        auto ring = new_spsc_ring<int>(capacity);
        EXPECT_TRUE(ring.producer.is_emptied());
        // Enough rounds that the positions wrap past twice the capacity.
        for (int round = 0; round < 10; ++round) {
            EXPECT_FALSE(ring.producer.push(int{round}).has_value());
            EXPECT_FALSE(ring.producer.is_emptied());
            ASSERT_NE(ring.consumer.peek(), nullptr);
            EXPECT_FALSE(ring.producer.is_emptied()) << "a value in use is not taken yet";
            // Odd rounds discard the value in place and even ones take it out: either way the
            // producer must see it as finished with.
            if (round % 2) ring.consumer.drop_front();
            else EXPECT_EQ(ring.consumer.pop(), round);
            EXPECT_TRUE(ring.producer.is_emptied());
        }
    }
    EXPECT_TRUE(RingProducer<int>().is_emptied()) << "an end without a ring has nothing waiting";
}

TEST(SpscRing, EachEndSeesItsPeerGoAndTheLastOneFreesTheValues) {
    auto value = std::make_shared<int>(5);
    std::weak_ptr<int> watch = value;
    auto ring = new_spsc_ring<std::shared_ptr<int>>(2);
    EXPECT_TRUE(ring.producer.peer_connected());
    // Moved in, so the ring holds the only owner and the weak pointer shows when the ring lets the
    // value go.
    EXPECT_FALSE(ring.producer.push(std::move(value)).has_value());
    { auto gone = std::move(ring.consumer); }
    EXPECT_FALSE(ring.producer.peer_connected());
    EXPECT_FALSE(watch.expired());  // still in the ring
    { auto gone = std::move(ring.producer); }
    EXPECT_TRUE(watch.expired());

    auto other = new_spsc_ring<int>(2);
    { auto gone = std::move(other.producer); }
    EXPECT_FALSE(other.consumer.peer_connected());
}

TEST(SpscRing, CarriesValuesBetweenTwoThreadsInOrder) {
    auto ring = new_spsc_ring<std::uint64_t>(64);
    constexpr std::uint64_t kCount = 200000;
    std::thread producer([p = std::move(ring.producer)]() mutable {
        // The index advances only when the push is taken: with 64 slots for 200000 values, a full
        // ring just means trying again.
        for (std::uint64_t i = 0; i < kCount;)
            if (!p.push(std::uint64_t{i})) ++i;
    });
    std::uint64_t expected = 0;
    while (expected < kCount)
        if (auto v = ring.consumer.pop()) {
            ASSERT_EQ(*v, expected++);
        }
    producer.join();
}

// Two fields written together, so a read that mixes two publishes shows as a differing from b.
struct Snapshot {
    std::uint64_t a = 0;
    std::uint64_t b = 0;  // always equal to a in a whole snapshot
};

TEST(TripleBuffer, ReaderSeesNewestOrLastAndNeverAHalfWrittenValue) {
    auto tb = new_triple_buffer(Snapshot{7, 7});
    EXPECT_EQ(tb.reader.read().a, 7u);
    tb.writer.publish({1, 1});
    // Published before 1 was read, so the reader gets 2 and never sees 1.
    tb.writer.publish({2, 2});
    EXPECT_EQ(tb.reader.read().a, 2u);
    EXPECT_EQ(tb.reader.read().a, 2u);  // nothing new: the same again
    tb.writer.publish({3, 3});
    EXPECT_EQ(tb.reader.read().a, 3u);

    std::thread writer([w = std::move(tb.writer)]() mutable {
        for (std::uint64_t i = 4; i < 200000; ++i) w.publish({i, i});
    });
    std::uint64_t last = 3;
    for (int k = 0; k < 200000; ++k) {
        const Snapshot s = tb.reader.read();
        ASSERT_EQ(s.a, s.b);
        // The reader may see a value twice or miss some, but may not go back to an older one.
        ASSERT_GE(s.a, last);
        last = s.a;
    }
    writer.join();
    // After the join the last publish, 199999, is complete, so one read must return it.
    EXPECT_EQ(tb.reader.read().a, 199999u);
}

}  // namespace
}  // namespace daw::engine
