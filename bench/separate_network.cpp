// A whole separation with a full-size network, against python3-torch running the same network on
// the same weights and the same input, chunked and joined the same way. Each argument is a model's
// settings file (a catalogue model's); the network is built at the size it gives, with random
// weights, and separates SEPARATE_BENCH_SECONDS (default 30) of stereo audio. Both sides run in a
// process of their own, ours with a thread per processor, torch with SEPARATE_BENCH_TORCH_THREADS
// (default its own choice, one per core: with one per processor it took 1.6 times as long on a
// small network at load 45); each
// reports its time from reading the weights to the last stem, and the benchmark the peak resident
// size of each process, the load average around each run, and how far apart the stems came out.
// SEPARATE_BENCH_RUNS (default 1) alternates the two sides that many times. SEPARATE_BENCH_FOLDER
// names a folder to write the weights and the input to and keep, so that either side can be run
// again alone (`bench_separate_network --separate-once FOLDER`, `separate_network_torch.py FOLDER 0`);
// with SEPARATE_BENCH_RUNS=0 nothing more is done.
//
// SEPARATE_BENCH_BUSY=N instead keeps N processors busy with spinning processes and times ours
// alone, free to use every processor and then held to the processors the busy ones leave (as
// `taskset -c 0-3` would with 12 of 16 busy), in turn SEPARATE_BENCH_RUNS times: a free run
// should take no longer than 1.5 times its held run.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <random>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "separate/random_model.hpp"
#include "separate/separate.hpp"
#include "separate_busy.hpp"

namespace {

namespace separate = daw::separate;
namespace fs = std::filesystem;

// Random weights under the names the network is built from: layers scaled by 1 / sqrt(their
// inputs), so that the activations stay near 1 through every layer, norm gains 1.
separate::TensorMap random_weights(const separate::ModelSettings& s, const separate::BandLayout& layout, bool mel) {
    std::mt19937 random(11);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    separate::TensorMap t;
    const auto fill = [&](const std::string& name, std::vector<std::uint64_t> shape, float scale) {
        separate::Tensor tensor{std::move(shape), {}};
        tensor.data.resize(tensor.elements());
        for (float& v : tensor.data) v = scale * normal(random);
        t[name] = std::move(tensor);
    };
    const auto ones = [&](const std::string& name, std::uint64_t width) {
        t[name] = separate::Tensor{{width}, std::vector<float>(width, 1.0f)};
    };
    const auto linear = [&](const std::string& name, std::uint64_t in, std::uint64_t out, bool bias) {
        fill(name + ".weight", {out, in}, 1.0f / std::sqrt(static_cast<float>(in)));
        if (bias) fill(name + ".bias", {out}, 0.1f);
    };
    const std::uint64_t dim = s.dim, H = s.heads, D = s.dim_head;
    for (std::uint64_t i = 0; i < s.depth; ++i)
        for (int tr = 0; tr < 2; ++tr) {
            const std::string prefix = fmt::format("layers.{}.{}", i, tr);
            for (std::uint64_t j = 0; j < (tr == 0 ? s.time_transformer_depth : s.freq_transformer_depth); ++j) {
                const std::string p = fmt::format("{}.layers.{}.", prefix, j);
                ones(p + "0.norm.gamma", dim);
                linear(p + "0.to_qkv", dim, 3 * H * D, false);
                linear(p + "0.to_gates", dim, H, true);
                linear(p + "0.to_out.0", H * D, dim, false);
                separate::Tensor freqs{{D / 2}, {}};
                for (std::uint64_t k = 0; k < D / 2; ++k)
                    freqs.data.push_back(std::pow(10000.0f, -2.0f * static_cast<float>(k) / static_cast<float>(D)));
                t[p + "0.rotary_embed.freqs"] = std::move(freqs);
                ones(p + "1.net.0.gamma", dim);
                linear(p + "1.net.1", dim, dim * s.ff_mult, true);
                linear(p + "1.net.4", dim * s.ff_mult, dim, true);
            }
            if (mel) ones(prefix + ".norm.gamma", dim);
        }
    const std::uint64_t hidden = dim * s.mlp_expansion_factor;
    const std::uint64_t n_hidden = mel ? s.mask_estimator_depth : std::max<std::uint64_t>(s.mask_estimator_depth, 1) - 1;
    for (std::uint64_t target = 0; target < s.num_stems; ++target)
        for (std::size_t b = 0; b < layout.band_widths.size(); ++b)
            for (std::uint64_t k = 0; k <= n_hidden; ++k)
                linear(fmt::format("mask_estimators.{}.to_freqs.{}.0.{}", target, b, 2 * k), k == 0 ? dim : hidden,
                       k == n_hidden ? 2 * layout.band_widths[b] : hidden, true);
    for (std::size_t b = 0; b < layout.band_widths.size(); ++b) {
        ones(fmt::format("band_split.to_features.{}.0.gamma", b), layout.band_widths[b]);
        linear(fmt::format("band_split.to_features.{}.1", b), layout.band_widths[b], dim, true);
    }
    if (!mel) ones("final_norm.gamma", dim);
    return t;
}

std::string numbers(const std::vector<std::uint64_t>& values) {
    std::string line;
    for (const std::uint64_t v : values) line += (line.empty() ? "" : " ") + std::to_string(v);
    return line + "\n";
}

// The sizes and the band layout for the torch side.
void write_network_text(const fs::path& dir, const separate::ModelSettings& s, const separate::BandLayout& layout,
                        bool mel) {
    const std::uint64_t n_hidden = mel ? s.mask_estimator_depth : std::max<std::uint64_t>(s.mask_estimator_depth, 1) - 1;
    std::ofstream(dir / "net.txt") << numbers(
        {s.dim, s.depth, s.heads, s.dim_head, s.time_transformer_depth, s.freq_transformer_depth, mel, n_hidden,
         s.targets.size(), s.stems.size() > s.targets.size(), s.stft_n_fft, s.stft_hop_length, s.stft_win_length,
         s.stft_normalized, s.chunk_size, s.num_overlap, s.batch_size, s.stereo, s.zero_dc, s.skip_connection});
    std::ofstream(dir / "layout.txt") << numbers(layout.indices) << numbers(layout.band_widths)
                                      << numbers(layout.bin_counts);
}

void write_f32(const fs::path& path, const std::vector<float>& a, const std::vector<float>& b) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(a.data()), static_cast<std::streamsize>(a.size() * 4));
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size() * 4));
}

std::vector<float> read_f32(const fs::path& path, std::size_t skip = 0) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::size_t>(in.tellg());
    std::vector<float> values(size > skip ? (size - skip) / 4 : 0);
    in.seekg(static_cast<std::streamoff>(skip));
    in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
    return values;
}

// A song-like input: a few tones that move, over a little noise, different in each channel.
void write_input(const fs::path& dir, double seconds, std::uint32_t rate) {
    const auto frames = static_cast<std::size_t>(seconds * rate);
    std::mt19937 random(5);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    std::vector<float> left(frames), right(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double tone = 0.2 * std::sin(2 * M_PI * (220 + 30 * std::sin(t)) * t) + 0.1 * std::sin(2 * M_PI * 1320 * t);
        left[i] = static_cast<float>(tone) + noise(random);
        right[i] = static_cast<float>(0.8 * tone + 0.05 * std::sin(2 * M_PI * 87 * t)) + noise(random);
    }
    (void)separate::write_stems(dir / "input.wav", left, right, rate);
    write_f32(dir / "input.f32", left, right);
}

struct Run {
    double seconds = -1, peak_mib = 0, load_before = 0, load_after = 0;
};

double load_average() {
    double one = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &one) != 1) one = 0;
        std::fclose(f);
    }
    return one;
}

// Runs the command in a process of its own (held to processors 0 .. cpus - 1 when cpus > 0); its
// first line of output is its own time.
Run run_child(const std::vector<std::string>& command, int cpus = 0) {
    Run run;
    run.load_before = load_average();
    int out[2];
    if (::pipe(out) != 0) return run;
    const pid_t child = ::fork();
    if (child == 0) {
        if (cpus > 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int c = 0; c < cpus; ++c) CPU_SET(c, &set);
            if (::sched_setaffinity(0, sizeof set, &set) != 0) ::_exit(126);
        }
        ::dup2(out[1], 1);
        ::close(out[0]);
        std::vector<char*> argv;
        for (const auto& a : command) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    run.load_after = load_average();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !text.empty()) run.seconds = std::atof(text.c_str());
    run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return run;
}

// Our side, in its own process: the whole job of the program, timed from reading the weights.
int separate_once(const fs::path& dir) {
    const auto start = std::chrono::steady_clock::now();
    auto stems = separate::separate_stems_in_process(dir / "model.safetensors", dir / "model.yaml", dir / "input.wav",
                                                     dir / "stems", {});
    if (!stems) {
        std::fprintf(stderr, "%s\n", stems.error().message().c_str());
        return 1;
    }
    fmt::print("{:.6f}\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return 0;
}

// The largest difference between our stems and torch's, over the largest sample of ours.
double stem_difference(const fs::path& dir, const separate::ModelSettings& s) {
    double largest = 0, peak = 0;
    for (std::size_t k = 0; k < s.stems.size(); ++k) {
        const std::vector<float> theirs = read_f32(dir / fmt::format("stem{}.f32", k));
        const std::vector<float> ours = read_f32(dir / "stems" / (s.stems[k] + ".wav"), 44);  // after the WAV header
        const std::size_t frames = theirs.size() / 2;
        if (ours.size() != 2 * frames) return INFINITY;
        for (std::size_t f = 0; f < frames; ++f)
            for (std::size_t c = 0; c < 2; ++c) {
                const double a = ours[2 * f + c], b = theirs[c * frames + f];
                largest = std::max(largest, std::abs(a - b));
                peak = std::max(peak, std::abs(a));
            }
    }
    return peak > 0 ? largest / peak : largest;
}

// Ours free and held beside `busy` spinning processes, in turn.
int bench_busy(const fs::path& dir, int busy, int runs) {
    const int all = static_cast<int>(std::thread::hardware_concurrency());
    busy = std::clamp(busy, 1, std::max(all - 1, 1));
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const BusyLoops loops(busy);
    double worst = 0;
    for (int r = 0; r < runs; ++r) {
        const Run free = run_child({self, "--separate-once", dir.string()});
        const Run held = run_child({self, "--separate-once", dir.string()}, all - busy);
        if (free.seconds < 0 || held.seconds < 0) {
            std::fprintf(stderr, "the separation failed\n");
            return 1;
        }
        worst = std::max(worst, free.seconds / held.seconds);
        fmt::print("  {} of {} processors busy, run {}: free {:.2f} s (load {:.1f} to {:.1f}), held to {} processors {:.2f} "
                   "s (load {:.1f} to {:.1f}): free/held {:.2f}\n",
                   busy, all, r + 1, free.seconds, free.load_before, free.load_after, all - busy, held.seconds,
                   held.load_before, held.load_after, free.seconds / held.seconds);
        std::fflush(stdout);
    }
    fmt::print("  the slowest free run: {:.2f} of its held run\n", worst);
    return 0;
}

int bench_model(const fs::path& settings_path, double seconds, int torch_threads, int runs, const char* folder,
                int busy) {
    auto settings = separate::read_model_settings_file(settings_path);
    if (!settings) {
        std::fprintf(stderr, "%s\n", settings.error().message().c_str());
        return 1;
    }
    const bool mel = std::holds_alternative<separate::NumBands>(settings->bands);
    const std::uint64_t channels = settings->stereo ? 2 : 1;
    const separate::BandLayout layout =
        mel ? separate::mel_band_layout(settings->sample_rate, settings->stft_n_fft,
                                        std::get<separate::NumBands>(settings->bands).count, channels)
            : separate::bs_band_layout(std::get<separate::FreqsPerBands>(settings->bands).widths, channels);
    const fs::path dir = folder ? fs::path(folder) / settings_path.stem()
                                : fs::temp_directory_path() / fmt::format("separate-network-{}", ::getpid());
    fs::create_directories(dir);
    fs::copy_file(settings_path, dir / "model.yaml", fs::copy_options::overwrite_existing);
    separate::write_safetensors(dir / "model.safetensors", random_weights(*settings, layout, mel));
    write_network_text(dir, *settings, layout, mel);
    write_input(dir, seconds, settings->sample_rate);
    const double weights_mib = static_cast<double>(fs::file_size(dir / "model.safetensors")) / (1 << 20);
    fmt::print("{}: {} network, width {}, {} layers, {} bands, {} targets, weights {:.0f} MiB; {} s of audio, {} threads\n",
               settings_path.filename().string(), mel ? "mel-band" : "band-split", settings->dim, settings->depth,
               layout.band_widths.size(), settings->targets.size(), weights_mib, seconds,
               torch_threads > 0 ? std::to_string(torch_threads) : "its own number of");
    std::fflush(stdout);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string script = std::string(DAW_BENCH_DIR) + "/separate_network_torch.py";
    int failed = busy > 0 ? bench_busy(dir, busy, runs) : 0;
    for (int r = 0; r < runs && busy <= 0; ++r) {
        const Run ours = run_child({self, "--separate-once", dir.string()});
        if (ours.seconds < 0) {
            std::fprintf(stderr, "our side failed\n");
            failed = 1;
            break;
        }
        // Said before torch starts, which may take many times as long.
        fmt::print("  run {}: ours {:.2f} s in {:.0f} MiB (load {:.1f} to {:.1f})\n", r + 1, ours.seconds, ours.peak_mib,
                   ours.load_before, ours.load_after);
        std::fflush(stdout);
        const Run theirs = run_child({"/usr/bin/python3", script, dir.string(), std::to_string(torch_threads)});
        if (theirs.seconds < 0) {
            std::fprintf(stderr, "the torch side failed\n");
            failed = 1;
            break;
        }
        fmt::print("  run {}: torch {:.2f} s in {:.0f} MiB (load {:.1f} to {:.1f}): time {:.3f} of torch's, peak memory "
                   "{:.2f} of torch's; stems apart by {:.2g} of their peak\n",
                   r + 1, theirs.seconds, theirs.peak_mib, theirs.load_before, theirs.load_after,
                   ours.seconds / theirs.seconds, ours.peak_mib / theirs.peak_mib, stem_difference(dir, *settings));
        std::fflush(stdout);
    }
    if (!folder) fs::remove_all(dir);
    return failed;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--separate-once") return separate_once(argv[2]);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SETTINGS.yaml...\n", argv[0]);
        return 2;
    }
    const char* seconds = std::getenv("SEPARATE_BENCH_SECONDS");
    const char* runs = std::getenv("SEPARATE_BENCH_RUNS");
    const char* torch_threads = std::getenv("SEPARATE_BENCH_TORCH_THREADS");
    const char* busy = std::getenv("SEPARATE_BENCH_BUSY");
    int failed = 0;
    for (int i = 1; i < argc; ++i)
        failed |= bench_model(argv[i], seconds ? std::atof(seconds) : 30.0, torch_threads ? std::atoi(torch_threads) : 0,
                              runs ? std::max(0, std::atoi(runs)) : 1, std::getenv("SEPARATE_BENCH_FOLDER"), busy ? std::atoi(busy) : 0);
    return failed;
}
