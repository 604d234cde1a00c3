#include "analysis/band_envelopes.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/float_cast.hpp"

namespace daw::analysis {

namespace {

// Second-order Butterworth section, direct form I in double precision.
struct Section {
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    double step(double x) {
        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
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

    std::vector<double> filtered(samples.size());
    env.bands.reserve(kEnvelopeBandCount);
    for (const EnvelopeBand& band : kEnvelopeBands) {
        double high = std::min(band.high_hz, 0.9 * rate / 2.0);
        if (!(band.low_hz < high)) {
            env.bands.emplace_back(env.overall.size(), 0.0f);
            continue;
        }
        // Filtering the whole signal in one run keeps frame borders free of restart transients.
        std::array<Section, 4> chain{butterworth(true, band.low_hz, rate), butterworth(true, band.low_hz, rate),
                                     butterworth(false, high, rate), butterworth(false, high, rate)};
        for (std::size_t i = 0; i < samples.size(); ++i) {
            double x = static_cast<double>(samples[i]);
            for (Section& s : chain) x = s.step(x);
            filtered[i] = x;
        }
        env.bands.push_back(frame_means(std::span<const double>(filtered), hop));
    }
    return env;
}

}  // namespace daw::analysis
