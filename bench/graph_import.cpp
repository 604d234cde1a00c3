// Importing a batch of mixed audio files with the import workers, against running the ffmpeg
// command on the same files one after another (decoding to 32-bit floats on standard output).
//
// The batch is generated once in a temporary folder: by default 24 WAV (16 and 24 bit), 8 FLAC,
// 8 MP3 and 8 Ogg Vorbis files of 60 s stereo at 44100 Hz (about 350 MB).
// GRAPH_IMPORT_SECONDS changes the length of each file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <unistd.h>

#include "graph/audio_import.hpp"

namespace fs = std::filesystem;
namespace graph = daw::graph;

namespace {

// Generates one batch of audio files with ffmpeg, times two ways of decoding it and prints how
// they compare. The batch is built on the first call of batch() and shared from then on, so both
// benchmarks read the same files. Each benchmark leaves its mean seconds per pass in a global,
// which main reads after the run for its summary. A failed ffmpeg call ends the constructor early
// with ok still false, and the benchmarks then skip with an error rather than time an incomplete
// batch.
struct Batch {
    fs::path folder;
    std::vector<fs::path> files;
    std::uint64_t bytes = 0;
    bool ok = false;

    Batch() {
        const char* seconds_text = std::getenv("GRAPH_IMPORT_SECONDS");
        // Text that is not a number gives 0 from atoi, which is raised to 1 second.
        const int seconds = seconds_text ? std::max(1, std::atoi(seconds_text)) : 60;
        folder = fs::temp_directory_path() / fmt::format("graph-import-bench-{}", ::getpid());
        fs::create_directories(folder);
        const auto run = [](const std::string& arguments) {
            return std::system(("ffmpeg -hide_banner -loglevel error -nostdin -y " + arguments).c_str()) == 0;
        };
        struct Kind {
            const char* extension;
            const char* codec;
            int count;
        };
        for (const Kind& kind : {Kind{"wav", "pcm_s16le", 16}, Kind{"wav", "pcm_s24le", 8}, Kind{"flac", "flac", 8},
                                 Kind{"mp3", "libmp3lame -b:a 192k", 8}, Kind{"ogg", "libvorbis -q:a 5", 8}}) {
            for (int i = 0; i < kind.count; ++i) {
                // files.size() grows only after a success, so it is the running index of the file:
                // 00 to 15 are 16-bit WAV, 16 to 23 are 24-bit WAV, and 40 to 47 are Ogg. It also
                // sets the noise seed (1 to 48) and the tone (200 Hz for the first file, 529 Hz
                // for the last).
                const fs::path path = folder / fmt::format("{:02}.{}", files.size(), kind.extension);
                // Pink noise under a tone, a different tone per file, so no two files are equal.
                if (!run(fmt::format("-f lavfi -i anoisesrc=color=pink:amplitude=0.2:sample_rate=44100:duration={0}:seed={1} "
                                     "-f lavfi -i sine=frequency={2}:sample_rate=44100:duration={0} "
                                     "-filter_complex amix=inputs=2 -ac 2 -c:a {3} '{4}'",
                                     seconds, 1 + files.size(), 200 + 7 * files.size(), kind.codec, path.string())))
                    return;
                files.push_back(path);
                // This is the encoded size on disk, so the reported bytes per second are not those
                // of the decoded samples.
                bytes += fs::file_size(path);
            }
        }
        ok = true;
    }
    // Also runs after a failed generation, because the constructor returns normally then. The
    // error_code overload keeps a file system error from being thrown out of a destructor.
    ~Batch() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

Batch& batch() {
    static Batch b;
    return b;
}

// Slot 0 is for 44100 Hz, slot 1 for 48000 Hz. Zero means that the benchmark has not stored a
// result, for example because a filter left it out.
double g_import_seconds[2] = {0, 0};
double g_ffmpeg_seconds = 0;

void BM_ImportWorkers(benchmark::State& state) {
    Batch& b = batch();
    if (!b.ok) {
        state.SkipWithError("could not generate the files (ffmpeg missing?)");
        return;
    }
    const auto rate = static_cast<std::uint32_t>(state.range(0));
    std::vector<graph::ImportRequest> requests;
    for (std::size_t i = 0; i < b.files.size(); ++i) requests.push_back({i + 1, b.files[i]});
    double total = 0;
    for (auto _ : state) {
        graph::AudioCache cache = graph::open_audio_cache();
        // The cache is opened before this clock starts, so total leaves that out, while the
        // benchmark's own real time covers the whole loop body.
        const auto start = std::chrono::steady_clock::now();
        auto results = graph::import_file_list(cache, requests, rate, graph::import_worker_count());
        const auto end = std::chrono::steady_clock::now();
        for (const auto& r : results)
            if (!r) state.SkipWithError(r.error().message().c_str());
        benchmark::DoNotOptimize(results);
        total += std::chrono::duration<double>(end - start).count();
    }
    g_import_seconds[rate == 44100 ? 0 : 1] = total / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(b.bytes) * state.iterations());
    state.counters["files"] = static_cast<double>(b.files.size());
    state.counters["workers"] = static_cast<double>(graph::import_worker_count());
}
BENCHMARK(BM_ImportWorkers)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_FfmpegOneAfterAnother(benchmark::State& state) {
    Batch& b = batch();
    if (!b.ok) {
        state.SkipWithError("could not generate the files (ffmpeg missing?)");
        return;
    }
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const fs::path& file : b.files) {
            const std::string command =
                fmt::format("ffmpeg -hide_banner -loglevel error -nostdin -i '{}' -f f32le - > /dev/null", file.string());
            if (std::system(command.c_str()) != 0) state.SkipWithError("ffmpeg failed");
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    g_ffmpeg_seconds = total / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(b.bytes) * state.iterations());
}
// The decoding runs in child processes, so wall time is what counts; the CPU time of this process
// would miss it.
BENCHMARK(BM_FfmpegOneAfterAnother)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Without an ffmpeg time there is nothing to compare with. The test also keeps batch() from
    // generating the files here when no benchmark needed them.
    if (g_ffmpeg_seconds > 0) {
        const Batch& b = batch();
        fmt::print("batch: {} files, {:.1f} MB\n", b.files.size(), static_cast<double>(b.bytes) / 1e6);
        // A rate that did not run is left out, which also avoids dividing by zero. With 30 s for
        // ffmpeg and 5 s for the workers, the line shows 6.00x.
        for (int i = 0; i < 2; ++i)
            if (g_import_seconds[i] > 0)
                fmt::print("import workers at {} Hz: {:.3f} s; ffmpeg one after another: {:.3f} s; speed-up {:.2f}x\n",
                           i == 0 ? 44100 : 48000, g_import_seconds[i], g_ffmpeg_seconds,
                           g_ffmpeg_seconds / g_import_seconds[i]);
    }
    return 0;
}
