// What an edit while playing costs the control thread: the session rebuilds the live graph of the
// whole project (`sync_playback` → `build_live_graph`: sources, follow layers, level envelopes,
// validation) and prepares its block processor and the swap's plan before the audio side takes it.
// A fader dragged while playing makes one such edit per move, so this is its price, for projects
// of 8, 40 and 120 tracks of a 10 s clip each with an EQ band and a compressor.
//
//   bench_script_sync_playback
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "graph/processor.hpp"
#include "graph/wav_writer.hpp"
#include "model/edit.hpp"
#include "script/channel_ops.hpp"
#include "script/session.hpp"
#include "script/session_edits.hpp"
#include "script/session_import.hpp"
#include "script/session_playback.hpp"

namespace {

namespace fs = std::filesystem;
namespace m = daw::model;
namespace graph = daw::graph;
namespace script = daw::script;

void write_tone(const fs::path& path, double hz) {
    constexpr std::uint32_t kFrames = 10 * 48000;
    auto bytes = graph::wav_header(graph::RenderFormat::Float32, 1, 48000, kFrames * 4);
    for (std::uint32_t i = 0; i < kFrames; ++i) {
        const float v = 0.25f * static_cast<float>(std::sin(2.0 * 3.141592653589793 * hz * i / 48000.0));
        unsigned char b[4];
        std::memcpy(b, &v, 4);
        bytes.insert(bytes.end(), b, b + 4);
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

script::ScriptSession session_of(std::int64_t tracks, const fs::path& folder) {
    fs::create_directories(folder);
    std::vector<script::ImportEntry> files;
    for (std::int64_t t = 0; t < tracks; ++t) {
        const std::string name = "tone" + std::to_string(t) + ".wav";
        write_tone(folder / name, 200.0 + 10.0 * static_cast<double>(t));
        files.push_back({std::nullopt, name});
    }
    auto session = script::session_from_project(m::project_new("bench", 48000, 120.0), folder);
    if (!session || !script::import_files(*session, files, 0.0)) std::abort();
    std::vector<m::TrackId> ids;
    for (const m::Track& track : session->project().tracks) ids.push_back(track.id);
    for (const m::TrackId id : ids) {
        m::EqBand band;
        band.frequency_hz = 1000.0;
        band.gain_db = 3.0;
        band.q = 1.0;
        if (!script::session_set_eq_bands(*session, id, {band})) std::abort();
        if (!script::session_set_compressor(*session, id, m::CompressorSettings{true, -20.0, 3.0, 5.0, 80.0, 0.0}))
            std::abort();
    }
    return std::move(*session);
}

void BM_FaderMoveWhilePlaying(benchmark::State& state) {
    const fs::path folder = fs::temp_directory_path() / ("bench-sync-" + std::to_string(state.range(0)));
    script::ScriptSession s = session_of(state.range(0), folder);
    auto previous = script::build_live_graph(s);
    if (!previous) std::abort();
    const m::TrackId fader = s.project().tracks.front().id;
    double gain = 0.0;
    for (auto _ : state) {
        gain = gain == 0.0 ? -1.0 : 0.0;
        if (!script::session_set_value(s, m::ValueTarget::track_gain_db(fader), gain)) std::abort();
        auto next = script::build_live_graph(s);
        if (!next) std::abort();
        auto processor = graph::prepare_processor(*next, graph::kLiveCapacity);
        if (!processor) std::abort();
        (*processor)->plan_takeover(**previous);
        benchmark::DoNotOptimize(processor);
        previous = std::move(next);
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_FaderMoveWhilePlaying)->Arg(8)->Arg(40)->Arg(120)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
