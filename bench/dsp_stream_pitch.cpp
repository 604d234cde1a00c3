// The streaming pitch shifter: cost of one 256-frame stereo block at 48 kHz, as the audio
// callback runs it (continuous playback, so every call continues the previous one).
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "dsp/stream_pitch.hpp"

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kBlock = 256;
constexpr std::size_t kSourceFrames = std::size_t{kRate} * 20;

void BM_StreamPitchBlock(benchmark::State& state) {
    const double semitones = static_cast<double>(state.range(0));
    std::vector<float> left(kSourceFrames), right(kSourceFrames);
    for (std::size_t i = 0; i < kSourceFrames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        left[i] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 220.0 * t) + 0.1 * std::sin(2.0 * std::numbers::pi * 1870.0 * t));
        right[i] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 330.0 * t));
    }
    daw::dsp::StreamPitch shifter = daw::dsp::new_stream_pitch(kRate, 2, semitones);
    std::vector<float> out_left(kBlock), out_right(kBlock);
    std::int64_t position = 0;
    // Output positions are limited to what the source can feed at a high ratio.
    const auto wrap = static_cast<std::int64_t>(kSourceFrames / 2 - kBlock);
    for (auto _ : state) {
        shifter.process(left, right, position, out_left, out_right);
        benchmark::DoNotOptimize(out_left.data());
        position += kBlock;
        if (position >= wrap) position = 0;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kBlock));
}

}  // namespace

BENCHMARK(BM_StreamPitchBlock)->Arg(-12)->Arg(-3)->Arg(5)->Arg(12)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
