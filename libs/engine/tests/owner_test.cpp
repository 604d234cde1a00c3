// The device-owner thread on null hosts.
#include <gtest/gtest.h>

#include "engine/device_owner.hpp"
#include "engine/tests/device_fixtures.hpp"
#include "engine/tests/engine_fixtures.hpp"

namespace daw::engine {
namespace {

using testing::eventually;
using testing::ScopedHost;
using testing::no_thread_named;
using testing::thread_named;

// With the real-time pace, callbacks keep coming while a test runs, which the polling below
// depends on.
NullHostSpec null_output_host() {
    return testing::one_device_host(plain_null_device("Null out"), NullPace::RealTime);
}

TEST(DeviceOwnerThread, OpeningFailureIsTheStreamsErrorAndLeavesNoThread) {
    ScopedHost scoped(null_output_host());
    const OutputOptions options{5, std::nullopt, std::nullopt};
    // The same options are opened directly and through the thread. Index 5 fails on this
    // one-device host, and the thread must hand over that error unchanged.
    auto direct = open_output_stream(testing::constant_graph(4800, 0.1f), 120.0, options);
    auto owned = spawn_device_owner(testing::constant_graph(4800, 0.1f), 120.0, options);
    ASSERT_FALSE(owned);
    EXPECT_EQ(owned.error().message(), direct.error().message());
    EXPECT_EQ(owned.error().message(), "output device index does not exist");
    EXPECT_TRUE(no_thread_named("daw-device-owner"));
}

TEST(DeviceOwnerThread, HandsTheControllerBackAndClosesInOrder) {
    ScopedHost scoped(null_output_host());
    // The probe is fetched first and kept, so the streams can still be counted after the owner has
    // closed.
    auto probe = scoped.host->probe(0);
    // The graph has 480000 frames, but the 24000 given here sets the transport's end. The 128 is
    // the buffer size.
    auto owner = spawn_device_owner(testing::constant_graph(480000, 0.1f), 120.0, {std::nullopt, 24000, 128});
    ASSERT_TRUE(owner) << owner.error().message();
    EXPECT_TRUE(thread_named("daw-device-owner"));
    EXPECT_EQ(owner->device_name, "Null out");
    EXPECT_EQ(owner->sample_rate, 48000u);
    EXPECT_EQ(owner->channels, 2);
    EXPECT_EQ(owner->buffer, std::optional<std::uint32_t>(128));
    ASSERT_TRUE(owner->controller);
    TransportController& controller = *owner->controller;
    ASSERT_TRUE(push_transport_command(controller, TransportCommand::play()));
    EXPECT_TRUE(eventually([&] { return read_transport_state(controller).frame > 0; }));
    EXPECT_EQ(read_transport_state(controller).end_frame, 24000u);  // the explicit duration
    // The latency settles at one buffer of 128 frames; it is polled because it may not be there
    // right after opening.
    EXPECT_TRUE(eventually([&] { return output_latency_frames(*owner) == 128; }));

    // A stream error only raises the flag; closing works as always.
    EXPECT_FALSE(device_failed(*owner));
    probe->raise_error("lost");
    EXPECT_TRUE(eventually([&] { return device_failed(*owner); }));

    // Stopping comes before closing, since the callback that carries out the stop ends with the
    // stream. It must work even after the device error.
    EXPECT_TRUE(stop_and_wait(controller, std::chrono::seconds(60)));
    close_device_owner(*owner);
    EXPECT_TRUE(no_thread_named("daw-device-owner"));
    EXPECT_EQ(probe->streams_alive.load(), 0u);
    // The audio half was freed with the stream; the controller sees it gone.
    EXPECT_FALSE(transport_is_connected(controller));
    // The controller outlives the closed stream inside the owner, so it can still be asked about
    // its connection. The reference above must not be used after this reset.
    owner->controller.reset();
}

// There is no explicit close here: the end of the inner scope destroys the handle, which must end
// both the thread and the stream. The host is declared outside that scope, so it is still there
// for the checks.
TEST(DeviceOwnerThread, ReleasingTheHandleClosesTheThread) {
    ScopedHost scoped(null_output_host());
    {
        auto owner = spawn_device_owner(testing::constant_graph(4800, 0.1f), 120.0, {});
        ASSERT_TRUE(owner) << owner.error().message();
    }
    EXPECT_TRUE(no_thread_named("daw-device-owner"));
    EXPECT_EQ(scoped.host->probe(0)->streams_alive.load(), 0u);
}

}  // namespace
}  // namespace daw::engine
