// check-audio: decode every audio source of a project file and report how many were prepared.
#include "orvo/commands.hpp"
#include "orvo/project_io.hpp"

#include "graph/audio_cache.hpp"
#include "graph/audio_import.hpp"
#include "graph/key_record.hpp"

#include <cstdio>
#include <string>
#include <vector>
#include <fmt/format.h>

namespace orvo {

namespace {

// The refusal of a project whose sources do not all read: each failing source in its own words,
// so that a project with several broken files names every one of them, not just the first.
std::string every_failing_source(const daw::model::Project& project, daw::graph::AudioCache& cache,
                                 const std::filesystem::path& folder, const daw::graph::AudioError& first) {
    if (first.kind == daw::graph::AudioError::Kind::Model) return first.message();
    std::vector<std::string> failed;
    for (const daw::model::AudioSource& source : project.audio_sources) {
        auto one = daw::graph::import_source_list({&source}, project.sample_rate, cache, folder);
        if (!one) failed.push_back(one.error().text);
    }
    if (failed.size() <= 1) return first.message();
    std::string text = fmt::format("{} of {} cannot be used:", failed.size(), counted(project.audio_sources.size(), "audio source"));
    for (const std::string& line : failed) text += "\n  " + line;
    return text;
}

}  // namespace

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
    if (!audio) return std::unexpected(every_failing_source(out.project, cache, folder, audio.error()));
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
