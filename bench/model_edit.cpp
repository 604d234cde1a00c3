// Edits on a large project (500 tracks of 200 clips with automation): each edit copies the
// project for undo and validates it whole.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include "model/controller.hpp"
#include "model/time_curves.hpp"
#include "model/validate.hpp"

namespace {

using namespace daw::model;

constexpr std::uint64_t kTracks = 500;
constexpr std::uint64_t kClipsPerTrack = 200;

Project large_project() {
    Project p = project_new("large", 48000, 120.0);
    for (std::uint64_t t = 1; t <= kTracks; ++t)
        p.audio_sources.push_back(AudioSource{AudioSourceId{t}, "audio/take" + std::to_string(t) + ".wav", 48000, 2,
                                              48000ull * 3600, "sha256:" + std::string(64, 'a')});
    for (std::uint64_t t = 1; t <= kTracks; ++t) {
        Track track = track_new(TrackId{t}, "Track " + std::to_string(t));
        for (std::uint64_t c = 0; c < kClipsPerTrack; ++c) {
            Clip clip;
            clip.id = ClipId{t * 1000 + c};
            clip.name = "take " + std::to_string(c);
            clip.source_id = AudioSourceId{t};
            clip.timeline_start_sec = static_cast<double>(c) * 10.0;
            clip.source_offset_sec = static_cast<double>(c) * 10.0;
            clip.duration_sec = 8.0;
            clip.warp_map = identity_warp_map(8.0);
            std::vector<PitchNote> notes;
            for (int n = 0; n < 8; ++n) {
                PitchNote note;
                note.start_sec = n * 1.0;
                note.end_sec = n * 1.0 + 0.8;
                note.pitch_midi = 60 + n;
                notes.push_back(note);
            }
            clip.pitch_map.notes = std::move(notes);
            track.clips.push_back(std::move(clip));
        }
        std::vector<AutomationPoint> lane;
        for (int i = 0; i < 200; ++i) lane.push_back({i * 10.0, -6.0 + (i % 12), 0.0});
        track.automation[MixerParam::volume()] = lane;
        track.automation[MixerParam::pan()] = {{0, 0, 0}, {100, 0.5, 0.2}};
        PluginInsert insert;
        insert.id = InsertId{t};
        insert.plugin = PluginRef{PluginFormat::Clap, "/usr/lib/clap/eq.clap", "com.example.eq", "EQ"};
        for (std::uint32_t k = 0; k < 32; ++k) insert.params[k] = 0.5;
        insert.automation[1] = lane;
        track.inserts.push_back(std::move(insert));
        p.tracks.push_back(std::move(track));
    }
    return p;
}

std::size_t heap_in_use() { return mallinfo2().uordblks; }

std::size_t g_project_heap_bytes = 0;

const Project& shared_project() {
    static const Project project = [] {
        const std::size_t before = heap_in_use();
        Project p = large_project();
        g_project_heap_bytes = heap_in_use() - std::min(heap_in_use(), before);
        return p;
    }();
    return project;
}

void BM_ValidateLargeProject(benchmark::State& state) {
    const Project& p = shared_project();
    for (auto _ : state) benchmark::DoNotOptimize(validate_project(p));
}
BENCHMARK(BM_ValidateLargeProject)->Unit(benchmark::kMillisecond);

void BM_CopyLargeProject(benchmark::State& state) {
    const Project& p = shared_project();
    for (auto _ : state) {
        Project copy = p;
        benchmark::DoNotOptimize(copy);
    }
    // What one deep copy would cost, against the shared copies an undo step keeps.
    state.counters["project_heap_bytes"] = static_cast<double>(g_project_heap_bytes);
}
BENCHMARK(BM_CopyLargeProject)->Unit(benchmark::kMicrosecond);

// Each iteration is one undoable edit; the history fills to its limit of 256 and stays there.
template <class MakeEdit>
void run_edits(benchmark::State& state, MakeEdit make_edit) {
    auto controller = controller_new_default(shared_project());
    if (!controller) {
        state.SkipWithError(controller.error().message().c_str());
        return;
    }
    const std::size_t heap_before = heap_in_use();
    std::uint64_t i = 0;
    for (auto _ : state) {
        auto r = controller->apply_edit(make_edit(i++));
        if (!r) {
            state.SkipWithError(r.error().message().c_str());
            return;
        }
    }
    const double steps = static_cast<double>(controller->undo_steps());
    state.counters["undo_steps"] = steps;
    state.counters["heap_bytes_per_step"] =
        steps > 0 ? static_cast<double>(heap_in_use() - std::min(heap_in_use(), heap_before)) / steps : 0.0;
}

void BM_ApplyEditRenameTrack(benchmark::State& state) {
    run_edits(state, [](std::uint64_t i) {
        return Edit(edits::RenameTrack{TrackId{1 + i % kTracks}, "renamed " + std::to_string(i)});
    });
}
BENCHMARK(BM_ApplyEditRenameTrack)->Unit(benchmark::kMillisecond);

void BM_ApplyEditClipGain(benchmark::State& state) {
    run_edits(state, [](std::uint64_t i) {
        const std::uint64_t track = 1 + i % kTracks;
        return Edit(edits::SetValue{ValueTarget::clip_gain_db(ClipId{track * 1000 + i % kClipsPerTrack}),
                                    -static_cast<double>(i % 24)});
    });
}
BENCHMARK(BM_ApplyEditClipGain)->Unit(benchmark::kMillisecond);

void BM_ApplyEditMixerAutomation(benchmark::State& state) {
    run_edits(state, [](std::uint64_t i) {
        std::vector<AutomationPoint> lane;
        for (int k = 0; k < 200; ++k) lane.push_back({k * 10.0, -static_cast<double>((i + k) % 24), 0.0});
        return Edit(edits::SetMixerAutomation{TrackId{1 + i % kTracks}, MixerParam::volume(), std::move(lane)});
    });
}
BENCHMARK(BM_ApplyEditMixerAutomation)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
