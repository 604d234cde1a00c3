#include "separate/network.hpp"

#include <algorithm>
#include <atomic>
#include <cblas.h>
#include <cmath>
#include <dlfcn.h>
#include <fmt/format.h>

#include "separate/shared_work.hpp"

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

// The least work (multiply-adds, or elements of a row-by-row step) worth handing to another
// thread: below it, waking one costs more than it saves. The pieces do not depend on the number
// of threads, so neither does the result.
constexpr std::size_t kWorkEach = std::size_t{1} << 22;
constexpr std::size_t kElementsEach = std::size_t{1} << 18;
// Rows of one piece of a product at the least, so that its packing of the weights stays small
// beside its arithmetic.
constexpr std::size_t kProductRowsEach = 64;

// body(begin, end) over consecutive ranges of [0, count) of `each` items (the last one shorter).
void for_ranges(std::size_t workers, std::size_t count, std::size_t each,
                const std::function<void(std::size_t, std::size_t)>& body) {
    each = std::max<std::size_t>(1, each);
    share_pieces(workers, (count + each - 1) / each,
                 [&](std::size_t piece) { body(piece * each, std::min(count, (piece + 1) * each)); });
}

// Rows of `width` elements in ranges of about kElementsEach elements.
void for_rows(std::size_t workers, std::size_t rows, std::size_t width,
              const std::function<void(std::size_t, std::size_t)>& body) {
    for_ranges(workers, rows, kElementsEach / std::max<std::size_t>(1, width), body);
}

// rows x in -> rows x out, in pieces of rows.
void linear(const Linear& l, const float* x, std::size_t rows, float* y, std::size_t workers = separation_threads()) {
    if (rows == 0) return;
    const std::size_t row_work = std::max<std::size_t>(1, l.in * l.out);
    for_ranges(workers, rows, std::max(kProductRowsEach, (kWorkEach + row_work - 1) / row_work),
               [&](std::size_t begin, std::size_t end) {
                   blas().sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<int>(end - begin),
                                static_cast<int>(l.out), static_cast<int>(l.in), 1.0f, x + begin * l.in,
                                static_cast<int>(l.in), l.weight.data(), static_cast<int>(l.in), 0.0f,
                                y + begin * l.out, static_cast<int>(l.out));
                   if (!l.bias.empty())
                       for (std::size_t r = begin; r < end; ++r)
                           for (std::size_t o = 0; o < l.out; ++o) y[r * l.out + o] += l.bias[o];
               });
}

std::vector<float> linear(const Linear& l, const std::vector<float>& x, std::size_t rows,
                          std::size_t workers = separation_threads()) {
    std::vector<float> y(rows * l.out);
    linear(l, x.data(), rows, y.data(), workers);
    return y;
}

void rms_norm(const RmsNorm& n, const float* x, std::size_t rows, std::size_t width, float* y) {
    for (std::size_t r = 0; r < rows; ++r) {
        const float* in = x + r * width;
        float sum = 0.0f;
        for (std::size_t i = 0; i < width; ++i) sum += in[i] * in[i];
        const float norm = std::max(std::sqrt(sum), 1e-12f);
        const auto scale = static_cast<float>(n.scale);
        for (std::size_t i = 0; i < width; ++i) y[r * width + i] = in[i] / norm * scale * n.gamma[i];
    }
}

std::vector<float> rms_norm(const RmsNorm& n, const std::vector<float>& x, std::size_t width,
                            std::size_t workers = separation_threads()) {
    std::vector<float> y(x.size());
    for_rows(workers, x.size() / width, width, [&](std::size_t begin, std::size_t end) {
        rms_norm(n, x.data() + begin * width, end - begin, width, y.data() + begin * width);
    });
    return y;
}

float sigmoid(float v) { return 1.0f / (1.0f + std::exp(-v)); }

std::vector<float> feed_forward(const FeedForward& f, const std::vector<float>& x, std::size_t dim) {
    const std::size_t rows = x.size() / dim;
    std::vector<float> hidden = linear(f.first, rms_norm(f.norm, x, dim), rows);
    const std::size_t width = f.first.out;
    for_rows(separation_threads(), rows, width, [&](std::size_t begin, std::size_t end) {
        for (float* v = hidden.data() + begin * width; v != hidden.data() + end * width; ++v)
            *v = 0.5f * *v * (1.0f + std::erf(*v / std::sqrt(2.0f)));
    });
    return linear(f.second, hidden, rows);
}

void transformer(const Transformer& t, std::vector<float>& x, std::size_t sequences, std::size_t positions,
                 std::size_t dim) {
    for (const auto& [attention, ff] : t.blocks) {
        const std::vector<float> a = attention_block(attention, x, sequences, positions, dim);
        for (std::size_t i = 0; i < x.size(); ++i) x[i] += a[i];
        const std::vector<float> f = feed_forward(ff, x, dim);
        for (std::size_t i = 0; i < x.size(); ++i) x[i] += f[i];
    }
    if (t.norm) x = rms_norm(*t.norm, x, dim);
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

namespace {

// Rotary positions on the queries and keys: the pair (2j, 2j + 1) of a row at position n is
// turned by n x freq[j]. The turns depend only on the position, so they are worked out once.
void rotate_queries_and_keys(const AttentionBlock& block, std::vector<float>& qkv, std::size_t rows,
                             std::size_t positions, std::size_t workers) {
    const std::size_t H = block.heads, D = block.dim_head, half = D / 2, row = 3 * H * D;
    std::vector<float> turns(positions * 2 * half);  // cos, sin for each position and pair
    for (std::size_t n = 0; n < positions; ++n)
        for (std::size_t j = 0; j < half; ++j) {
            const float angle = static_cast<float>(n) * block.freqs[j];
            turns[(n * half + j) * 2] = std::cos(angle);
            turns[(n * half + j) * 2 + 1] = std::sin(angle);
        }
    for_rows(workers, rows, row, [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r) {
            const float* turn = turns.data() + (r % positions) * 2 * half;
            float* v = qkv.data() + r * row;
            for (std::size_t i = 0; i < 2 * H; ++i, v += D)  // the queries, then the keys, head by head
                for (std::size_t j = 0; j < half; ++j) {
                    const float c = turn[2 * j], si = turn[2 * j + 1];
                    const float a = v[2 * j], b = v[2 * j + 1];
                    v[2 * j] = a * c - b * si;
                    v[2 * j + 1] = a * si + b * c;
                }
        }
    });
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
    for (std::size_t i = 0; i < N; ++i) {
        float* r = scores + i * N;
        const float top = *std::max_element(r, r + N);
        float sum = 0.0f;
        for (std::size_t j = 0; j < N; ++j) sum += (r[j] = std::exp(r[j] - top));
        for (std::size_t j = 0; j < N; ++j) r[j] /= sum;
    }
    blas().sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, static_cast<int>(N), static_cast<int>(D), static_cast<int>(N),
                 1.0f, scores, static_cast<int>(N), v, static_cast<int>(row), 0.0f, out, static_cast<int>(H * D));
}

// Attention of every head of every sequence, out of (S, N, H x D). The heads are independent, so
// they are shared out among the workers, each holding one score matrix: together the workers hold
// no more than 2^26 scores unless a single head needs more.
void attend(const AttentionBlock& block, const std::vector<float>& qkv, std::size_t sequences, std::size_t N,
            std::size_t workers, std::vector<float>& out) {
    const std::size_t H = block.heads, D = block.dim_head, heads = sequences * H;
    const auto one = [&](std::size_t i, float* scores) {
        const std::size_t s = i / H, head = i % H;
        attend_one(qkv.data() + s * N * 3 * H * D + head * D, N, H, D, scores, out.data() + s * N * H * D + head * D);
    };
    constexpr std::size_t kMaxScores = std::size_t{1} << 26;
    const bool worth_sharing = heads * N * N * D >= kWorkEach;
    const std::size_t parts =
        worth_sharing ? std::min({workers, heads, kMaxScores / std::max<std::size_t>(1, N * N)}) : 1;
    std::atomic<std::size_t> next{0};
    share_work(parts, [&] {
        std::size_t i = next++;
        if (i >= heads) return;  // joined after the last head was taken
        std::vector<float> scores(N * N);
        for (; i < heads; i = next++) one(i, scores.data());
    });
}

// Each head's output at each position scaled by the sigmoid of its own gate.
void apply_gates(const AttentionBlock& block, const std::vector<float>& h, std::size_t rows, std::size_t workers,
                 std::vector<float>& out) {
    const std::size_t H = block.heads, D = block.dim_head;
    const std::vector<float> gates = linear(block.to_gates, h, rows, workers);
    for_rows(workers, rows, H * D, [&](std::size_t begin, std::size_t end) {
        for (std::size_t r = begin; r < end; ++r)
            for (std::size_t head = 0; head < H; ++head) {
                const float g = sigmoid(gates[r * H + head]);
                for (std::size_t d = 0; d < D; ++d) out[(r * H + head) * D + d] *= g;
            }
    });
}

}  // namespace

std::vector<float> attention_block(const AttentionBlock& block, const std::vector<float>& x, std::size_t sequences,
                                   std::size_t positions, std::size_t dim, std::size_t workers) {
    if (workers == 0) workers = separation_threads();
    const std::size_t rows = sequences * positions;
    const std::vector<float> h = rms_norm(block.norm, x, dim, workers);
    std::vector<float> qkv = linear(block.to_qkv, h, rows, workers);
    rotate_queries_and_keys(block, qkv, rows, positions, workers);
    std::vector<float> out(rows * block.heads * block.dim_head);
    attend(block, qkv, sequences, positions, workers, out);
    apply_gates(block, h, rows, workers, out);
    return linear(block.to_out, out, rows, workers);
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

SeparationResult<std::vector<Tensor>> separation_forward(const SeparationNet& net, const Tensor& x,
                                                         const Observer& observer) {
    const auto look = [&](std::string_view stage, std::vector<std::uint64_t> shape, const std::vector<float>& data) {
        if (observer) observer(stage, as_tensor(std::move(shape), data));
    };
    if (x.shape.size() != 3) return std::unexpected(SeparationError::model("the input is not (items, frames, entries)"));
    const std::size_t B = x.shape[0], T = x.shape[1], width = x.shape[2];
    const std::size_t nb = net.band_widths.size(), dim = net.dim, rows = B * T;
    std::uint64_t total = 0;
    for (std::uint64_t w : net.band_widths) total += w;
    if (total != width)
        return std::unexpected(SeparationError::model(fmt::format("the input has {} entries a frame, the bands {}", width, total)));

    std::vector<float> h(rows * nb * dim);
    std::vector<float> slice, normed, feature(rows * dim);
    std::size_t offset = 0;
    for (std::size_t b = 0; b < nb; ++b) {
        const std::size_t w = net.band_widths[b];
        slice.resize(rows * w);
        for (std::size_t r = 0; r < rows; ++r)
            std::copy_n(x.data.data() + r * width + offset, w, slice.data() + r * w);
        normed.resize(slice.size());
        rms_norm(net.band_split[b].first, slice.data(), rows, w, normed.data());
        linear(net.band_split[b].second, normed.data(), rows, feature.data());
        for (std::size_t r = 0; r < rows; ++r) std::copy_n(feature.data() + r * dim, dim, h.data() + (r * nb + b) * dim);
        offset += w;
    }
    look("band_split", {B, T, nb, dim}, h);

    std::vector<std::vector<float>> kept;
    std::vector<float> reordered(h.size());
    for (std::size_t i = 0; i < net.layers.size(); ++i) {
        if (net.skip_connection)
            for (const auto& earlier : kept)
                for (std::size_t e = 0; e < h.size(); ++e) h[e] += earlier[e];
        // (B, T, nb, dim) -> (B, nb, T, dim): attention along time for each band.
        for (std::size_t b = 0; b < B; ++b)
            for (std::size_t t = 0; t < T; ++t)
                for (std::size_t k = 0; k < nb; ++k)
                    std::copy_n(h.data() + ((b * T + t) * nb + k) * dim, dim, reordered.data() + ((b * nb + k) * T + t) * dim);
        transformer(net.layers[i].first, reordered, B * nb, T, dim);
        if (i == 0) look("layer0_time", {B * nb, T, dim}, reordered);
        for (std::size_t b = 0; b < B; ++b)
            for (std::size_t k = 0; k < nb; ++k)
                for (std::size_t t = 0; t < T; ++t)
                    std::copy_n(reordered.data() + ((b * nb + k) * T + t) * dim, dim, h.data() + ((b * T + t) * nb + k) * dim);
        transformer(net.layers[i].second, h, B * T, nb, dim);
        if (i == 0) look("layer0_freq", {B * T, nb, dim}, h);
        if (net.skip_connection) kept.push_back(h);
    }
    look("layers_out", {B, T, nb, dim}, h);
    if (net.final_norm) h = rms_norm(*net.final_norm, h, dim);

    std::vector<Tensor> masks;
    std::vector<float> band_in(rows * dim);
    for (std::size_t s = 0; s < net.mask_estimators.size(); ++s) {
        Tensor mask{{B, T, width}, std::vector<float>(rows * width)};
        offset = 0;
        for (std::size_t b = 0; b < nb; ++b) {
            for (std::size_t r = 0; r < rows; ++r) std::copy_n(h.data() + (r * nb + b) * dim, dim, band_in.data() + r * dim);
            std::vector<float> y = band_in;
            const auto& mlp = net.mask_estimators[s][b];
            for (std::size_t k = 0; k < mlp.size(); ++k) {
                y = linear(mlp[k], y, rows);
                if (k + 1 < mlp.size())
                    for (float& v : y) v = std::tanh(v);
            }
            const std::size_t w = net.band_widths[b];
            for (std::size_t r = 0; r < rows; ++r)
                for (std::size_t i = 0; i < w; ++i)
                    mask.data[r * width + offset + i] = y[r * 2 * w + i] * sigmoid(y[r * 2 * w + w + i]);
            offset += w;
        }
        look(fmt::format("mask{}", s), mask.shape, mask.data);
        masks.push_back(std::move(mask));
    }
    return masks;
}

}  // namespace daw::separate
