#include "script/session_sources.hpp"

#include <chrono>

#include "graph/audio_import.hpp"
#include "script/follow_layers.hpp"
#include "script/session_import.hpp"

namespace daw::script {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

AppError graph_error(const graph::PrepareError& error) { return AppError::make(AppError::Kind::Graph, error.message()); }

AppResult<graph::AudioMap> decoded_sources(ScriptSession& session, const model::Project& project) {
    auto audio = graph::import_audio_files(project, session_audio_cache(session), session.base_folder);
    if (!audio) return std::unexpected(AppError::make(AppError::Kind::Audio, audio.error().message()));
    return std::move(*audio);
}

}  // namespace

graph::ClipRenderCache& session_prepared_cache(ScriptSession& session) {
    if (!session.prepared_cache)
        session.prepared_cache = std::make_shared<graph::ClipRenderCache>(graph::new_render_cache());
    return *session.prepared_cache;
}

AppResult<graph::RenderGraph> prepare_project_sources_in_session(ScriptSession& session, const model::Project& project,
                                                                 const graph::InsertInstances& instances) {
    const Clock::time_point started = Clock::now();
    auto audio = decoded_sources(session, project);
    if (!audio) return std::unexpected(audio.error());
    if (auto layers = prepare_follow_layers(session, project); !layers) return std::unexpected(layers.error());
    const Clock::time_point cached = Clock::now();
    session.cache_prep_seconds += seconds_between(started, cached);
    auto built = graph::prepare_sources_with_cache(project, *audio, session_prepared_cache(session), instances);
    if (!built) return std::unexpected(graph_error(built.error()));
    session.graph_prep_seconds += seconds_between(cached, Clock::now());
    return std::move(*built);
}

AppResult<std::vector<std::pair<model::ClipId, std::vector<std::vector<float>>>>> prepare_clip_sources_in_session(
    ScriptSession& session, const model::Project& project, const std::vector<model::ClipId>& clips) {
    auto audio = decoded_sources(session, project);
    if (!audio) return std::unexpected(audio.error());
    if (auto layers = prepare_follow_layers(session, project); !layers) return std::unexpected(layers.error());
    auto prepared = graph::prepare_sources_for_playback(project, *audio, session_prepared_cache(session), clips);
    if (!prepared) return std::unexpected(graph_error(prepared.error()));
    return std::move(*prepared);
}

}  // namespace daw::script
