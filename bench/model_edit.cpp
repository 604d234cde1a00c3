// Edits on a large project (500 tracks of 200 clips with automation), a growing project of
// plain tracks, a growing lane, and edits of one item anywhere in long lists of clips, notes,
// points and tracks: each edit keeps the whole project as an undo step and gets a whole
// validation's answer, at the cost of what it changed.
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

// Edits of one item among range(0) of one kind, at the start of its list, its end or anywhere:
// audio clips and MIDI clips on one track, notes of one MIDI clip, points of one volume lane and
// tracks of a project. Each edit sets a property of the item, puts a new item in before it,
// takes it out or moves it (clips: to the end of their track's list; tracks: to the front, the
// first one to the end; notes and points: in time halfway back to the one before), each one undo
// step, built from the project the controller holds as the script functions build them. An item
// is found by its identifier or position without a walk of its list, so an edit costs about the
// logarithm of the count wherever it stands, and four times the count takes about four times as
// long.
enum class ItemKind { AudioClip, MidiClip, Note, Point, Track };
enum class EditKind { Set, Insert, Remove, Move };

constexpr std::uint64_t kItemTrack = 1'000'000;  // the track that holds the clips and the lane

model::Clip item_clip(std::uint64_t id, double start) {
    model::Clip clip;
    clip.id = model::ClipId{id};
    clip.name = "c";
    clip.source_id = model::AudioSourceId{1};
    clip.timeline_start_sec = start;
    clip.duration_sec = 0.5;
    return clip;
}

model::MidiClip item_midi_clip(std::uint64_t id, double start) {
    model::MidiClip clip;
    clip.id = model::ClipId{id};
    clip.name = "m";
    clip.timeline_start_sec = start;
    clip.duration_sec = 0.5;
    return clip;
}

model::Project items_project(ItemKind kind, std::uint64_t count) {
    model::Project p = model::project_new("items", 48000, 120.0);
    p.audio_sources.push_back(model::AudioSource{model::AudioSourceId{1}, "audio/take.wav", 48000, 2, 48000ull * 60, ""});
    if (kind == ItemKind::Track) {
        std::vector<model::Track> tracks;
        for (std::uint64_t i = 1; i <= count; ++i) tracks.push_back(model::track_new(model::TrackId{i}, "T"));
        p.tracks = std::move(tracks);
        return p;
    }
    model::Track track = model::track_new(model::TrackId{kItemTrack}, "T");
    std::vector<model::Clip> clips;
    std::vector<model::MidiClip> midi;
    std::vector<model::MidiNote> notes;
    std::vector<model::AutomationPoint> points;
    for (std::uint64_t i = 0; i < count; ++i) {
        const double at = static_cast<double>(i);
        if (kind == ItemKind::AudioClip) clips.push_back(item_clip(i + 1, at));
        if (kind == ItemKind::MidiClip) midi.push_back(item_midi_clip(i + 1, at));
        if (kind == ItemKind::Note) notes.push_back({at * 0.1, 0.05, 60, 0.8f, 0});
        if (kind == ItemKind::Point) points.push_back({at * 0.1, -6.0, 0.0});
    }
    track.clips = std::move(clips);
    track.midi_clips = std::move(midi);
    if (kind == ItemKind::Note) {
        model::MidiClip clip = item_midi_clip(1, 0.0);
        clip.duration_sec = static_cast<double>(count) * 0.1 + 1.0;
        clip.notes = std::move(notes);
        track.midi_clips.push_back(std::move(clip));
    }
    if (kind == ItemKind::Point) track.automation[model::MixerParam::volume()] = model::AutomationLane(std::move(points));
    p.tracks.push_back(std::move(track));
    return p;
}

std::size_t item_count(ItemKind kind, const model::Project& p) {
    if (kind == ItemKind::Track) return p.tracks.size();
    const model::Track& track = p.tracks[0];
    if (kind == ItemKind::AudioClip) return track.clips.size();
    if (kind == ItemKind::MidiClip) return track.midi_clips.size();
    if (kind == ItemKind::Note) return track.midi_clips[0].notes.size();
    const auto lane = track.automation.find(model::MixerParam::volume());
    return lane == track.automation.end() ? 0 : lane->second.size();
}

// The time halfway to the item before, read by `time_of(index)`; the first item keeps its own.
template <class TimeOf>
double halfway_back(std::size_t at, TimeOf time_of) {
    return at == 0 ? time_of(0) : 0.5 * (time_of(at - 1) + time_of(at));
}

// A sorted sequence (notes, points) with the item at `at` set, a changed copy of it put in before
// it, the item taken out or moved halfway back to the one before.
template <class Seq, class TimeRef, class Touch>
void edit_sorted(Seq& seq, EditKind edit, std::size_t at, TimeRef time_ref, Touch touch) {
    const auto time_of = [&](std::size_t i) { return time_ref(std::as_const(seq)[i]); };
    if (edit == EditKind::Set) touch(seq[at]);
    if (edit == EditKind::Insert) {
        auto item = std::as_const(seq)[at];
        touch(item);
        seq.insert_at(at, std::move(item));
    }
    if (edit == EditKind::Remove) seq.erase_at(at);
    if (edit == EditKind::Move) {
        const double time = halfway_back(at, time_of);
        time_ref(seq[at]) = time;
    }
}

model::Edit note_edit(const model::Project& p, EditKind edit, std::size_t at, std::uint64_t i) {
    model::MidiClip clip = p.tracks[0].midi_clips[0];
    edit_sorted(clip.notes, edit, at, [](auto& n) -> auto& { return n.start_sec; },
                [&](model::MidiNote& n) { n.velocity = static_cast<float>(1 + i % 100) / 101.0f; });
    return model::edits::ReplaceMidiClip{std::move(clip)};
}

model::Edit point_edit(const model::Project& p, EditKind edit, std::size_t at, std::uint64_t i) {
    const auto volume = model::MixerParam::volume();
    model::AutomationLane lane = p.tracks[0].automation.find(volume)->second;
    edit_sorted(lane, edit, at, [](auto& point) -> auto& { return point.time_sec; },
                [&](model::AutomationPoint& point) { point.value = -static_cast<double>(i % 24); });
    return model::edits::SetMixerAutomation{model::TrackId{kItemTrack}, volume, std::move(lane)};
}

model::Edit audio_clip_edit(const model::Project& p, EditKind edit, std::size_t at, std::uint64_t i,
                            std::uint64_t new_id) {
    const model::Clip& clip = p.tracks[0].clips[at];
    if (edit == EditKind::Set)
        return model::edits::SetValue{model::ValueTarget::clip_gain_db(clip.id), -static_cast<double>(i % 24)};
    if (edit == EditKind::Remove) return model::edits::RemoveClip{clip.id};
    if (edit == EditKind::Move) return model::edits::BringClipToFront{clip.id};
    // A piece put in before the clip, as a split does: a copy of the project, handed over whole.
    model::Project copy = p;
    copy.tracks[0].clips.insert_at(at, item_clip(new_id, clip.timeline_start_sec));
    return model::edits::ReplaceProject{std::move(copy)};
}

model::Edit midi_clip_edit(const model::Project& p, EditKind edit, std::size_t at, std::uint64_t i,
                           std::uint64_t new_id) {
    const model::MidiClip& clip = p.tracks[0].midi_clips[at];
    if (edit == EditKind::Remove) return model::edits::RemoveMidiClip{clip.id};
    if (edit == EditKind::Move)
        return model::edits::MoveMidiClip{clip.id, model::TrackId{kItemTrack}, clip.timeline_start_sec};
    if (edit == EditKind::Set) {
        model::MidiClip changed = clip;
        changed.muted = i % 2 == 0;
        return model::edits::ReplaceMidiClip{std::move(changed)};
    }
    model::Project copy = p;
    copy.tracks[0].midi_clips.insert_at(at, item_midi_clip(new_id, clip.timeline_start_sec));
    return model::edits::ReplaceProject{std::move(copy)};
}

model::Edit track_edit(const model::Project& p, EditKind edit, std::size_t at, std::uint64_t i, std::uint64_t new_id) {
    const model::TrackId id = p.tracks[at].id;
    if (edit == EditKind::Set) return model::edits::RenameTrack{id, "renamed " + std::to_string(i)};
    if (edit == EditKind::Remove) return model::edits::RemoveTrack{id};
    if (edit == EditKind::Move) return model::edits::MoveTrack{id, at == 0 ? p.tracks.size() : 0};
    model::Project copy = p;
    copy.tracks.insert_at(at, model::track_new(model::TrackId{new_id}, "new"));
    return model::edits::ReplaceProject{std::move(copy)};
}

model::Edit item_edit(ItemKind kind, const model::Project& p, EditKind edit, std::size_t at, std::uint64_t i,
                      std::uint64_t new_id) {
    switch (kind) {
        case ItemKind::AudioClip: return audio_clip_edit(p, edit, at, i, new_id);
        case ItemKind::MidiClip: return midi_clip_edit(p, edit, at, i, new_id);
        case ItemKind::Note: return note_edit(p, edit, at, i);
        case ItemKind::Point: return point_edit(p, edit, at, i);
        case ItemKind::Track: break;
    }
    return track_edit(p, edit, at, i, new_id);
}

// range(0) items of kind range(1); range(2) the edit, range(3) where (0 start, 1 end, 2 random).
// A lane holds at most 10,000 points: its inserts start from half the count and add the other half.
void BM_ItemEdits(benchmark::State& state) {
    const auto kind = static_cast<ItemKind>(state.range(1));
    const auto edit = static_cast<EditKind>(state.range(2));
    const int where = static_cast<int>(state.range(3));
    auto count = static_cast<std::uint64_t>(state.range(0));
    if (kind == ItemKind::Point) count = count * 10'000 / 16'000;
    const bool half = kind == ItemKind::Point && edit == EditKind::Insert;
    const std::uint64_t edits_made = half ? count / 2 : count;
    const model::Project start = items_project(kind, half ? count / 2 : count);
    for (auto _ : state) {
        auto controller = model::controller_new_default(start);
        std::uint64_t random = 12345, next = 2'000'000;
        for (std::uint64_t i = 0; i < edits_made; ++i) {
            const model::Project& p = controller->project();
            const std::size_t size = item_count(kind, p);
            random = random * 6364136223846793005ULL + 1442695040888963407ULL;
            const std::size_t at = where == 0 ? 0 : where == 1 ? size - 1 : (random >> 33) % size;
            if (auto r = controller->apply_edit(item_edit(kind, p, edit, at, i, next++)); !r) {
                state.SkipWithError(r.error().message().c_str());
                return;
            }
        }
        benchmark::DoNotOptimize(controller->project());
    }
    state.counters["items"] = static_cast<double>(count);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(edits_made));
}
BENCHMARK(BM_ItemEdits)
    ->ArgsProduct({{4000, 16000}, {0, 1, 2, 3, 4}, {0, 1, 2, 3}, {0, 1, 2}})
    ->ArgNames({"n", "audio_midi_note_point_track", "set_insert_remove_move", "start_end_random"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
