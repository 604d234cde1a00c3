// The script host on busy work: a script of 10,000 track edits (each one undo step) in a small and
// a large project, scripts that add thousands of tracks, and the snapshot and change list of a
// project with 200 tracks and 5,000 clips.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>

#include "model/project.hpp"
#include "script/batch.hpp"
#include "script/script_engine.hpp"
#include "script/snapshot.hpp"

namespace {

namespace model = daw::model;
namespace script = daw::script;

constexpr std::uint64_t kTracks = 200;
constexpr std::uint64_t kClipsPerTrack = 25;

model::Project large_project() {
    model::Project p = model::project_new("large", 48000, 120.0);
    for (std::uint64_t t = 1; t <= kTracks; ++t)
        p.audio_sources.push_back(model::AudioSource{model::AudioSourceId{t}, "audio/take" + std::to_string(t) + ".wav",
                                                     48000, 2, 48000ull * 600, ""});
    for (std::uint64_t t = 1; t <= kTracks; ++t) {
        model::Track track = model::track_new(model::TrackId{t}, "Track " + std::to_string(t));
        for (std::uint64_t c = 0; c < kClipsPerTrack; ++c) {
            const double start = static_cast<double>(c) * 10.0;
            track.clips.push_back(script::make_audio_clip(model::ClipId{t * 1000 + c}, "take " + std::to_string(c),
                                                          model::AudioSourceId{t}, start, start, 8.0));
        }
        p.tracks.push_back(std::move(track));
    }
    return p;
}

script::ScriptSession large_session() {
    auto session = script::session_from_project(large_project(), std::filesystem::temp_directory_path());
    if (!session) std::abort();
    return std::move(*session);
}

// Runs the script on a fresh session of the project in every iteration.
void run_script_each_iteration(benchmark::State& state, const model::Project& project, const std::string& script,
                               std::int64_t items) {
    for (auto _ : state) {
        auto session = script::session_from_project(project, std::filesystem::temp_directory_path());
        script::SharedSession shared = script::share_session(std::move(*session));
        auto ran = script::run_script_in_session(shared, script);
        if (!ran) state.SkipWithError(ran.error().message().c_str());
    }
    state.SetItemsProcessed(state.iterations() * items);
}

// 10,000 gain changes of a new track in a project that holds range(0) other tracks: an edit is
// checked where it changed the project, so the other tracks should cost next to nothing.
void BM_ScriptOfTrackEdits(benchmark::State& state) {
    model::Project project = model::project_new("s", 48000, 120.0);
    for (std::int64_t t = 1; t <= state.range(0); ++t)
        project.tracks.push_back(
            model::track_new(model::TrackId{static_cast<std::uint64_t>(t)}, "Track " + std::to_string(t)));
    const std::string script =
        "let t = add_track(\"Lead\");\n"
        "for i in 0..10000 { set_gain(t, -(i % 24)); }\n";
    run_script_each_iteration(state, project, script, 10000);
}
BENCHMARK(BM_ScriptOfTrackEdits)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond);

// range(0) add_track calls on an empty project, each one undo step. An edit is checked by what it
// changed and shares the tracks before it with the undo history, so doubling the count should
// double the time (16,000 calls well under a second).
void BM_ScriptAddTracks(benchmark::State& state) {
    const std::string script = "for i in 0.." + std::to_string(state.range(0)) + " { add_track(\"T\"); }\n";
    run_script_each_iteration(state, model::project_new("s", 48000, 120.0), script, state.range(0));
}
BENCHMARK(BM_ScriptAddTracks)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);

void BM_SnapshotText(benchmark::State& state) {
    script::ScriptSession session = large_session();
    for (auto _ : state) {
        auto text = script::project_snapshot_json(session, {});
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_SnapshotText)->Unit(benchmark::kMillisecond);

void BM_ChangeList(benchmark::State& state) {
    script::ScriptSession session = large_session();
    model::Project later = session.project();
    later.tracks[100].gain_db = -3.0f;
    later.tracks[150].clips[3].muted = true;
    for (auto _ : state) {
        auto changes = script::change_list(session, session.project(), later);
        if (!changes || changes->size() != 2) state.SkipWithError("unexpected change list");
        benchmark::DoNotOptimize(changes);
    }
}
BENCHMARK(BM_ChangeList)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
