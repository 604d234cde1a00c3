// The spectral transform and one attention block against python3-torch computing the same thing.
#include <cmath>
#include <complex>
#include <cstdlib>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <random>

#include "separate/network.hpp"
#include "separate/random_model.hpp"
#include "separate/stft.hpp"
#include "testsupport/temp_folder.hpp"

namespace daw::separate {
namespace {

namespace fs = std::filesystem;

// Writes the raw floats with no header or count, so a reader takes the length from the file size.
// The stream is a temporary that closes at the end of the statement, so the file is complete
// before the reference starts.
void write_f32(const fs::path& path, const std::vector<float>& values) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
}

// Opening at the end makes tellg give the size in bytes: 12 bytes become 3 floats. The seek back
// to 0 has to come before the read.
std::vector<float> read_f32(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<float> values(static_cast<std::size_t>(in.tellg()) / 4);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * 4));
    return values;
}

// Only the folder is passed, so every input and parameter must be written there before this call.
// It is true only when the command ends with status 0.
bool run_reference(const fs::path& folder) {
    const std::string command =
        fmt::format("/usr/bin/python3 '{}/torch_reference.py' '{}'", DAW_TEST_DATA_DIR, folder.string());
    return std::system(command.c_str()) == 0;
}

TEST(TorchReference, SpectralTransformMatchesTorchStft) {
    std::mt19937 random(11);
    std::normal_distribution<float> normal(0.0f, 0.4f);
    struct Case {
        std::uint64_t n_fft, hop, win;
        bool normalized;
    };
    // The second case has a window of 48 in a transform of 64, so a window shorter than the
    // transform is covered too.
    for (const Case& c : {Case{64, 16, 64, false}, Case{64, 16, 48, true}, Case{256, 64, 256, true}}) {
        testsupport::TempFolder dir("torch-stft");
        std::vector<float> signal(1000);
        for (float& v : signal) v = normal(random);
        write_f32(dir.path / "signal.f32", signal);
        std::ofstream(dir.path / "stft.txt") << c.n_fft << ' ' << c.hop << ' ' << c.win << ' ' << (c.normalized ? 1 : 0);
        ASSERT_TRUE(run_reference(dir.path));
        const auto re = read_f32(dir.path / "stft_re.f32");
        const auto im = read_f32(dir.path / "stft_im.f32");

        const Stft stft(c.n_fft, c.hop, c.win, c.normalized);
        const std::vector<Frame> frames = stft.frames(signal);
        const std::size_t bins = stft.bins();
        // The loops below index the reference by bins and frames, so a different size has to stop
        // the test here.
        ASSERT_EQ(re.size(), bins * frames.size()) << c.n_fft << " " << c.win;
        double top = 0.0, worst = 0.0;
        for (std::size_t f = 0; f < frames.size(); ++f)
            for (std::size_t b = 0; b < bins; ++b) {
                // The reference lies bin by bin while frames goes frame by frame: with 10 frames,
                // bin 2 of frame 1 is at 2 * 10 + 1 = 21.
                const std::complex<double> want(re[b * frames.size() + f], im[b * frames.size() + f]);
                top = std::max(top, std::abs(want));
                worst = std::max(worst, std::abs(std::complex<double>(frames[f][b]) - want));
            }
        // The error is measured against the largest coefficient, because a bin near zero would
        // have a large error relative to itself.
        EXPECT_LT(worst, 1e-4 * top) << c.n_fft << " " << c.hop << " " << c.win << " " << c.normalized;
    }
}

TEST(TorchReference, AttentionBlockMatchesTorch) {
    std::mt19937 random(5);
    std::normal_distribution<float> normal(0.0f, 0.5f);
    // H * D equals dim here, 2 * 8 = 16, and x holds 4 * 7 * 16 = 448 values.
    const std::size_t S = 4, N = 7, dim = 16, H = 2, D = 8;
    const AttentionBlock block = random_attention_block(dim, H, D, 0.05f, random);
    std::vector<float> x(S * N * dim);
    for (float& v : x) v = normal(random);

    testsupport::TempFolder dir("torch-attention");
    write_f32(dir.path / "x.f32", x);
    write_f32(dir.path / "gamma.f32", block.norm.gamma);
    write_f32(dir.path / "qkv.f32", block.to_qkv.weight);
    write_f32(dir.path / "gates_w.f32", block.to_gates.weight);
    write_f32(dir.path / "gates_b.f32", block.to_gates.bias);
    write_f32(dir.path / "out.f32", block.to_out.weight);
    write_f32(dir.path / "freqs.f32", block.freqs);
    std::ofstream(dir.path / "attention.txt") << S << ' ' << N << ' ' << dim << ' ' << H << ' ' << D;
    ASSERT_TRUE(run_reference(dir.path));
    const auto want = read_f32(dir.path / "attention_out.f32");
    const std::vector<float> got = attention_block(block, x, S, N, dim);
    ASSERT_EQ(got.size(), want.size());
    // The tolerance is absolute up to magnitude 1 and relative beyond it: a wanted 3 allows 3e-4.
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-4 * std::max(1.0f, std::abs(want[i]))) << i;
}

}  // namespace
}  // namespace daw::separate
