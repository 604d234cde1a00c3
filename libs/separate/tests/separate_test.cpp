/*
 * Runs separation end to end on a small generated model whose masks are the identity, so the
 * expected output is known: the first stem equals the input and the second is silent. A Fixture
 * writes that model into a temporary folder for the tests that go through files. The attention
 * tests skip the files and compare attention_block with a plain double-precision formula, on one
 * thread and on several. Two tests start outside programs through the shell, so they need Python
 * and the built command-line tool.
 */
#include <cmath>
#include <cstdlib>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <random>

#include "separate/separate.hpp"
#include "separate/random_model.hpp"
#include "testsupport/temp_folder.hpp"

namespace daw::separate {
namespace {

// A small band-split model: 3 bands over a 64-point FFT, one layer, two heads of 4.
const std::string kSettings = small_model_settings();

// Left and right get different signals, so swapped channels would show in a comparison. A failed
// ASSERT here returns from this helper, not from the test that called it.
void write_input(const std::filesystem::path& path, std::uint32_t rate, std::size_t frames) {
    std::vector<float> left(frames), right(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        left[i] = 0.5f * static_cast<float>(std::sin(i * 0.05) + 0.3 * std::sin(i * 0.71));
        right[i] = 0.4f * static_cast<float>(std::cos(i * 0.033));
    }
    ASSERT_TRUE(write_stems(path, left, right, rate).has_value());
}

// The members build on one another: the layout comes from the parsed settings, and the weights
// from both. They are kept so that a test can write an altered copy under another name.
struct Fixture {
    testsupport::TempFolder dir{"separate"};
    ModelSettings settings;
    BandLayout layout;
    TensorMap weights;
    Fixture() {
        settings = *read_model_settings(kSettings);
        layout = bs_band_layout(std::get<FreqsPerBands>(settings.bands).widths, 2);
        weights = identity_mask_weights(settings, layout);
        std::ofstream(dir / "model.yaml") << kSettings;
        write_safetensors(dir / "model.safetensors", weights);
    }
};

// Reads the samples of a stereo 32-bit float file straight from its bytes: after a 44-byte header
// each frame takes 8 bytes, so channel 1 starts at 48. Going through memcpy avoids reading a float
// from an unaligned address.
std::vector<float> channel_of(const std::filesystem::path& wav, int channel) {
    std::ifstream in(wav, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<float> out;
    for (std::size_t at = 44 + 4 * channel; at + 4 <= bytes.size(); at += 8) {
        float v;
        std::memcpy(&v, bytes.data() + at, 4);
        out.push_back(v);
    }
    return out;
}

TEST(Separation, AnIdentityMaskGivesTheInputBackOverManyChunks) {
    Fixture f;
    write_input(f.dir / "mix.wav", 8000, 3000);
    std::vector<std::pair<std::size_t, std::size_t>> calls;
    auto written = separate_stems_in_process(f.dir / "model.safetensors", f.dir / "model.yaml", f.dir / "mix.wav",
                                             f.dir / "stems", [&](std::size_t done, std::size_t all) {
                                                 calls.emplace_back(done, all);
                                                 return true;
                                             });
    ASSERT_TRUE(written.has_value()) << written.error().message();
    ASSERT_EQ(written->size(), 2u);
    EXPECT_EQ((*written)[0].first, "vocals");
    EXPECT_EQ((*written)[1].first, "other");
    // 3000 frames, step 64, border 192: 3384 working frames in 53 chunks, 3 a batch.
    ASSERT_FALSE(calls.empty());
    // 3000 + 2 * 192 = 3384, and 3384 / 64 = 52.9 rounds up to 53. Batches of 3 reach 51, so the
    // last one adds 2. The first call comes with 0 chunks done.
    EXPECT_EQ(calls.front(), std::make_pair(std::size_t{0}, std::size_t{53}));
    EXPECT_EQ(calls[1], std::make_pair(std::size_t{3}, std::size_t{53}));
    EXPECT_EQ(calls.back(), std::make_pair(std::size_t{53}, std::size_t{53}));
    for (int channel = 0; channel < 2; ++channel) {
        const auto input = channel_of(f.dir / "mix.wav", channel);
        const auto vocals = channel_of(f.dir / "stems" / "vocals.wav", channel);
        const auto other = channel_of(f.dir / "stems" / "other.wav", channel);
        ASSERT_EQ(vocals.size(), input.size());
        // The largest deviation of any sample, so one bad chunk edge is enough to fail; an average
        // could hide it.
        double worst = 0.0, rest = 0.0;
        for (std::size_t i = 0; i < input.size(); ++i) {
            worst = std::max(worst, std::abs(double(vocals[i]) - input[i]));
            rest = std::max(rest, std::abs(double(other[i])));
        }
        EXPECT_LT(worst, 1e-4) << channel;
        EXPECT_LT(rest, 1e-4) << channel;
    }
}

// The script converts the safetensors file into a checkpoint, so both loaders see the same weights
// and the results must be equal, not just close.
TEST(Separation, CheckpointAndSafetensorsOfTheSameWeightsAgree) {
    Fixture f;
    const std::string command = fmt::format("/usr/bin/python3 '{}/make_checkpoint.py' '{}' convert '{}'",
                                            DAW_TEST_DATA_DIR, (f.dir / "model.ckpt").string(),
                                            (f.dir / "model.safetensors").string());
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto a = load_separation_model(f.dir / "model.safetensors", f.dir / "model.yaml");
    auto b = load_separation_model(f.dir / "model.ckpt", f.dir / "model.yaml");
    ASSERT_TRUE(a.has_value()) << a.error().message();
    ASSERT_TRUE(b.has_value()) << b.error().message();
    std::vector<float> x(700);
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(std::sin(i * 0.2));
    auto sa = run_separation(*a, x, x, {});
    auto sb = run_separation(*b, x, x, {});
    ASSERT_TRUE(sa.has_value() && sb.has_value());
    EXPECT_EQ((*sa)[0].left, (*sb)[0].left);
}

// Each refusal is checked by its exact message. The output folder must be absent after a wrong
// rate and after a cancellation, so neither leaves stems behind.
TEST(Separation, RefusalsAndCancelling) {
    Fixture f;
    write_input(f.dir / "mix.wav", 48000, 100);
    auto rate = separate_stems_in_process(f.dir / "model.safetensors", f.dir / "model.yaml", f.dir / "mix.wav",
                                          f.dir / "stems", {});
    ASSERT_FALSE(rate.has_value());
    EXPECT_EQ(rate.error().message(), "model settings: the input is at 48000 Hz, the model hears 8000 Hz");
    EXPECT_FALSE(std::filesystem::exists(f.dir / "stems"));

    // Rewritten at the model's own rate, so the later runs on this file get past the rate check.
    write_input(f.dir / "mix.wav", 8000, 1000);
    auto cancelled = separate_stems_in_process(f.dir / "model.safetensors", f.dir / "model.yaml", f.dir / "mix.wav",
                                               f.dir / "stems", [](std::size_t, std::size_t) { return false; });
    ASSERT_FALSE(cancelled.has_value());
    EXPECT_EQ(cancelled.error().message(), "cancelled");
    EXPECT_FALSE(std::filesystem::exists(f.dir / "stems"));

    TensorMap missing = f.weights;
    missing.erase("layers.0.1.layers.0.0.to_gates.bias");
    write_safetensors(f.dir / "missing.safetensors", missing);
    auto incomplete = load_separation_model(f.dir / "missing.safetensors", f.dir / "model.yaml");
    ASSERT_FALSE(incomplete.has_value());
    EXPECT_EQ(incomplete.error().message(), "model: cannot find tensor layers.0.1.layers.0.0.to_gates.bias");

    std::string escaping = kSettings;
    // The 28 characters replaced are the entire instruments entry; the new stem name would climb
    // out of the output folder.
    escaping.replace(escaping.find("instruments: [vocals, other]"), 28, "instruments: [vocals, ../../x]");
    std::ofstream(f.dir / "escape.yaml") << escaping;
    auto escaped = separate_stems_in_process(f.dir / "model.safetensors", f.dir / "escape.yaml", f.dir / "mix.wav",
                                             f.dir / "stems", {});
    ASSERT_FALSE(escaped.has_value());
    EXPECT_EQ(escaped.error().message(), "model settings: the stem name \"../../x\" cannot be a file name");

    // With a fade of 3 the ramp is 0, 0.5, 1 at the start and mirrored at the end. A fade of 1 has
    // no room for a ramp and gives ones throughout.
    EXPECT_EQ(separation_fade_window(3, 8), (std::vector<float>{0.0f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.0f}));
    EXPECT_EQ(separation_fade_window(1, 3), (std::vector<float>{1.0f, 1.0f, 1.0f}));
}

// One attention block written out in doubles, straight from the formula: (S, N, dim).
std::vector<double> attention_formula(const AttentionBlock& block, const std::vector<float>& x, std::size_t S,
                                      std::size_t N, std::size_t dim) {
    const std::size_t H = block.heads, D = block.dim_head;
    std::vector<double> result(S * N * dim);
    // x holds S separate sequences of N rows; rows attend to one another within a sequence, not
    // across.
    for (std::size_t s = 0; s < S; ++s) {
        std::vector<std::vector<double>> h(N, std::vector<double>(dim)), q(N * H), k(N * H), v(N * H);
        for (std::size_t n = 0; n < N; ++n) {
            // Root-mean-square norm: the row is scaled to length sqrt(dim) and then multiplied by
            // gamma per element. A row of zeros would divide by zero, so the inputs must not
            // contain one.
            double sum = 0.0;
            for (std::size_t i = 0; i < dim; ++i) sum += double(x[(s * N + n) * dim + i]) * x[(s * N + n) * dim + i];
            for (std::size_t i = 0; i < dim; ++i)
                h[n][i] = x[(s * N + n) * dim + i] / std::sqrt(sum) * std::sqrt(double(dim)) * block.norm.gamma[i];
            // to_qkv stacks its rows by part, then head, then d, with parts 0, 1, 2 for q, k and
            // v: with H = 2 and D = 4, k of head 1 begins at row (1 * 2 + 1) * 4 = 12.
            for (std::size_t head = 0; head < H; ++head)
                for (int part = 0; part < 3; ++part) {
                    std::vector<double> r(D);
                    for (std::size_t d = 0; d < D; ++d)
                        for (std::size_t i = 0; i < dim; ++i)
                            r[d] += h[n][i] * block.to_qkv.weight[((part * H + head) * D + d) * dim + i];
                    // Rotary positions: pairs of values in q and k are turned by an angle that
                    // grows with the row number n, and v is left alone. Row 0 is not turned. D has
                    // to be even for the pairs to cover it.
                    if (part < 2)
                        for (std::size_t j = 0; j < D / 2; ++j) {
                            const double a = n * double(block.freqs[j]), r0 = r[2 * j], r1 = r[2 * j + 1];
                            r[2 * j] = r0 * std::cos(a) - r1 * std::sin(a);
                            r[2 * j + 1] = r0 * std::sin(a) + r1 * std::cos(a);
                        }
                    (part == 0 ? q : part == 1 ? k : v)[n * H + head] = r;
                }
        }
        for (std::size_t n = 0; n < N; ++n) {
            std::vector<double> joined(H * D);
            for (std::size_t head = 0; head < H; ++head) {
                std::vector<double> score(N);
                double top = -1e300, total = 0.0;
                for (std::size_t m = 0; m < N; ++m) {
                    for (std::size_t d = 0; d < D; ++d) score[m] += q[n * H + head][d] * k[m * H + head][d];
                    score[m] /= std::sqrt(double(D));
                    top = std::max(top, score[m]);
                }
                // Taking off the top score keeps exp at 1 or below without changing the ratios:
                // scores 1000 and 999 become 1 and 0.368, with weights 0.731 and 0.269.
                for (double& sc : score) total += (sc = std::exp(sc - top));
                // One gate per head and row, a sigmoid of the normalised input, scales that head's
                // entire output.
                double gate = block.to_gates.bias[head];
                for (std::size_t i = 0; i < dim; ++i) gate += h[n][i] * block.to_gates.weight[head * dim + i];
                gate = 1.0 / (1.0 + std::exp(-gate));
                for (std::size_t d = 0; d < D; ++d) {
                    for (std::size_t m = 0; m < N; ++m) joined[head * D + d] += score[m] / total * v[m * H + head][d];
                    joined[head * D + d] *= gate;
                }
            }
            // Mixes the joined heads back to dim values, without a bias and without adding the
            // input back in.
            for (std::size_t o = 0; o < dim; ++o)
                for (std::size_t i = 0; i < H * D; ++i)
                    result[(s * N + n) * dim + o] += joined[i] * block.to_out.weight[o * H * D + i];
        }
    }
    return result;
}

// One attention block through the matrix library against the formula written out in doubles.
TEST(Separation, AttentionBlockMatchesTheFormula) {
    std::mt19937 random(3);
    std::normal_distribution<float> normal(0.0f, 0.5f);
    const std::size_t S = 3, N = 5, dim = 6, H = 2, D = 4;
    const AttentionBlock block = random_attention_block(dim, H, D, 0.05f, random);
    std::vector<float> x(S * N * dim);
    for (float& v : x) v = normal(random);
    const std::vector<float> got = attention_block(block, x, S, N, dim);
    const std::vector<double> want = attention_formula(block, x, S, N, dim);
    // Below 1 the tolerance is 1e-4 as it stands, above 1 it grows with the value: 50 may be off
    // by 0.005.
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-4 * std::max(1.0, std::abs(want[i]))) << i;
}

// The heads and rows shared out among threads give what one thread gives, whatever the count, on
// a layer long enough that every step is split.
TEST(Separation, AttentionBlockIsTheSameOnAnyNumberOfThreads) {
    std::mt19937 random(9);
    std::normal_distribution<float> normal(0.0f, 0.5f);
    const std::size_t S = 7, N = 150, dim = 24, H = 3, D = 8;
    const AttentionBlock block = random_attention_block(dim, H, D, 0.05f, random);
    std::vector<float> x(S * N * dim);
    for (float& v : x) v = normal(random);
    // The single-threaded result is held against the formula first, so the comparisons after it
    // rest on a checked reference.
    const std::vector<float> alone = attention_block(block, x, S, N, dim, 1);
    const std::vector<double> want = attention_formula(block, x, S, N, dim);
    double worst = 0.0;
    for (std::size_t i = 0; i < alone.size(); ++i) worst = std::max(worst, std::abs(alone[i] - want[i]));
    EXPECT_LT(worst, 1e-6);
    // 16 and 64 exceed both the 3 heads and the 7 sequences, and none of the counts divides 7
    // evenly, so uneven shares are covered too.
    for (std::size_t workers : {2u, 3u, 5u, 16u, 64u}) {
        const std::vector<float> got = attention_block(block, x, S, N, dim, workers);
        ASSERT_EQ(got.size(), alone.size());
        for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], alone[i], 1e-6) << workers << " threads, " << i;
    }
}

}  // namespace
}  // namespace daw::separate

namespace daw::separate {
namespace {

TEST(Separation, TheOutsideProgramReportsItsDeviceProgressAndStems) {
    Fixture f;
    write_input(f.dir / "mix.wav", 8000, 600);
    const std::string command = fmt::format(
        "'{}/apps/orvo_separate/orvo-separate' --weights '{}' --config '{}' --input '{}' --out '{}' > '{}'", DAW_BINARY_DIR,
        (f.dir / "model.safetensors").string(), (f.dir / "model.yaml").string(), (f.dir / "mix.wav").string(),
        (f.dir / "out").string(), (f.dir / "lines").string());
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(f.dir / "lines");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Device, at least one progress line and two stems; checked before the indexing below relies
    // on it.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front(), "device cpu");
    EXPECT_TRUE(lines[1].starts_with("progress 0 "));
    // The stems are the last lines, in the order of the model's instruments.
    EXPECT_EQ(lines[lines.size() - 2], "stem vocals " + (f.dir / "out" / "vocals.wav").string());
    EXPECT_EQ(lines.back(), "stem other " + (f.dir / "out" / "other.wav").string());
    // Missing options must end in a non-zero status; the complaint is kept out of the test output.
    const std::string bad = fmt::format("'{}/apps/orvo_separate/orvo-separate' --weights x 2> /dev/null", DAW_BINARY_DIR);
    EXPECT_NE(std::system(bad.c_str()), 0);
}

}  // namespace
}  // namespace daw::separate
