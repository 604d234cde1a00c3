#pragma once
// The error of block rendering, and the simple mixing path: a graph without effects, inserts,
// automation, buses or sends mixes each block straight from its clip sources.
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "graph/render_graph.hpp"

namespace daw::graph {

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

}  // namespace daw::graph
