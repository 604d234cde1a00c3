// run: a Rhai script against a project of its own.
#include "orvo/commands.hpp"

#include "script/script_engine.hpp"

#include <cstdio>
#include <fmt/format.h>

namespace orvo {

CommandResult cmd_run(const Args& args) {
    const std::string& path = args.at(0);
    auto project = daw::script::run_script_file(path);
    if (!project) return std::unexpected(fmt::format("script {}: {}", path, project.error().message()));
    const std::string line = fmt::format("Executed {}: project '{}' ({} tracks, {} sources)\n", path, project->name,
                                         project->tracks.size(), project->audio_sources.size());
    std::fwrite(line.data(), 1, line.size(), stdout);
    return {};
}

}  // namespace orvo
