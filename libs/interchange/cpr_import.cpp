/*
 * Turns a Cubase project file into a session: its bytes are parsed into an archive, the
 * arrangement is walked into a CprImport, the referenced audio is decoded, and a project is built
 * from both. A failed read, parse, walk or session step ends the import with its error. Notes
 * gather in the CprImport along the way and leave with the result.
 */
#include "interchange/cpr_import.hpp"

#include <algorithm>
#include <span>

#include "interchange/cpr_archive.hpp"
#include "interchange/cpr_build.hpp"
#include "interchange/cpr_walk.hpp"
#include "core/read_file.hpp"
#include "script/errors.hpp"

namespace daw::interchange {

namespace {

// Real projects are a few megabytes; the object table of a file can cost ten times its size, so
// this bounds what a hostile file can make us hold.
constexpr std::uint64_t kCprFileLimit = 128ull << 20;

}  // namespace

AppResult<ImportResult> import_cpr(const fs::path& path, const ImportOptions& options) {
    auto start = start_import(path, "Cubase");
    if (!start) return std::unexpected(start.error());
    auto bytes = core::read_file(start->file, kCprFileLimit);
    if (!bytes) return std::unexpected(script::AppError::io(bytes.error().text, bytes.error().error_number));
    const std::span<const std::uint8_t> file(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());

    auto archive = parse_cpr_container(file);
    if (!archive) return std::unexpected(archive.error());
    CprImport import = new_cpr_import(std::move(*archive), start->folder);
    if (auto walked = read_cpr_root(import); !walked) return std::unexpected(walked.error());

    // Made only after parsing and walking have succeeded, so a file that fails either one costs no
    // scratch session.
    auto scratch = scratch_session(*start);
    if (!scratch) return std::unexpected(scratch.error());
    const bool uses_plugins =
        std::any_of(import.tracks.begin(), import.tracks.end(), [](const CprTrack& t) { return !t.slots.empty(); });
    std::vector<tools::PluginDescriptor> catalog = import_plugin_list(*scratch, options, uses_plugins);
    const std::uint32_t rate = cpr_sample_rate(import);

    std::vector<DecodeRequest> requests;
    for (std::size_t i = 0; i < import.audio_files.size(); ++i) {
        const CprAudioFile& audio = import.audio_files[i];
        // The request carries the file's index in audio_files, so a missing file does not shift
        // the others: with the second of three missing, the requests hold 0 and 2.
        if (audio.path) requests.push_back({i, *audio.path});
        else import.notes.push_back(ImportNote::named(ImportNote::Kind::MissingAudio, audio.text));
    }
    // The project takes one tempo, that of the map's first point. front() needs no check: the map
    // starts with a default point and read_tempo only replaces it with a map that has at least
    // one.
    model::Project project = model::project_new_from_string(start->name, rate, import.tempo_map.front().tempo);
    project.time_signature = import.time_signature;
    const SourceTable sources = decode_import_sources(*scratch, requests, rate, project, import.notes);
    build_project_from_cpr(import, project, sources, catalog);

    auto session = finish_import(std::move(project), *start, std::move(*scratch), std::move(catalog));
    if (!session) return std::unexpected(session.error());
    return ImportResult{std::move(*session), std::move(import.notes)};
}

}  // namespace daw::interchange
