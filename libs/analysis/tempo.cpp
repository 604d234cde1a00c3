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
constexpr double kLowestTempo = 40.0;
constexpr double kHighestTempo = 325.0;
// Listeners tap most readily to a beat near 110 BPM: a level half an octave away needs 1.65
// times the share of weight on its beats to be chosen over one there.
constexpr double kPreferredBpm = 110.0;
constexpr double kPreferenceOctaves = 0.5;
constexpr double kFilledShare = 0.75;
constexpr double kLeastUnevenness = 0.15;
constexpr double kFilledGrid = 0.9;
constexpr double kAlternating = 0.75;
constexpr double kClearlyMoreOnBeats = 1.25;
constexpr double kAlikeBeats = 1.15;
// Drum strokes sit within a few milliseconds of their grid; a window of 25 ms that the hits of a
// tight grid fill and those of a loose one do not.
constexpr double kLooseFitMs = 10.0;
constexpr std::size_t kTightWindowHalf = 2;
constexpr double kTighterBy = 1.5;
// A phase this little short of a whole beat is a beat at 0 that sits a sample or two early.
constexpr double kPhaseAtZero = 0.00005;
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

BeatFit beat_fit_at(std::span<const double> hits, std::span<const double> weights, double bpm, double phase) {
    BeatFit fit;
    fit.phase = phase;
    if (hits.empty() || !(bpm > 0.0) || !std::isfinite(bpm)) return fit;
    const auto weight = [&](std::size_t i) { return i < weights.size() ? weights[i] : 1.0; };
    const double p = 60.0 / bpm;
    // Slots are counted arithmetically and the marked ones by their beat numbers, which ascend
    // with the hits, so a long span of hits costs no memory per beat.
    const double first = std::floor((hits.front() - phase) / p);
    const double last = std::ceil((hits.back() - phase) / p);
    const double slots = std::max(last - first, 0.0) + 1.0;
    std::size_t marked = 0;
    std::optional<double> previous, first_marked;
    double total = 0.0, on = 0.0, slot_weight = 0.0, squares = 0.0;
    for (std::size_t i = 0; i < hits.size(); ++i) {
        total += weight(i);
        double k = std::round((hits[i] - phase) / p);
        if (!(std::fabs(hits[i] - phase - k * p) <= kOnBeat && k >= first && k <= last)) continue;
        if (!previous || k != *previous) {
            ++marked;
            squares += slot_weight * slot_weight;
            slot_weight = 0.0;
        }
        if (!first_marked) first_marked = k;
        slot_weight += weight(i);
        on += weight(i);
        previous = k;
    }
    squares += slot_weight * slot_weight;
    // Unsorted hits could count a slot twice; a share above 1 is not a share.
    fit.filled = std::min(1.0, static_cast<double>(marked) / slots);
    fit.share = total > 0.0 ? on / total : 0.0;
    if (previous && on > 0.0) {
        // Over the slots from the first marked one to the last, the empty ones between included.
        const double span = *previous - *first_marked + 1.0;
        const double mean = on / span;
        fit.unevenness = std::sqrt(std::max(0.0, squares / span - mean * mean)) / mean;
    }
    return fit;
}

std::pair<double, double> tempo_score(std::span<const double> hits, double bpm, std::size_t window_half) {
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
    for (std::int64_t i = -static_cast<std::int64_t>(window_half); i <= static_cast<std::int64_t>(window_half); ++i) {
        sum += at(i);
    }
    std::uint32_t best = sum;
    std::size_t best_centre = 0;
    for (std::size_t c = 1; c < nb; ++c) {
        auto ci = static_cast<std::int64_t>(c);
        sum += at(ci + static_cast<std::int64_t>(window_half));
        sum -= at(ci - static_cast<std::int64_t>(window_half) - 1);
        if (sum > best) {
            best = sum;
            best_centre = c;
        }
    }
    const double phi = (static_cast<double>(best_centre) + 0.5) * p / n_bins;
    const double coverage = std::sqrt(beat_fit_at(hits, {}, bpm, phi).filled);
    const double score = static_cast<double>(best) / static_cast<double>(hits.size()) * coverage;
    return {score, phi};
}

// The grid's phase or the one half a beat away, whichever the weighted hits mark clearly more: the
// hits that fixed the grid may be the off-beats of eighths whose accents fall on the beat.
double weighted_phase(std::span<const double> hits, std::span<const double> weights, double bpm, double offset_sec) {
    const double half_beat = 30.0 / bpm;
    const double share = beat_fit_at(hits, weights, bpm, offset_sec).share;
    const double other = beat_fit_at(hits, weights, bpm, offset_sec + half_beat).share;
    return other > kClearlyMoreOnBeats * share ? fold_phase(offset_sec + half_beat, 2.0 * half_beat) : offset_sec;
}

namespace {

// Of the pairs of beats from the first hit to the last, each a beat of the half (at `phase`) and the
// beat after it, the share in which the half's beat weighs clearly more: alike strokes differ a
// little in weight with the bands that catch them.
double heavier_share(std::span<const double> hits, std::span<const double> weights, double bpm, double phase) {
    if (hits.empty() || !(bpm > 0.0) || !std::isfinite(bpm)) return 0.0;
    const auto weight = [&](std::size_t i) { return i < weights.size() ? weights[i] : 1.0; };
    const double p = 60.0 / bpm;
    const double first = std::floor((hits.front() - phase) / (2.0 * p));
    const double last = std::floor((hits.back() - phase) / (2.0 * p));
    const double pairs = std::max(last - first, 0.0) + 1.0;
    std::size_t heavier = 0;
    std::optional<double> pair;
    double kept = 0.0, dropped = 0.0;
    for (std::size_t i = 0; i < hits.size(); ++i) {
        const double k = std::round((hits[i] - phase) / p);
        if (!(std::fabs(hits[i] - phase - k * p) <= kOnBeat)) continue;
        const double m = std::floor(k / 2.0);
        if (pair && m != *pair) {
            if (kept > kClearlyMoreOnBeats * dropped) ++heavier;
            kept = dropped = 0.0;
        }
        pair = m;
        (k - 2.0 * m == 0.0 ? kept : dropped) += weight(i);
    }
    if (pair && kept > kClearlyMoreOnBeats * dropped) ++heavier;
    return std::min(1.0, static_cast<double>(heavier) / pairs);
}

// A level of the tempo: `ratio` times it, whose beats can lie on a beat of the tempo at `phases`
// phases (the denominator of the ratio in lowest terms: 1 for the triple, 2 for 3/2, 3 for 2/3).
struct LevelRatio {
    double ratio = 1.0;
    int phases = 1;
};

using Level = std::pair<double, double>;  // tempo, grid offset

struct ScoredLevel {
    Level level;
    double score = 0.0;
};

// Of the phases a level can take on the tempo's beats, the one that puts the most weight on its beats.
BeatFit best_phase_at(std::span<const double> hits, std::span<const double> weights, double bpm, double offset_sec,
                      LevelRatio level) {
    const double beat = 60.0 / bpm;
    const double ratio = level.ratio;
    const int phases = level.phases;
    BeatFit best;
    for (int k = 0; k < phases; ++k) {
        const double phase = fold_phase(offset_sec + k * beat, beat / ratio);
        const BeatFit fit = beat_fit_at(hits, weights, bpm * ratio, phase);
        if (k == 0 || fit.share > best.share) best = fit;
    }
    return best;
}

double score_at(double bpm, double share) {
    const double octaves = std::log2(bpm / kPreferredBpm) / kPreferenceOctaves;
    return share * std::exp(-0.5 * octaves * octaves);
}

// The weight on the tempo's even beats over that on its odd ones, or the other way round,
// whichever is larger: 1 where alike strokes mark every beat.
double alternation(std::span<const double> hits, std::span<const double> weights, double bpm, double phase) {
    const double p = 60.0 / bpm;
    double even = 0.0, odd = 0.0;
    for (std::size_t i = 0; i < hits.size(); ++i) {
        const double k = std::round((hits[i] - phase) / p);
        if (!(std::fabs(hits[i] - phase - k * p) <= kOnBeat)) continue;
        (std::fmod(std::fabs(k), 2.0) == 0.0 ? even : odd) += i < weights.size() ? weights[i] : 1.0;
    }
    const double low = std::min(even, odd), high = std::max(even, odd);
    return low > 0.0 ? high / low : std::numeric_limits<double>::infinity();
}

// A level three times the tempo, 3/2, 2/3 or a third of it, with its score, where one scores
// above `chosen_score`.
std::optional<ScoredLevel> triple_level(std::span<const double> hits, std::span<const double> weights, double bpm,
                                        double offset_sec, std::span<const double> found_from,
                                        std::span<const double> kicks, double chosen_score) {
    const BeatFit found = beat_fit_at(hits, weights, bpm, offset_sec);
    const double kept_on_found = beat_fit_at(found_from, {}, bpm, offset_sec).share;
    const bool kicked = beat_fit_at(kicks, {}, bpm, offset_sec).filled >= kFilledGrid;
    std::optional<Level> chosen;
    double best = chosen_score;
    for (const LevelRatio level : {LevelRatio{3.0, 1}, {1.5, 2}, {2.0 / 3.0, 3}, {1.0 / 3.0, 3}}) {
        const double ratio = level.ratio;
        const double candidate = bpm * ratio;
        if (!(candidate >= kLowestTempo && candidate <= kHighestTempo)) continue;
        // Three strokes to a beat of alike kicks that mark every beat may be a bar of three; kicks
        // on every other beat, or a kick and a snare by turns, make a bar of two beats whose
        // strokes between are their subdivision.
        if (ratio == 3.0 && !(kicked && alternation(hits, weights, bpm, offset_sec) < kAlikeBeats)) continue;
        const BeatFit fit = best_phase_at(hits, weights, bpm, offset_sec, level);
        // A level of the strokes of every band: they fill it, it holds the weight the tempo's
        // grid holds, and the kicks the tempo was found from stay on its beats.
        if (!(fit.filled >= kFilledGrid && fit.share >= found.share)) continue;
        if (!(beat_fit_at(found_from, {}, candidate, fit.phase).share >= kept_on_found)) continue;
        const double score = score_at(candidate, fit.share);
        if (score > best) {
            best = score;
            chosen = Level{candidate, fold_phase(fit.phase, 60.0 / candidate)};
        }
    }
    if (!chosen) return std::nullopt;
    return ScoredLevel{*chosen, best};
}

}  // namespace

std::pair<double, double> beat_level(std::span<const double> hits, std::span<const double> weights, double bpm,
                                     double offset_sec, std::span<const double> found_from,
                                     std::span<const double> kicks) {
    const BeatFit found = beat_fit_at(hits, weights, bpm, offset_sec);
    // The half keeps one of two phases: the one with more weight on its beats.
    const BeatFit even = beat_fit_at(hits, weights, bpm / 2.0, offset_sec);
    const BeatFit odd = beat_fit_at(hits, weights, bpm / 2.0, offset_sec + 60.0 / bpm);
    const BeatFit half = odd.share > even.share ? odd : even;
    const std::pair<double, BeatFit> levels[] = {
        {bpm / 2.0, half}, {bpm, found}, {bpm * 2.0, beat_fit_at(hits, weights, bpm * 2.0, offset_sec)}};
    // A grid whose own hits fill its beats is the beat whatever the accents, unless the accents fall on
    // every other beat: a louder first beat of each bar marks the bar, not a slower beat.
    const bool own_grid = beat_fit_at(found_from, {}, bpm, offset_sec).filled >= kFilledGrid;
    const bool halves = found.unevenness >= kLeastUnevenness &&
                        (!own_grid || heavier_share(hits, weights, bpm, half.phase) >= kAlternating);
    std::pair<double, double> chosen{bpm, offset_sec};
    double best = -1.0, best_filled = 0.0;
    for (const auto& [candidate, fit] : levels) {
        if (!(candidate >= kLowestTempo && candidate <= kHighestTempo)) continue;
        // A beat must be there to be counted: most of its slots hold a hit. Every other beat
        // of a grid whose beats are all alike is no beat of its own.
        if (!(fit.filled >= kFilledShare * found.filled)) continue;
        if (candidate < bpm && !halves) continue;
        const double score = score_at(candidate, fit.share);
        if (score > best) {
            best = score;
            best_filled = fit.filled;
            chosen = {candidate, fold_phase(fit.phase, 60.0 / candidate)};
        }
    }
    // A level whose beats the strokes leave empty as often as not gives way to one they fill. The
    // levels in threes are of the tempo found and of the level chosen from it, which a bar of two
    // beats may have moved an octave.
    double to_beat = best_filled >= kFilledShare ? best : -1.0;
    std::optional<Level> triple;
    for (const auto& [base, phase] : {Level{bpm, offset_sec}, chosen}) {
        const std::optional<ScoredLevel> found_triple =
            triple_level(hits, weights, base, phase, found_from, kicks.empty() ? found_from : kicks, to_beat);
        if (!found_triple) continue;
        triple = found_triple->level;
        to_beat = found_triple->score;
    }
    if (triple) chosen = *triple;
    chosen.second = weighted_phase(hits, weights, chosen.first, chosen.second);
    return chosen;
}

std::vector<TempoAlternative> tempo_alternatives(double bpm, std::span<const double> hits) {
    std::vector<TempoAlternative> out;
    for (double ratio : {1.0, 2.0, 0.5, 1.5, 2.0 / 3.0}) {
        double candidate = bpm * ratio;
        if (candidate >= kLowestTempo && candidate <= kHighestTempo) {
            out.push_back({candidate, tempo_score(hits, candidate).first, ratio});
        }
    }
    return out;
}

TempoEstimate tempo_estimate_at(std::span<const double> hits, double bpm, double offset_sec) {
    const double p = 60.0 / bpm;
    const double phi = fold_phase(offset_sec, p);
    TempoEstimate e;
    e.alternatives = tempo_alternatives(bpm, hits);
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
    e.bpm = bpm;
    e.offset_sec = phi;
    e.hit_count = hits.size();
    e.median_off_ms = median_of(std::move(distances)) * 1000.0;
    e.on_beat_fraction = static_cast<double>(on_beat) / static_cast<double>(hits.size());
    return e;
}

std::optional<TempoEstimate> estimate_tempo(std::span<const double> hits, std::size_t window_half) {
    if (hits.size() < 8) return std::nullopt;

    double tempo = 50.0;
    double best = -std::numeric_limits<double>::infinity();
    for (int i = 0; i <= 10500; ++i) {
        double candidate = 50.0 + i * 0.02;
        double score = tempo_score(hits, candidate, window_half).first;
        if (score > best) {
            best = score;
            tempo = candidate;
        }
    }
    double phi = tempo_score(hits, tempo, window_half).second;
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

    return tempo_estimate_at(hits, tempo, phi);
}

std::optional<TempoEstimate> tighter_grid(const TempoEstimate& loose, std::span<const double> whole) {
    if (!(loose.median_off_ms > kLooseFitMs)) return std::nullopt;
    std::optional<TempoEstimate> tight = estimate_tempo(whole, kTightWindowHalf);
    if (!tight) return std::nullopt;
    const double filled = tempo_score(whole, tight->bpm, kTightWindowHalf).first;
    const double before = tempo_score(whole, loose.bpm, kTightWindowHalf).first;
    if (!(filled >= kTighterBy * before)) return std::nullopt;
    return tight;
}

}  // namespace daw::analysis
