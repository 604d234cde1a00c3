// The bounded channels: capacity, closing from either end, and the doorbell that lets the worker
// wait on two channels.
#include <gtest/gtest.h>
#include <thread>

#include "gui/channel.hpp"

namespace daw::gui {
namespace {

// Checks the bounded channel from both ends. try_send answers with an empty optional on success
// and a SendError otherwise, while send blocks for room and answers with a bool. Resetting an end
// closes it, and values already queued are still delivered before the receiver sees the close.
TEST(Channel, FullAndClosedSendsFailWithTheirTexts) {
    auto [tx, rx] = make_channel<int>(2);
    EXPECT_FALSE(tx.try_send(1));
    EXPECT_FALSE(tx.try_send(2));
    int third = 3;
    EXPECT_EQ(tx.try_send(third), SendError::Full);
    EXPECT_EQ(third, 3);  // handed back untouched
    EXPECT_EQ(send_error_text(SendError::Full), "sending on a full channel");
    EXPECT_EQ(rx.try_recv(), 1);
    rx.reset();
    EXPECT_EQ(tx.try_send(4), SendError::Closed);
    EXPECT_FALSE(tx.send(5));
}

TEST(Channel, ClosedChannelStillHandsOutWhatItHolds) {
    auto [tx, rx] = make_channel<int>(4);
    Sender<int> copy = tx;
    EXPECT_FALSE(tx.try_send(7));
    tx.reset();
    EXPECT_FALSE(rx.ready() && !rx.pending());  // one sender left: open
    copy.reset();
    // The hour is only an upper bound: a queued value, or a closed channel, ends the wait at once.
    auto [status, value] = rx.recv_until(std::chrono::steady_clock::now() + std::chrono::hours(1));
    EXPECT_EQ(status, RecvStatus::Value);
    EXPECT_EQ(value, 7);
    EXPECT_EQ(rx.recv_until(std::chrono::steady_clock::now() + std::chrono::hours(1)).first, RecvStatus::Closed);
    EXPECT_TRUE(rx.ready());
    EXPECT_FALSE(rx.pending());
}

TEST(Channel, BlockingSendWaitsForRoom) {
    auto [tx, rx] = make_channel<int>(1);
    EXPECT_FALSE(tx.try_send(1));
    // The sender is moved into the thread, so it is gone once the thread ends; one kept out here
    // would leave the last recv waiting forever.
    std::thread sender([tx = std::move(tx)]() mutable { EXPECT_TRUE(tx.send(2)); });
    EXPECT_EQ(rx.recv(), 1);
    EXPECT_EQ(rx.recv(), 2);
    sender.join();
    EXPECT_EQ(rx.recv(), std::nullopt);  // the sender has gone
}

TEST(Channel, DoorbellWakesAWaiterOnEitherChannel) {
    auto bell = std::make_shared<Doorbell>();
    auto [a_tx, a_rx] = make_channel<int>(1, bell);
    auto [b_tx, b_rx] = make_channel<int>(1, bell);
    std::thread sender([b_tx = std::move(b_tx)]() mutable { EXPECT_FALSE(b_tx.try_send(9)); });
    // The send may come before or during this wait; the predicate looks at the state of both
    // channels, so either order ends it.
    EXPECT_TRUE(bell->wait_until(std::chrono::steady_clock::now() + std::chrono::hours(1),
                                 [&] { return a_rx.pending() || b_rx.pending(); }));
    sender.join();
    EXPECT_EQ(b_rx.try_recv(), 9);
    a_tx.reset();  // closing rings too
    EXPECT_TRUE(bell->wait_until(std::chrono::steady_clock::now() + std::chrono::hours(1), [&] { return a_rx.ready(); }));
}

}  // namespace
}  // namespace daw::gui
