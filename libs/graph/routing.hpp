#pragma once
// The routing step that completes a render graph's nodes (which nodes are heard under mute,
// solo, buses and side-chains; where each main output, send and side-chain feed goes; how long
// each must be delayed so every path lines up at the master), and the per-node test of whether
// a node needs the block processor.
#include <cstdint>
#include <optional>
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

// While playing, a new graph keeps each track where it was wherever the routing step would give
// it its frames sooner: its downstream latency is raised (and its path delays lengthened to match,
// so every path still lines up at the master) until the first plug-in instance it ran before is
// given the same frames as before, or, without one, until its whole read-ahead (latency and
// downstream latency) is as before. Then a latency that falls on one track (a plug-in bypassed)
// moves no track that feeds it, and the plug-ins that a changed chain keeps go on at the frames
// they were at. Where a latency grows, what feeds it must be given its frames sooner and moves.
// `graph` itself when nothing is held.
SharedRenderGraph hold_read_ahead(SharedRenderGraph graph, const RenderGraph& previous);

// While playing, a master chain that grows past what a swap's gap fills (kLongestGap) by plug-ins
// put in among those it keeps, each of which fits a gap: the graphs of the steps it can be made
// of, each putting in the next of them that fit one gap together (`graph`'s nodes compensated for
// that chain), all but the last, which is `graph` itself. Each step then goes on without a break
// as it would have had the plug-ins been put on one at a time. Empty when it grows otherwise.
std::vector<SharedRenderGraph> master_steps(const RenderGraph& graph, const RenderGraph& previous);

// While playing, tracks whose sound changed as what follows them grew by no more than a gap fills
// (a hosted plug-in put on a bus they feed or on the master, and a send's level): the graph of a
// step before `graph`, which is `graph` with those tracks as they sounded in `previous`, given
// their frames as far ahead as in `graph`. Its swap runs the gap through their old sound, as the
// growth alone would, and the next changes their sound where nothing moves. None when no track is
// so, or one cannot be kept so (an output of it gone, a plug-in it feeds a side input taking that
// from elsewhere, a plug-in of it running elsewhere in `graph` or at another latency).
std::optional<SharedRenderGraph> growth_before_changes(const RenderGraph& graph, const RenderGraph& previous);

// While playing, tracks given their frames sooner past what a gap fills (by up to two gaps) for a
// bus that grew (a hosted plug-in with a latency of its own put on it): the graph of a step before
// `graph`, which is `previous` with those tracks given their frames sooner by the excess, their
// lines delaying as much more. Then the growth left fits a gap, and what the lines hold hands the
// grown bus the rest of the frames it is behind by. None when no track is so, when one grows
// further, or when the master grew past a gap.
std::optional<SharedRenderGraph> lead_before_growth(const RenderGraph& graph, const RenderGraph& previous);

// While playing, side-chain taps that go: an insert that stays on its track takes its side input
// from another track now, or from none (its plug-in restarted without a side-chain input, or not). The graph of a step before `graph`, which is `previous`
// without those taps: the source's old side fades out beside its new one, what it fed before
// with it, into a plug-in still given a side input to fade on; the graph without one follows.
// None when no tap goes so.
std::optional<SharedRenderGraph> taps_out_before_changes(const RenderGraph& graph, const RenderGraph& previous);

// While playing, tracks that drop plug-ins and put others in, a plug-in they keep then coming after
// another latency: the graph of a step before `graph`, which is `previous` with only those plug-ins
// dropped. A kept one goes on at its frames (hold_read_ahead), and putting the others in is then a
// latency that grows after it, or in front of it where it is given its frames sooner. None when no
// track is so.
std::optional<SharedRenderGraph> removals_before_additions(const RenderGraph& graph, const RenderGraph& previous);

bool node_needs_processor(const TrackNode& node);

}  // namespace daw::graph
