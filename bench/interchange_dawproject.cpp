// DAWproject interchange on large projects: exporting 200 tracks with 5000 clips (files copied
// into the archive unchanged), and importing an archive whose project.xml holds over 50,000
// elements (200 tracks of 50 clips, all on one short source so decoding stays small).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "interchange/dawproject_archive.hpp"
#include "interchange/dawproject_export.hpp"
#include "interchange/dawproject_import.hpp"
#include "interchange/dawproject_reader.hpp"
#include "interchange/dawproject_xml.hpp"
#include "graph/wav_writer.hpp"

namespace {

namespace fs = std::filesystem;
namespace m = daw::model;
namespace interchange = daw::interchange;

// Builds large synthetic projects in a folder named after the process and times three steps on
// them: exporting to an archive, reading the project document alone, and importing the whole
// archive. large_session supplies the project for the export benchmark and, through read_archive,
// the archive that both reading benchmarks use. That archive is made once, on first use. Setup
// happens ahead of the benchmark loops, and a setup that fails aborts the process.
fs::path bench_folder() {
    static const fs::path folder = [] {
        fs::path made = fs::temp_directory_path() / ("bench-dawproject-" + std::to_string(::getpid()));
        fs::create_directories(made);
        return made;
    }();
    return folder;
}

// Writes a mono 32-bit float file. The header takes the size of the sample data in bytes, hence
// frames * 4: 48000 frames make 192000 bytes.
void write_wav(const fs::path& path, std::uint32_t frames) {
    auto bytes = daw::graph::wav_header(daw::graph::RenderFormat::Float32, 1, 48000, frames * 4);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const float v = 0.25f * static_cast<float>(std::sin(0.01 * i));
        unsigned char b[4];
        std::memcpy(b, &v, 4);
        bytes.insert(bytes.end(), b, b + 4);
    }
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a session refers to it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// `tracks` tracks of `clips` clips each, cycling over `sources` one-second files.
daw::script::ScriptSession large_session(std::size_t tracks, std::size_t clips, std::size_t sources) {
    const fs::path folder = bench_folder();
    m::Project p = m::project_new("Large", 48000, 120.0);
    for (std::size_t s = 1; s <= sources; ++s) {
        const fs::path file = folder / ("take" + std::to_string(s) + ".wav");
        // Sessions share the folder, so a take written for an earlier session is used again.
        if (!fs::exists(file)) write_wav(file, 48000);
        p.audio_sources.push_back(m::AudioSource{m::AudioSourceId{s}, file, 48000, 1, 48000, ""});
    }
    // Runs on across the tracks, so that no two clips of the project share an id.
    std::uint64_t next_clip = 1;
    for (std::size_t t = 1; t <= tracks; ++t) {
        m::Track track = m::track_new(m::TrackId{t}, "Track " + std::to_string(t));
        track.gain_db = -1.5f;
        track.automation[m::MixerParam::volume()] = std::vector<m::AutomationPoint>{{0, -1.5, 0}, {10, -6, 0}};
        for (std::size_t c = 0; c < clips; ++c) {
            m::Clip clip;
            clip.id = m::ClipId{next_clip++};
            clip.name = "take " + std::to_string(c);
            // Source ids start at 1, and sources must not be 0. With 25 clips per track and 20
            // sources, the first clip of track 1 gets 1 + 25 % 20 = 6; with a single source every
            // clip gets 1.
            clip.source_id = m::AudioSourceId{1 + (t * clips + c) % sources};
            // Clips start 1.25 s apart and last 0.75 s, so they never overlap and leave gaps of
            // 0.5 s. Each one plays its source from 0.125 s to 0.875 s, within the one-second
            // file.
            clip.timeline_start_sec = static_cast<double>(c) * 1.25;
            clip.source_offset_sec = 0.125;
            clip.duration_sec = 0.75;
            // Both points map a time to itself, so the clip carries a warp map that does not
            // change its timing.
            clip.warp_map.points = std::vector<m::WarpPoint>{{0, 0}, {0.75, 0.75}};
            track.clips.push_back(std::move(clip));
        }
        p.tracks.push_back(std::move(track));
    }
    auto session = daw::script::session_from_project(std::move(p), folder);
    if (!session) std::abort();
    return std::move(*session);
}

void BM_ExportDawproject(benchmark::State& state) {
    // Built once before the loop, so only the export is timed. Every iteration exports to the same
    // name.
    daw::script::ScriptSession session = large_session(200, 25, 20);
    for (auto _ : state) {
        auto notes = interchange::export_dawproject_op(session, "export.dawproject");
        if (!notes) state.SkipWithError(notes.error().message().c_str());
    }
    state.counters["tracks"] = 200;
    // 200 tracks of 25 clips. These two counters are written by hand and must follow the arguments
    // of large_session above.
    state.counters["clips"] = 5000;
    state.counters["archive_MB"] = static_cast<double>(fs::file_size(bench_folder() / "export.dawproject")) / 1e6;
}
BENCHMARK(BM_ExportDawproject)->Unit(benchmark::kMillisecond);

// The archive to read: 200 tracks of 50 clips on one source.
const fs::path& read_archive() {
    static const fs::path path = [] {
        daw::script::ScriptSession session = large_session(200, 50, 1);
        if (!interchange::export_dawproject_op(session, "import.dawproject")) std::abort();
        // The copy gets a folder of its own, apart from the takes, and BM_ReadDawprojectDocument
        // passes that folder on as the archive's parent.
        fs::create_directories(bench_folder() / "import");
        const fs::path copy = bench_folder() / "import" / "import.dawproject";
        fs::copy_file(bench_folder() / "import.dawproject", copy, fs::copy_options::overwrite_existing);
        return copy;
    }();
    return path;
}

// Counts the elements below the node, without the node itself and without text or other kinds of
// node. A document whose root element has two empty children gives 3. The recursion goes as deep
// as the elements are nested.
std::size_t element_count(const pugi::xml_node& node) {
    std::size_t count = 0;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element) count += 1 + element_count(child);
    return count;
}

void BM_ReadDawprojectDocument(benchmark::State& state) {
    // Opening the archive and extracting the XML text stay outside the loop, which times the
    // parsing and the reader's passes over the parsed tree.
    auto archive = interchange::DawprojectArchive::open(read_archive());
    auto xml = archive->read_entry("project.xml");
    std::size_t elements = 0;
    for (auto _ : state) {
        auto document = interchange::parse_dawproject_xml(*xml);
        interchange::DawprojectReader reader = interchange::new_dawproject_reader(**document);
        // A pugixml node is only a handle into its document, so root is valid just as long as this
        // iteration's document.
        const pugi::xml_node root = (*document)->document_element();
        interchange::read_dawproject_transport(reader, root);
        // An empty catalog: the reader is offered no plug-in descriptors.
        const std::vector<daw::tools::PluginDescriptor> catalog;
        const interchange::DeviceSources sources{catalog, *archive, read_archive().parent_path()};
        interchange::read_dawproject_structure(reader, interchange::child_element(root, "Structure"), std::nullopt, sources);
        interchange::read_dawproject_arrangement(reader, interchange::child_element(root, "Arrangement"));
        benchmark::DoNotOptimize(reader.audio_clips.size());
        // Counted here because the document ends with the iteration, so the reported time includes
        // this walk over the tree.
        elements = element_count(**document);
    }
    state.counters["elements"] = static_cast<double>(elements);
}
BENCHMARK(BM_ReadDawprojectDocument)->Unit(benchmark::kMillisecond);

void BM_ImportDawproject(benchmark::State& state) {
    const fs::path& path = read_archive();
    std::size_t clips = 0;
    for (auto _ : state) {
        auto imported = interchange::import_dawproject(path);
        if (!imported) {
            state.SkipWithError(imported.error().message().c_str());
            // SkipWithError does not leave the loop body by itself; without the break, the failed
            // result would be used below.
            break;
        }
        // Reset on each pass, so the counter shows the clips of one import, 200 * 50 = 10000 if
        // all arrive, and not a sum over the iterations.
        clips = 0;
        for (const m::Track& track : imported->session.project().tracks) clips += track.clips.size();
    }
    state.counters["clips"] = static_cast<double>(clips);
}
BENCHMARK(BM_ImportDawproject)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
