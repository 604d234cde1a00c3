#pragma once
// A project file opened as a script session with its audio decoded and its render graph built
// through the session's caches, for the commands that render or check a project (render,
// check-graph): the command line's own short-lived session. `play` plays through the session's
// own playback instead.
#include "graph/render_graph.hpp"
#include "model/project.hpp"
#include "script/session.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace orvo {

struct ProjectWithAudio {
    std::filesystem::path path;  // absolute and canonical
    daw::model::Project project;
    std::map<daw::model::AudioSourceId, daw::graph::SharedAudio> audio;
    std::shared_ptr<daw::script::ScriptSession> session;
};

struct OpenedProject {
    std::filesystem::path path;  // absolute and canonical
    std::shared_ptr<daw::script::ScriptSession> session;
};

// Makes the path canonical (it must exist) and opens the project as a session whose base
// folder is the project's folder; nothing is decoded yet.
std::expected<OpenedProject, std::string> open_project_session(const std::filesystem::path& path);

// Makes the path canonical (it must exist), opens the project as a session and decodes every
// audio source at the project rate into the session's cache, source paths relative to the
// project's folder. Errors are display texts.
std::expected<ProjectWithAudio, std::string> load_project_with_audio(const std::filesystem::path& path);

// The project's render graph, prepared through the session, with its plug-ins running in hosts
// of the session.
std::expected<daw::graph::RenderGraph, std::string> build_project_graph(const ProjectWithAudio& loaded);

// The render graph for rendering the project's frames [from, to), prepared through the
// session's caches: a source heard in only part of a long file is decoded over that part. The
// session starts the project's plug-ins.
std::expected<daw::graph::RenderGraph, std::string> build_project_range_graph(daw::script::ScriptSession& session,
                                                                              std::uint64_t from, std::uint64_t to);

}  // namespace orvo
