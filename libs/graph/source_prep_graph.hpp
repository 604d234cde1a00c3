#pragma once
// Turning a whole project into a render graph: one node per track with its clip sources,
// filters, compressor, inserts, instrument, envelopes, pan and gains, completed by routing.
#include <map>

#include "graph/clip_cache.hpp"
#include "graph/node_processor.hpp"
#include "graph/render_graph.hpp"
#include "graph/source_prep.hpp"
#include "model/project.hpp"

namespace daw::graph {

// The plug-in instances a session holds; an insert whose ID is missing is left out of a graph.
using InsertInstances = std::map<model::InsertId, SharedHostedInsert>;

// Builds the graph with the session's prepared-clip cache (missing clip renders are made in
// parallel first and stored; nothing else changes). The first error ends the build.
PrepareResult<RenderGraph> prepare_sources_with_cache(const model::Project& project, const AudioMap& audio,
                                                      ClipRenderCache& cache, const InsertInstances& instances);

// The same with a fresh cache and no plug-in instances: graphs without inserts or instruments.
PrepareResult<RenderGraph> prepare_sources(const model::Project& project, const AudioMap& audio);

// The track's volume automation merged with the levels its song parts give it, or nothing when
// no part gives the track a non-zero level. Points at the lane's own times and where each
// part's level starts and ends its ramps; values from the model's part-level rule.
std::optional<std::vector<model::AutomationPoint>> part_level_volume_points(const model::Project& project,
                                                                            const model::Track& track);

}  // namespace daw::graph
