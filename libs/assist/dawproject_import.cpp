#include "assist/dawproject_import.hpp"

#include "assist/dawproject_archive.hpp"
#include "assist/dawproject_reader.hpp"
#include "assist/dawproject_xml.hpp"

namespace daw::assist {

namespace m = model;

AppResult<ImportResult> import_dawproject(const fs::path& path, const ImportOptions& options) {
    auto start = start_import(path, "DAWproject");
    if (!start) return std::unexpected(start.error());
    auto archive = DawprojectArchive::open(start->file);
    if (!archive) return std::unexpected(archive.error());
    auto xml = archive->read_entry("project.xml");
    if (!xml) return std::unexpected(xml.error());
    auto document = parse_dawproject_xml(*xml);
    if (!document) return std::unexpected(document.error());
    xml->clear();
    xml->shrink_to_fit();

    const pugi::xml_node root = (*document)->document_element();
    DawprojectReader reader = new_dawproject_reader(**document);
    read_dawproject_transport(reader, root);
    const bool uses_plugins = document_has_element(**document, "Vst3Plugin", "ClapPlugin");
    auto scratch = scratch_session(*start);
    if (!scratch) return std::unexpected(scratch.error());
    const std::vector<PluginDescriptor> catalog = import_plugin_list(options, uses_plugins);

    const DeviceSources sources{catalog, *archive, start->folder};
    if (pugi::xml_node structure = child_element(root, "Structure"))
        read_dawproject_structure(reader, structure, std::nullopt, sources);
    if (pugi::xml_node arrangement = child_element(root, "Arrangement")) read_dawproject_arrangement(reader, arrangement);

    const std::uint32_t sample_rate = choose_import_sample_rate(reader);
    std::vector<DecodeRequest> requests;
    std::vector<std::size_t> unresolved;
    std::vector<fs::path> written;
    for (std::size_t i = 0; i < reader.audio_files.size(); ++i) {
        if (auto file = extract_audio_file(reader.audio_files[i], *archive, start->folder, &written))
            requests.push_back({i, std::move(*file)});
        else
            unresolved.push_back(i);
    }
    m::Project project = m::project_new_from_string(start->name, sample_rate, reader.tempo_bpm);
    project.time_signature = reader.time_signature;
    project.master_gain_db = reader.master_gain_db;
    const SourceTable table = decode_import_sources(*scratch, requests, sample_rate, project, reader.notes);
    for (std::size_t i : unresolved)
        reader.notes.push_back(ImportNote::named(ImportNote::Kind::MissingAudio, reader.audio_files[i].path));
    build_project_from_dawproject(reader, project, table);

    auto session = finish_import(std::move(project), *start, std::move(*scratch));
    if (!session) {
        // A project that cannot be opened leaves nothing of itself beside the archive: the files
        // this import wrote go, newest first, and so does the folder it made for them.
        std::error_code ignored;
        for (auto it = written.rbegin(); it != written.rend(); ++it) fs::remove(*it, ignored);
        return std::unexpected(session.error());
    }
    // Stepped plug-in parameters would be rewritten here from the running plug-ins' parameter
    // lists; without plug-in hosting no list can be had, and the automation stays as read.
    return ImportResult{std::move(*session), finish_dawproject_reader(std::move(reader))};
}

}  // namespace daw::assist
