/*
 * Fits the gains of eight fixed equalizer bands to weighted targets by damped least squares.
 * `match_eq` starts flat and in each round takes the slopes of `residuals` by finite differences,
 * solves for a step and keeps it only if `cost_of` falls. The curve being fitted is
 * `eq_response_db`, which adds up the dB response of each band's biquad, so the fit sees the same
 * response a caller can ask for.
 */
#include "analysis/eq_match.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "analysis/least_squares.hpp"

namespace daw::analysis {
namespace {

using model::BandShape;
using model::EqBand;

constexpr std::size_t kBands = 8;

// The gains of 0 are overwritten during the fit. The order ties index k of `Gains` to a band and
// is also the order of the output.
constexpr std::array<EqBand, kBands> kFixedBands = {{
    {90.0, 0.0, 0.7, BandShape::LowShelf},
    {180.0, 0.0, 1.2, BandShape::Peak},
    {350.0, 0.0, 1.2, BandShape::Peak},
    {700.0, 0.0, 1.2, BandShape::Peak},
    {1400.0, 0.0, 1.2, BandShape::Peak},
    {2800.0, 0.0, 1.2, BandShape::Peak},
    {5500.0, 0.0, 1.0, BandShape::Peak},
    {10000.0, 0.0, 0.7, BandShape::HighShelf},
}};

using Gains = std::array<double, kBands>;

struct Problem {
    std::span<const double> frequencies;
    std::span<const double> targets;
    std::span<const double> weights;
    std::size_t count;
    std::uint32_t rate;
};

std::vector<double> residuals(const Problem& p, const Gains& g) {
    std::array<EqBand, kBands> bands = kFixedBands;
    for (std::size_t k = 0; k < kBands; ++k) bands[k].gain_db = g[k];
    std::vector<double> r;
    r.reserve(p.count + kBands);
    for (std::size_t i = 0; i < p.count; ++i) {
        // The root is taken because `cost_of` squares the row: weight 1 and an error of 2 dB cost
        // 1.02 * 4 = 4.08. The 0.02 lets points of weight 0 still steer the fit a little.
        r.push_back(std::sqrt(p.weights[i] + 0.02) * (eq_response_db(bands, p.frequencies[i], p.rate) - p.targets[i]));
    }
    // One extra row per band charges for gain, 4 dB costing 1. Neighbouring bands overlap, and
    // without this they could take large opposite gains that nearly cancel.
    for (std::size_t k = 0; k < kBands; ++k) r.push_back(0.25 * g[k]);
    return r;
}

double cost_of(const std::vector<double>& r) {
    double sum = 0.0;
    for (double v : r) sum += v * v;
    return sum;
}

}  // namespace

double eq_band_response_db(const EqBand& band, double frequency_hz, std::uint32_t sample_rate) {
    const double rate = sample_rate;
    const double w0 = 2.0 * std::numbers::pi * band.frequency_hz / rate;
    // Square root of the amplitude gain, hence 40 and not 20: at 6 dB it is about 1.41, and a peak
    // reaches a * a, about 2, at its centre.
    const double a = std::pow(10.0, band.gain_db / 40.0);
    const double alpha = std::sin(w0) / (2.0 * band.q);
    const double c = std::cos(w0);
    const double s = 2.0 * std::sqrt(a) * alpha;
    double b0 = 0, b1 = 0, b2 = 0, a0 = 0, a1 = 0, a2 = 0;
    switch (band.shape) {
        case BandShape::Peak:
            b0 = 1.0 + alpha * a;
            b1 = -2.0 * c;
            b2 = 1.0 - alpha * a;
            a0 = 1.0 + alpha / a;
            a1 = -2.0 * c;
            a2 = 1.0 - alpha / a;
            break;
        case BandShape::LowShelf:
            b0 = a * ((a + 1) - (a - 1) * c + s);
            b1 = 2 * a * ((a - 1) - (a + 1) * c);
            b2 = a * ((a + 1) - (a - 1) * c - s);
            a0 = (a + 1) + (a - 1) * c + s;
            a1 = -2 * ((a - 1) + (a + 1) * c);
            a2 = (a + 1) + (a - 1) * c - s;
            break;
        case BandShape::HighShelf:
            b0 = a * ((a + 1) + (a - 1) * c + s);
            b1 = -2 * a * ((a - 1) + (a + 1) * c);
            b2 = a * ((a + 1) + (a - 1) * c - s);
            a0 = (a + 1) - (a - 1) * c + s;
            a1 = 2 * ((a - 1) - (a + 1) * c);
            a2 = (a + 1) - (a - 1) * c - s;
            break;
    }
    // Both polynomials are evaluated on the unit circle as real and imaginary parts. Their common
    // scale cancels in the ratio, so nothing is divided by a0.
    const double w = 2.0 * std::numbers::pi * frequency_hz / rate;
    const double cw = std::cos(w), c2w = std::cos(2.0 * w), sw = std::sin(w), s2w = std::sin(2.0 * w);
    const double nr = b0 + b1 * cw + b2 * c2w, ni = -b1 * sw - b2 * s2w;
    const double dr = a0 + a1 * cw + a2 * c2w, di = -a1 * sw - a2 * s2w;
    return 20.0 * std::log10(std::hypot(nr, ni) / std::hypot(dr, di));
}

double eq_response_db(std::span<const EqBand> bands, double frequency_hz, std::uint32_t sample_rate) {
    double sum = 0.0;
    for (const auto& b : bands) sum += eq_band_response_db(b, frequency_hz, sample_rate);
    return sum;
}

std::vector<EqBand> match_eq(std::span<const double> frequencies_hz, std::span<const double> target_db,
                             std::span<const double> weights, double max_gain_db, std::uint32_t sample_rate) {
    const Problem p{frequencies_hz, target_db, weights,
                    std::min({frequencies_hz.size(), target_db.size(), weights.size()}), sample_rate};
    // A limit that is not a number of at least 0 keeps every gain at 0.
    const double limit = max_gain_db >= 0.0 ? max_gain_db : 0.0;
    Gains g{};
    double lambda = 0.01;
    double cost = cost_of(residuals(p, g));
    for (int iteration = 0; iteration < 60; ++iteration) {
        const std::vector<double> r = residuals(p, g);
        std::array<std::vector<double>, kBands> jac;
        for (std::size_t k = 0; k < kBands; ++k) {
            Gains raised = g;
            raised[k] += 0.01;
            jac[k] = residuals(p, raised);
            for (std::size_t i = 0; i < r.size(); ++i) jac[k][i] = (jac[k][i] - r[i]) / 0.01;
        }
        Matrix a(kBands, std::vector<double>(kBands, 0.0));
        std::vector<double> v(kBands, 0.0);
        for (std::size_t k = 0; k < kBands; ++k) {
            for (std::size_t l = 0; l < kBands; ++l) {
                double dot = 0.0;
                for (std::size_t i = 0; i < r.size(); ++i) dot += jac[k][i] * jac[l][i];
                a[k][l] = dot;
            }
            // Damping shortens the step where the linear model is poor; it grows tenfold after a
            // refused step and shrinks after an accepted one.
            a[k][k] += lambda;
            for (std::size_t i = 0; i < r.size(); ++i) v[k] += jac[k][i] * r[i];
        }
        const auto d = solve_linear(std::move(a), std::move(v));
        if (!d) break;
        Gains candidate{};
        double largest_step = 0.0;
        for (std::size_t k = 0; k < kBands; ++k) {
            // The solution is subtracted because v holds the slopes times the residuals, not their
            // negative. The step is measured after the clamp, so a gain held at the limit counts
            // as not moving.
            candidate[k] = std::clamp(g[k] - (*d)[k], -limit, limit);
            largest_step = std::max(largest_step, std::abs(candidate[k] - g[k]));
        }
        const double candidate_cost = cost_of(residuals(p, candidate));
        // The strict comparison refuses a step whose cost is equal or NaN, so g keeps the best
        // gains found so far.
        if (candidate_cost < cost) {
            g = candidate;
            cost = candidate_cost;
            if (largest_step < 0.001) break;
            lambda = std::max(lambda * 0.3, 1e-6);
        } else {
            lambda *= 10.0;
            if (lambda > 1e6) break;
        }
    }
    std::vector<EqBand> out;
    for (std::size_t k = 0; k < kBands; ++k) {
        // The unrounded gain is tested: 0.29 is dropped although it would round to 0.3. The
        // negated form drops NaN too.
        if (!(std::abs(g[k]) >= 0.3)) continue;
        EqBand band = kFixedBands[k];
        band.gain_db = std::round(g[k] * 10.0) / 10.0;
        out.push_back(band);
    }
    return out;
}

}  // namespace daw::analysis
