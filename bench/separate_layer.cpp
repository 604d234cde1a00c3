// One attention block of the separation network at full size, against python3-torch running the
// same operations on the same weights with the same number of threads. SEPARATE_BENCH_THREADS
// sets the threads (default: all processors); the sizes are those of a full band-split model's
// time transformer (62 bands a sequence of 801 frames, width 512, 8 heads of 64).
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

void write_f32(const std::filesystem::path& path, const std::vector<float>& values) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
}

}  // namespace

int main() {
    using namespace daw::separate;
    const char* threads_env = std::getenv("SEPARATE_BENCH_THREADS");
    const int threads = threads_env ? std::atoi(threads_env) : static_cast<int>(std::thread::hardware_concurrency());
    openblas_set_num_threads(threads);
    const std::size_t S = 62, N = 801, dim = 512, H = 8, D = 64;
    std::mt19937 random(1);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    const AttentionBlock block = random_attention_block(dim, H, D, 0.0f, random);
    std::vector<float> x(S * N * dim);
    for (float& v : x) v = normal(random);

    constexpr int kRepeats = 3;
    double ours = 1e300;
    for (int i = 0; i < kRepeats; ++i) {
        const auto start = Clock::now();
        const auto out = attention_block(block, x, S, N, dim);
        ours = std::min(ours, std::chrono::duration<double>(Clock::now() - start).count());
        if (out.empty()) return 1;
    }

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
    const std::string command = fmt::format("/usr/bin/python3 '{}/separate_layer_torch.py' '{}' {} {}", DAW_BENCH_DIR,
                                            dir.string(), threads, kRepeats);
    FILE* pipe = ::popen(command.c_str(), "r");
    char line[64] = {};
    const bool read = pipe && std::fgets(line, sizeof line, pipe);
    const int status = pipe ? ::pclose(pipe) : -1;
    std::filesystem::remove_all(dir);
    if (!read || status != 0) {
        std::fprintf(stderr, "the torch side failed\n");
        return 1;
    }
    const double theirs = std::atof(line);
    fmt::print("attention block {}x{}x{}, {} heads of {}, {} threads: ours {:.3f} s, torch {:.3f} s, ratio {:.2f}\n", S, N,
               dim, H, D, threads, ours, theirs, ours / theirs);
    return 0;
}
