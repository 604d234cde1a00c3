#include "engine/device_owner.hpp"

#include <cstdio>
#include <cstdlib>
#include <future>

#include "core/thread_name.hpp"

namespace daw::engine {
namespace {

struct OwnerReply {
    TransportController controller;
    std::shared_ptr<std::atomic<bool>> failed;
    std::shared_ptr<std::atomic<std::uint32_t>> latency;
    std::string device_name;
    BufferChoice buffer;
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    SampleFormat format = SampleFormat::F32;
};
using Reply = TransportResult<OwnerReply>;

void playback_worker_main(graph::SharedRenderGraph graph, double tempo, OutputOptions options,
                          std::promise<Reply> reply, StopSignal stop) {
    core::set_current_thread_name("daw-device-owner");
    auto playback = open_output_stream(std::move(graph), tempo, options);
    if (!playback) {
        reply.set_value(std::unexpected(playback.error()));
        return;
    }
    if (!playback->controller) {
        std::fputs("new playback has a controller\n", stderr);
        std::abort();
    }
    OwnerReply answer{std::move(*playback->controller), playback->failed, playback->latency, playback->device_name,
                      playback->buffer, playback->sample_rate, playback->channels, playback->format};
    playback->controller.reset();
    reply.set_value(std::move(answer));
    stop.wait();
    release_playback(*playback);
}

}  // namespace

DeviceOwner::DeviceOwner(DeviceOwner&& other) noexcept { *this = std::move(other); }

DeviceOwner& DeviceOwner::operator=(DeviceOwner&& other) noexcept {
    if (this != &other) {
        close_device_owner(*this);
        controller.reset();
        stop = std::move(other.stop);
        other.stop.reset();
        thread = std::move(other.thread);
        controller = std::move(other.controller);
        other.controller.reset();
        failed = std::move(other.failed);
        latency = std::move(other.latency);
        device_name = std::move(other.device_name);
        buffer = other.buffer;
        sample_rate = other.sample_rate;
        channels = other.channels;
        format = other.format;
    }
    return *this;
}

DeviceOwner::~DeviceOwner() {
    close_device_owner(*this);
    controller.reset();
}

TransportResult<DeviceOwner> spawn_device_owner(graph::SharedRenderGraph graph, double tempo, OutputOptions options) {
    auto started = start_owner_thread<OwnerReply>(
        [graph = std::move(graph), tempo, options](std::promise<Reply> reply, StopSignal stop) mutable {
            playback_worker_main(std::move(graph), tempo, options, std::move(reply), std::move(stop));
        });
    if (!started) return std::unexpected(started.error());
    OwnerReply* result = &started->value;
    DeviceOwner owner;
    owner.stop.emplace(std::move(started->stop));
    owner.thread = std::move(started->thread);
    owner.controller.emplace(std::move(result->controller));
    owner.failed = std::move(result->failed);
    owner.latency = std::move(result->latency);
    owner.device_name = std::move(result->device_name);
    owner.buffer = result->buffer;
    owner.sample_rate = result->sample_rate;
    owner.channels = result->channels;
    owner.format = result->format;
    return owner;
}

bool device_failed(const DeviceOwner& owner) { return owner.failed && owner.failed->load(); }

std::uint32_t output_latency_frames(const DeviceOwner& owner) {
    return owner.latency ? owner.latency->load(std::memory_order_relaxed) : 0;
}

void close_device_owner(DeviceOwner& owner) {
    if (owner.stop) owner.stop->send();
    if (owner.thread.joinable()) owner.thread.join();
    owner.stop.reset();
    owner.failed.reset();
    owner.latency.reset();
    owner.device_name.clear();
}

}  // namespace daw::engine
