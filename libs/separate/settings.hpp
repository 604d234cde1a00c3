#pragma once
// The settings file of a separation model and the band layout derived from it: which bins of
// the short-time spectrum feed which band of the network.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "separate/error.hpp"

namespace daw::separate {

struct FreqsPerBands {
    std::vector<std::uint64_t> widths;  // consecutive bins per band
    bool operator==(const FreqsPerBands&) const = default;
};
struct NumBands {
    std::uint64_t count = 60;  // overlapping bands on the mel scale
    bool operator==(const NumBands&) const = default;
};
using BandSpec = std::variant<FreqsPerBands, NumBands>;

struct ModelSettings {
    std::vector<std::string> targets;  // what the network predicts, in mask estimator order
    std::vector<std::string> stems;    // what a separation hands out: targets, and a residual for one target
    BandSpec bands = NumBands{};
    std::uint64_t dim = 0;
    std::uint64_t depth = 0;
    std::uint64_t num_stems = 1;
    std::uint64_t time_transformer_depth = 2;
    std::uint64_t freq_transformer_depth = 2;
    std::uint64_t dim_head = 64;
    std::uint64_t heads = 8;
    std::uint64_t stft_n_fft = 2048;
    std::uint64_t stft_hop_length = 512;
    std::uint64_t stft_win_length = 2048;
    std::uint64_t mask_estimator_depth = 1;
    std::uint64_t mlp_expansion_factor = 4;
    std::uint64_t ff_mult = 4;
    std::uint64_t chunk_size = 0;
    std::uint64_t num_overlap = 2;
    std::uint64_t batch_size = 1;
    std::uint32_t sample_rate = 44100;
    bool stereo = false;
    bool stft_normalized = false;
    bool skip_connection = false;
    bool zero_dc = true;
    bool operator==(const ModelSettings&) const = default;
};

SeparationResult<ModelSettings> read_model_settings(std::string_view text);

// Settings files are small; a larger one is refused unread.
inline constexpr std::uint64_t kMaxModelSettingsBytes = 1u << 20;
// The settings file read and parsed: an unreadable file is the Io error "{path}: {reason}", and a
// Settings error names the file in front of its message.
SeparationResult<ModelSettings> read_model_settings_file(const std::filesystem::path& path);

struct BandLayout {
    std::vector<std::uint64_t> indices;      // per band, per bin ascending, per channel: bin x channels + channel
    std::vector<std::uint64_t> band_widths;  // 2 x channels x bins of the band
    std::vector<std::uint64_t> bin_counts;   // per bin: how many bands hold it
    bool operator==(const BandLayout&) const = default;
};

BandLayout bs_band_layout(const std::vector<std::uint64_t>& freqs_per_bands, std::uint64_t channels);
BandLayout mel_band_layout(std::uint32_t sample_rate, std::uint64_t n_fft, std::uint64_t num_bands,
                           std::uint64_t channels);

}  // namespace daw::separate
