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

namespace model = daw::model;
namespace gui = daw::gui;

constexpr std::uint64_t kTracks = 200;
constexpr std::uint64_t kClipsPerTrack = 50;

gui::GuiBackend& large_backend() {
    static gui::GuiBackend backend = *gui::gui_backend_for(bench::large_project(kTracks, kClipsPerTrack, false), std::filesystem::temp_directory_path());
    return backend;
}

// One command that changes the project (a track renamed) and the publish after it.
void BM_CommandAndPublish(benchmark::State& state) {
    gui::GuiBackend& backend = large_backend();
    std::uint64_t n = 0;
    for (auto _ : state) {
        auto text = gui::run_control_command(backend, gui::cmd::RenameTrack{"Track " + std::to_string(++n % 7), model::TrackId{100}});
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_CommandAndPublish)->Unit(benchmark::kMillisecond);

// The publish alone after a change: equality, the new snapshot, the edited-clip scan.
void BM_PublishChanged(benchmark::State& state) {
    gui::GuiBackend& backend = large_backend();
    for (auto _ : state) {
        state.PauseTiming();
        const std::uint64_t before = [&] {
            auto guard = backend.session.lock();
            return (*guard)->controller.revision();
        }();
        {
            auto guard = backend.session.lock();
            (void)daw::script::session_set_value(**guard, model::ValueTarget::track_gain_db(model::TrackId{5}),
                                                 before % 2 ? -1.0 : -2.0);
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(gui::publish_snapshot(backend, before));
    }
}
BENCHMARK(BM_PublishChanged)->Unit(benchmark::kMillisecond);

// An idle cycle's publish: one revision read and one equality test.
void BM_PublishUnchanged(benchmark::State& state) {
    gui::GuiBackend& backend = large_backend();
    const std::uint64_t revision = [&] {
        auto guard = backend.session.lock();
        return (*guard)->controller.revision();
    }();
    (void)gui::publish_snapshot(backend, revision - 1);
    for (auto _ : state) benchmark::DoNotOptimize(gui::publish_snapshot(backend, revision));
}
BENCHMARK(BM_PublishUnchanged)->Unit(benchmark::kMicrosecond);

// The per-frame status record, built under the session lock, with the project as saved (the
// costliest case of the unsaved test: equal projects are compared to the end).
void BM_BuildGuiUpdate(benchmark::State& state) {
    gui::GuiBackend& backend = large_backend();
    {
        auto guard = backend.session.lock();
        gui::set_saved_project(backend, (*guard)->project());
    }
    for (auto _ : state) benchmark::DoNotOptimize(gui::build_gui_update(backend));
}
BENCHMARK(BM_BuildGuiUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
