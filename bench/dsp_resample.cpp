// Converting five minutes of stereo 44.1 kHz audio to 48 kHz: our FFT resampler against libsoxr
// at its very-high and high quality recipes (single thread, split channels, same input).
#include <benchmark/benchmark.h>
#include <soxr.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "dsp/resample.hpp"

namespace {

// Both sides convert the same two-channel signal, which is built once on first request, before any
// timed loop starts. Each iteration processes the whole input, and throughput is counted in source
// frames, so the rates compare directly. The soxr variants share one runner and differ only in the
// recipe handed to it.
constexpr std::uint32_t kSource = 44100;
constexpr std::uint32_t kTarget = 48000;
constexpr std::size_t kFrames = std::size_t{kSource} * 300;

const std::vector<std::vector<float>>& program() {
    static const std::vector<std::vector<float>> audio = [] {
        std::vector<std::vector<float>> ch(2, std::vector<float>(kFrames));
        // A fixed seed makes the noise identical from run to run, so timings are taken on the same
        // samples.
        std::mt19937 rng(7);
        std::normal_distribution<float> noise(0.0f, 0.05f);
        for (std::size_t i = 0; i < kFrames; ++i) {
            const double t = static_cast<double>(i) / kSource;
            const double tone = 0.3 * std::sin(2.0 * std::numbers::pi * 220.0 * t) +
                                0.1 * std::sin(2.0 * std::numbers::pi * 3520.0 * t);
            // Noise is drawn separately per channel and the tone is inverted in the second, so the
            // channels are not copies. The tones sum to at most 0.4, leaving ample room below full
            // scale for noise of deviation 0.05.
            ch[0][i] = static_cast<float>(tone) + noise(rng);
            ch[1][i] = static_cast<float>(-tone) + noise(rng);
        }
        return ch;
    }();
    return audio;
}

void BM_FftResampler(benchmark::State& state) {
    const auto& in = program();
    for (auto _ : state) {
        auto out = daw::dsp::resample_audio(in, kSource, kTarget, 1ull << 40);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFrames));
}

void soxr_run(benchmark::State& state, unsigned long recipe) {
    const auto& in = program();
    // Adding half the divisor rounds to the nearest frame: 13,230,000 input frames give exactly
    // 14,400,000. The product is about 6.4e11, so it relies on kFrames being a 64-bit size_t.
    const std::size_t out_frames = (kFrames * kTarget + kSource / 2) / kSource;
    std::vector<std::vector<float>> out(2, std::vector<float>(out_frames));
    // The _S formats mean split channels: soxr takes an array of channel pointers, not interleaved
    // samples.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const soxr_quality_spec_t quality = soxr_quality_spec(recipe, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    for (auto _ : state) {
        const float* ins[2] = {in[0].data(), in[1].data()};
        float* outs[2] = {out[0].data(), out[1].data()};
        std::size_t done_in = 0, done_out = 0;
        soxr_oneshot(kSource, kTarget, 2, ins, kFrames, &done_in, outs, out_frames, &done_out, &io, &quality, &runtime);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kFrames));
}

void BM_SoxrVeryHighQuality(benchmark::State& state) { soxr_run(state, SOXR_VHQ); }
void BM_SoxrHighQuality(benchmark::State& state) { soxr_run(state, SOXR_HQ); }
void BM_Soxr16Bit(benchmark::State& state) { soxr_run(state, SOXR_16_BITQ); }

}  // namespace

BENCHMARK(BM_FftResampler)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SoxrVeryHighQuality)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SoxrHighQuality)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Soxr16Bit)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
