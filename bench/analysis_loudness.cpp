// Loudness measurement of ten minutes of stereo 48 kHz programme-like material.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "analysis/loudness.hpp"
#include "analysis/true_peak.hpp"

namespace {

constexpr std::uint32_t kRate = 48000;

struct Programme {
    std::vector<float> left, right;
};

// Decaying notes of varying level and pitch over a noise bed, different in each channel.
const Programme& programme() {
    static const Programme p = [] {
        Programme out;
        const std::size_t n = 600u * kRate;
        out.left.resize(n);
        out.right.resize(n);
        std::mt19937 rng(1);
        std::uniform_real_distribution<double> uni(-1.0, 1.0);
        double freq = 220.0, level = 0.3, phase = 0.0;
        std::size_t note_start = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (i - note_start >= kRate / 4) {
                note_start = i;
                freq = 110.0 * std::pow(2.0, std::floor((uni(rng) + 1.0) * 18.0) / 12.0);
                level = 0.05 + 0.35 * (uni(rng) + 1.0);
            }
            const double t = static_cast<double>(i - note_start) / kRate;
            phase += 2.0 * std::numbers::pi * freq / kRate;
            const double tone = level * std::exp(-6.0 * t) * (std::sin(phase) + 0.3 * std::sin(3.0 * phase));
            out.left[i] = static_cast<float>(tone + 0.02 * uni(rng));
            out.right[i] = static_cast<float>(0.8 * tone + 0.02 * uni(rng));
        }
        return out;
    }();
    return p;
}

void BM_MeasureTenMinutesStereo(benchmark::State& state) {
    const Programme& p = programme();
    for (auto _ : state) {
        daw::analysis::Measurement m = daw::analysis::measure_loudness(p.left, p.right, kRate);
        benchmark::DoNotOptimize(m);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(p.left.size()));
}
// Real time: the passes of a long recording run on threads of their own.
BENCHMARK(BM_MeasureTenMinutesStereo)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The true peak alone, on the programme and on a sine, where no stretch is quiet enough to pass
// over: the dense case of heavily limited masters.
void BM_TruePeakProgramme(benchmark::State& state) {
    const Programme& p = programme();
    for (auto _ : state) benchmark::DoNotOptimize(daw::analysis::true_peak(p.left, kRate));
}
BENCHMARK(BM_TruePeakProgramme)->Unit(benchmark::kMillisecond);

void BM_TruePeakDenseSine(benchmark::State& state) {
    std::vector<float> sine(600u * kRate);
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 997.0 * static_cast<double>(i) / kRate));
    for (auto _ : state) benchmark::DoNotOptimize(daw::analysis::true_peak(sine, kRate));
}
BENCHMARK(BM_TruePeakDenseSine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
