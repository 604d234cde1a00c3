// Writing and reading the project file of a large project: 500 tracks of 200 audio clips each.
// Reading parses the text twice (version header, then the whole project) and validates it;
// writing validates and lays out the text.
#include <benchmark/benchmark.h>

#include "model/project_file.hpp"

namespace {

namespace model = daw::model;

model::Project large_project() {
    model::Project p = model::project_new("large", 48000, 120.0);
    p.audio_sources.push_back(model::AudioSource{model::AudioSourceId{1}, "audio/take.wav", 48000, 2, 48000ull * 600, ""});
    // The counter runs on across tracks, so no clip identifier repeats: track 1 takes 1 to 200,
    // track 2 starts at 201 and the last clip gets 100000.
    std::uint64_t next_clip = 1;
    for (std::uint64_t t = 1; t <= 500; ++t) {
        model::Track track = model::track_new(model::TrackId{t}, "Track " + std::to_string(t));
        track.gain_db = -1.5f;
        for (int c = 0; c < 200; ++c) {
            model::Clip clip;
            clip.id = model::ClipId{next_clip++};
            clip.name = "take " + std::to_string(c);
            clip.source_id = model::AudioSourceId{1};
            clip.timeline_start_sec = c * 2.5;
            // The last clip of a track reads from 24.875 s to 26.875 s, well inside the 600 s
            // source that all tracks share.
            clip.source_offset_sec = c * 0.125;
            clip.duration_sec = 2.0;
            clip.gain_db = -0.5f;
            clip.fade_in_sec = 0.01;
            track.clips.push_back(std::move(clip));
        }
        p.tracks.push_back(std::move(track));
    }
    return p;
}

// The project is built before the timed loop, so a pass costs the write and the freeing of its
// text.
void BM_WriteProjectFile(benchmark::State& state) {
    const model::Project p = large_project();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = model::write_project_file(p);
        if (!text) {
            state.SkipWithError(text.error().message().c_str());
            // The loop must end after SkipWithError; the byte total then holds only the writes
            // that succeeded.
            break;
        }
        bytes += text->size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteProjectFile)->Unit(benchmark::kMillisecond);

// The input comes from the writer, once and untimed, so a failed write ends this benchmark before
// its loop. A timed pass also includes destroying the project it has read.
void BM_ReadProjectFile(benchmark::State& state) {
    const auto text = model::write_project_file(large_project());
    if (!text) {
        state.SkipWithError(text.error().message().c_str());
        return;
    }
    state.counters["text_MB"] = static_cast<double>(text->size()) / 1e6;
    for (auto _ : state) {
        auto p = model::read_project_file(*text);
        if (!p) {
            state.SkipWithError(p.error().message().c_str());
            break;
        }
        benchmark::DoNotOptimize(p);
    }
    // Every pass reads the same text, so its size times the iterations is the total.
    state.SetBytesProcessed(static_cast<std::int64_t>(text->size() * state.iterations()));
}
BENCHMARK(BM_ReadProjectFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
