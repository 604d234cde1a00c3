#pragma once
// How a graph swap while playing treats each track (control thread, when the new processor is
// planned): a track whose chain is unchanged carries its running state over and goes on sample
// for sample (a new fader gain ramps in); a track that changed otherwise moves from its old output
// to its new one over a short crossfade, the old graph playing its side, where the two sides can
// run apart: they share no plug-in instance and they reach the master directly.
#include <cstddef>
#include <unordered_set>
#include <vector>

#include "graph/render_graph.hpp"

namespace daw::graph {

// Everything of two nodes that shapes the track's sound apart from its fader gain.
bool same_track_chain(const TrackNode& a, const TrackNode& b);

// The plug-in instances a graph runs: those of its tracks that take part, and the master's.
std::unordered_set<const void*> running_instances(const RenderGraph& graph);

// Whether a node's output can be faded on its own, beside a graph that runs `other`: it goes to
// the master only, without sends, taps or side-chain inputs, and none of its plug-ins is in `other`.
bool fades_alone(const TrackNode& node, const std::unordered_set<const void*>& other);

struct SwapPlan {
    struct Pair {
        std::size_t track = 0, old_track = 0;
        bool carry = true;  // false: the two sides cross-fade
    };
    std::vector<Pair> pairs;              // tracks of the same ID
    std::vector<std::size_t> fade_in;     // tracks of the new graph
    std::vector<std::size_t> fade_out;    // tracks of the old graph
};

SwapPlan plan_swap(const RenderGraph& graph, const RenderGraph& previous);

}  // namespace daw::graph
