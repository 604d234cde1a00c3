// Throughput of the band analyses on one minute of generated 48 kHz audio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "analysis/band_envelopes.hpp"
#include "analysis/bands.hpp"
#include "analysis/noise_profile.hpp"
#include "analysis/resonances.hpp"

namespace {

constexpr std::uint32_t kRate = 48000;

const std::vector<float>& minute() {
    static const std::vector<float> x = [] {
        std::vector<float> out(60 * kRate);
        std::uint32_t state = 1;
        for (std::size_t i = 0; i < out.size(); ++i) {
            state = state * 1664525u + 1013904223u;
            double noise = static_cast<double>(state >> 8) / 16777216.0 - 0.5;
            double t = static_cast<double>(i) / kRate;
            out[i] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 220.0 * t) + 0.01 * noise);
        }
        return out;
    }();
    return x;
}

void BM_BandFramesMinute(benchmark::State& state) {
    const std::vector<float>& x = minute();
    for (auto _ : state) {
        auto analyser = daw::analysis::band_frames_analyser(kRate, 0, x.size());
        daw::analysis::push_stereo_block(analyser, 0, x, x);
        benchmark::DoNotOptimize(daw::analysis::finish_band_frames_with_cross(std::move(analyser)));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * x.size()));
}
BENCHMARK(BM_BandFramesMinute)->Unit(benchmark::kMillisecond);

void BM_HitEnvelopeMinute(benchmark::State& state) {
    const std::vector<float>& x = minute();
    for (auto _ : state) benchmark::DoNotOptimize(daw::analysis::hit_envelope(x, kRate));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * x.size()));
}
BENCHMARK(BM_HitEnvelopeMinute)->Unit(benchmark::kMillisecond);

void BM_NoiseProfileMinute(benchmark::State& state) {
    const std::vector<float>& x = minute();
    for (auto _ : state) benchmark::DoNotOptimize(daw::analysis::noise_profile(x, x, kRate));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * x.size()));
}
BENCHMARK(BM_NoiseProfileMinute)->Unit(benchmark::kMillisecond);

void BM_ResonanceBlocksMinute(benchmark::State& state) {
    const std::vector<float>& x = minute();
    for (auto _ : state) {
        auto analyser = daw::analysis::new_resonance_analyser(kRate);
        for (std::size_t i = 0; i + daw::analysis::kResonanceBlock <= x.size(); i += daw::analysis::kResonanceBlock) {
            analyser.input.assign(x.begin() + static_cast<std::ptrdiff_t>(i),
                                  x.begin() + static_cast<std::ptrdiff_t>(i + daw::analysis::kResonanceBlock));
            daw::analysis::process_resonance_block(analyser);
        }
        benchmark::DoNotOptimize(daw::analysis::find_resonances(analyser, 6.0, 0.5));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * x.size()));
}
BENCHMARK(BM_ResonanceBlocksMinute)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
