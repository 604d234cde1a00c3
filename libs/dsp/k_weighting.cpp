#include "dsp/k_weighting.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace daw::dsp {

namespace {

// The analog prototype of BS.1770's pre-filter.
constexpr double kShelfHz = 1681.974450955533;
constexpr double kShelfQ = 0.7071752369554196;
constexpr double kShelfGainDb = 3.999843853973347;
constexpr double kShelfBandExponent = 0.4996667741545416;
constexpr double kHighPassHz = 38.13547087602444;
constexpr double kHighPassQ = 0.5003270373238773;
constexpr std::uint32_t kLowestDesignRate = 8000;

}  // namespace

KWeightingCoefficients k_weighting_coefficients(std::uint32_t sample_rate) {
    const double rate = static_cast<double>(std::max(sample_rate, kLowestDesignRate));
    KWeightingCoefficients c;
    {
        const double k = std::tan(std::numbers::pi * kShelfHz / rate);
        const double vh = std::pow(10.0, kShelfGainDb / 20.0);  // 1.5848647011308556
        const double vb = std::pow(vh, kShelfBandExponent);      // 1.2587209302325617
        const double a0 = 1.0 + k / kShelfQ + k * k;
        c.shelf.b0 = (vh + vb * k / kShelfQ + k * k) / a0;
        c.shelf.b1 = 2.0 * (k * k - vh) / a0;
        c.shelf.b2 = (vh - vb * k / kShelfQ + k * k) / a0;
        c.shelf.a1 = 2.0 * (k * k - 1.0) / a0;
        c.shelf.a2 = (1.0 - k / kShelfQ + k * k) / a0;
    }
    {
        const double k = std::tan(std::numbers::pi * kHighPassHz / rate);
        const double a0 = 1.0 + k / kHighPassQ + k * k;
        c.high_pass.b0 = 1.0;
        c.high_pass.b1 = -2.0;
        c.high_pass.b2 = 1.0;
        c.high_pass.a1 = 2.0 * (k * k - 1.0) / a0;
        c.high_pass.a2 = (1.0 - k / kHighPassQ + k * k) / a0;
    }
    return c;
}

double KWeightingChannel::process(double x) {
    const KWeightingStage& s = c_.shelf;
    const double y1 = s.b0 * x + s_[0];
    s_[0] = s.b1 * x - s.a1 * y1 + s_[1];
    s_[1] = s.b2 * x - s.a2 * y1;
    const KWeightingStage& h = c_.high_pass;
    const double y2 = h.b0 * y1 + s_[2];
    s_[2] = h.b1 * y1 - h.a1 * y2 + s_[3];
    s_[3] = h.b2 * y1 - h.a2 * y2;
    // Silence after a signal decays towards subnormal numbers, which are slow on most CPUs.
    for (double& v : s_) {
        if (std::fabs(v) < 1e-30) v = 0.0;
    }
    return y2;
}

KWeightingState k_weighting_filter(std::uint32_t sample_rate) {
    const KWeightingCoefficients c = k_weighting_coefficients(sample_rate);
    return KWeightingState{KWeightingChannel(c), KWeightingChannel(c)};
}

std::pair<double, double> k_weighting_step(KWeightingState& state, float left, float right) {
    const double yl = state.left.process(static_cast<double>(left));
    const double yr = state.right.process(static_cast<double>(right));
    return {yl * yl + yr * yr, yr * yr};
}

namespace {
typedef double Double2 __attribute__((vector_size(16)));
}  // namespace

void k_weighting_energies(KWeightingState& state, std::span<const float> left, std::span<const float> right,
                          std::span<double> out) {
    // The operations of KWeightingChannel::process in the same order, lane 0 the left channel and
    // lane 1 the right, so every value comes out the same.
    KWeightingChannel& l = state.left;
    KWeightingChannel& r = state.right;
    const auto pair = [](double a, double b) { return Double2{a, b}; };
    const Double2 b0 = pair(l.c_.shelf.b0, r.c_.shelf.b0), b1 = pair(l.c_.shelf.b1, r.c_.shelf.b1),
                  b2 = pair(l.c_.shelf.b2, r.c_.shelf.b2), a1 = pair(l.c_.shelf.a1, r.c_.shelf.a1),
                  a2 = pair(l.c_.shelf.a2, r.c_.shelf.a2);
    const Double2 hb0 = pair(l.c_.high_pass.b0, r.c_.high_pass.b0), hb1 = pair(l.c_.high_pass.b1, r.c_.high_pass.b1),
                  hb2 = pair(l.c_.high_pass.b2, r.c_.high_pass.b2), ha1 = pair(l.c_.high_pass.a1, r.c_.high_pass.a1),
                  ha2 = pair(l.c_.high_pass.a2, r.c_.high_pass.a2);
    Double2 s[4];
    for (std::size_t k = 0; k < 4; ++k) s[k] = pair(l.s_[k], r.s_[k]);
    const Double2 tiny = pair(1e-30, 1e-30);
    const std::size_t n = std::min({left.size(), right.size(), out.size()});
    for (std::size_t i = 0; i < n; ++i) {
        const Double2 x = {static_cast<double>(left[i]), static_cast<double>(right[i])};
        const Double2 y1 = b0 * x + s[0];
        s[0] = b1 * x - a1 * y1 + s[1];
        s[1] = b2 * x - a2 * y1;
        const Double2 y2 = hb0 * y1 + s[2];
        s[2] = hb1 * y1 - ha1 * y2 + s[3];
        s[3] = hb2 * y1 - ha2 * y2;
        for (Double2& v : s) {
            const Double2 magnitude = v < 0 ? -v : v;
            v = magnitude < tiny ? Double2{} : v;
        }
        const Double2 squares = y2 * y2;
        out[i] = squares[0] + squares[1];
    }
    for (std::size_t k = 0; k < 4; ++k) {
        l.s_[k] = s[k][0];
        r.s_[k] = s[k][1];
    }
}

}  // namespace daw::dsp
