#include "separate/network.hpp"

#include <algorithm>
#include <atomic>
#include <cblas.h>
#include <cmath>
#include <dlfcn.h>
#include <fmt/format.h>

#include "separate/shared_work.hpp"
#include "separate/vector_math.hpp"

namespace daw::separate {
namespace {

// The BLAS library is opened when a network is first built, not when a program starts: it starts
// a thread per core as it loads, and the desktop window, which links this library, rarely
// separates anything. Every product runs on the thread that asks for it, and the work is shared
// out on our own threads (shared_work.hpp): the library's threads wait for work by yielding in a
// loop, which on a busy machine takes the processors from the work, and it cuts a product into
// one equal part per thread, so the part on the most crowded processor holds up all the others.
struct Blas {
    decltype(&::cblas_sgemm) sgemm = nullptr;
    std::string error;
};
const Blas& blas() {
    static const Blas loaded = [] {
        Blas b;
        constexpr const char* kLibrary = "libopenblas.so.0";
        void* library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            b.error = fmt::format("the numerics library {} cannot be opened: {}", kLibrary, dlerror());
            return b;
        }
        b.sgemm = reinterpret_cast<decltype(&::cblas_sgemm)>(dlsym(library, "cblas_sgemm"));
        if (const auto set_threads = reinterpret_cast<void (*)(int)>(dlsym(library, "openblas_set_num_threads")))
            set_threads(1);
        if (!b.sgemm) b.error = fmt::format("the numerics library {} has no cblas_sgemm", kLibrary);
        return b;
    }();
    return loaded;
}

// The network runs in pieces of whole sequences (or of rows of one band), each on one thread from
// the first product to the last, so that a piece's values stay in that processor's caches and no
// step waits for all the others: a thread on a crowded processor just takes fewer pieces. The
// pieces do not depend on the number of threads, so neither does the result.
constexpr std::size_t kPieceRows = 512;  // rows a piece of whole sequences reaches at least
constexpr std::size_t kBandRows = 256;   // rows of one band in a piece of the band split or masks
// The least work (elements of a row-by-row step) worth handing to another thread.
constexpr std::size_t kElementsEach = std::size_t{1} << 18;

// What one thread works in while it runs pieces: grown to the largest piece it meets and kept
// across them, so that only its first piece allocates.
struct Scratch {
    std::vector<float> x, h, qkv, heads, gates, hidden, scores;
};

float* fit(std::vector<float>& v, std::size_t n) {
    if (v.size() < n) v.resize(n);
    return v.data();
}

// body(piece, scratch) for every piece in [0, pieces), shared out on the separation's threads.
void for_pieces(std::size_t workers, std::size_t pieces, const std::function<void(std::size_t, Scratch&)>& body) {
    if (pieces == 0) return;
    std::atomic<std::size_t> next{0};
    share_work(std::min(workers, pieces), [&] {
        Scratch scratch;
        for (std::size_t piece = next++; piece < pieces; piece = next++) body(piece, scratch);
    });
}

// y (rows x out, rows ldy apart) = x (rows x in, rows ldx apart) W^T + bias, on this thread; with
// accumulate, added to what y holds (the residual of a block, without a pass of its own).
void product(const Linear& l, const float* x, std::size_t ldx, std::size_t rows, float* y, std::size_t ldy,
             bool accumulate) {
    if (rows == 0) return;
    blas().sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<int>(rows), static_cast<int>(l.out),
                 static_cast<int>(l.in), 1.0f, x, static_cast<int>(ldx), l.weight.data(), static_cast<int>(l.in),
                 accumulate ? 1.0f : 0.0f, y, static_cast<int>(ldy));
    if (!l.bias.empty())
        for (std::size_t r = 0; r < rows; ++r)
            for (std::size_t o = 0; o < l.out; ++o) y[r * ldy + o] += l.bias[o];
}

// In place when x == y.
void rms_norm(const RmsNorm& n, const float* x, std::size_t rows, std::size_t width, float* y) {
    const auto scale = static_cast<float>(n.scale);
    for (std::size_t r = 0; r < rows; ++r) {
        const float* in = x + r * width;
        float sum = 0.0f;
        for (std::size_t i = 0; i < width; ++i) sum += in[i] * in[i];
        const float norm = std::max(std::sqrt(sum), 1e-12f);
        for (std::size_t i = 0; i < width; ++i) y[r * width + i] = in[i] / norm * scale * n.gamma[i];
    }
}

float sigmoid(float v) { return 1.0f / (1.0f + std::exp(-v)); }

// Rotary positions on the queries and keys: the pair (2j, 2j + 1) of a row at position n is
// turned by n x freq[j]. The turns (cos, sin for each position and pair) depend only on the
// position, so they are worked out once for all pieces.
std::vector<float> rotary_turns(const AttentionBlock& block, std::size_t positions) {
    const std::size_t half = block.dim_head / 2;
    std::vector<float> turns(positions * 2 * half);
    for (std::size_t n = 0; n < positions; ++n)
        for (std::size_t j = 0; j < half; ++j) {
            const float angle = static_cast<float>(n) * block.freqs[j];
            turns[(n * half + j) * 2] = std::cos(angle);
            turns[(n * half + j) * 2 + 1] = std::sin(angle);
        }
    return turns;
}

void rotate_queries_and_keys(const AttentionBlock& block, const float* turns, float* qkv, std::size_t rows,
                             std::size_t positions) {
    const std::size_t H = block.heads, D = block.dim_head, half = D / 2, row = 3 * H * D;
    for (std::size_t r = 0; r < rows; ++r) {
        const float* turn = turns + (r % positions) * 2 * half;
        float* v = qkv + r * row;
        for (std::size_t i = 0; i < 2 * H; ++i, v += D)  // the queries, then the keys, head by head
            for (std::size_t j = 0; j < half; ++j) {
                const float c = turn[2 * j], si = turn[2 * j + 1];
                const float a = v[2 * j], b = v[2 * j + 1];
                v[2 * j] = a * c - b * si;
                v[2 * j + 1] = a * si + b * c;
            }
    }
}

// softmax(q kT / sqrt(D)) v for one head of one sequence, written to that head's columns of out;
// scores holds N x N.
void attend_one(const float* q, std::size_t N, std::size_t H, std::size_t D, float* scores, float* out) {
    const std::size_t row = 3 * H * D;
    const float* k = q + H * D;
    const float* v = k + H * D;
    const float scale = 1.0f / std::sqrt(static_cast<float>(D));
    blas().sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<int>(N), static_cast<int>(N), static_cast<int>(D),
                 scale, q, static_cast<int>(row), k, static_cast<int>(row), 0.0f, scores, static_cast<int>(N));
    softmax_rows(scores, N, N);
    blas().sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, static_cast<int>(N), static_cast<int>(D), static_cast<int>(N),
                 1.0f, scores, static_cast<int>(N), v, static_cast<int>(row), 0.0f, out, static_cast<int>(H * D));
}

// The attention block on `count` sequences of N rows at x, into y (which may be x; with
// accumulate, added to it).
void attention_piece(const AttentionBlock& block, const float* turns, const float* x, float* y, bool accumulate,
                     std::size_t count, std::size_t N, std::size_t dim, Scratch& s) {
    const std::size_t rows = count * N, H = block.heads, D = block.dim_head, HD = H * D;
    float* h = fit(s.h, rows * dim);
    float* qkv = fit(s.qkv, rows * 3 * HD);
    float* heads = fit(s.heads, rows * HD);
    float* gates = fit(s.gates, rows * H);
    float* scores = fit(s.scores, N * N);
    rms_norm(block.norm, x, rows, dim, h);
    product(block.to_qkv, h, dim, rows, qkv, 3 * HD, false);
    rotate_queries_and_keys(block, turns, qkv, rows, N);
    for (std::size_t q = 0; q < count; ++q)
        for (std::size_t head = 0; head < H; ++head)
            attend_one(qkv + q * N * 3 * HD + head * D, N, H, D, scores, heads + q * N * HD + head * D);
    // Each head's output at each position scaled by the sigmoid of its own gate.
    product(block.to_gates, h, dim, rows, gates, H, false);
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t head = 0; head < H; ++head) {
            const float g = sigmoid(gates[r * H + head]);
            for (std::size_t d = 0; d < D; ++d) heads[(r * H + head) * D + d] *= g;
        }
    product(block.to_out, heads, HD, rows, y, dim, accumulate);
}

// x += feed_forward(x) on rows at x.
void feed_forward_piece(const FeedForward& f, float* x, std::size_t rows, std::size_t dim, Scratch& s) {
    const std::size_t width = f.first.out;
    float* h = fit(s.h, rows * dim);
    float* hidden = fit(s.hidden, rows * width);
    rms_norm(f.norm, x, rows, dim, h);
    product(f.first, h, dim, rows, hidden, width, false);
    gelu(hidden, rows * width);
    product(f.second, hidden, width, rows, x, dim, true);
}

// Where the sequences of a transformer lie in the network's (items, frames, bands, dim) rows:
// sequence q starts at offset(q) and its positions are `step` floats apart.
struct Sequences {
    std::size_t count = 0, positions = 0, inner = 1, outer_stride = 0, inner_stride = 0, step = 0;
    std::size_t offset(std::size_t q) const { return q / inner * outer_stride + q % inner * inner_stride; }
};

// Pieces of at least kPieceRows rows of whole sequences.
std::size_t sequences_each(std::size_t positions) { return std::max<std::size_t>(1, kPieceRows / std::max<std::size_t>(1, positions)); }

// The transformer, in place, on every sequence of `at`: each piece is copied out, run through
// every block and copied back.
void transformer(const Transformer& t, float* base, const Sequences& at, std::size_t dim, std::size_t workers) {
    const std::size_t N = at.positions, each = sequences_each(N);
    std::vector<std::vector<float>> turns;
    for (const auto& block : t.blocks) turns.push_back(rotary_turns(block.first, N));
    for_pieces(workers, (at.count + each - 1) / each, [&](std::size_t piece, Scratch& s) {
        const std::size_t first = piece * each, count = std::min(each, at.count - first), rows = count * N;
        float* x = fit(s.x, rows * dim);
        for (std::size_t q = 0; q < count; ++q)
            for (std::size_t n = 0; n < N; ++n)
                std::copy_n(base + at.offset(first + q) + n * at.step, dim, x + (q * N + n) * dim);
        for (std::size_t j = 0; j < t.blocks.size(); ++j) {
            attention_piece(t.blocks[j].first, turns[j].data(), x, x, true, count, N, dim, s);
            feed_forward_piece(t.blocks[j].second, x, rows, dim, s);
        }
        if (t.norm) rms_norm(*t.norm, x, rows, dim, x);
        for (std::size_t q = 0; q < count; ++q)
            for (std::size_t n = 0; n < N; ++n)
                std::copy_n(x + (q * N + n) * dim, dim, base + at.offset(first + q) + n * at.step);
    });
}

// Rows of `width` elements, in place, in ranges of about kElementsEach elements.
void rms_norm_rows(const RmsNorm& n, std::vector<float>& x, std::size_t width, std::size_t workers) {
    const std::size_t rows = x.size() / width, each = std::max<std::size_t>(1, kElementsEach / width);
    share_pieces(workers, (rows + each - 1) / each, [&](std::size_t piece) {
        const std::size_t begin = piece * each, end = std::min(rows, begin + each);
        rms_norm(n, x.data() + begin * width, end - begin, width, x.data() + begin * width);
    });
}

Tensor as_tensor(std::vector<std::uint64_t> shape, const std::vector<float>& data) { return Tensor{std::move(shape), data}; }

struct Fetcher {
    const TensorMap& tensors;
    SeparationResult<std::vector<float>> operator()(const std::string& name, std::vector<std::uint64_t> shape) const {
        const auto found = tensors.find(name);
        if (found == tensors.end()) return std::unexpected(SeparationError::model(fmt::format("cannot find tensor {}", name)));
        if (found->second.shape != shape)
            return std::unexpected(SeparationError::model(fmt::format("shape mismatch for {}, expected {}, got {}", name,
                                                                      shape_text(shape), shape_text(found->second.shape))));
        return found->second.data;
    }
    SeparationResult<RmsNorm> norm(const std::string& name, std::uint64_t width) const {
        auto gamma = (*this)(name + ".gamma", {width});
        if (!gamma) return std::unexpected(gamma.error());
        return RmsNorm{std::move(*gamma), std::sqrt(static_cast<double>(width))};
    }
    SeparationResult<Linear> linear(const std::string& name, std::uint64_t in, std::uint64_t out, bool bias) const {
        Linear l;
        l.in = in;
        l.out = out;
        auto weight = (*this)(name + ".weight", {out, in});
        if (!weight) return std::unexpected(weight.error());
        l.weight = std::move(*weight);
        if (bias) {
            auto b = (*this)(name + ".bias", {out});
            if (!b) return std::unexpected(b.error());
            l.bias = std::move(*b);
        }
        return l;
    }
};

}  // namespace

std::vector<float> attention_block(const AttentionBlock& block, const std::vector<float>& x, std::size_t sequences,
                                   std::size_t positions, std::size_t dim, std::size_t workers) {
    if (workers == 0) workers = separation_threads();
    std::vector<float> out(sequences * positions * dim);
    const std::size_t N = positions, each = sequences_each(N);
    const std::vector<float> turns = rotary_turns(block, N);
    for_pieces(workers, (sequences + each - 1) / each, [&](std::size_t piece, Scratch& s) {
        const std::size_t first = piece * each, count = std::min(each, sequences - first);
        attention_piece(block, turns.data(), x.data() + first * N * dim, out.data() + first * N * dim, false, count, N,
                        dim, s);
    });
    return out;
}

SeparationResult<SeparationNet> build_separation_net(const TensorMap& tensors, const ModelSettings& s,
                                                     const BandLayout& layout) {
    if (!blas().sgemm) return std::unexpected(SeparationError::model(blas().error));
    const Fetcher fetch{tensors};
    const bool mel = std::holds_alternative<NumBands>(s.bands);
    const std::uint64_t dim = s.dim, H = s.heads, D = s.dim_head;
    SeparationNet net;
    net.dim = dim;
    net.band_widths = layout.band_widths;
    net.skip_connection = s.skip_connection;
    const auto build_transformer = [&](const std::string& prefix, std::uint64_t blocks) -> SeparationResult<Transformer> {
        Transformer t;
        for (std::uint64_t j = 0; j < blocks; ++j) {
            const std::string b = fmt::format("{}.layers.{}", prefix, j);
            AttentionBlock a;
            a.heads = H;
            a.dim_head = D;
            auto norm = fetch.norm(b + ".0.norm", dim);
            if (!norm) return std::unexpected(norm.error());
            a.norm = std::move(*norm);
            auto qkv = fetch.linear(b + ".0.to_qkv", dim, 3 * H * D, false);
            if (!qkv) return std::unexpected(qkv.error());
            a.to_qkv = std::move(*qkv);
            auto gates = fetch.linear(b + ".0.to_gates", dim, H, true);
            if (!gates) return std::unexpected(gates.error());
            a.to_gates = std::move(*gates);
            auto out = fetch.linear(b + ".0.to_out.0", H * D, dim, false);
            if (!out) return std::unexpected(out.error());
            a.to_out = std::move(*out);
            auto freqs = fetch(b + ".0.rotary_embed.freqs", {D / 2});
            if (!freqs) return std::unexpected(freqs.error());
            if (D % 2) return std::unexpected(SeparationError::model(fmt::format("{}: the rotary frequencies do not cover an odd head width {}", b, D)));
            a.freqs = std::move(*freqs);
            FeedForward f;
            auto fnorm = fetch.norm(b + ".1.net.0", dim);
            if (!fnorm) return std::unexpected(fnorm.error());
            f.norm = std::move(*fnorm);
            auto first = fetch.linear(b + ".1.net.1", dim, dim * s.ff_mult, true);
            if (!first) return std::unexpected(first.error());
            f.first = std::move(*first);
            auto second = fetch.linear(b + ".1.net.4", dim * s.ff_mult, dim, true);
            if (!second) return std::unexpected(second.error());
            f.second = std::move(*second);
            t.blocks.emplace_back(std::move(a), std::move(f));
        }
        if (mel) {
            auto norm = fetch.norm(prefix + ".norm", dim);
            if (!norm) return std::unexpected(norm.error());
            t.norm = std::move(*norm);
        }
        return t;
    };
    for (std::uint64_t i = 0; i < s.depth; ++i) {
        auto time = build_transformer(fmt::format("layers.{}.0", i), s.time_transformer_depth);
        if (!time) return std::unexpected(time.error());
        auto freq = build_transformer(fmt::format("layers.{}.1", i), s.freq_transformer_depth);
        if (!freq) return std::unexpected(freq.error());
        net.layers.emplace_back(std::move(*time), std::move(*freq));
    }
    const std::uint64_t hidden = dim * s.mlp_expansion_factor;
    const std::uint64_t n_hidden = mel ? s.mask_estimator_depth : (s.mask_estimator_depth > 0 ? s.mask_estimator_depth - 1 : 0);
    for (std::uint64_t t = 0; t < s.num_stems; ++t) {
        std::vector<std::vector<Linear>> bands;
        for (std::size_t b = 0; b < layout.band_widths.size(); ++b) {
            std::vector<std::uint64_t> dims = {dim};
            for (std::uint64_t k = 0; k < n_hidden; ++k) dims.push_back(hidden);
            dims.push_back(2 * layout.band_widths[b]);
            std::vector<Linear> mlp;
            for (std::size_t k = 0; k + 1 < dims.size(); ++k) {
                auto l = fetch.linear(fmt::format("mask_estimators.{}.to_freqs.{}.0.{}", t, b, 2 * k), dims[k], dims[k + 1], true);
                if (!l) return std::unexpected(l.error());
                mlp.push_back(std::move(*l));
            }
            bands.push_back(std::move(mlp));
        }
        net.mask_estimators.push_back(std::move(bands));
    }
    for (std::size_t b = 0; b < layout.band_widths.size(); ++b) {
        const std::uint64_t w = layout.band_widths[b];
        auto norm = fetch.norm(fmt::format("band_split.to_features.{}.0", b), w);
        if (!norm) return std::unexpected(norm.error());
        auto l = fetch.linear(fmt::format("band_split.to_features.{}.1", b), w, dim, true);
        if (!l) return std::unexpected(l.error());
        net.band_split.emplace_back(std::move(*norm), std::move(*l));
    }
    if (!mel) {
        auto norm = fetch.norm("final_norm", dim);
        if (!norm) return std::unexpected(norm.error());
        net.final_norm = std::move(*norm);
    }
    return net;
}


namespace {

// Each band's entries through its norm and product into its columns of h (rows, bands, dim).
void split_bands(const SeparationNet& net, const Tensor& x, const std::vector<std::size_t>& offsets,
                 std::vector<float>& h, std::size_t workers) {
    const std::size_t rows = x.shape[0] * x.shape[1], width = x.shape[2], nb = net.band_widths.size(), dim = net.dim;
    const std::size_t blocks = (rows + kBandRows - 1) / kBandRows;
    for_pieces(workers, nb * blocks, [&](std::size_t piece, Scratch& s) {
        const std::size_t b = piece / blocks, begin = piece % blocks * kBandRows, end = std::min(rows, begin + kBandRows);
        const std::size_t w = net.band_widths[b], n = end - begin;
        float* slice = fit(s.x, n * w);
        for (std::size_t r = 0; r < n; ++r) std::copy_n(x.data.data() + (begin + r) * width + offsets[b], w, slice + r * w);
        rms_norm(net.band_split[b].first, slice, n, w, slice);
        product(net.band_split[b].second, slice, w, n, h.data() + (begin * nb + b) * dim, nb * dim, false);
    });
}

// One target's mask: each band's features through its estimator, then the gated half of the
// last layer's output into the band's entries.
void estimate_mask(const SeparationNet& net, const std::vector<std::vector<Linear>>& estimator, const std::vector<float>& h,
                   const std::vector<std::size_t>& offsets, std::size_t rows, std::vector<float>& mask, std::size_t workers) {
    const std::size_t nb = net.band_widths.size(), dim = net.dim, width = mask.size() / std::max<std::size_t>(1, rows);
    const std::size_t blocks = (rows + kBandRows - 1) / kBandRows;
    for_pieces(workers, nb * blocks, [&](std::size_t piece, Scratch& s) {
        const std::size_t b = piece / blocks, begin = piece % blocks * kBandRows, end = std::min(rows, begin + kBandRows);
        const std::size_t w = net.band_widths[b], n = end - begin;
        const float* in = h.data() + (begin * nb + b) * dim;
        std::size_t ld = nb * dim;
        const std::vector<Linear>& mlp = estimator[b];
        for (std::size_t k = 0; k < mlp.size(); ++k) {
            const Linear& l = mlp[k];
            float* y = fit(k % 2 == 0 ? s.h : s.hidden, n * l.out);
            product(l, in, ld, n, y, l.out, false);
            if (k + 1 < mlp.size()) tanh_in_place(y, n * l.out);
            in = y;
            ld = l.out;
        }
        for (std::size_t r = 0; r < n; ++r)
            gated(in + r * 2 * w, in + r * 2 * w + w, mask.data() + (begin + r) * width + offsets[b], w);
    });
}

// (B, T, nb, dim) -> (B, nb, T, dim), for a look at the time transformer's output.
std::vector<float> band_major(const std::vector<float>& h, std::size_t B, std::size_t T, std::size_t nb, std::size_t dim) {
    std::vector<float> out(h.size());
    for (std::size_t b = 0; b < B; ++b)
        for (std::size_t t = 0; t < T; ++t)
            for (std::size_t k = 0; k < nb; ++k)
                std::copy_n(h.data() + ((b * T + t) * nb + k) * dim, dim, out.data() + ((b * nb + k) * T + t) * dim);
    return out;
}

}  // namespace

SeparationResult<std::vector<Tensor>> separation_forward(const SeparationNet& net, const Tensor& x,
                                                         const Observer& observer) {
    const auto look = [&](std::string_view stage, std::vector<std::uint64_t> shape, const std::vector<float>& data) {
        if (observer) observer(stage, as_tensor(std::move(shape), data));
    };
    if (x.shape.size() != 3) return std::unexpected(SeparationError::model("the input is not (items, frames, entries)"));
    const std::size_t B = x.shape[0], T = x.shape[1], width = x.shape[2];
    const std::size_t nb = net.band_widths.size(), dim = net.dim, rows = B * T;
    std::vector<std::size_t> offsets;
    std::uint64_t total = 0;
    for (std::uint64_t w : net.band_widths) {
        offsets.push_back(total);
        total += w;
    }
    if (total != width)
        return std::unexpected(SeparationError::model(fmt::format("the input has {} entries a frame, the bands {}", width, total)));
    const std::size_t workers = separation_threads();

    std::vector<float> h(rows * nb * dim);
    split_bands(net, x, offsets, h, workers);
    look("band_split", {B, T, nb, dim}, h);

    // Along time for each band of each item, then along the bands for each frame.
    const Sequences along_time{B * nb, T, nb, T * nb * dim, dim, nb * dim};
    const Sequences along_bands{B * T, nb, 1, nb * dim, 0, dim};
    std::vector<std::vector<float>> kept;
    for (std::size_t i = 0; i < net.layers.size(); ++i) {
        if (net.skip_connection)
            for (const auto& earlier : kept)
                for (std::size_t e = 0; e < h.size(); ++e) h[e] += earlier[e];
        transformer(net.layers[i].first, h.data(), along_time, dim, workers);
        if (i == 0 && observer) look("layer0_time", {B * nb, T, dim}, band_major(h, B, T, nb, dim));
        transformer(net.layers[i].second, h.data(), along_bands, dim, workers);
        if (i == 0) look("layer0_freq", {B * T, nb, dim}, h);
        if (net.skip_connection) kept.push_back(h);
    }
    look("layers_out", {B, T, nb, dim}, h);
    if (net.final_norm) rms_norm_rows(*net.final_norm, h, dim, workers);

    std::vector<Tensor> masks;
    for (std::size_t s = 0; s < net.mask_estimators.size(); ++s) {
        Tensor mask{{B, T, width}, std::vector<float>(rows * width)};
        estimate_mask(net, net.mask_estimators[s], h, offsets, rows, mask.data, workers);
        look(fmt::format("mask{}", s), mask.shape, mask.data);
        masks.push_back(std::move(mask));
    }
    return masks;
}

}  // namespace daw::separate
