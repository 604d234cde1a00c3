#include "analysis/tempo.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "analysis/median.hpp"
#include "core/float_cast.hpp"

namespace daw::analysis {

namespace {

constexpr double kOnBeat = 0.035;
// A phase this little short of a whole beat is a beat at 0 that sits a sample or two early.
constexpr double kPhaseAtZero = 0.00005;
constexpr std::size_t kWindowHalf = 7;
// Tempos the callers never pass (far below 1 BPM) must not ask for billions of phase bins.
constexpr std::uint64_t kMaxPhaseBins = std::uint64_t{1} << 20;

}  // namespace

double fold_phase(double x, double period) {
    const double p = std::fabs(period);
    double r = std::fmod(x, p);
    if (r < 0.0) r += p;
    return r >= p - kPhaseAtZero ? 0.0 : r;
}

double quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0.0;
    sort_total_order(values);
    auto index = core::saturating_cast<std::size_t>(std::round(q * static_cast<double>(values.size() - 1)));
    return values[std::min(index, values.size() - 1)];
}

std::pair<double, double> tempo_score(std::span<const double> hits, double bpm) {
    if (hits.empty() || !(bpm > 0.0) || !std::isfinite(bpm)) return {0.0, 0.0};
    const double p = 60.0 / bpm;
    const std::uint64_t bins =
        std::clamp<std::uint64_t>(core::saturating_cast<std::uint64_t>(std::ceil(p / 0.005)), 1, kMaxPhaseBins);
    const auto nb = static_cast<std::size_t>(bins);
    const double n_bins = static_cast<double>(bins);

    std::vector<std::uint32_t> histogram(nb, 0);
    for (double t : hits) {
        double phase = fold_phase(t, p);
        auto bin = core::saturating_cast<std::uint64_t>(std::floor(phase / p * n_bins)) % bins;
        ++histogram[static_cast<std::size_t>(bin)];
    }
    auto at = [&](std::int64_t i) {
        auto m = static_cast<std::int64_t>(nb);
        return histogram[static_cast<std::size_t>(((i % m) + m) % m)];
    };
    std::uint32_t sum = 0;
    for (std::int64_t i = -static_cast<std::int64_t>(kWindowHalf); i <= static_cast<std::int64_t>(kWindowHalf); ++i) {
        sum += at(i);
    }
    std::uint32_t best = sum;
    std::size_t best_centre = 0;
    for (std::size_t c = 1; c < nb; ++c) {
        auto ci = static_cast<std::int64_t>(c);
        sum += at(ci + static_cast<std::int64_t>(kWindowHalf));
        sum -= at(ci - static_cast<std::int64_t>(kWindowHalf) - 1);
        if (sum > best) {
            best = sum;
            best_centre = c;
        }
    }
    const double phi = (static_cast<double>(best_centre) + 0.5) * p / n_bins;

    // Slots are counted arithmetically and the marked ones by their beat numbers, which ascend
    // with the hits, so a long span of hits costs no memory per beat.
    const double first = std::floor((hits.front() - phi) / p);
    const double last = std::ceil((hits.back() - phi) / p);
    const double slots = std::max(last - first, 0.0) + 1.0;
    std::size_t marked = 0;
    std::optional<double> previous;
    for (double t : hits) {
        double k = std::round((t - phi) / p);
        if (!(std::fabs(t - phi - k * p) <= kOnBeat && k >= first && k <= last)) continue;
        if (!previous || k != *previous) ++marked;
        previous = k;
    }
    // Unsorted hits could count a slot twice; a share above 1 is not a share.
    const double marked_share = std::min(1.0, static_cast<double>(marked) / slots);
    const double coverage = std::sqrt(marked_share);
    const double score = static_cast<double>(best) / static_cast<double>(hits.size()) * coverage;
    return {score, phi};
}

std::vector<TempoAlternative> tempo_alternatives(double bpm, std::span<const double> hits) {
    std::vector<TempoAlternative> out;
    for (double ratio : {1.0, 2.0, 0.5, 1.5, 2.0 / 3.0}) {
        double candidate = bpm * ratio;
        if (candidate >= 40.0 && candidate <= 325.0) {
            out.push_back({candidate, tempo_score(hits, candidate).first, ratio});
        }
    }
    return out;
}

std::optional<TempoEstimate> estimate_tempo(std::span<const double> hits) {
    if (hits.size() < 8) return std::nullopt;

    double tempo = 50.0;
    double best = -std::numeric_limits<double>::infinity();
    for (int i = 0; i <= 10500; ++i) {
        double candidate = 50.0 + i * 0.02;
        double score = tempo_score(hits, candidate).first;
        if (score > best) {
            best = score;
            tempo = candidate;
        }
    }
    double phi = tempo_score(hits, tempo).second;
    double p = 60.0 / tempo;

    double sum_k = 0.0, sum_t = 0.0;
    std::vector<std::pair<double, double>> pairs;
    for (double t : hits) {
        double k = std::round((t - phi) / p);
        if (std::fabs(t - phi - k * p) <= kOnBeat) {
            pairs.emplace_back(k, t);
            sum_k += k;
            sum_t += t;
        }
    }
    if (pairs.size() >= 4) {
        double mean_k = sum_k / static_cast<double>(pairs.size());
        double mean_t = sum_t / static_cast<double>(pairs.size());
        double sxy = 0.0, sxx = 0.0;
        for (auto [k, t] : pairs) {
            sxy += (k - mean_k) * (t - mean_t);
            sxx += (k - mean_k) * (k - mean_k);
        }
        if (sxx > 0.0) {
            double b = sxy / sxx;
            p = b;
            tempo = 60.0 / b;
            phi = fold_phase(mean_t - mean_k * b, b);
        }
    }

    TempoEstimate e;
    e.alternatives = tempo_alternatives(tempo, hits);
    std::stable_sort(e.alternatives.begin(), e.alternatives.end(),
                     [](const TempoAlternative& a, const TempoAlternative& b) {
                         bool a_one = a.ratio == 1.0, b_one = b.ratio == 1.0;
                         if (a_one != b_one) return a_one;
                         if (a_one) return false;
                         return total_order_less(b.score, a.score);
                     });

    std::vector<double> distances;
    distances.reserve(hits.size());
    std::size_t on_beat = 0;
    for (double t : hits) {
        double d = std::fabs(t - phi - std::round((t - phi) / p) * p);
        distances.push_back(d);
        if (d <= kOnBeat) ++on_beat;
    }
    e.bpm = tempo;
    e.offset_sec = phi;
    e.hit_count = hits.size();
    e.median_off_ms = median_of(std::move(distances)) * 1000.0;
    e.on_beat_fraction = static_cast<double>(on_beat) / static_cast<double>(hits.size());
    return e;
}

}  // namespace daw::analysis
