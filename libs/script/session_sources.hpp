#pragma once
// Preparing a project's sources through the session's two caches: the decoded audio of every
// source, then the prepared clip audio the graph builds from it. Both caches keep their contents
// between calls, so unchanged files and clips are neither decoded nor rendered again. Callers
// hold the session lock.
#include <cstdint>
#include <vector>

#include "graph/export.hpp"
#include "graph/source_prep_graph.hpp"
#include "script/session.hpp"

namespace daw::script {

// The session's prepared-clip cache, made on first use.
graph::ClipRenderCache& session_prepared_cache(ScriptSession& session);

// Every clip source of the project, built into its render graph, after the clips' pitch
// corrections and level envelopes (follow_layers.hpp). Adds the time of the cache
// layers to cache_prep_seconds and, on success, the graph's own preparation to
// graph_prep_seconds.
AppResult<graph::RenderGraph> prepare_project_sources_in_session(ScriptSession& session,
                                                                 const model::Project& project,
                                                                 const graph::InsertInstances& instances);

// The frames [from, to) of a project a render plays, at the project's rate.
struct RenderFrames {
    std::uint64_t from = 0;
    std::uint64_t to = UINT64_MAX;
};

// What a render with these settings plays: its pre-roll, its frames and any tail they hold.
RenderFrames render_frames(const graph::ExportSettings& settings);

// The same graph for a render of `frames` alone: each source is read over what the render plays
// of it (graph::import_audio_range), widened by the latency of the instances' plug-ins, so that
// memory and decoding follow the length rendered rather than the length of the sources.
AppResult<graph::RenderGraph> prepare_project_range_in_session(ScriptSession& session, const model::Project& project,
                                                               const graph::InsertInstances& instances,
                                                               RenderFrames frames);

// The preparation of `after`, a valid project made from `before` by an edit of clips, that the edit
// needs: the clips it put in or changed and the clips that follow one of them (pitch or level),
// each checked and rendered as a whole preparation would (curves, placement, render); a render
// sure to succeed is left to the next preparation. Any other change, and any failure, gets the
// whole preparation's answer.
AppResult<void> prepare_changed_sources_in_session(ScriptSession& session, const model::Project& after,
                                                   const model::Project& before);

// The sound of the listed audio clips, for auditions and exports of single clips.
AppResult<std::vector<std::pair<model::ClipId, std::vector<std::vector<float>>>>> prepare_clip_sources_in_session(
    ScriptSession& session, const model::Project& project, const std::vector<model::ClipId>& clips);

}  // namespace daw::script
