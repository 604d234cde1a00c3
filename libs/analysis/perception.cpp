#include "analysis/perception.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>

#include "core/fft.hpp"
#include "core/float_cast.hpp"

namespace daw::analysis {

namespace {

// Nearest integer (halves away from zero), negatives raised to 0, saturating.
std::size_t nearest_index(double x) { return core::saturating_cast<std::size_t>(std::round(x)); }

double level_db(double mean_square) { return 10.0 * std::log10(std::fmax(mean_square, 1e-20)); }

constexpr std::size_t kPresenceFft = 16384;
constexpr std::size_t kPresenceBins = kPresenceFft / 2;

}  // namespace

const std::vector<float>* chosen_envelope(const HitEnvelope& envelopes, EnvelopeChoice choice) {
    if (!choice.band) return &envelopes.overall;
    if (*choice.band >= kEnvelopeBandCount || *choice.band >= envelopes.bands.size()) return nullptr;
    return &envelopes.bands[*choice.band];
}

std::optional<double> perception_band_of(const HitEnvelope& envelopes, EnvelopeChoice choice, double from_s,
                                         double to_s) {
    const std::vector<float>* e = chosen_envelope(envelopes, choice);
    if (e == nullptr) return std::nullopt;
    double p = envelopes.frame_seconds;
    std::size_t first = nearest_index(from_s / p);
    std::size_t last = std::min(nearest_index(to_s / p), e->size());
    if (first >= last) return std::nullopt;
    double sum = 0.0;
    for (std::size_t i = first; i < last; ++i) sum += static_cast<double>((*e)[i]);
    return sum / static_cast<double>(last - first);
}

std::vector<double> detect_hits(const HitEnvelope& envelopes, const HitParams& params) {
    const std::vector<float>& o = envelopes.overall;
    double p = envelopes.frame_seconds;
    std::size_t n = o.size();
    // Without a frame period there is no time axis to find a rise along.
    if (n == 0 || !(p > 0.0)) return {};

    std::vector<double> level(n);
    double loudest = -std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < n; ++i) {
        level[i] = level_db(static_cast<double>(o[i]));
        if (level[i] > loudest) loudest = level[i];
    }

    std::size_t near = std::max<std::size_t>(1, nearest_index(0.01 / p));
    std::size_t far = nearest_index(0.04 / p);
    if (far < 3) far = 2;

    // The envelope starts where the sound does: the frames before it are silence, so a hit in
    // the very first frames rises above them like any other.
    std::vector<double> rise(n);
    for (std::size_t i = 0; i < n; ++i) {
        double sum = 0.0;
        if (i >= near) {
            for (std::size_t j = i >= far ? i - far : 0; j <= i - near; ++j) sum += static_cast<double>(o[j]);
        }
        double mean = sum / static_cast<double>(far - near + 1);
        rise[i] = level[i] - level_db(mean);
    }

    struct Hit {
        double time;
        double rise;
    };
    std::vector<Hit> hits;
    for (std::size_t i = 0; i < n; ++i) {
        if (!(rise[i] >= params.min_rise_db)) continue;
        if (!(level[i] >= loudest - params.range_db)) continue;
        if (i > 0 && !(rise[i] >= rise[i - 1])) continue;
        if (i + 1 < n && !(rise[i] > rise[i + 1])) continue;
        double t = static_cast<double>(i) * p;
        if (!hits.empty() && t - hits.back().time < params.min_gap_s) {
            if (rise[i] > hits.back().rise) hits.back() = {t, rise[i]};
            continue;
        }
        hits.push_back({t, rise[i]});
    }
    std::vector<double> times;
    times.reserve(hits.size());
    for (const Hit& h : hits) times.push_back(h.time);
    return times;
}

std::optional<std::size_t> hit_onset_sample(std::span<const float> samples, std::size_t hop, std::size_t frame) {
    // The frame holding the most rise can trail the onset: a rise that starts late in a frame
    // peaks in the next one, and a band's filters delay it further.
    constexpr std::size_t kSearchFrames = 3;
    constexpr std::size_t kHistoryFrames = 6;
    const auto clamped = [&](std::size_t f) { return std::min(samples.size(), f * hop); };
    const auto loudest = [&](std::size_t from, std::size_t to) {
        float peak = 0.0f;
        for (std::size_t i = from; i < to; ++i) peak = std::max(peak, std::fabs(samples[i]));
        return peak;
    };
    if (hop == 0) return std::nullopt;
    const std::size_t first = clamped(frame > kSearchFrames ? frame - kSearchFrames : 0);
    const std::size_t end = clamped(frame + 1);
    const std::size_t history = clamped(frame > kSearchFrames + kHistoryFrames ? frame - kSearchFrames - kHistoryFrames : 0);
    const float before = loudest(history, first);
    const float peak = loudest(first, clamped(frame + 2));
    const float threshold = std::max(2.0f * before, 0.1f * peak);
    if (!(threshold > 0.0f)) return std::nullopt;
    std::size_t i = first;
    while (i < end && !(std::fabs(samples[i]) >= threshold)) ++i;
    if (i == end) return std::nullopt;
    // The stroke began where it left the level of what came before: a low tone starting from
    // zero crosses a tenth of its peak late.
    std::size_t start = i;
    while (start > first && std::fabs(samples[start - 1]) > before) --start;
    // Unless it then stays 30 dB under its peak for more than a millisecond: that is the ripple a
    // resampler's filter spreads ahead of every attack, some milliseconds long from the lower
    // rates, no part of the stroke. A tone's own start or a soft attack leaves that level sooner.
    constexpr float kUnderPeak = 0.03f;
    std::size_t loud = start;
    while (loud < i && !(std::fabs(samples[loud]) >= kUnderPeak * peak)) ++loud;
    return loud - start > hop / 5 ? loud : start;
}

Strokes merge_strokes(std::span<const std::vector<double>> hit_lists, std::span<const float> samples,
                      std::uint32_t sample_rate) {
    constexpr double kSameStroke = 0.03;
    constexpr double kPeakSpan = 0.02;
    std::vector<double> all;
    for (const std::vector<double>& list : hit_lists) all.insert(all.end(), list.begin(), list.end());
    std::sort(all.begin(), all.end());
    Strokes strokes;
    std::vector<double> lists;
    for (double t : all) {
        if (!strokes.times.empty() && t - strokes.times.back() < kSameStroke) {
            lists.back() += 1.0;
            continue;
        }
        strokes.times.push_back(t);
        lists.push_back(1.0);
    }
    const double rate = sample_rate;
    for (std::size_t i = 0; i < strokes.times.size(); ++i) {
        // A peak, unlike a frame's level, does not depend on how the stroke falls across frames.
        float peak = samples.empty() ? 1.0f : 0.0f;
        const std::size_t from = nearest_index(strokes.times[i] * rate);
        const std::size_t to = std::min(samples.size(), from + nearest_index(kPeakSpan * rate));
        for (std::size_t j = from; j < to; ++j) peak = std::max(peak, std::fabs(samples[j]));
        strokes.weights.push_back(static_cast<double>(peak) * lists[i]);
    }
    return strokes;
}

std::optional<double> detect_part_presence(std::span<const float> samples, std::uint32_t sample_rate, double from_s,
                                           double to_s, std::uint8_t note) {
    if (sample_rate == 0) return std::nullopt;
    double rate = static_cast<double>(sample_rate);
    std::size_t first = std::min(nearest_index(from_s * rate), samples.size());
    std::size_t last = std::min(nearest_index(to_s * rate), samples.size());
    last = std::min(last, first + kPresenceFft);
    std::size_t shortest = core::saturating_cast<std::size_t>(std::floor(0.05 * rate));
    // A window needs two samples; a reversed range has none.
    if (last < first + 2 || last - first < shortest) return std::nullopt;

    std::size_t n = last - first;
    std::vector<std::complex<float>> buffer(kPresenceFft);
    float denominator = static_cast<float>(n - 1);
    for (std::size_t m = 0; m < n; ++m) {
        float w = 0.5f - 0.5f * std::cos(static_cast<float>(m) * 6.2831855f / denominator);
        buffer[m] = {w * samples[first + m], 0.0f};
    }
    core::ComplexFft<float>(kPresenceFft).forward(buffer.data(), buffer.data());
    std::vector<double> power(kPresenceBins);
    for (std::size_t k = 0; k < kPresenceBins; ++k) {
        float re = buffer[k].real(), im = buffer[k].imag();
        power[k] = static_cast<double>(re * re + im * im);
    }
    double bw = rate / static_cast<double>(kPresenceFft);

    double f0 = 440.0 * std::pow(2.0, (static_cast<double>(note) - 69.0) / 12.0);
    double weight = 0.0, total = 0.0;
    for (int h = 1; h <= 4; ++h) {
        double f = f0 * h;
        if (f > 0.45 * rate) break;
        auto bin = [&](double r) { return std::min<std::size_t>(kPresenceBins - 1, nearest_index(f * r / bw)); };
        std::size_t a = bin(0.9771599684342459);
        std::size_t b = bin(1.023373891996775);
        double peak = 0.0;
        for (std::size_t k = a; k <= b; ++k) peak = std::max(peak, power[k]);
        std::size_t g1 = std::min(a == 0 ? 0 : a - 1, bin(0.9548416039104165));
        std::size_t g2 = std::max(bin(1.0472941228206267), b + 1);
        std::size_t u1 = std::min(g1 < 2 ? 0 : g1 - 2, bin(0.8655365610061431));
        std::size_t u2 = std::min(kPresenceBins - 1, std::max(bin(1.155352696872273), g2 + 2));
        double sum = 0.0;
        std::size_t count = 0;
        for (std::size_t i = u1; i <= u2; ++i) {
            if (i < g1 || i > g2) {
                sum += power[i];
                ++count;
            }
        }
        double surround = sum / static_cast<double>(std::max<std::size_t>(count, 1));
        if (peak > 0.0 && surround > 0.0) {
            weight += 1.0 / h;
            total += (1.0 / h) * 10.0 * std::log10(peak / surround);
        }
    }
    if (!(weight > 0.0)) return std::nullopt;
    return total / weight;
}

}  // namespace daw::analysis
