#pragma once
// Separation models made up for the tests and the benchmarks: weights for any settings, random
// except that the mask estimator ends in zero weights and biases that make every mask exactly
// 1 + 0i (the first target is then the input itself and a residual silence), written as a
// safetensors file.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "separate/network.hpp"
#include "separate/settings.hpp"
#include "separate/weights.hpp"

namespace daw::separate {

// A small band-split model's settings: 3 bands over a 64-point FFT (at 8 kHz unless told),
// chunks of 256 samples in batches of 3, predicting vocals with the rest as a residual. The
// network's size and the chunks' overlap set how long a second of audio takes.
struct SmallModel {
    int dim = 8, depth = 1, heads = 2, dim_head = 4, num_overlap = 4;
    std::uint32_t rate = 8000;
};

// The window tests' model: big enough and overlapped enough that a second of audio takes over a
// second, which is also what the busy-machine benchmark separates.
inline constexpr SmallModel kSlowSmallModel{.dim = 64, .depth = 2, .heads = 4, .dim_head = 16, .num_overlap = 32};

inline std::string small_model_settings(SmallModel m = {}) {
    return fmt::format(R"(model:
  dim: {}
  depth: {}
  heads: {}
  dim_head: {}
  time_transformer_depth: 1
  freq_transformer_depth: 1
  stft_n_fft: 64
  stft_hop_length: 16
  freqs_per_bands: [8, 8, 17]
  stereo: true
  zero_dc: false
  sample_rate: {}
  mask_estimator_depth: 2
  mlp_expansion_factor: 2
  ff_mult: 2
audio:
  chunk_size: 256
inference:
  num_overlap: {}
  batch_size: 3
training:
  instruments: [vocals, other]
  target_instrument: vocals
)",
                       m.dim, m.depth, m.heads, m.dim_head, m.rate, m.num_overlap);
}

inline TensorMap identity_mask_weights(const ModelSettings& s, const BandLayout& layout) {
    std::mt19937 random(7);
    std::normal_distribution<float> normal(0.0f, 0.3f);
    TensorMap t;
    const auto put = [&](const std::string& name, std::vector<std::uint64_t> shape, float fixed = NAN) {
        Tensor tensor{shape, {}};
        tensor.data.resize(tensor.elements());
        for (float& v : tensor.data) v = std::isnan(fixed) ? normal(random) : fixed;
        t[name] = tensor;
    };
    const std::uint64_t dim = s.dim, H = s.heads, D = s.dim_head, f = s.ff_mult, hidden = dim * s.mlp_expansion_factor;
    for (std::size_t b = 0; b < layout.band_widths.size(); ++b) {
        const std::uint64_t w = layout.band_widths[b];
        put(fmt::format("band_split.to_features.{}.0.gamma", b), {w}, 1.0f);
        put(fmt::format("band_split.to_features.{}.1.weight", b), {dim, w});
        put(fmt::format("band_split.to_features.{}.1.bias", b), {dim});
        const std::string m = fmt::format("mask_estimators.0.to_freqs.{}.0.", b);
        put(m + "0.weight", {hidden, dim});
        put(m + "0.bias", {hidden});
        put(m + "2.weight", {2 * w, hidden}, 0.0f);
        Tensor bias{{2 * w}, std::vector<float>(2 * w)};
        for (std::uint64_t i = 0; i < w; ++i) bias.data[i] = i % 2 == 0 ? 1.0f : 0.0f;
        for (std::uint64_t i = w; i < 2 * w; ++i) bias.data[i] = 40.0f;
        t[m + "2.bias"] = bias;
    }
    for (std::uint64_t d = 0; d < s.depth; ++d)
        for (int tr = 0; tr < 2; ++tr)
            for (std::uint64_t k = 0; k < (tr == 0 ? s.time_transformer_depth : s.freq_transformer_depth); ++k) {
                const std::string p = fmt::format("layers.{}.{}.layers.{}.", d, tr, k);
                put(p + "0.norm.gamma", {dim}, 1.0f);
                put(p + "0.to_qkv.weight", {3 * H * D, dim});
                put(p + "0.to_gates.weight", {H, dim});
                put(p + "0.to_gates.bias", {H});
                put(p + "0.to_out.0.weight", {dim, H * D});
                put(p + "0.rotary_embed.freqs", {D / 2});
                put(p + "1.net.0.gamma", {dim}, 1.0f);
                put(p + "1.net.1.weight", {dim * f, dim});
                put(p + "1.net.1.bias", {dim * f});
                put(p + "1.net.4.weight", {dim, dim * f});
                put(p + "1.net.4.bias", {dim});
            }
    put("final_norm.gamma", {dim}, 1.0f);
    return t;
}

// One attention block of random weights: layers scaled by 1 / sqrt(their inputs), norm gains
// 1 + gain_spread x N(0, 1), and the rotary frequencies 10000^(-2j / dim_head).
inline AttentionBlock random_attention_block(std::size_t dim, std::size_t heads, std::size_t dim_head,
                                             float gain_spread, std::mt19937& random) {
    std::normal_distribution<float> normal(0.0f, 1.0f);
    AttentionBlock block;
    block.heads = heads;
    block.dim_head = dim_head;
    block.norm = {std::vector<float>(dim), std::sqrt(double(dim))};
    for (float& g : block.norm.gamma) g = 1.0f + gain_spread * normal(random);
    const auto make = [&](std::size_t in, std::size_t out, bool bias) {
        Linear l{std::vector<float>(in * out), bias ? std::vector<float>(out) : std::vector<float>{}, in, out};
        for (float& v : l.weight) v = normal(random) / std::sqrt(float(in));
        for (float& v : l.bias) v = normal(random);
        return l;
    };
    block.to_qkv = make(dim, 3 * heads * dim_head, false);
    block.to_gates = make(dim, heads, true);
    block.to_out = make(heads * dim_head, dim, false);
    for (std::size_t j = 0; j < dim_head / 2; ++j)
        block.freqs.push_back(std::pow(10000.0f, -2.0f * float(j) / float(dim_head)));
    return block;
}

inline void write_safetensors(const std::filesystem::path& path, const TensorMap& tensors) {
    std::string header = "{";
    std::uint64_t offset = 0;
    for (const auto& [name, tensor] : tensors) {
        std::string shape;
        for (std::size_t i = 0; i < tensor.shape.size(); ++i) shape += (i ? "," : "") + std::to_string(tensor.shape[i]);
        header += fmt::format("{}\"{}\":{{\"dtype\":\"F32\",\"shape\":[{}],\"data_offsets\":[{},{}]}}",
                              header.size() > 1 ? "," : "", name, shape, offset, offset + tensor.data.size() * 4);
        offset += tensor.data.size() * 4;
    }
    header += "}";
    std::string size(8, '\0');
    for (int i = 0; i < 8; ++i) size[i] = static_cast<char>(static_cast<std::uint64_t>(header.size()) >> (8 * i));
    std::ofstream out(path, std::ios::binary);
    out << size << header;
    for (const auto& [name, tensor] : tensors)
        out.write(reinterpret_cast<const char*>(tensor.data.data()), static_cast<std::streamsize>(tensor.data.size() * 4));
}

}  // namespace daw::separate
