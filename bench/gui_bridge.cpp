// The control worker's per-command and per-frame work on a large project (200 tracks, 10,000
// audio clips with pitch notes): publishing after a command, publishing when nothing changed, and
// building the status record under the session lock.
#include <benchmark/benchmark.h>
#include <filesystem>

#include "gui/publish.hpp"
#include "large_project.hpp"
#include "gui/status.hpp"
#include "gui/worker.hpp"
#include "script/session_edits.hpp"

namespace {

using namespace daw::model;
using namespace daw::gui;

constexpr std::uint64_t kTracks = 200;
constexpr std::uint64_t kClipsPerTrack = 50;

GuiBackend& large_backend() {
    static GuiBackend backend = *gui_backend_for(bench::large_project(kTracks, kClipsPerTrack, false), std::filesystem::temp_directory_path());
    return backend;
}

// One command that changes the project (a track renamed) and the publish after it.
void BM_CommandAndPublish(benchmark::State& state) {
    GuiBackend& backend = large_backend();
    std::uint64_t n = 0;
    for (auto _ : state) {
        auto text = run_control_command(backend, cmd::RenameTrack{"Track " + std::to_string(++n % 7), TrackId{100}});
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_CommandAndPublish)->Unit(benchmark::kMillisecond);

// The publish alone after a change: equality, the new snapshot, the edited-clip scan.
void BM_PublishChanged(benchmark::State& state) {
    GuiBackend& backend = large_backend();
    for (auto _ : state) {
        state.PauseTiming();
        const std::uint64_t before = [&] {
            auto guard = backend.session.lock();
            return (*guard)->controller.revision();
        }();
        {
            auto guard = backend.session.lock();
            (void)daw::script::session_set_value(**guard, ValueTarget::track_gain_db(TrackId{5}),
                                                 before % 2 ? -1.0 : -2.0);
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(publish_snapshot(backend, before));
    }
}
BENCHMARK(BM_PublishChanged)->Unit(benchmark::kMillisecond);

// An idle cycle's publish: one revision read and one equality test.
void BM_PublishUnchanged(benchmark::State& state) {
    GuiBackend& backend = large_backend();
    const std::uint64_t revision = [&] {
        auto guard = backend.session.lock();
        return (*guard)->controller.revision();
    }();
    (void)publish_snapshot(backend, revision - 1);
    for (auto _ : state) benchmark::DoNotOptimize(publish_snapshot(backend, revision));
}
BENCHMARK(BM_PublishUnchanged)->Unit(benchmark::kMicrosecond);

// The per-frame status record, built under the session lock, with the project as saved (the
// costliest case of the unsaved test: equal projects are compared to the end).
void BM_BuildGuiUpdate(benchmark::State& state) {
    GuiBackend& backend = large_backend();
    {
        auto guard = backend.session.lock();
        set_saved_project(backend, (*guard)->project());
    }
    for (auto _ : state) benchmark::DoNotOptimize(build_gui_update(backend));
}
BENCHMARK(BM_BuildGuiUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
