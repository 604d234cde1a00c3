// Voices of the built-in instrument engines rendered per second on one core: each engine plays
// as many held notes as it has voices (the synthesizer's 16, the patch engine's with the wide pad
// example, 32 overlapping cymbal hits struck anew every second), 48 kHz, 256-frame blocks. Items per second are
// voice-seconds of audio per second of one core; 64 synthesizer voices in real time need 64.
#include <benchmark/benchmark.h>

#include <vector>

#include "dsp/drum_machine.hpp"
#include "dsp/patch_engine.hpp"
#include "dsp/synth_engine.hpp"

namespace {

constexpr double kRate = 48000;
constexpr std::size_t kBlock = 256;
constexpr std::size_t kBlocksPerSecond = 48000 / kBlock;

template <class Engine, class Start>
void run(benchmark::State& state, Engine& engine, std::size_t voices, Start&& start) {
    std::vector<float> left(kBlock), right(kBlock);
    for (auto _ : state) {
        start();
        for (std::size_t b = 0; b < kBlocksPerSecond; ++b) engine.render(left, right);
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * voices));
    state.counters["voices"] = static_cast<double>(voices);
}

void BM_SynthVoices(benchmark::State& state) {
    daw::dsp::SynthEngine synth(kRate);
    synth.set_param(27, 16);
    synth.set_param(3, 0.5);  // second oscillator on: stereo spread, both filters per voice
    synth.set_param(10, static_cast<double>(state.range(0)));
    synth.set_param(19, 10);
    for (std::uint8_t k = 0; k < 16; ++k) synth.note_on(40 + k, 1.0f);
    run(state, synth, synth.active_voices(), [] {});
}
BENCHMARK(BM_SynthVoices)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PatchVoices(benchmark::State& state) {
    daw::dsp::PatchEngine patch(kRate);
    patch.install(std::move(*daw::dsp::build_patch_runtime(*daw::dsp::builtin_patch_text("wide_pad"))));
    for (std::uint8_t k = 0; k < 16; ++k) patch.note_on(40 + k, 1.0f);
    run(state, patch, patch.active_voices(), [] {});
}
BENCHMARK(BM_PatchVoices)->Unit(benchmark::kMillisecond);

void BM_DrumVoices(benchmark::State& state) {
    daw::dsp::DrumMachine drums(kRate);
    drums.set_param(21, 6);  // long cymbals so every hit rings through the second
    const auto hit_all = [&] {
        const std::uint8_t keys[] = {49, 51, 57, 52};
        for (std::size_t i = 0; i < daw::dsp::DrumMachine::kVoices; ++i) drums.note_on(keys[i % 4], 1.0f);
    };
    hit_all();
    run(state, drums, drums.active_voices(), hit_all);
}
BENCHMARK(BM_DrumVoices)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
