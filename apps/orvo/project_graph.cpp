#include "orvo/project_graph.hpp"

#include "orvo/project_io.hpp"
#include "graph/source_prep_graph.hpp"
#include "script/plugin_instances.hpp"
#include "script/session_import.hpp"
#include "script/session_save.hpp"
#include "script/session_sources.hpp"

#include <system_error>

namespace orvo {

std::expected<OpenedProject, std::string> open_project_session(const std::filesystem::path& path) {
    auto found = canonical_project_path(path);
    if (!found) return std::unexpected(found.error());
    std::filesystem::path canonical = std::move(*found);
    auto opened = daw::script::open_project_session_b(canonical);
    if (!opened) return std::unexpected(opened.error().message());
    return OpenedProject{std::move(canonical), std::make_shared<daw::script::ScriptSession>(std::move(*opened))};
}

std::expected<ProjectWithAudio, std::string> load_project_with_audio(const std::filesystem::path& path) {
    auto opened = open_project_session(path);
    if (!opened) return std::unexpected(opened.error());
    auto audio = daw::script::decode_project_sources(*opened->session);
    if (!audio) return std::unexpected(audio.error().message());
    daw::model::Project project = opened->session->project();
    return ProjectWithAudio{std::move(opened->path), std::move(project), std::move(*audio), std::move(opened->session)};
}

std::expected<daw::graph::RenderGraph, std::string> build_project_range_graph(daw::script::ScriptSession& session,
                                                                              std::uint64_t from, std::uint64_t to) {
    const daw::model::Project project = session.project();
    const auto plugins = daw::script::offline_render_nodes(daw::script::sync_session_plugins(session, project));
    auto graph = daw::script::prepare_project_range_in_session(session, project, plugins, {from, to});
    if (!graph) return std::unexpected(graph.error().message());
    return std::move(*graph);
}

std::expected<daw::graph::RenderGraph, std::string> build_project_graph(const ProjectWithAudio& loaded) {
    auto graph = daw::script::check_session_graph(*loaded.session);
    if (!graph) return std::unexpected(graph.error().message());
    return **graph;
}

}  // namespace orvo
