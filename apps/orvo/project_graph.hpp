#pragma once
// A project file opened with its audio and its render graph built, for the commands that render
// or check a project (render, check-graph): the command line's own short-lived session.
#include "graph/render_graph.hpp"
#include "model/project.hpp"

#include <expected>
#include <filesystem>
#include <map>
#include <string>

namespace orvo {

struct ProjectWithAudio {
    std::filesystem::path path;  // absolute and canonical
    daw::model::Project project;
    std::map<daw::model::AudioSourceId, daw::graph::SharedAudio> audio;
};

// Makes the path canonical (it must exist), loads the project and decodes every audio source at
// the project rate, source paths relative to the project's folder. Errors are display texts.
std::expected<ProjectWithAudio, std::string> load_project_with_audio(const std::filesystem::path& path);

// The project's render graph (no plug-in instances: the command line hosts none).
std::expected<daw::graph::RenderGraph, std::string> build_project_graph(const ProjectWithAudio& loaded);

}  // namespace orvo
