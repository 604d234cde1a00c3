// One attention block of the separation network at full size, against python3-torch running the
// same operations on the same weights with the same number of threads. SEPARATE_BENCH_THREADS
// lists the thread counts, comma-separated (default: 4 and all processors); the sizes are those of
// a full band-split model's time transformer (62 bands a sequence of 801 frames, width 512, 8
// heads of 64).
//
// Then a 1-second separation with the window tests' small model on a busy machine:
// SEPARATE_BENCH_BUSY processes (default three quarters of the processors) spin while the
// separation runs in a process of its own, once free to use every processor and once held to the
// processors the busy ones leave (as `taskset -c 0-3` would with 12 of 16 busy), SEPARATE_BENCH_BUSY_RUNS
// times (default 5); each prints its wall, user and system time. Free should take at most twice the held time: threads that wait
// sleep rather than spin, and work is handed out in pieces, so a thread on a shared processor
// takes fewer of them.
//
// On the 16-processor build machine with 12 busy (and other builds running beside, load 25 to
// 30), five runs: free 0.78 to 1.62 s, held 0.82 to 1.46 s, 0.82 to 1.46 of the held time; the
// small model is too small to share out and runs on one thread. The attention block at 4 threads
// in the same runs: 0.10 of torch's time.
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
#include <thread>
#include <unistd.h>

#include "separate/random_model.hpp"
#include "separate_busy.hpp"
#include "separate/separate.hpp"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<int> thread_counts() {
    const int all = static_cast<int>(std::thread::hardware_concurrency());
    const char* listed = std::getenv("SEPARATE_BENCH_THREADS");
    if (!listed) return all > 4 ? std::vector<int>{4, all} : std::vector<int>{std::max(all, 1)};
    std::vector<int> counts;
    for (const char* p = listed; *p;) {
        char* end = nullptr;
        const long n = std::strtol(p, &end, 10);
        if (end == p) break;
        if (n > 0) counts.push_back(static_cast<int>(n));
        p = *end == ',' ? end + 1 : end;
    }
    return counts;
}

void write_f32(const std::filesystem::path& path, const std::vector<float>& values) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
}

// The best of kRepeats runs of one block, ours.
constexpr int kRepeats = 3;

double time_ours(const daw::separate::AttentionBlock& block, const std::vector<float>& x, std::size_t S, std::size_t N,
                 std::size_t dim, std::size_t threads) {
    double best = 1e300;
    for (int i = 0; i < kRepeats; ++i) {
        const auto start = Clock::now();
        const auto out = daw::separate::attention_block(block, x, S, N, dim, threads);
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
        if (out.empty()) return -1.0;
    }
    return best;
}

// The best time of the torch side on the weights in `dir`, or a negative value when it fails.
double time_torch(const std::filesystem::path& dir, int threads) {
    const std::string command = fmt::format("/usr/bin/python3 '{}/separate_layer_torch.py' '{}' {} {}", DAW_BENCH_DIR,
                                            dir.string(), threads, kRepeats);
    FILE* pipe = ::popen(command.c_str(), "r");
    char line[64] = {};
    const bool read = pipe && std::fgets(line, sizeof line, pipe);
    const int status = pipe ? ::pclose(pipe) : -1;
    return read && status == 0 ? std::atof(line) : -1.0;
}

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// The child's side: loads the small model written to `dir` and separates a second of noise,
// printing "wall user system" in seconds; `cpus` (when not empty) holds the process to processors
// 0 .. cpus - 1 before anything starts a thread.
int separate_once(const std::filesystem::path& dir, int cpus) {
    namespace separate = daw::separate;
    if (cpus > 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int c = 0; c < cpus; ++c) CPU_SET(c, &set);
        if (::sched_setaffinity(0, sizeof set, &set) != 0) return 1;
    }
    std::mt19937 random(3);
    std::normal_distribution<float> normal(0.0f, 0.1f);
    std::vector<float> left(separate::kSlowSmallModel.rate), right(left.size());
    for (std::size_t i = 0; i < left.size(); ++i) left[i] = normal(random), right[i] = normal(random);
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    const auto start = Clock::now();
    auto model = separate::load_separation_model(dir / "model.safetensors", dir / "model.yaml");
    if (!model) return 1;
    auto stems = separate::run_separation(*model, left, right, {});
    if (!stems) return 1;
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    ::getrusage(RUSAGE_SELF, &after);
    fmt::print("{:.3f} {:.3f} {:.3f}\n", wall, seconds(after.ru_utime) - seconds(before.ru_utime),
               seconds(after.ru_stime) - seconds(before.ru_stime));
    return 0;
}

struct Times {
    double wall = -1, user = 0, system = 0;
};

Times time_separation(const std::filesystem::path& dir, int cpus) {
    char self[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return {};
    const std::string command = fmt::format("'{}' --separate-once '{}' {}", std::string(self, length), dir.string(), cpus);
    FILE* pipe = ::popen(command.c_str(), "r");
    Times t;
    const bool read = pipe && std::fscanf(pipe, "%lf %lf %lf", &t.wall, &t.user, &t.system) == 3;
    const int status = pipe ? ::pclose(pipe) : -1;
    return read && status == 0 ? t : Times{};
}

int busy_machine_separation() {
    namespace separate = daw::separate;
    const int all = static_cast<int>(std::thread::hardware_concurrency());
    const char* listed = std::getenv("SEPARATE_BENCH_BUSY");
    const int busy = std::clamp(listed ? std::atoi(listed) : all * 3 / 4, 0, std::max(all - 1, 0));
    const auto dir = std::filesystem::temp_directory_path() / fmt::format("separate-bench-model-{}", ::getpid());
    std::filesystem::create_directories(dir);
    const std::string text = separate::small_model_settings(separate::kSlowSmallModel);
    auto settings = separate::read_model_settings(text);
    if (!settings) return 1;
    std::ofstream(dir / "model.yaml") << text;
    separate::write_safetensors(dir / "model.safetensors",
                                separate::identity_mask_weights(
                                    *settings, separate::bs_band_layout(
                                                   std::get<separate::FreqsPerBands>(settings->bands).widths, 2)));
    const char* listed_runs = std::getenv("SEPARATE_BENCH_BUSY_RUNS");
    const int runs = std::max(1, listed_runs ? std::atoi(listed_runs) : 5);
    const BusyLoops loops(busy);
    double worst = 0;
    for (int r = 0; r < runs; ++r) {
        const Times free = time_separation(dir, 0);
        const Times held = busy > 0 ? time_separation(dir, all - busy) : free;
        if (free.wall < 0 || held.wall < 0) {
            std::fprintf(stderr, "the separation failed\n");
            std::filesystem::remove_all(dir);
            return 1;
        }
        worst = std::max(worst, free.wall / held.wall);
        fmt::print("1 s separation, small model, {} of {} processors busy, run {}: free {:.2f} s ({:.1f} s user, {:.1f} s "
                   "system), held to {} processors {:.2f} s ({:.1f} s user, {:.1f} s system), free/held {:.2f}\n",
                   busy, all, r + 1, free.wall, free.user, free.system, all - busy, held.wall, held.user, held.system,
                   free.wall / held.wall);
        std::fflush(stdout);
    }
    std::filesystem::remove_all(dir);
    fmt::print("the slowest free run: {:.2f} of its held run\n", worst);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    namespace separate = daw::separate;
    if (argc == 4 && std::string(argv[1]) == "--separate-once") return separate_once(argv[2], std::atoi(argv[3]));
    const std::size_t S = 62, N = 801, dim = 512, H = 8, D = 64;
    std::mt19937 random(1);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    const separate::AttentionBlock block = separate::random_attention_block(dim, H, D, 0.0f, random);
    std::vector<float> x(S * N * dim);
    for (float& v : x) v = normal(random);

    const auto dir = std::filesystem::temp_directory_path() / fmt::format("separate-bench-{}", ::getpid());
    std::filesystem::create_directories(dir);
    write_f32(dir / "x.f32", x);
    write_f32(dir / "gamma.f32", block.norm.gamma);
    write_f32(dir / "qkv.f32", block.to_qkv.weight);
    write_f32(dir / "gates_w.f32", block.to_gates.weight);
    write_f32(dir / "gates_b.f32", block.to_gates.bias);
    write_f32(dir / "out.f32", block.to_out.weight);
    write_f32(dir / "freqs.f32", block.freqs);
    std::ofstream(dir / "attention.txt") << S << ' ' << N << ' ' << dim << ' ' << H << ' ' << D;
    int failed = 0;
    for (const int threads : thread_counts()) {
        const double ours = time_ours(block, x, S, N, dim, static_cast<std::size_t>(threads));
        const double theirs = time_torch(dir, threads);
        if (ours < 0 || theirs < 0) {
            std::fprintf(stderr, "the %s side failed at %d threads\n", ours < 0 ? "our" : "torch", threads);
            failed = 1;
            continue;
        }
        fmt::print("attention block {}x{}x{}, {} heads of {}, {} threads: ours {:.3f} s, torch {:.3f} s, ratio {:.2f}\n", S,
                   N, dim, H, D, threads, ours, theirs, ours / theirs);
        std::fflush(stdout);
    }
    std::filesystem::remove_all(dir);
    return busy_machine_separation() | failed;
}
