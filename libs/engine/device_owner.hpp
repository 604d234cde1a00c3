#pragma once
// The device-owner thread "daw-device-owner": it opens the output stream, hands the transport's
// control half back to its starter, keeps the stream until it is told to stop, and releases it.
// The starter keeps a `DeviceOwner`. Closing playback: stop the transport (up to 0.5 s) through
// the controller, then `close_device_owner`, then release the controller.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "engine/output_stream.hpp"
#include "engine/owner_thread.hpp"

namespace daw::engine {

struct DeviceOwner {
    std::optional<StopSignal::Sender> stop;
    std::thread thread;
    std::optional<TransportController> controller;
    std::shared_ptr<std::atomic<bool>> failed;
    std::shared_ptr<std::atomic<std::uint32_t>> latency;
    std::string device_name;
    BufferChoice buffer;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    SampleFormat format = SampleFormat::F32;

    DeviceOwner() = default;
    DeviceOwner(DeviceOwner&& other) noexcept;
    DeviceOwner& operator=(DeviceOwner&& other) noexcept;
    ~DeviceOwner();  // closes the thread, then releases the controller
};

// Blocks until the thread has opened the stream or failed to; no time limit.
TransportResult<DeviceOwner> spawn_device_owner(graph::SharedRenderGraph graph, double tempo, OutputOptions options);
bool device_failed(const DeviceOwner& owner);
std::uint32_t output_latency_frames(const DeviceOwner& owner);
// Sends the stop and waits for the thread; the controller stays in the handle.
void close_device_owner(DeviceOwner& owner);

}  // namespace daw::engine
