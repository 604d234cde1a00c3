#pragma once
// Preparing a project's sources through the session's two caches: the decoded audio of every
// source, then the prepared clip audio the graph builds from it. Both caches keep their contents
// between calls, so unchanged files and clips are neither decoded nor rendered again. Callers
// hold the session lock.
#include <vector>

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
