// The note tools on a long take: note detection of a 3-minute sung-like line (the analysis, not
// the cache), the clip preparation after one note edit on it, and one live MIDI message from the
// input callback to the audio side's queue (that it allocates nothing is a test of its own).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <vector>

#include "graph/wav_writer.hpp"
#include "script/clip_settings.hpp"
#include "script/live_midi.hpp"
#include "script/note_edits.hpp"
#include "script/pitch_tracks.hpp"
#include "script/session_edits.hpp"
#include "script/session_import.hpp"
#include "script/session_sources.hpp"

namespace {

namespace graph = daw::graph;
namespace script = daw::script;
namespace m = daw::model;
constexpr std::uint32_t kRate = 48000;

// 3 minutes of a voice-like line: a new note every 0.5 s from a small scale, sung with a 5.5 Hz
// vibrato, a scoop into each note and two harmonics.
std::filesystem::path write_take() {
    const auto folder = std::filesystem::temp_directory_path() / "bench-script-notes";
    std::filesystem::create_directories(folder);
    const auto path = folder / "vocal.wav";
    std::filesystem::remove(path);
    const std::size_t frames = 180 * kRate;
    std::vector<float> x(frames);
    const double scale[] = {57, 59, 60, 62, 64, 62, 60, 59};
    double phase = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const auto note = static_cast<std::size_t>(t / 0.5);
        const double into = t - static_cast<double>(note) * 0.5;
        const double pitch = scale[note % 8] - 0.5 * std::exp(-into / 0.04) + 0.3 * std::sin(2 * std::numbers::pi * 5.5 * t);
        phase += 2 * std::numbers::pi * 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0) / kRate;
        const double level = into < 0.45 ? 0.3 : 0.0;
        x[i] = static_cast<float>(level * (std::sin(phase) + 0.4 * std::sin(2 * phase) + 0.2 * std::sin(3 * phase)));
    }
    auto w = graph::WavWriter::create(path, ".tmp-", 1, kRate, graph::RenderFormat::Float32);
    const float* channels[1] = {x.data()};
    if (!w || !w->write_planar(channels, frames) || !w->finish()) std::abort();
    return path;
}

struct Take {
    script::ScriptSession session;
    m::ClipId clip;
};

Take take_session() {
    const auto path = write_take();
    auto session = script::session_from_project(m::project_new("bench", kRate, 120.0), path.parent_path());
    if (!session) std::abort();
    auto track = script::add_track(*session, "Vox");
    auto clip = script::import_clip(*session, *track, path, 0.0);
    if (!clip) std::abort();
    return Take{std::move(*session), *clip};
}

void BM_DetectNotesThreeMinutes(benchmark::State& state) {
    Take take = take_session();
    std::size_t notes = 0;
    for (auto _ : state) {
        take.session.recent_pitch_tracks.reset();  // analyse, do not look up
        auto detected = script::detect_notes_op(take.session, take.clip, {});
        if (!detected) std::abort();
        notes = detected->size();
    }
    state.counters["notes"] = static_cast<double>(notes);
}
BENCHMARK(BM_DetectNotesThreeMinutes)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PrepareAfterOneNoteEdit(benchmark::State& state) {
    Take take = take_session();
    auto notes = script::detect_notes_op(take.session, take.clip, {});
    if (!notes) std::abort();
    for (auto step : {script::set_clip_algorithm_op(take.session, take.clip, m::ClipAlgorithm::Voice),
                      script::set_clip_pitch_notes_op(take.session, take.clip, *notes)})
        if (!step) {
            state.SkipWithError(step.error().message().c_str());
            return;
        }
    double cents = 10.0;
    for (auto _ : state) {
        cents = cents == 10.0 ? 20.0 : 10.0;
        // The edit is tried on a prepared copy: that preparation is the re-render of the take.
        if (auto shifted = script::set_note_shift_op(take.session, take.clip, 100, cents); !shifted) {
            state.SkipWithError(shifted.error().message().c_str());
            break;
        }
    }
}
BENCHMARK(BM_PrepareAfterOneNoteEdit)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LiveMidiMessageToTheAudioSide(benchmark::State& state) {
    script::LiveMidiSink sink{std::make_shared<script::MidiChangeChannel>(), graph::new_live_midi_queues(),
                              std::make_shared<script::MidiControllerBlock>()};
    graph::NoteEventList notes(1024);
    graph::ControlEventList controls(1024);
    std::uint64_t read = 0;
    const std::uint8_t on[3] = {0x90, 60, 100};
    for (auto _ : state) {
        script::decode_live_midi(sink, on);  // the input callback
        notes.clear();
        controls.clear();
        graph::drain_live_events(*sink.queues, read, notes, controls);  // the next audio block
        benchmark::DoNotOptimize(notes.size());
    }
}
BENCHMARK(BM_LiveMidiMessageToTheAudioSide);

}  // namespace

BENCHMARK_MAIN();
