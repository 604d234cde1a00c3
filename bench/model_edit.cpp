// Edits on a large project (500 tracks of 200 clips with automation), a growing project of
// plain tracks and a growing lane: each edit keeps the whole project as an undo step and gets a
// whole validation's answer, at the cost of what it changed.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include "large_project.hpp"
#include "model/controller.hpp"
#include "model/time_curves.hpp"
#include "model/validate.hpp"

namespace {

namespace model = daw::model;

constexpr std::uint64_t kTracks = 500;
constexpr std::uint64_t kClipsPerTrack = 200;

model::Project large_project() { return bench::large_project(kTracks, kClipsPerTrack, true); }

std::size_t heap_in_use() { return mallinfo2().uordblks; }

std::size_t g_project_heap_bytes = 0;

using Result = model::Result<void>;

// A piece put in after the clip at `at`, as the script's split does: a copy of the project, handed over whole.
Result split_after(model::Controller& controller, std::size_t at, std::uint64_t new_id) {
    model::Project copy = controller.project();
    model::Clip right = std::as_const(copy.tracks)[0].clips[at];
    right.id = model::ClipId{new_id};
    copy.tracks[0].clips.insert_at(at + 1, std::move(right));
    return controller.apply_edit(model::edits::ReplaceProject{std::move(copy)});
}

const model::Project& shared_project() {
    static const model::Project project = [] {
        const std::size_t before = heap_in_use();
        model::Project p = large_project();
        g_project_heap_bytes = heap_in_use() - std::min(heap_in_use(), before);
        return p;
    }();
    return project;
}

void BM_ValidateLargeProject(benchmark::State& state) {
    const model::Project& p = shared_project();
    for (auto _ : state) benchmark::DoNotOptimize(model::validate_project(p));
}
BENCHMARK(BM_ValidateLargeProject)->Unit(benchmark::kMillisecond);

void BM_CopyLargeProject(benchmark::State& state) {
    const model::Project& p = shared_project();
    for (auto _ : state) {
        model::Project copy = p;
        benchmark::DoNotOptimize(copy);
    }
    // What one deep copy would cost, against the shared copies an undo step keeps.
    state.counters["project_heap_bytes"] = static_cast<double>(g_project_heap_bytes);
}
BENCHMARK(BM_CopyLargeProject)->Unit(benchmark::kMicrosecond);

// Each iteration is one undoable edit; the history fills to its limit of 256 and stays there.
template <class MakeEdit>
void run_edits(benchmark::State& state, MakeEdit make_edit) {
    auto controller = model::controller_new_default(shared_project());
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
        return model::Edit(model::edits::RenameTrack{model::TrackId{1 + i % kTracks}, "renamed " + std::to_string(i)});
    });
}
BENCHMARK(BM_ApplyEditRenameTrack)->Unit(benchmark::kMillisecond);

void BM_ApplyEditClipGain(benchmark::State& state) {
    run_edits(state, [](std::uint64_t i) {
        const std::uint64_t track = 1 + i % kTracks;
        return model::Edit(model::edits::SetValue{model::ValueTarget::clip_gain_db(model::ClipId{track * 1000 + i % kClipsPerTrack}),
                                    -static_cast<double>(i % 24)});
    });
}
BENCHMARK(BM_ApplyEditClipGain)->Unit(benchmark::kMillisecond);

void BM_ApplyEditMixerAutomation(benchmark::State& state) {
    run_edits(state, [](std::uint64_t i) {
        std::vector<model::AutomationPoint> lane;
        for (int k = 0; k < 200; ++k) lane.push_back({k * 10.0, -static_cast<double>((i + k) % 24), 0.0});
        return model::Edit(model::edits::SetMixerAutomation{model::TrackId{1 + i % kTracks}, model::MixerParam::volume(), std::move(lane)});
    });
}
BENCHMARK(BM_ApplyEditMixerAutomation)->Unit(benchmark::kMillisecond);

// range(0) AddTrack edits, each one undo step, on an empty project: an edit costs the same however
// many tracks came before it, so doubling the count doubles the time.
void BM_ApplyEditAddTracks(benchmark::State& state) {
    const auto count = static_cast<std::uint64_t>(state.range(0));
    for (auto _ : state) {
        auto controller = model::controller_new_default(model::project_new("grow", 48000, 120.0));
        for (std::uint64_t id = 1; id <= count; ++id) {
            if (auto r = controller->apply_edit(model::edits::AddTrack{model::track_new(model::TrackId{id}, "T")}); !r) {
                state.SkipWithError(r.error().message().c_str());
                return;
            }
        }
        benchmark::DoNotOptimize(controller->project());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ApplyEditAddTracks)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);

// range(0) edits that each add one point at the end of one lane, each one undo step, the lane of
// every edit made from the one the project holds (as the script functions make it): an edit
// costs what it changed, so doubling the count should double the time. Lanes hold at most 10,000.
template <class Lane, class MakeEdit>
void run_lane_growth(benchmark::State& state, model::Project start, Lane lane_of, MakeEdit make_edit) {
    const auto count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto controller = model::controller_new_default(start);
        for (int i = 0; i < count; ++i) {
            model::AutomationLane points = lane_of(controller->project());
            points.push_back({i * 0.1, -static_cast<double>(i % 24), 0.0});
            if (auto r = controller->apply_edit(make_edit(std::move(points))); !r) {
                state.SkipWithError(r.error().message().c_str());
                return;
            }
        }
        benchmark::DoNotOptimize(controller->project());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

model::Project one_track_project() {
    model::Project p = model::project_new("lane", 48000, 120.0);
    model::Track track = model::track_new(model::TrackId{1}, "T");
    model::PluginInsert insert;
    insert.id = model::InsertId{1};
    insert.plugin = model::PluginRef{model::PluginFormat::Clap, "/usr/lib/clap/fx.clap", "com.example.fx", "Fx"};
    track.inserts.push_back(std::move(insert));
    p.tracks.push_back(std::move(track));
    return p;
}

void BM_ApplyEditPointsOnOneLane(benchmark::State& state) {
    const auto volume = model::MixerParam::volume();
    run_lane_growth(
        state, one_track_project(),
        [&](const model::Project& p) {
            const auto& automation = p.tracks[0].automation;
            const auto lane = automation.find(volume);
            return lane == automation.end() ? model::AutomationLane{} : lane->second;
        },
        [&](model::AutomationLane points) {
            return model::Edit(model::edits::SetMixerAutomation{model::TrackId{1}, volume, std::move(points)});
        });
}
BENCHMARK(BM_ApplyEditPointsOnOneLane)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);

void BM_ApplyEditPointsOnOnePluginLane(benchmark::State& state) {
    run_lane_growth(
        state, one_track_project(),
        [](const model::Project& p) {
            const auto& automation = p.tracks[0].inserts[0].automation;
            const auto lane = automation.find(7);
            return lane == automation.end() ? model::AutomationLane{} : lane->second;
        },
        [](model::AutomationLane points) {
            return model::Edit(model::edits::SetPluginAutomation{model::InsertId{1}, 7, std::move(points)});
        });
}
BENCHMARK(BM_ApplyEditPointsOnOnePluginLane)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);

// range(0) edits of one clip each on a track of range(0) clips, at the start of the list, its end
// or anywhere (range(1): 0, 1, 2): a clip's gain set (range(2) 0) or a piece put in after it as a
// split does (range(2) 1). The clip is found without a walk of the list, so an edit costs about
// the same wherever its clip stands and four times the count takes about four times as long.
void BM_ClipEditsAlongOneTrack(benchmark::State& state) {
    const auto count = static_cast<std::uint64_t>(state.range(0));
    const int where = static_cast<int>(state.range(1));
    const bool split = state.range(2) == 1;
    model::Project start = model::project_new("long", 48000, 120.0);
    start.audio_sources.push_back(model::AudioSource{model::AudioSourceId{1}, "audio/take.wav", 48000, 2, 48000ull * 60, ""});
    model::Track track = model::track_new(model::TrackId{1}, "T");
    std::vector<model::Clip> clips;
    for (std::uint64_t i = 0; i < count; ++i) {
        model::Clip clip;
        clip.id = model::ClipId{i + 1};
        clip.name = "c";
        clip.source_id = model::AudioSourceId{1};
        clip.timeline_start_sec = static_cast<double>(i);
        clip.duration_sec = 0.5;
        clips.push_back(std::move(clip));
    }
    track.clips = std::move(clips);
    start.tracks.push_back(std::move(track));
    for (auto _ : state) {
        auto controller = model::controller_new_default(start);
        std::uint64_t random = 12345, next = count + 1;
        for (std::uint64_t i = 0; i < count; ++i) {
            const auto& list = controller->project().tracks[0].clips;
            random = random * 6364136223846793005ULL + 1442695040888963407ULL;
            const std::size_t at = where == 0 ? 0 : where == 1 ? list.size() - 1 : (random >> 33) % list.size();
            const model::ClipId id = list[at].id;
            Result result = split ? split_after(*controller, at, next++)
                                  : controller->apply_edit(model::edits::SetValue{model::ValueTarget::clip_gain_db(id),
                                                                                  -static_cast<double>(i % 24)});
            if (!result) {
                state.SkipWithError(result.error().message().c_str());
                return;
            }
        }
        benchmark::DoNotOptimize(controller->project());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ClipEditsAlongOneTrack)
    ->ArgsProduct({{1000, 4000, 16000}, {0, 1, 2}, {0, 1}})
    ->ArgNames({"clips", "start_end_random", "split"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
