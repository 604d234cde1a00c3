// One attention block of the separation network at full size, against python3-torch running the
// same operations on the same weights with the same number of threads. SEPARATE_BENCH_THREADS
// lists the thread counts, comma-separated (default: 4 and all processors); the sizes are those of
// a full band-split model's time transformer (62 bands a sequence of 801 frames, width 512, 8
// heads of 64).
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>

#include "separate/random_model.hpp"

extern "C" void openblas_set_num_threads(int);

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
                 std::size_t dim) {
    double best = 1e300;
    for (int i = 0; i < kRepeats; ++i) {
        const auto start = Clock::now();
        const auto out = daw::separate::attention_block(block, x, S, N, dim);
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

}  // namespace

int main() {
    namespace separate = daw::separate;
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
        openblas_set_num_threads(threads);
        const double ours = time_ours(block, x, S, N, dim);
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
    return failed;
}
