// 60 s of 32 tracks rendered offline with a hosted gain insert on every track (32 host
// processes) against the same project without inserts, and with each gain automated over the
// whole render (a ramp in every block: the host calls each plug-in in 32-frame pieces). Needs the host program and a gain plug-in
// in a plug-in folder:
//   ORVO_PLUGIN_HOST=<orvo_plugin_host> CLAP_PATH=<folder of orvo_test.clap> bench_script_hosted_render
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "graph/export.hpp"
#include "graph/wav_writer.hpp"
#include "model/project.hpp"
#include "plugin/locate.hpp"
#include "script/plugin_instances.hpp"
#include "script/session.hpp"
#include "script/session_save.hpp"

namespace {

namespace graph = daw::graph;
namespace model = daw::model;
namespace plugin = daw::plugin;
namespace script = daw::script;
namespace fs = std::filesystem;

constexpr std::uint64_t kTracks = 32;
constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kFrames = 60 * kRate;

fs::path bench_folder() {
    static const fs::path folder = [] {
        fs::path f = fs::temp_directory_path() / ("orvo-hosted-render-" + std::to_string(::getpid()));
        fs::create_directories(f);
        std::vector<float> left(kFrames), right(kFrames);
        for (std::size_t i = 0; i < kFrames; ++i) {
            left[i] = 0.2f * static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
            right[i] = 0.2f * static_cast<float>(std::sin(0.013 * static_cast<double>(i)));
        }
        auto w = graph::WavWriter::create(f / "take.wav", ".tmp-", 2, kRate, graph::RenderFormat::Float32);
        const float* channels[2] = {left.data(), right.data()};
        if (!w || !w->write_planar(channels, kFrames) || !w->finish()) std::abort();
        return f;
    }();
    return folder;
}

model::Project project(bool hosted, bool automated, const fs::path& bundle) {
    model::Project p = model::project_new("hosted", kRate, 120.0);
    p.audio_sources.push_back(model::AudioSource{model::AudioSourceId{1}, bench_folder() / "take.wav", kRate, 2, kFrames, ""});
    for (std::uint64_t t = 1; t <= kTracks; ++t) {
        model::Track track = model::track_new(model::TrackId{t}, "Track " + std::to_string(t));
        track.clips.push_back(script::make_audio_clip(model::ClipId{t}, "take", model::AudioSourceId{1}, 0.0, 0.0, 60.0));
        if (hosted) {
            model::PluginInsert insert;
            insert.id = model::InsertId{100 + t};
            insert.plugin = model::PluginRef{model::PluginFormat::Clap, bundle, "org.orvo.test.gain", "Gain"};
            insert.params[1] = 0.5;
            if (automated) insert.automation[1] = model::AutomationLane{{{0.0, 0.5, 0.0}, {60.0, 1.5, 0.0}}};
            track.inserts.push_back(insert);
        }
        p.tracks.push_back(std::move(track));
    }
    return p;
}

void BM_RenderSixtySeconds(benchmark::State& state) {
    const bool hosted = state.range(0) != 0;
    const bool automated = state.range(0) == 2;
    const auto bundles = plugin::find_clap_bundles(plugin::clap_search_folders());
    fs::path bundle;
    for (const auto& b : bundles)
        if (b.filename() == "orvo_test.clap") bundle = b;
    if (hosted && bundle.empty()) {
        state.SkipWithError("put orvo_test.clap on CLAP_PATH and set ORVO_PLUGIN_HOST");
        return;
    }
    auto session = script::session_from_project(project(hosted, automated, bundle), bench_folder());
    if (!session) std::abort();
    // Hosts start before the clock runs: the figure is the render's own cost.
    (void)script::sync_session_plugins(*session, session->project());
    if (hosted && session->plugin_instances->running.size() != kTracks) {
        state.SkipWithError("the hosted inserts did not start");
        return;
    }
    for (auto _ : state) {
        const fs::path out = bench_folder() / "out.wav";
        fs::remove(out);
        graph::ExportSettings settings;
        settings.block_size = 4096;
        auto rendered = script::render_wav_in_session(*session, out, settings);
        if (!rendered) state.SkipWithError(rendered.error().message().c_str());
    }
    std::uint64_t missed = 0, busy = 0;
    if (session->plugin_instances)
        for (const auto& [id, entry] : session->plugin_instances->running) {
            missed += entry.plugin->missed_blocks();
            busy += entry.plugin->plugin_process_stats().busy_nanos;
        }
    state.counters["missed_blocks"] = static_cast<double>(missed);
    // The hosts' own time serving the blocks, all of them together, per render.
    state.counters["host_ms"] = static_cast<double>(busy) / 1e6 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RenderSixtySeconds)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
