#pragma once
// Live input into the processing graph: one or two channels of an entry of the input list (a host
// input, a driver, the loopback of an output, or the PC sound) captured at the project rate into
// the graph's input capture ring, with its peak and measured input latency. An owner thread,
// "daw-input-owner", opens the stream, answers once and keeps it until it is told to stop.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <variant>

#include "engine/audio_host.hpp"
#include "engine/loopback.hpp"
#include "engine/owner_thread.hpp"
#include "engine/transport_error.hpp"
#include "graph/live_input.hpp"

namespace daw::engine {

struct InputSelection {
    bool by_index = false;          // without it, the default input device
    std::uint64_t index = 0;        // position in the input list
    std::uint16_t first_channel = 0;
    std::uint16_t channel_count = 0;  // 1 or 2; 0: two when the device has a channel after the first
};

struct InputStream {
    std::variant<StreamBox, LoopbackCapture> stream;
    std::shared_ptr<std::atomic<bool>> failed;
    std::string name;
    std::uint32_t sample_rate = 0;
    std::uint16_t device_channels = 0;
    std::uint16_t first_channel = 0;
    std::uint16_t channel_count = 0;
    SampleFormat format = SampleFormat::F32;
};

// The owner thread's handle. Releasing it closes the input as `close_input_owner` does.
struct InputOwner {
    std::optional<StopSignal::Sender> stop;
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> failed;
    std::string name;
    std::uint32_t sample_rate = 0;
    std::uint16_t device_channels = 0;
    std::uint16_t first_channel = 0;
    std::uint16_t channel_count = 0;
    SampleFormat format = SampleFormat::F32;

    InputOwner() = default;
    InputOwner(InputOwner&&) noexcept = default;
    InputOwner& operator=(InputOwner&& other) noexcept;
    ~InputOwner();
};

TransportResult<InputOwner> start_input_monitor(graph::SharedInputCapture capture, std::uint32_t rate,
                                                InputSelection selection);
void close_input_owner(InputOwner& owner);
TransportResult<InputStream> open_input_stream(graph::SharedInputCapture capture, std::uint32_t rate,
                                               InputSelection selection);

}  // namespace daw::engine
