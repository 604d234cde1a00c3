// The script host on busy work: a script of 10,000 track edits (each one undo step) in a small and
// a large project, scripts that add thousands of tracks, scripts that grow one track, one MIDI
// clip, one clip's warp map or one automation lane by thousands of edits, and the snapshot and change list of a
// project with 200 tracks and 5,000 clips.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

#include "assist/registrations.hpp"
#include "model/project.hpp"
#include "model/validate.hpp"
#include "script/batch.hpp"
#include "script/script_engine.hpp"
#include "script/snapshot.hpp"

namespace {

namespace model = daw::model;
namespace script = daw::script;
using AppResultVoid = daw::script::AppResult<void>;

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
    static std::once_flag installed;
    std::call_once(installed, daw::assist::install_script_functions);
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

// A 16-bit tone of `frames` frames, the same in each channel, written into the temporary folder.
std::string write_tone(const std::string& name, std::uint32_t rate, std::uint16_t channels, std::uint64_t frames) {
    const std::filesystem::path file = std::filesystem::temp_directory_path() / name;
    std::ofstream out(file, std::ios::binary);
    std::string bytes;
    const auto put = [&](std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
    };
    const std::uint64_t data = 2ull * channels * frames;
    bytes += "RIFF";
    put(36 + data, 4);
    bytes += "WAVEfmt ";
    put(16, 4), put(1, 2), put(channels, 2), put(rate, 4), put(2ull * channels * rate, 4);
    put(2ull * channels, 2), put(16, 2);
    bytes += "data";
    put(data, 4);
    for (std::uint64_t i = 0; i < frames; ++i) {
        const auto v = static_cast<std::int16_t>(std::lround(8000.0 * std::sin(static_cast<double>(i % 48000) * 0.0575958653)));
        for (std::uint16_t c = 0; c < channels; ++c) put(static_cast<std::uint16_t>(v), 2);
        if (bytes.size() >= (1u << 20)) out << std::exchange(bytes, {});
    }
    out << bytes;
    return file.string();
}

// A 2 s mono 16-bit tone at 48 kHz, written once into the temporary folder.
const std::string& tone_path() {
    static const std::string path = write_tone("bench_script_tone.wav", 48000, 1, 2 * 48000);
    return path;
}

// Scripts that grow one record by range(0) edits, each one undo step: an edit is checked and
// prepared where it changed the project, so doubling the count should double the time.
void run_growing_script(benchmark::State& state, const std::string& body) {
    const std::string script = "let src = import_audio(\"" + tone_path() + "\");\nlet t = add_track(\"A\");\nlet n = " +
                               std::to_string(state.range(0)) + ";\n" + body;
    run_script_each_iteration(state, model::project_new("s", 48000, 120.0), script, state.range(0));
}

// Clips added one by one to one track.
void BM_ScriptAddClipsToOneTrack(benchmark::State& state) {
    run_growing_script(state, "for i in 0..n { add_clip(t, src, \"c\", i * 2.0, 1.0); }\n");
}
BENCHMARK(BM_ScriptAddClipsToOneTrack)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);

// One clip split again and again near its end: the track ends with range(0) + 1 clips.
void BM_ScriptSplitsOfOneClip(benchmark::State& state) {
    run_growing_script(state,
                       "let k = add_clip(t, src, \"c\", 0.0, 1.9);\n"
                       "for i in 0..n { split_clip(k, 1.9 - (i + 1) * (1.8 / n)); }\n");
}
BENCHMARK(BM_ScriptSplitsOfOneClip)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);

// Warp points added one by one to one clip, left to right, each a little off the straight line so
// that the clip is stretched: the edit checks the new map, and the stretched audio is rendered
// when the clip is next played or rendered, not once per point.
void BM_ScriptWarpPointsOnOneClip(benchmark::State& state) {
    run_growing_script(state,
                       "let k = add_clip(t, src, \"c\", 0.0, 1.9);\n"
                       "for i in 0..n {\n"
                       "    let s = (i + 1) * (1.8 / (n + 1));\n"
                       "    add_warp_point(k, s, s + (i % 2) * 0.0002);\n"
                       "}\n");
}
BENCHMARK(BM_ScriptWarpPointsOnOneClip)->Arg(100)->Arg(200)->Arg(400)->Arg(800)->Arg(1600)->Arg(3200)->Unit(benchmark::kMillisecond);

// Notes added one by one to one MIDI clip.
void BM_ScriptNotesOnOneClip(benchmark::State& state) {
    run_growing_script(state,
                       "let c = add_midi_clip(t, 0.0, n * 0.1 + 1.0);\n"
                       "for i in 0..n { add_midi_note(c, i * 0.1, 0.05, 60, 0.8); }\n");
}
BENCHMARK(BM_ScriptNotesOnOneClip)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);

// Points added one by one to one volume lane (a lane holds at most 10,000).
void BM_ScriptPointsOnOneLane(benchmark::State& state) {
    run_growing_script(state, "for i in 0..n { add_mixer_point(t, \"volume\", i * 0.1, -6.0); }\n");
}
BENCHMARK(BM_ScriptPointsOnOneLane)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);

// Script functions that name one item of a long list by its ID: range(1) calls on a list of
// range(1) items, naming items near the start, near the end or at random (range(0): the case).
// The lists: tracks; audio clips and MIDI clips of one track; notes of one MIDI clip and points of
// one volume lane (five eighths of range(1): a lane holds at most 10,000), both taken out one by
// one by their index; plug-in inserts, 16 on each track; and tracks that each send to one bus.
// Each call finds its item by the ID without a walk of the list, so four times the calls on a
// list four times as long should take about four times as long. The project is made outside the
// timed part; the instructions of the timed part alone are counted with
// `valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*run_lookup_script*'`.
enum class Items { Tracks, Clips, MidiClips, Notes, Points, Inserts, Sends };
struct LookupCase {
    const char* name;
    Items items;
    const char* call;  // the call, on `id` (and `i`, `n`)
};
constexpr LookupCase kLookupCases[] = {
    {"set_track_mono", Items::Tracks, "set_track_mono(id, i % 2 == 0)"},
    {"move_track", Items::Tracks, "move_track(id, (i * 7) % n)"},
    {"add_mixer_point", Items::Tracks, "add_mixer_point(id, \"volume\", 1.0 + i % 50, -6.0)"},
    {"set_gain", Items::Tracks, "set_gain(id, -(i % 24))"},
    {"set_clip_gain", Items::Clips, "set_clip_gain(id, -(i % 24))"},
    {"set_clip_color", Items::Clips, "set_clip_color(id, if i % 2 == 0 { \"#ff8000\" } else { \"#0080ff\" })"},
    {"clip_muted", Items::Clips, "clip_muted(id)"},
    {"move_track_below", Items::Tracks, "move_track_below(id, id % n + 1)"},
    {"resize_midi_clip", Items::MidiClips, "resize_midi_clip(id, 1.0 + (i % 2) * 0.5)"},
    {"remove_midi_note", Items::Notes, "remove_midi_note(1, id)"},
    {"remove_mixer_point", Items::Points, "remove_mixer_point(1, \"volume\", id)"},
    {"bypass_plugin", Items::Inserts, "bypass_plugin(id, (i / 100) % 2 == 0)"},
    {"set_send", Items::Sends, "set_send(id, n + 1, -(i % 24))"},
    {"set_clip_role", Items::Clips, "set_clip_role(id, if (i / 100) % 2 == 0 { \"lead_vocal\" } else { \"double\" })"},
    {"set_clip_role of two", Items::Clips,
     "set_clip_role([id, n + 1 - id], if (i / 100) % 2 == 0 { \"lead_vocal\" } else { \"double\" })"},
    {"set_clip_transpose", Items::Clips, "set_clip_transpose(id, (i % 12) - 6)"},
    {"set_clip_pitch", Items::Clips, "set_clip_pitch(id, (i % 12) - 6)"},
    {"set_clip_algorithm", Items::Clips, "set_clip_algorithm(id, if i % 2 == 0 { \"voice\" } else { \"spectral\" })"},
    {"stretch_clip there and back", Items::Clips, "stretch_clip(id, 1.25); stretch_clip(id, 0.8)"},
    {"reset_warp", Items::Clips, "reset_warp(id)"},
    {"set_warp_point", Items::Clips, "set_warp_point(id, 1, 1.0, 1.0 + (i % 3) * 0.1)"},
};
constexpr const char* kPlaces[] = {"start", "end", "random"};

// Lists whose items are taken out one by one are named by their index among the m left.
bool taken_out(Items items) { return items == Items::Notes || items == Items::Points; }
std::uint64_t item_count(Items items, std::uint64_t n) { return items == Items::Points ? n * 5 / 8 : n; }

model::Track lookup_track(std::uint64_t id) { return model::track_new(model::TrackId{id}, "T"); }

model::Project lookup_project(Items items, std::uint64_t n) {
    model::Project p = model::project_new("lookups", 48000, 120.0);
    model::Track track = lookup_track(1);
    switch (items) {
        case Items::Tracks:
        case Items::Sends:
            for (std::uint64_t t = 1; t <= n; ++t) {
                p.tracks.push_back(lookup_track(t));
                if (items == Items::Sends) p.tracks.back().sends.push_back(model::TrackSend{model::TrackId{n + 1}, -6.0f});
            }
            if (items == Items::Sends) {
                p.tracks.push_back(lookup_track(n + 1));
                p.tracks.back().bus = model::BusKind::Effect;
            }
            return p;
        case Items::Clips: {
            // A take of its own: the clips that transposition or a warp makes rendered read it.
            static const std::string take = write_tone("bench_lookup_take.wav", 48000, 2, 10 * 48000);
            p.audio_sources.push_back(model::AudioSource{model::AudioSourceId{1}, take, 48000, 2, 48000ull * 10, ""});
            std::vector<model::Clip> list;
            for (std::uint64_t c = 1; c <= n; ++c)
                list.push_back(script::make_audio_clip(model::ClipId{c}, "c", model::AudioSourceId{1},
                                                       static_cast<double>(c) * 2.0, 0.0, 1.0));
            track.clips = std::move(list);
            break;
        }
        case Items::MidiClips:
        case Items::Notes: {
            std::vector<model::MidiClip> list;
            const std::uint64_t clips = items == Items::Notes ? 1 : n;
            for (std::uint64_t c = 1; c <= clips; ++c)
                list.push_back(model::MidiClip{model::ClipId{c}, "m", static_cast<double>(c) * 2.0, 1.0, {}, {}, false});
            if (items == Items::Notes) {
                list[0].duration_sec = static_cast<double>(n);
                std::vector<model::MidiNote> notes;
                for (std::uint64_t k = 0; k < n; ++k)
                    notes.push_back(model::MidiNote{static_cast<double>(k) * 0.5, 0.25, static_cast<std::uint8_t>(40 + k % 40), 0.8f, 0});
                list[0].notes = std::move(notes);
            }
            track.midi_clips = std::move(list);
            break;
        }
        case Items::Points: {
            std::vector<model::AutomationPoint> points;
            for (std::uint64_t k = 0; k < item_count(items, n); ++k)
                points.push_back(model::AutomationPoint{static_cast<double>(k) * 0.1, -6.0 + static_cast<double>(k % 12), 0.0});
            track.automation[model::MixerParam::volume()] = std::move(points);
            break;
        }
        case Items::Inserts:
            for (std::uint64_t t = 1; t <= n / model::kMaxInserts; ++t) {
                model::Track owner = lookup_track(t);
                std::vector<model::PluginInsert> inserts;
                for (std::uint64_t k = 0; k < model::kMaxInserts; ++k) {
                    model::PluginInsert insert;
                    insert.id = model::InsertId{(t - 1) * model::kMaxInserts + k + 1};
                    insert.plugin = model::PluginRef{model::PluginFormat::Clap, "gain.clap", "gain", "Gain"};
                    inserts.push_back(std::move(insert));
                }
                owner.inserts = std::move(inserts);
                p.tracks.push_back(std::move(owner));
            }
            return p;
    }
    p.tracks.push_back(std::move(track));
    return p;
}

std::string lookup_script(const LookupCase& c, const char* place, std::uint64_t n,
                          std::optional<std::uint64_t> calls = std::nullopt) {
    const std::string at(place);
    const std::string id = taken_out(c.items) ? (at == "start" ? "(i % 100) % (m - i)"
                                                 : at == "end" ? "(m - i) - 1 - (i % 100) % (m - i)"
                                                               : "r % (m - i)")
                           : at == "start" ? "1 + i % 100"
                           : at == "end"   ? "n - i % 100"
                                           : "1 + r % n";
    return "let n = " + std::to_string(n) + "; let m = " + std::to_string(item_count(c.items, n)) +
           "; let r = 12345;\n"
           "for i in 0.." + (calls ? std::to_string(*calls) : std::string("m")) +
           " { r = (r * 1103515245 + 12345) % 2147483648; let id = " + id + "; " + c.call + "; }\n";
}

[[gnu::noinline]] AppResultVoid run_lookup_script(const script::SharedSession& session, const std::string& text) {
    return script::run_script_in_session(session, text);
}

void BM_ScriptItemLookups(benchmark::State& state) {
    static std::once_flag installed;
    std::call_once(installed, daw::assist::install_script_functions);
    const LookupCase& c = kLookupCases[state.range(0) / 3];
    const char* place = kPlaces[state.range(0) % 3];
    const auto n = static_cast<std::uint64_t>(state.range(1));
    const model::Project project = lookup_project(c.items, n);
    const std::string text = lookup_script(c, place, n);
    state.SetLabel(std::string(c.name) + " " + place);
    for (auto _ : state) {
        state.PauseTiming();
        auto session = script::session_from_project(project, std::filesystem::temp_directory_path());
        if (!session) return state.SkipWithError(session.error().message().c_str());
        std::optional<script::SharedSession> shared = script::share_session(std::move(*session));
        state.ResumeTiming();
        if (auto ran = run_lookup_script(*shared, text); !ran) return state.SkipWithError(ran.error().message().c_str());
        state.PauseTiming();
        shared.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(item_count(c.items, n)));
}
BENCHMARK(BM_ScriptItemLookups)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 3 * std::size(kLookupCases) - 1, 1), {4000, 16000}})
    ->Unit(benchmark::kMillisecond);

// 200 calls of one clip setting on clips at random places among range(1) clips: the time of a call
// should grow with the logarithm of the clips alone. `set_clip_gain` is the peer, an edit that
// was found through the controller's index before the clip settings were.
void BM_ClipSettingsAmongClips(benchmark::State& state) {
    static std::once_flag installed;
    std::call_once(installed, daw::assist::install_script_functions);
    static constexpr const char* kNames[] = {"set_clip_gain",  "set_clip_transpose", "set_clip_pitch", "set_clip_algorithm",
                                             "stretch_clip there and back", "reset_warp", "set_warp_point"};
    const std::string_view name = kNames[state.range(0)];
    const LookupCase& c = *std::find_if(std::begin(kLookupCases), std::end(kLookupCases),
                                        [&](const LookupCase& k) { return k.name == name; });
    const auto n = static_cast<std::uint64_t>(state.range(1));
    const model::Project project = lookup_project(c.items, n);
    const std::string text = lookup_script(c, "random", n, 200);
    state.SetLabel(std::string(c.name));
    for (auto _ : state) {
        state.PauseTiming();
        auto session = script::session_from_project(project, std::filesystem::temp_directory_path());
        if (!session) return state.SkipWithError(session.error().message().c_str());
        std::optional<script::SharedSession> shared = script::share_session(std::move(*session));
        // The take decoded once, as the first edit of a session decodes it (outside what is counted).
        if (auto first = script::run_script_in_session(*shared, "set_clip_transpose(1, 1.0); set_clip_transpose(1, 0.0);");
            !first)
            return state.SkipWithError(first.error().message().c_str());
        state.ResumeTiming();
        if (auto ran = run_lookup_script(*shared, text); !ran) return state.SkipWithError(ran.error().message().c_str());
        state.PauseTiming();
        shared.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_ClipSettingsAmongClips)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 6, 1), {4000, 16000}})
    ->Unit(benchmark::kMillisecond);

// The first split of a clip that plays a whole long source, imported as scripts import it (read
// for its record alone): range(0) 0 is 10 s of 48 kHz stereo, 1 ten minutes of it, 2 4001 s of
// 8 kHz mono. The split is checked against the source's record, so its time should not grow with
// the source (it decoded the whole source first).
void BM_FirstSplitOfALongSource(benchmark::State& state) {
    static std::once_flag installed;
    std::call_once(installed, daw::assist::install_script_functions);
    struct Source {
        const char* name;
        std::uint32_t rate;
        std::uint16_t channels;
        std::uint64_t seconds;
    };
    constexpr Source kSources[] = {{"bench_split_10s.wav", 48000, 2, 10},
                                   {"bench_split_600s.wav", 48000, 2, 600},
                                   {"bench_split_4001s.wav", 8000, 1, 4001}};
    const Source& source = kSources[state.range(0)];
    const std::string path = write_tone(source.name, source.rate, source.channels, source.seconds * source.rate);
    const double length = static_cast<double>(source.seconds) - 0.5;
    const std::string setup = "let src = import_audio(\"" + path + "\"); let t = add_track(\"A\");\n"
                              "add_clip(t, src, \"c\", 0.0, " + std::to_string(length) + ");\n";
    state.SetLabel(std::to_string(source.seconds) + " s at " + std::to_string(source.rate) + " Hz");
    for (auto _ : state) {
        state.PauseTiming();
        auto session = script::session_from_project(model::project_new("split", 48000, 120.0),
                                                    std::filesystem::temp_directory_path());
        if (!session) return state.SkipWithError(session.error().message().c_str());
        std::optional<script::SharedSession> shared = script::share_session(std::move(*session));
        if (auto made = script::run_script_in_session(*shared, setup); !made)
            return state.SkipWithError(made.error().message().c_str());
        const std::uint64_t clip = (*shared->lock())->project().tracks[0].clips[0].id.value;
        const std::string split = "split_clip(" + std::to_string(clip) + ", " + std::to_string(length / 2) + ");";
        state.ResumeTiming();
        if (auto ran = script::run_script_in_session(*shared, split); !ran)
            return state.SkipWithError(ran.error().message().c_str());
        state.PauseTiming();
        shared.reset();
        state.ResumeTiming();
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_FirstSplitOfALongSource)->DenseRange(0, 2)->Iterations(5)->Unit(benchmark::kMillisecond);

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
