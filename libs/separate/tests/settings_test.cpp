#include <gtest/gtest.h>

#include <fstream>

#include "separate/settings.hpp"
#include "testsupport/temp_folder.hpp"

namespace daw::separate {
namespace {

const std::string kMinimal = "model:\n  dim: 384\n  depth: 6\naudio:\n  chunk_size: 131584\n";

TEST(ModelSettingsFile, DefaultsOfAMinimalMelBandModel) {
    auto unnamed = read_model_settings(kMinimal);
    ASSERT_FALSE(unnamed.has_value());
    EXPECT_EQ(unnamed.error().message(), "model settings: the model predicts 1 stems but names 0");

    auto s = read_model_settings(kMinimal + "training:\n  instruments: [vocals]\n");
    ASSERT_TRUE(s.has_value()) << s.error().message();
    EXPECT_EQ(s->bands, BandSpec(NumBands{60}));
    EXPECT_EQ(s->stft_n_fft, 2048u);
    EXPECT_EQ(s->stft_hop_length, 512u);
    EXPECT_EQ(s->stft_win_length, 2048u);
    EXPECT_EQ(s->sample_rate, 44100u);
    EXPECT_FALSE(s->stereo);
    EXPECT_EQ(s->targets, std::vector<std::string>{"vocals"});
    EXPECT_EQ(s->stems, std::vector<std::string>{"vocals"});
    EXPECT_EQ(s->num_overlap, 2u);
    EXPECT_EQ(s->batch_size, 1u);
    EXPECT_TRUE(s->zero_dc);
}

TEST(ModelSettingsFile, StemNamesAndTheResidual) {
    struct Case {
        std::string training;
        std::vector<std::string> targets, stems;
    };
    for (const Case& c : std::vector<Case>{
             {"training:\n  instruments: [vocals, other]\n", {"vocals"}, {"vocals"}},
             {"training:\n  instruments: [vocals, other]\n  target_instrument: vocals\n", {"vocals"}, {"vocals", "other"}},
             {"training:\n  instruments: [vocals]\n  target_instrument: vocals\n", {"vocals"}, {"vocals", "rest"}},
             {"training:\n  instruments: [5, vocals, true, 'drums']\n", {"vocals"}, {"vocals"}},
         }) {
        auto s = read_model_settings(kMinimal + c.training);
        ASSERT_TRUE(s.has_value()) << c.training << s.error().message();
        EXPECT_EQ(s->targets, c.targets) << c.training;
        EXPECT_EQ(s->stems, c.stems) << c.training;
    }
    auto wrong = read_model_settings(
        "model:\n  dim: 384\n  depth: 6\n  num_stems: 2\naudio:\n  chunk_size: 1\ntraining:\n  target_instrument: vocals\n");
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().message(), "model settings: the model predicts 2 stems but names 1");
}

TEST(ModelSettingsFile, RefusalsWithTheirTexts) {
    const std::string named = "training:\n  instruments: [vocals]\n";
    struct Case {
        std::string text;
        std::string message;
    };
    for (const Case& c : std::vector<Case>{
             {"model:\n  dim: 384.0\n  depth: 6\naudio:\n  chunk_size: 1\n" + named, "model settings: model.dim is a whole number"},
             {"model:\n  dim: -3\n  depth: 6\naudio:\n  chunk_size: 1\n" + named, "model settings: model.dim is a whole number"},
             {"model:\n  dim: '384'\n  depth: 6\naudio:\n  chunk_size: 1\n" + named, "model settings: model.dim is a whole number"},
             {"model:\n  depth: 6\naudio:\n  chunk_size: 1\n" + named, "model settings: model.dim is missing"},
             {kMinimal + named + "inference:\n  chunk_size: null\n", "model settings: inference.chunk_size is a whole number"},
             {"model:\n  dim: 1\n  depth: 1\n  stereo: 'yes'\naudio:\n  chunk_size: 1\n" + named,
              "model settings: model.stereo is true or false"},
             {"model:\n  dim: 1\n  depth: 1\n  stft_win_length: 4096\naudio:\n  chunk_size: 1\n" + named,
              "model settings: the window fits the FFT, the hop and the chunk are not empty"},
             {"model:\n  dim: 1\n  depth: 1\n  stft_hop_length: 0\naudio:\n  chunk_size: 1\n" + named,
              "model settings: the window fits the FFT, the hop and the chunk are not empty"},
             {"model:\n  dim: 1\n  depth: 1\naudio:\n  chunk_size: 0\n" + named,
              "model settings: the window fits the FFT, the hop and the chunk are not empty"},
             {"model:\n  dim: 1\n  depth: 1\n  freqs_per_bands: [512, 512]\naudio:\n  chunk_size: 1\n" + named,
              "model settings: freqs_per_bands has to cover the 1025 bins of the FFT"},
             {"model:\n  dim: 1\n  depth: 1\n  freqs_per_bands: [1024, '1']\naudio:\n  chunk_size: 1\n" + named,
              "model settings: freqs_per_bands has to cover the 1025 bins of the FFT"},
             {"model:\n  linear_transformer_depth: 1\n", "not supported yet: linear attention (linear_transformer_depth)"},
             {"model:\n  use_pope: true\n", "not supported yet: PoPE positions (use_pope)"},
         }) {
        auto s = read_model_settings(c.text);
        ASSERT_FALSE(s.has_value()) << c.text;
        EXPECT_EQ(s.error().message(), c.message) << c.text;
    }
    for (const char* bad : {"", "a: 1\n---\nb: 2\n", "model: [unclosed\n"}) {
        auto s = read_model_settings(bad);
        ASSERT_FALSE(s.has_value()) << bad;
        EXPECT_EQ(s.error().kind, SeparationError::Kind::Settings);
    }
    auto fine = read_model_settings(
        "model:\n  dim: 1\n  depth: 1\n  stereo: True\n  linear_transformer_depth: 0\n  freqs_per_bands: [1024, 1]\n"
        "inference:\n  chunk_size: 8\n  num_overlap: 0\n" + named);
    ASSERT_TRUE(fine.has_value()) << fine.error().message();
    EXPECT_TRUE(fine->stereo);
    EXPECT_EQ(fine->num_overlap, 1u);
    EXPECT_EQ(fine->chunk_size, 8u);
    EXPECT_EQ(fine->bands, BandSpec(FreqsPerBands{{1024, 1}}));
}

// Texts on which the YAML reader once looped or recursed without end: each ends in one line that
// names the file.
TEST(ModelSettingsFile, HostileTextsEndInOneLineNamingTheFile) {
    testsupport::TempFolder dir{"hostile-settings"};
    struct Case {
        std::string text;
        std::string reason;
    };
    for (const Case& c : std::vector<Case>{
             {",", "error at line 1, column 1: this is not YAML"},
             {"a: ,", "yaml-cpp: error at line 1, column 4: end of map not found"},
             {"[,", "yaml-cpp: error at line 1, column 1: end of sequence flow not found"},
             {std::string(100000, '['), "the YAML nests too deeply"},
             {std::string(100000, '{'), "the YAML nests too deeply"},
             {kMinimal + "---\n" + kMinimal, "the settings hold more than one YAML document"},
             // Scalars as long as the file may be.
             {"model:\n  dim: " + std::string(500000, '7') + "\n  depth: 6\naudio:\n  chunk_size: 1\ntraining:\n"
              "  instruments: [vocals]\n",
              "model.dim is a whole number"},
             {kMinimal + "training:\n  instruments: [1.5e" + std::string(400000, '3') + ", " + std::string(400000, '4') + "]\n",
              "the model predicts 1 stems but names 0"},
         }) {
        const auto file = dir.path / "config.yaml";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
        auto settings = read_model_settings_file(file);
        ASSERT_FALSE(settings.has_value()) << c.text.substr(0, 20);
        EXPECT_EQ(settings.error().message(), "model settings: " + file.string() + ": " + c.reason);
    }
    const auto large = dir.path / "large.yaml";
    std::ofstream(large, std::ios::binary) << std::string(kMaxModelSettingsBytes + 1, '#');
    auto refused = read_model_settings_file(large);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), large.string() + ": file exceeds the 1 MiB size limit");
}

TEST(BandLayouts, MelAndBandSplit) {
    const BandLayout mel = mel_band_layout(44100, 2048, 60, 2);
    EXPECT_EQ(mel.indices.size(), 3958u);
    ASSERT_EQ(mel.band_widths.size(), 60u);
    EXPECT_EQ(mel.band_widths[0], 28u);
    for (int b = 1; b <= 14; ++b) EXPECT_EQ(mel.band_widths[b], 24u) << b;
    EXPECT_EQ(mel.band_widths[59], 520u);
    EXPECT_TRUE(std::all_of(mel.bin_counts.begin(), mel.bin_counts.end(), [](auto n) { return n == 1 || n == 2; }));

    const BandLayout bs = bs_band_layout({2, 3}, 2);
    EXPECT_EQ(bs.indices, (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(bs.band_widths, (std::vector<std::uint64_t>{8, 12}));
    EXPECT_EQ(bs.bin_counts, (std::vector<std::uint64_t>{1, 1, 1, 1, 1}));
}

}  // namespace
}  // namespace daw::separate
