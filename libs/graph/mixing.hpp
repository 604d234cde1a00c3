#pragma once
// The error of block rendering, and the simple mixing path: a graph without effects, inserts,
// automation, buses or sends mixes each block straight from its clip sources.
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

#include "graph/render_graph.hpp"

namespace daw::graph {

struct TrackState;  // graph/chain.hpp

struct ProcessError {
    enum class Kind { ProcessorRequired, BlockCapacity, ChannelLengths, TimeRange };
    Kind kind = Kind::ProcessorRequired;

    std::string message() const;
    bool operator==(const ProcessError&) const = default;
};

template <class T>
using ProcessResult = std::expected<T, ProcessError>;

// Whether the simple path may render the graph (ignoring track taps, which only a processor has).
bool graph_is_simple(const RenderGraph& graph);

// Renders the block at `position` into both slices; raises the meters of the nodes it plays.
// Allocates nothing and keeps no state between blocks.
ProcessResult<void> render_simple_block(const RenderGraph& graph, std::uint64_t position, std::span<float> left,
                                        std::span<float> right);
// The same, finding each track's clips under the block through the clip index of its state
// (one state per graph track, as a block processor holds them) instead of looking at them all.
ProcessResult<void> render_simple_block(const RenderGraph& graph, std::uint64_t position, std::span<float> left,
                                        std::span<float> right, std::span<const std::unique_ptr<TrackState>> states);

}  // namespace daw::graph
