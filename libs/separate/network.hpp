#pragma once
// The band-split transformer that predicts one complex mask per stem from the spectra of a batch
// of chunks, in both variants: bins per band given (band-split) or mel bands (mel-band). Built
// from named weights; every pass is a pure function of the weights and the input.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "separate/settings.hpp"
#include "separate/tensor.hpp"
#include "separate/weights.hpp"

namespace daw::separate {

struct RmsNorm {
    std::vector<float> gamma;
    double scale = 1.0;  // sqrt(width)
};

struct Linear {
    std::vector<float> weight;  // out x in, row-major
    std::vector<float> bias;    // out, or empty
    std::size_t in = 0, out = 0;
};

struct AttentionBlock {
    RmsNorm norm;
    Linear to_qkv, to_gates, to_out;
    std::vector<float> freqs;  // dim_head / 2 rotary frequencies
    std::size_t heads = 0, dim_head = 0;
};

struct FeedForward {
    RmsNorm norm;
    Linear first, second;
};

struct Transformer {
    std::vector<std::pair<AttentionBlock, FeedForward>> blocks;
    std::optional<RmsNorm> norm;
};

struct SeparationNet {
    std::vector<std::uint64_t> band_widths;
    std::vector<std::pair<RmsNorm, Linear>> band_split;
    std::vector<std::pair<Transformer, Transformer>> layers;  // (time, frequency)
    std::vector<std::vector<std::vector<Linear>>> mask_estimators;  // target, band, layers
    std::optional<RmsNorm> final_norm;
    bool skip_connection = false;
    std::size_t dim = 0;
};

// Looks at named stages of a pass ("band_split", "layer0_time", "layer0_freq", "layers_out",
// "mask0" ...); the pass does not depend on it.
using Observer = std::function<void(std::string_view stage, const Tensor& value)>;

// Builds the network from named tensors (a missing tensor or a wrong shape is a Model error
// naming the tensor), in the order: layers, mask estimators, band split, final norm.
SeparationResult<SeparationNet> build_separation_net(const TensorMap& tensors, const ModelSettings& settings,
                                                     const BandLayout& layout);

// x: (B, T, 2E). One mask of the same shape per target.
SeparationResult<std::vector<Tensor>> separation_forward(const SeparationNet& net, const Tensor& x,
                                                         const Observer& observer = {});

// One attention block on x of (S, N, dim), in place (x = block(x) + x is the caller's). Pieces of
// whole sequences are spread over `workers` threads (0: one per processor this process
// may run on); the result does not depend on how many.
std::vector<float> attention_block(const AttentionBlock& block, const std::vector<float>& x, std::size_t sequences,
                                   std::size_t positions, std::size_t dim, std::size_t workers = 0);

}  // namespace daw::separate
