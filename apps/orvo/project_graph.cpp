#include "orvo/project_graph.hpp"

#include "orvo/project_io.hpp"
#include "script/session_save.hpp"

#include <system_error>

namespace orvo {

std::expected<ProjectWithAudio, std::string> load_project_with_audio(const std::filesystem::path& path) {
    auto found = canonical_project_path(path);
    if (!found) return std::unexpected(found.error());
    std::filesystem::path canonical = std::move(*found);
    auto opened = daw::script::open_project_session_b(canonical);
    if (!opened) return std::unexpected(opened.error().message());
    auto session = std::make_shared<daw::script::ScriptSession>(std::move(*opened));
    auto audio = daw::script::decode_project_sources(*session);
    if (!audio) return std::unexpected(audio.error().message());
    daw::model::Project project = session->project();
    return ProjectWithAudio{std::move(canonical), std::move(project), std::move(*audio), std::move(session)};
}

std::expected<daw::graph::RenderGraph, std::string> build_project_graph(const ProjectWithAudio& loaded) {
    auto graph = daw::script::check_session_graph(*loaded.session);
    if (!graph) return std::unexpected(graph.error().message());
    return **graph;
}

}  // namespace orvo
