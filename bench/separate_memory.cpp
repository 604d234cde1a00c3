// Peak memory of a stem separation of SEPARATE_BENCH_SECONDS (default 180) of stereo audio with a
// full-width band-split model of random weights (width 512, 62 bands, 8 heads of 64, chunks of
// 8 s at 44.1 kHz). SEPARATE_BENCH_DEPTH (default 12) sets the layers: the working memory does not
// depend on it, only the weights do, so a shallow run measures the rest quickly. The separation
// runs in a child process whose peak resident size is reported beside the weights file's size.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "separate/separate.hpp"
#include "separate/random_model.hpp"

namespace {

// Builds the YAML that both sides use: main parses it to size the random weights and writes the
// same text to model.yaml for the child, so weights and settings agree. Only the depth and the
// band list vary.
std::string settings_text(std::uint64_t depth) {
    std::string bands;
    const auto add = [&](int count, int width) {
        for (int i = 0; i < count; ++i) bands += (bands.empty() ? "" : ", ") + std::to_string(width);
    };
    // The counts add up to 62 bands and the widths to 48 + 48 + 96 + 192 + 384 + 128 + 129 = 1025,
    // which is 2048 / 2 + 1, the bins of a real transform of stft_n_fft points. A change to one
    // needs a change to the other.
    add(24, 2), add(12, 4), add(8, 12), add(8, 24), add(8, 48), add(1, 128), add(1, 129);  // 1025 bins
    return fmt::format(R"(model:
  dim: 512
  depth: {}
  heads: 8
  dim_head: 64
  time_transformer_depth: 1
  freq_transformer_depth: 1
  stft_n_fft: 2048
  stft_hop_length: 441
  stft_win_length: 2048
  freqs_per_bands: [{}]
  stereo: true
  sample_rate: 44100
  mask_estimator_depth: 2
  mlp_expansion_factor: 4
  ff_mult: 4
audio:
  chunk_size: 352800
inference:
  num_overlap: 2
  batch_size: 1
training:
  instruments: [vocals, other]
  target_instrument: vocals
)",
                       depth, bands);
}

}  // namespace

int main() {
    namespace separate = daw::separate;
    const char* seconds_env = std::getenv("SEPARATE_BENCH_SECONDS");
    const char* depth_env = std::getenv("SEPARATE_BENCH_DEPTH");
    // Text that is not a number reads as 0, here and for the depth.
    const double seconds = seconds_env ? std::atof(seconds_env) : 180.0;
    const std::uint64_t depth = depth_env ? std::strtoull(depth_env, nullptr, 10) : 12;
    const auto dir = std::filesystem::temp_directory_path() / fmt::format("separate-memory-{}", ::getpid());
    std::filesystem::create_directories(dir);
    {
        // This scope ends before the fork, so the audio buffers and the weights are released by
        // then; pages the parent still held would count in the child's resident size.
        const std::string text = settings_text(depth);
        std::ofstream(dir / "model.yaml") << text;
        auto settings = separate::read_model_settings(text);
        if (!settings) {
            std::fprintf(stderr, "%s\n", settings.error().message().c_str());
            return 1;
        }
        const separate::BandLayout layout = separate::bs_band_layout(std::get<separate::FreqsPerBands>(settings->bands).widths, 2);
        separate::write_safetensors(dir / "model.safetensors", separate::identity_mask_weights(*settings, layout));
        // Frames per channel: 180 s gives 7,938,000.
        const auto frames = static_cast<std::size_t>(seconds * 44100);
        std::vector<float> left(frames), right(frames);
        for (std::size_t i = 0; i < frames; ++i) {
            left[i] = 0.3f * static_cast<float>(std::sin(i * 0.031));
            right[i] = 0.3f * static_cast<float>(std::sin(i * 0.017));
        }
        if (!separate::write_stems(dir / "mix.wav", left, right, 44100)) return 1;
    }
    const auto weights_mb = static_cast<double>(std::filesystem::file_size(dir / "model.safetensors")) / 1e6;
    fmt::print("{} s of stereo audio, depth {}, weights {:.0f} MB; separating...\n", seconds, depth, weights_mb);
    // Shows the line before the long wait, and leaves no buffered output for the child to inherit.
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        // The outcome comes back only as the exit status; _exit skips the exit handlers and stdio
        // flushing inherited from the parent.
        auto stems = separate::separate_stems_in_process(dir / "model.safetensors", dir / "model.yaml", dir / "mix.wav",
                                               dir / "stems", {});
        ::_exit(stems ? 0 : 1);
    }
    int status = 0;
    // Filled for this child alone, so the parent's own peak while making the weights stays out of
    // it.
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Done before the status check, so the folder goes whether the separation succeeded or failed.
    std::filesystem::remove_all(dir);
    // A child ended by a signal, as when memory runs out, has no exit status and counts as failed
    // too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the separation failed\n");
        return 1;
    }
    // Linux gives ru_maxrss in KiB: 2097152 becomes 2048.
    const double peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    fmt::print("peak resident {:.0f} MB: weights {:.0f} MB + {:.0f} MB working memory, {:.0f} s\n", peak_mb, weights_mb,
               peak_mb - weights_mb, elapsed);
    return 0;
}
