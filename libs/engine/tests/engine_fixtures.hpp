#pragma once
// Small live graphs and a driver that runs the transport's audio callback like a device would,
// without any sound device.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/transport.hpp"
#include "testsupport/graph_doubles.hpp"

namespace daw::engine::testing {

inline constexpr std::uint32_t kRate = 48000;

// One stereo clip from frame 0 whose frame i has the value f(i) on both channels.
inline std::shared_ptr<graph::RenderGraph> clip_graph(std::uint64_t frames, const std::function<float(std::size_t)>& f,
                                                      std::uint32_t rate = kRate) {
    using namespace graph::doubles;
    graph::TrackNode track = plain_track(1);
    track.sources.push_back(whole_clip(make_audio(frames, 2, [&](std::size_t, std::size_t i) { return f(i); }, rate), 0));
    auto g = graph_of({track}, rate);
    g->end_frame = frames;
    return g;
}

inline std::shared_ptr<graph::RenderGraph> constant_graph(std::uint64_t frames, float value, std::uint32_t rate = kRate) {
    return clip_graph(frames, [value](std::size_t) { return value; }, rate);
}

// A ramp graph: frame i is i / 1e6, so the output tells which frame was played.
inline std::shared_ptr<graph::RenderGraph> counting_graph(std::uint64_t frames) {
    return clip_graph(frames, [](std::size_t i) { return static_cast<float>(i) / 1e6f; });
}

inline TransportHalves make_transport(graph::SharedRenderGraph g, std::uint32_t smoothing = 0, std::uint16_t channels = 2,
                                      double tempo = 120.0) {
    auto t = new_transport(std::move(g), tempo, channels, std::nullopt, smoothing);
    EXPECT_TRUE(t.has_value()) << (t ? "" : t.error().message());
    return std::move(*t);
}

// One float callback of `frames` frames; returns the interleaved buffer.
inline std::vector<float> run(TransportRenderer& r, std::size_t frames) {
    std::vector<float> buffer(frames * r.output.channels, 7.0f);
    transport_audio_callback<float>(r, std::span<float>(buffer));
    return buffer;
}

// The left channel of a stereo buffer.
inline std::vector<float> left_of(const std::vector<float>& interleaved) {
    std::vector<float> out;
    for (std::size_t i = 0; i < interleaved.size(); i += 2) out.push_back(interleaved[i]);
    return out;
}

inline void push(TransportController& c, const TransportCommand& command) {
    auto pushed = push_transport_command(c, command);
    ASSERT_TRUE(pushed.has_value()) << pushed.error().message();
}

}  // namespace daw::engine::testing
