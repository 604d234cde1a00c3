#include "separate/vector_math.hpp"
#include "core/target_clones.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace daw::separate {
namespace {

// Each loop is built for the wider vector units too, and the widest the processor has is taken at
// the first call. Products and sums are never fused, so every build gives the same values.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)
template <auto Body>
using VectorBuilds = core::X86_64_V4OrV3<Body>;
#else
template <auto Body>
using VectorBuilds = core::Baseline<Body>;
#endif

// c[0] x^(n-1) + ... + c[n-1], highest power first.
template <std::size_t n>
inline float polynomial(float x, const float (&c)[n]) {
    float p = c[0];
    for (std::size_t i = 1; i < n; ++i) p = p * x + c[i];
    return p;
}

// e^x: x = n ln 2 + r with |r| <= ln 2 / 2, e^r by its polynomial and 2^n in the exponent bits.
// Below -87.3 the result is the smallest normal float instead of a subnormal or 0.
inline float exp_inline(float x) {
    static constexpr float kExp[] = {1.9875691500e-4f, 1.3981999507e-3f, 8.3334519073e-3f,
                                     4.1665795894e-2f, 1.6666665459e-1f, 5.0000001201e-1f};
    x = std::min(std::max(x, -87.3f), 88.37f);
    constexpr float kRound = 12582912.0f;  // 1.5 x 2^23: adding it rounds to an integer
    const float n = (x * 1.44269504088896341f + kRound) - kRound;
    const float r = (x - n * 0.693359375f) - n * -2.12194440e-4f;
    const float e = polynomial(r, kExp) * (r * r) + r + 1.0f;
    return e * std::bit_cast<float>((static_cast<std::int32_t>(n) + 127) << 23);
}

// erf as an odd polynomial over an even one; from 3.92 on, erf is +-1 in float.
inline float erf_inline(float x) {
    static constexpr float kOdd[] = {-2.72614225801306e-10f, 2.77068142495902e-08f, -2.10102402082508e-06f,
                                     -5.69250639462346e-05f, -7.34990630326855e-04f, -2.95459980854025e-03f,
                                     -1.60960333262415e-02f};
    static constexpr float kEven[] = {-1.45660718464996e-05f, -2.13374055278905e-04f, -1.68282697438203e-03f,
                                      -7.37332916720468e-03f, -1.42647390514189e-02f};
    const float a = std::min(std::max(x, -4.0f), 4.0f);
    const float e = a * polynomial(a * a, kOdd) / polynomial(a * a, kEven);
    return std::abs(x) >= 3.92f ? (x < 0 ? -1.0f : 1.0f) : e;
}

// tanh likewise on [-7.9, 7.9], where it reaches +-1 in float.
inline float tanh_inline(float x) {
    static constexpr float kOdd[] = {-2.76076847742355e-16f, 2.00018790482477e-13f, -8.60467152213735e-11f,
                                     5.12229709037114e-08f, 1.48572235717979e-05f, 6.37261928875436e-04f,
                                     4.89352455891786e-03f};
    static constexpr float kEven[] = {1.19825839466702e-06f, 1.18534705686654e-04f, 2.26843463243900e-03f,
                                      4.89352518554385e-03f};
    x = std::min(std::max(x, -7.90531110763549805f), 7.90531110763549805f);
    return x * polynomial(x * x, kOdd) / polynomial(x * x, kEven);
}

}  // namespace

float exp_approx(float x) { return exp_inline(x); }
float erf_approx(float x) { return erf_inline(x); }
float tanh_approx(float x) { return tanh_inline(x); }

// The largest value and the sum of a row are taken in kLanes running parts, added up in a fixed
// order, so that they vectorise and come out the same on every processor.
constexpr std::size_t kLanes = 16;

namespace {

DAW_ISA_BODY void softmax_rows_body(float* rows, std::size_t row_count, std::size_t count) {
    for (std::size_t i = 0; i < row_count && count > 0; ++i) {
        float* r = rows + i * count;
        const std::size_t whole = count - count % kLanes;
        float tops[kLanes], sums[kLanes];
        std::fill_n(tops, kLanes, r[0]);
        std::fill_n(sums, kLanes, 0.0f);
        for (std::size_t j = 0; j < whole; j += kLanes)
            for (std::size_t k = 0; k < kLanes; ++k) tops[k] = std::max(tops[k], r[j + k]);
        float top = r[0];
        for (std::size_t k = 0; k < kLanes; ++k) top = std::max(top, tops[k]);
        for (std::size_t j = whole; j < count; ++j) top = std::max(top, r[j]);
        for (std::size_t j = 0; j < whole; j += kLanes)
            for (std::size_t k = 0; k < kLanes; ++k) {
                r[j + k] = exp_inline(r[j + k] - top);
                sums[k] += r[j + k];
            }
        float sum = 0.0f;
        for (std::size_t k = 0; k < kLanes; ++k) sum += sums[k];
        for (std::size_t j = whole; j < count; ++j) {
            r[j] = exp_inline(r[j] - top);
            sum += r[j];
        }
        const float scale = 1.0f / sum;
        for (std::size_t j = 0; j < count; ++j) r[j] *= scale;
    }
}

DAW_ISA_BODY void gelu_body(float* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const float v = values[i];
        values[i] = 0.5f * v * (1.0f + erf_inline(v * 0.707106781186547524f));
    }
}

DAW_ISA_BODY void tanh_body(float* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) values[i] = tanh_inline(values[i]);
}

DAW_ISA_BODY void gated_body(const float* a, const float* b, float* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out[i] = a[i] / (1.0f + exp_inline(-b[i]));
}

}  // namespace

void softmax_rows(float* rows, std::size_t row_count, std::size_t count) {
    VectorBuilds<&softmax_rows_body>::call(rows, row_count, count);
}
void gelu(float* values, std::size_t count) { VectorBuilds<&gelu_body>::call(values, count); }
void tanh_in_place(float* values, std::size_t count) { VectorBuilds<&tanh_body>::call(values, count); }
void gated(const float* a, const float* b, float* out, std::size_t count) {
    VectorBuilds<&gated_body>::call(a, b, out, count);
}

}  // namespace daw::separate
