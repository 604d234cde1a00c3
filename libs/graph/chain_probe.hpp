#pragma once
// Probe and tap renders: offline renders of a range that measure one chain stage by stage
// (a chain probe of one track or of the master) or hand chosen tracks' final output to
// caller-supplied taps, block by block. Both plan and run their range exactly as the offline
// render does.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "graph/export.hpp"
#include "graph/probes.hpp"
#include "graph/render_graph.hpp"

namespace daw::graph {

// Both renders can replay and capture track nodes as the offline render does: `captures`, when
// given and set, is lent to the render and handed back filled (a probed track is never replayed).

// Renders the range of `settings` while filling a chain probe of `target` with windows of
// `window_seconds`. A track target that is not in the graph gives a probe that measured nothing.
ExportResult<ChainProbe> render_chain_probe(const RenderGraph& graph, const ExportSettings& settings,
                                            ProbeTarget target, double window_seconds, const RenderProgress& progress,
                                            std::optional<TrackCaptureSet>* captures = nullptr);

using TrackTapList = std::vector<std::pair<model::TrackId, SharedTrackTap>>;
// Receives every exported master block.
using MasterBlockCallback = std::function<void(std::span<const float> left, std::span<const float> right)>;

// Renders the range while feeding the taps (each to the first graph track with its ID; a later
// tap for the same track replaces an earlier one; taps for unknown tracks are dropped). Returns
// the taps that were used, with their track IDs, in graph track order.
ExportResult<TrackTapList> render_with_taps(const RenderGraph& graph, const ExportSettings& settings,
                                            TrackTapList taps, const MasterBlockCallback& block_callback,
                                            const RenderProgress& progress,
                                            std::optional<TrackCaptureSet>* captures = nullptr);

}  // namespace daw::graph
