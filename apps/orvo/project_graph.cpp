#include "orvo/project_graph.hpp"

#include "orvo/project_io.hpp"

#include "graph/audio_cache.hpp"
#include "graph/audio_import.hpp"
#include "graph/source_prep_graph.hpp"

#include <system_error>

namespace orvo {

std::expected<ProjectWithAudio, std::string> load_project_with_audio(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::canonical(path, ec);
    if (ec) return std::unexpected(ec.message());
    auto project = load_project_file(canonical);
    if (!project) return std::unexpected(project.error().message());
    daw::graph::AudioCache cache = daw::graph::open_audio_cache();
    const std::filesystem::path folder = canonical.parent_path();
    if (folder.empty()) return std::unexpected(std::string("project directory is missing"));
    auto audio = daw::graph::import_audio_files(*project, cache, folder);
    if (!audio) return std::unexpected(audio.error().message());
    return ProjectWithAudio{std::move(canonical), std::move(*project), std::move(*audio)};
}

std::expected<daw::graph::RenderGraph, std::string> build_project_graph(const ProjectWithAudio& loaded) {
    auto graph = daw::graph::prepare_sources(loaded.project, loaded.audio);
    if (!graph) return std::unexpected(graph.error().message());
    return std::move(*graph);
}

}  // namespace orvo
