// check-audio: decode every audio source of a project file and report how many were prepared.
#include "orvo/commands.hpp"
#include "orvo/project_io.hpp"

#include "graph/audio_cache.hpp"
#include "graph/audio_import.hpp"
#include "graph/key_record.hpp"

#include <cstdio>
#include <fmt/format.h>

namespace orvo {

std::expected<PreparedProject, std::string> prepare_project_audio(const std::string& path) {
    PreparedProject out;
    auto canonical = canonical_project_path(path);
    if (!canonical) return std::unexpected(canonical.error());
    out.path = std::move(*canonical);
    auto loaded = load_project_file(out.path);
    if (!loaded) return std::unexpected(loaded.error().message());
    out.project = std::move(*loaded);
    daw::graph::AudioCache cache = daw::graph::open_audio_cache();
    daw::graph::attach_key_record(cache);
    const std::filesystem::path folder = out.path.parent_path();
    if (folder.empty()) return std::unexpected(std::string("project directory is missing"));
    auto audio = daw::graph::import_audio_files(out.project, cache, folder);
    if (!audio) return std::unexpected(audio.error().message());
    std::string line = fmt::format("Prepared {} at {} Hz\n", counted(audio->size(), "audio source"), out.project.sample_rate);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    return out;
}

CommandResult cmd_check_audio(const Args& args) {
    auto prepared = prepare_project_audio(args.at(0));
    if (!prepared) return std::unexpected(prepared.error());
    return {};
}

}  // namespace orvo
