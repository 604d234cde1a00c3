// Time stretch of 60 s of mono 48 kHz audio: our Spectral algorithm against the `rubberband`
// command line on the same file and settings (wall time; the command's time includes reading and
// writing its WAV files, a few milliseconds).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "dsp/time_pitch.hpp"
#include "dsp/time_pitch_stages.hpp"

namespace {

// One synthetic signal feeds both sides: our code reads it from memory, the command from a WAV
// file written once under /tmp. Registrations with the same suffix pass equal ratio and semitones,
// so those rows can be compared. Wall time is used because the command works in a child process,
// whose processor time the benchmark's own count would miss. The pitch shift's resampling stage is
// also timed alone.
constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kFrames = std::size_t{kRate} * 60;

// A pitched part with moving notes, plus noise bursts as drum hits.
const std::vector<float>& program() {
    static const std::vector<float> audio = [] {
        std::vector<float> x(kFrames);
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        double phase = 0.0;
        for (std::size_t i = 0; i < kFrames; ++i) {
            const double t = static_cast<double>(i) / kRate;
            // The note rises a semitone every quarter second and starts over after 12 steps: at t
            // = 1.5 the step is 6, giving about 311 Hz.
            const double note = 220.0 * std::exp2(static_cast<double>(static_cast<int>(t * 4.0) % 12) / 12.0);
            // Phase is accumulated rather than computed from t, so a note change alters the slope
            // without a jump that would add a click.
            phase += 2.0 * std::numbers::pi * note / kRate;
            double v = 0.0;
            for (int h = 1; h <= 6; ++h) v += 0.15 / h * std::sin(h * phase);
            const double beat = std::fmod(t, 0.5);
            // Each burst starts every half second and fades linearly over 50 ms: 25 ms in, its
            // peak is 0.15.
            if (beat < 0.05) v += 0.3 * noise(rng) * (1.0 - beat / 0.05);
            x[i] = static_cast<float>(v);
        }
        return x;
    }();
    return audio;
}

// Values are written in memory order, which matches WAV's little-endian layout on a little-endian
// host. The stream closes on return, so the data is flushed before a command opens the file.
void write_wav(const std::string& path, const std::vector<float>& x) {
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    const auto bytes = static_cast<std::uint32_t>(x.size() * 4);
    f.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8
    // for the data header make 36.
    u32(36 + bytes);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(3);  // IEEE float
    u16(1);
    u32(kRate);
    u32(kRate * 4);
    u16(4);
    u16(32);
    f.write("data", 4);
    u32(bytes);
    f.write(reinterpret_cast<const char*>(x.data()), bytes);
}

const std::string& input_file() {
    static const std::string path = [] {
        const std::string p = "/tmp/dsp_stretch_bench_in.wav";
        write_wav(p, program());
        return p;
    }();
    return path;
}

void BM_TimePitch(benchmark::State& state, double ratio, double semitones) {
    const auto& x = program();
    for (auto _ : state) {
        auto out = daw::dsp::time_pitch(x, kRate, {ratio, semitones, 1ull << 30});
        if (!out) state.SkipWithError("time_pitch failed");
        benchmark::DoNotOptimize(out);
    }
}

// The pitch shift's resampler alone: 60 s squeezed by three semitones' worth.
void BM_Squeeze(benchmark::State& state) {
    const auto& x = program();
    // Raising by three semitones divides the length by 2^(3/12): 2,880,000 samples become
    // 2,421,782.
    const auto count = static_cast<std::size_t>(std::round(static_cast<double>(x.size()) / std::exp2(3.0 / 12.0)));
    std::size_t written = 0;
    // Blocks are counted and dropped, so storing the output adds nothing to the time.
    const daw::dsp::SampleWriter write = [&](std::span<const float> block) {
        written += block.size();
        benchmark::DoNotOptimize(block.data());
        return true;
    };
    for (auto _ : state) {
        // A new resampler is built for each pass, so its setup is part of the measured time.
        daw::dsp::detail::SqueezeResampler squeeze(x.size(), count);
        if (!squeeze.push(x, write) || !squeeze.finish(write)) state.SkipWithError("squeeze failed");
    }
    // The count covers all iterations, and kIsRate divides it by the elapsed time.
    state.counters["outputs/s"] = benchmark::Counter(static_cast<double>(written), benchmark::Counter::kIsRate);
}

void BM_RubberBand(benchmark::State& state, double ratio, double semitones, const char* extra) {
    // Building the command here also creates the input file if needed, keeping that write outside
    // the timed loop.
    const std::string cmd = "rubberband -q " + std::string(extra) + " -t " + std::to_string(ratio) + " -p " +
                            std::to_string(semitones) + " " + input_file() + " /tmp/dsp_stretch_bench_out.wav >/dev/null 2>&1";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("rubberband failed");
    }
}

}  // namespace

BENCHMARK_CAPTURE(BM_TimePitch, stretch_2x, 2.0, 0.0)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_RubberBand, stretch_2x, 2.0, 0.0, "")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_RubberBand, stretch_2x_fine, 2.0, 0.0, "--fine")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_TimePitch, shift_up_3, 1.0, 3.0)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_RubberBand, shift_up_3, 1.0, 3.0, "")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_TimePitch, stretch_0_8, 0.8, 0.0)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_RubberBand, stretch_0_8, 0.8, 0.0, "")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Squeeze)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_MAIN();
