// Any project.xml text, and any archive (input starting with "PK"), must read or fail with one
// error: never crash, hang, exhaust the stack or write outside the folder beside the archive.
// What reads goes through the whole reader and the project build, with a catalog that matches
// plug-ins by name, and the built project is validated.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <unistd.h>

#include "interchange/dawproject_archive.hpp"
#include "interchange/dawproject_reader.hpp"
#include "interchange/dawproject_xml.hpp"
#include "model/validate.hpp"

namespace {

namespace fs = std::filesystem;
namespace interchange = daw::interchange;

const fs::path& work_folder() {
    static const fs::path folder = [] {
        fs::path made = fs::temp_directory_path() / ("fuzz-dawproject-" + std::to_string(::getpid()));
        fs::create_directories(made / "base");
        // An archive with nothing but a stub project.xml serves plain-text inputs.
        static const unsigned char kEmptyZip[] = {'P', 'K', 5, 6, 0, 0, 0, 0, 0, 0, 0, 0,
                                                  0,   0,   0, 0, 0, 0, 0, 0, 0, 0};
        std::ofstream(made / "empty.dawproject", std::ios::binary)
            .write(reinterpret_cast<const char*>(kEmptyZip), sizeof kEmptyZip);
        return made;
    }();
    return folder;
}

void read_document(std::string_view xml, const interchange::DawprojectArchive& archive, const fs::path& base) {
    auto document = interchange::parse_dawproject_xml(xml);
    if (!document) {
        (void)document.error().message();
        return;
    }
    const auto plugin = [](daw::model::PluginFormat format, const char* path, const char* id, const char* name) {
        daw::tools::PluginDescriptor made;
        made.format = format;
        made.path = path;
        made.id = id;
        made.name = name;
        return made;
    };
    const std::vector<daw::tools::PluginDescriptor> catalog{
        plugin(daw::model::PluginFormat::Clap, "/x.clap", "x", "Bright"),
        plugin(daw::model::PluginFormat::Vst3, "/y.vst3", "0123456789ABCDEF0011223344556677", "Wide")};
    const pugi::xml_node root = (*document)->document_element();
    interchange::DawprojectReader reader = interchange::new_dawproject_reader(**document);
    interchange::read_dawproject_transport(reader, root);
    const interchange::DeviceSources sources{catalog, archive, base};
    if (pugi::xml_node structure = interchange::child_element(root, "Structure"))
        interchange::read_dawproject_structure(reader, structure, std::nullopt, sources);
    if (pugi::xml_node arrangement = interchange::child_element(root, "Arrangement")) interchange::read_dawproject_arrangement(reader, arrangement);
    const std::uint32_t rate = interchange::choose_import_sample_rate(reader);

    // Every referenced file counts as a one-second source, so clips, warps and routes are built.
    daw::model::Project project = daw::model::project_new_from_string("fuzz", rate, reader.tempo_bpm);
    interchange::SourceTable table;
    interchange::AudioExtraction extraction(archive, base);  // what it writes and does not keep goes with it
    for (std::size_t i = 0; i < reader.audio_files.size() && i < 64; ++i) {
        if (i < 8) (void)extraction.extract(reader.audio_files[i]);
        daw::model::AudioSource source;
        source.id = daw::model::AudioSourceId{i + 1};
        source.path = "a.wav";
        source.sample_rate = rate;
        source.channels = 1;
        source.duration_frames = rate;
        project.audio_sources.push_back(source);
        table[i] = interchange::DecodedSource{source.id, 1.0};
    }
    interchange::build_project_from_dawproject(reader, project, table);
    (void)daw::model::validate_project(project);
    (void)interchange::finish_dawproject_reader(std::move(reader));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path& folder = work_folder();
    const fs::path base = folder / "base";
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.starts_with("PK")) {
        const fs::path file = base / "in.dawproject";
        std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(size));
        auto archive = interchange::DawprojectArchive::open(file);
        if (archive) {
            auto xml = archive->read_entry("project.xml");
            if (xml) read_document(*xml, *archive, base);
        }
        std::error_code ec;
        fs::remove_all(base / "Audio", ec);
        // Nothing may land outside the folder beside the archive.
        for (const auto& entry : fs::directory_iterator(base))
            if (entry.path().filename() != "in.dawproject") std::abort();
        return 0;
    }
    auto archive = interchange::DawprojectArchive::open(folder / "empty.dawproject");
    if (!archive) std::abort();
    read_document(bytes, *archive, base);
    return 0;
}
