#include "analysis/band_envelopes.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/float_cast.hpp"
#include "core/target_clones.hpp"

namespace daw::analysis {

namespace {

// Coefficients of a second-order Butterworth section, run in direct form I in double precision.
struct Section {
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

Section butterworth(bool high_pass, double edge_hz, double rate) {
    double w = 2.0 * std::numbers::pi * edge_hz / rate;
    double cos_w = std::cos(w);
    double alpha = std::sin(w) / std::numbers::sqrt2;
    double a0 = 1.0 + alpha;
    Section s;
    if (high_pass) {
        s.b0 = (1.0 + cos_w) / 2.0 / a0;
        s.b1 = -(1.0 + cos_w) / a0;
    } else {
        s.b0 = (1.0 - cos_w) / 2.0 / a0;
        s.b1 = (1.0 - cos_w) / a0;
    }
    s.b2 = s.b0;
    s.a1 = -2.0 * cos_w / a0;
    s.a2 = (1.0 - alpha) / a0;
    return s;
}

// Mean of squares per hop; the last frame averages only the samples it holds.
template <class Sample>
std::vector<float> frame_means(std::span<const Sample> values, std::size_t hop) {
    std::size_t frames = (values.size() + hop - 1) / hop;
    std::vector<float> out(frames, 0.0f);
    for (std::size_t f = 0; f < frames; ++f) {
        std::size_t begin = f * hop;
        std::size_t end = std::min(values.size(), begin + hop);
        double sum = 0.0;
        for (std::size_t i = begin; i < end; ++i) {
            double v = static_cast<double>(values[i]);
            sum += v * v;
        }
        out[f] = static_cast<float>(sum / static_cast<double>(end - begin));
    }
    return out;
}

// The seven band filters side by side, one band to a lane. Each lane runs exactly the
// operations of its band's own cascade, in the same order, so the envelopes do not depend on the
// lanes; running the independent recursions together is what makes it fast. The whole signal
// is filtered in one run, so frame borders are free of restart transients.
constexpr std::size_t kLanes = 8;
using Lanes = double __attribute__((vector_size(kLanes * sizeof(double))));

struct FilterBank {
    Lanes b0[4] = {}, b1[4] = {}, b2[4] = {}, a1[4] = {}, a2[4] = {};
};

// Per hop, the sum of squares of each lane's filtered signal: `sums` holds kLanes values a frame.
// Built for AVX-512 and AVX2 as well, chosen at run time.
DAW_ISA_BODY
void filter_frame_sums_body(const float* samples, std::size_t n, std::size_t hop, const FilterBank& bank,
                            double* sums) {
    Lanes x1[4] = {}, x2[4] = {}, y1[4] = {}, y2[4] = {};
    for (std::size_t begin = 0, f = 0; begin < n; begin += hop, ++f) {
        const std::size_t end = std::min(n, begin + hop);
        Lanes sum = {};
        for (std::size_t i = begin; i < end; ++i) {
            const double v = static_cast<double>(samples[i]);
            Lanes x = {v, v, v, v, v, v, v, v};
            for (std::size_t s = 0; s < 4; ++s) {
                const Lanes y = bank.b0[s] * x + bank.b1[s] * x1[s] + bank.b2[s] * x2[s] - bank.a1[s] * y1[s] -
                                bank.a2[s] * y2[s];
                x2[s] = x1[s];
                x1[s] = x;
                y2[s] = y1[s];
                y1[s] = y;
                x = y;
            }
            sum += x * x;
        }
        for (std::size_t b = 0; b < kLanes; ++b) sums[f * kLanes + b] = sum[b];
    }
}
void filter_frame_sums(const float* samples, std::size_t n, std::size_t hop, const FilterBank& bank, double* sums) {
    core::Avx512OrAvx2<&filter_frame_sums_body>::call(samples, n, hop, bank, sums);
}

}  // namespace

std::size_t hit_envelope_hop(std::uint32_t sample_rate) {
    double hop = std::round(static_cast<double>(sample_rate) * 0.005);
    return std::max<std::size_t>(1, core::saturating_cast<std::size_t>(hop));
}

HitEnvelope hit_envelope(std::span<const float> samples, std::uint32_t sample_rate) {
    HitEnvelope env;
    std::size_t hop = hit_envelope_hop(sample_rate);
    double rate = static_cast<double>(sample_rate);
    // A rate of 0 has no time axis; a zero period keeps every later time finite.
    env.frame_seconds = sample_rate == 0 ? 0.0 : static_cast<double>(hop) / rate;
    env.overall = frame_means(samples, hop);

    FilterBank bank;
    std::array<bool, kEnvelopeBandCount> active{};
    for (std::size_t b = 0; b < kEnvelopeBandCount; ++b) {
        const EnvelopeBand& band = kEnvelopeBands[b];
        double high = std::min(band.high_hz, 0.9 * rate / 2.0);
        active[b] = band.low_hz < high;
        if (!active[b]) continue;
        const std::array<Section, 4> chain{butterworth(true, band.low_hz, rate), butterworth(true, band.low_hz, rate),
                                           butterworth(false, high, rate), butterworth(false, high, rate)};
        for (std::size_t s = 0; s < chain.size(); ++s) {
            bank.b0[s][b] = chain[s].b0;
            bank.b1[s][b] = chain[s].b1;
            bank.b2[s][b] = chain[s].b2;
            bank.a1[s][b] = chain[s].a1;
            bank.a2[s][b] = chain[s].a2;
        }
    }
    const std::size_t frames = env.overall.size();
    std::vector<double> sums(frames * kLanes, 0.0);
    filter_frame_sums(samples.data(), samples.size(), hop, bank, sums.data());
    env.bands.reserve(kEnvelopeBandCount);
    for (std::size_t b = 0; b < kEnvelopeBandCount; ++b) {
        std::vector<float>& out = env.bands.emplace_back(frames, 0.0f);
        if (!active[b]) continue;
        for (std::size_t f = 0; f < frames; ++f) {
            const std::size_t held = std::min(samples.size(), f * hop + hop) - f * hop;
            out[f] = static_cast<float>(sums[f * kLanes + b] / static_cast<double>(held));
        }
    }
    return env;
}

}  // namespace daw::analysis
