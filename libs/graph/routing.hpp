#pragma once
// The routing step that completes a render graph's nodes (which nodes are heard under mute,
// solo, buses and side-chains; where each main output, send and side-chain feed goes; how long
// each must be delayed so every path lines up at the master), and the per-node test of whether
// a node needs the block processor.
#include <cstdint>
#include <span>
#include <vector>

#include "graph/render_graph.hpp"
#include "model/plugin.hpp"
#include "model/project.hpp"

namespace daw::graph {

// Fills `bus_output`, `sends`, `sidechain_taps`, `downstream_latency`, `output_delay`, `active`
// and `no_main_output` of the nodes (graph order, every destination later than its sources).
// Reads the project's tracks for outputs, sends, Send lanes, mute and solo. Cannot fail;
// identifiers that name no node are skipped.
void route_graph(const model::Project& project, std::vector<TrackNode>& nodes,
                 std::span<const InsertNode> master_inserts, bool any_soloed);

// A lane from model points: (saturating frames of time, value); curves kept only when one of
// them is non-zero (or NaN). `param` 0.
AutomationLane automation_lane_from_points(const model::AutomationLane& points, std::uint32_t sample_rate, bool hold);

bool node_needs_processor(const TrackNode& node);

}  // namespace daw::graph
