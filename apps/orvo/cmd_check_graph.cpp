// check-graph: decodes a project's audio, builds its processing graph and reports its size.
#include "orvo/commands.hpp"
#include "orvo/project_graph.hpp"

#include <cstdio>
#include <fmt/format.h>

namespace orvo {
namespace {

void print_line(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

CommandResult cmd_check_graph(const Args& args) {
    // Prints the "Prepared" line before the graph is built, so a graph failure still shows it.
    auto prepared = prepare_project_audio(args.at(0));
    if (!prepared) return std::unexpected(prepared.error());
    // Then as a session would: the project opened afresh, its sources prepared and its graph built.
    auto loaded = load_project_with_audio(prepared->path);
    if (!loaded) return std::unexpected(loaded.error());
    auto graph = build_project_graph(*loaded);
    if (!graph) return std::unexpected(graph.error());
    std::size_t clips = 0;
    for (const auto& track : graph->tracks) clips += track.sources.size();
    print_line(fmt::format("Compiled {}, {}, {} frames at {} Hz\n", counted(graph->tracks.size(), "track"),
                           counted(clips, "clip"), graph->end_frame, graph->sample_rate));
    return {};
}

}  // namespace orvo
