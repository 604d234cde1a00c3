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
constexpr double kSlowestSearched = 50.0;
constexpr double kFastestSearched = 260.0;
constexpr double kSearchStep = 0.02;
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
// Two phases whose beats hold weights this close tie; a lean of one stroke in eight breaks a tie.
constexpr double kTiedShares = 1.05;
constexpr double kLeaningShare = 0.125;
// A level whose beats hold less than this share of the strokes' weight holds much of it between
// them: a bar of five holds its kick's, half of it.
constexpr double kMostlyBetween = 2.0 / 3.0;
// A pattern that repeats is looked for within this many strokes, and must repeat this often; its
// span is a bar of four beats.
constexpr std::size_t kStrokesToARepeat = 16;
constexpr double kBeatsToARepeat = 4.0;
constexpr double kSameSpan = 0.01;
constexpr double kAsHeavy = 0.5;
// A level holds some of a kind of stroke where one in five is on its beats: a bass line's notes
// land on any level now and then.
constexpr double kSomeOnBeats = 0.2;
// Fewer kicks than a tempo is found from mark no beat by their absence.
constexpr std::size_t kFewestKicks = 8;
// The most kicks a bar's pattern is looked for in.
constexpr std::size_t kMostKicksToABar = 8;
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

namespace {

// The beat slots a fit counts: those around the hits, from the beat at or before the first to the
// one at or after the last, or only those the hits reach, within the window of a beat. The search
// scores its tempos over the first; a grid a hair after the hits must not gain an empty slot at
// each end of the second.
enum class Slots { AroundHits, ReachedByHits };

BeatFit fit_slots(std::span<const double> hits, std::span<const double> weights, double bpm, double phase,
                  Slots counted) {
    BeatFit fit;
    fit.phase = phase;
    if (hits.empty() || !(bpm > 0.0) || !std::isfinite(bpm)) return fit;
    const auto weight = [&](std::size_t i) { return i < weights.size() ? weights[i] : 1.0; };
    const double p = 60.0 / bpm;
    // Slots are counted arithmetically and the marked ones by their beat numbers, which ascend
    // with the hits, so a long span of hits costs no memory per beat.
    const bool around = counted == Slots::AroundHits;
    const double first =
        around ? std::floor((hits.front() - phase) / p) : std::ceil((hits.front() - kOnBeat - phase) / p);
    const double last = around ? std::ceil((hits.back() - phase) / p) : std::floor((hits.back() + kOnBeat - phase) / p);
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

}  // namespace

BeatFit beat_fit_at(std::span<const double> hits, std::span<const double> weights, double bpm, double phase) {
    return fit_slots(hits, weights, bpm, phase, Slots::ReachedByHits);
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
    const double coverage = std::sqrt(fit_slots(hits, {}, bpm, phi, Slots::AroundHits).filled);
    const double score = static_cast<double>(best) / static_cast<double>(hits.size()) * coverage;
    return {score, phi};
}

namespace {

// Strokes a quarter beat before a beat less those a quarter beat after one: a clave's stroke
// between its beats anticipates the next.
std::ptrdiff_t anticipations(std::span<const double> hits, double bpm, double phase) {
    const double p = 60.0 / bpm;
    const double window = std::min(kOnBeat, p / 8.0);
    std::ptrdiff_t lean = 0;
    for (double t : hits) {
        const double x = (t - phase) / p;
        const double within = (x - std::floor(x)) * p;
        if (std::fabs(within - 0.75 * p) <= window) ++lean;
        if (std::fabs(within - 0.25 * p) <= window) --lean;
    }
    return lean;
}

// Of two phases half a beat apart whose beats the strokes weigh alike, the one under which clearly
// more strokes anticipate a beat (one in eight more), else the one that keeps the first stroke on
// a beat, else `phase`.
double tied_phase(std::span<const double> hits, double bpm, double phase, double other) {
    const std::ptrdiff_t lean = anticipations(hits, bpm, phase) - anticipations(hits, bpm, other);
    if (static_cast<double>(std::abs(lean)) >= kLeaningShare * static_cast<double>(hits.size()))
        return lean > 0 ? phase : other;
    const double p = 60.0 / bpm;
    const auto on_beat = [&](double at) {
        return !hits.empty() && std::fabs(std::remainder(hits.front() - at, p)) <= kOnBeat;
    };
    return on_beat(other) && !on_beat(phase) ? other : phase;
}

// Of two fits of one tempo at phases half a beat apart, the one whose beats the weighted hits
// mark clearly more; where the weights tie, the tie's; `otherwise` between.
const BeatFit& clearer_phase(std::span<const double> hits, double bpm, const BeatFit& a, const BeatFit& b,
                             const BeatFit& otherwise) {
    if (b.share > kClearlyMoreOnBeats * a.share) return b;
    if (a.share > kClearlyMoreOnBeats * b.share) return a;
    if (std::max(a.share, b.share) > kTiedShares * std::min(a.share, b.share)) return otherwise;
    return tied_phase(hits, bpm, a.phase, b.phase) == a.phase ? a : b;
}

// The grid's phase or the one half a beat away, whichever the weighted hits mark clearly more: the
// hits that fixed the grid may be the off-beats of eighths whose accents fall on the beat.
double weighted_phase(std::span<const double> hits, std::span<const double> weights, double bpm, double offset_sec) {
    const double half_beat = 30.0 / bpm;
    const BeatFit fit = beat_fit_at(hits, weights, bpm, offset_sec);
    const BeatFit other = beat_fit_at(hits, weights, bpm, fold_phase(offset_sec + half_beat, 2.0 * half_beat));
    return clearer_phase(hits, bpm, fit, other, fit).phase;
}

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
        // Alike kicks with two alike strokes between fill bars of three, whose beat is the stroke
        // however fast: the tempo listeners prefer would make a fast waltz one beat to a bar.
        const bool bar_of_three = ratio == 3.0 && candidate < kFastestSearched + kSearchStep;
        const double score = bar_of_three ? fit.share : score_at(candidate, fit.share);
        if (score > best) {
            best = score;
            chosen = Level{candidate, fold_phase(fit.phase, 60.0 / candidate)};
        }
    }
    if (!chosen) return std::nullopt;
    return ScoredLevel{*chosen, best};
}

// Kicks whose pattern repeats every odd count of beats, three or more: the span from each kick to
// the one a few kicks on, the fewest kicks that keep one whole count of beats in nine spans in ten
// (a kick every fifth beat, or kicks four and three beats apart in a bar of seven).
bool odd_bars(std::span<const double> kicks, double bpm) {
    if (kicks.size() < 3 || !(bpm > 0.0)) return false;
    const double p = 60.0 / bpm;
    for (std::size_t apart = 1; apart <= kMostKicksToABar && apart + 2 <= kicks.size(); ++apart) {
        std::vector<double> spans;
        for (std::size_t i = apart; i < kicks.size(); ++i) spans.push_back((kicks[i] - kicks[i - apart]) / p);
        const double beats = std::round(quantile(spans, 0.5));
        const auto kept =
            std::count_if(spans.begin(), spans.end(), [&](double g) { return std::fabs(g - beats) * p <= kOnBeat; });
        if (!(static_cast<double>(kept) >= kFilledGrid * static_cast<double>(spans.size()))) continue;
        return beats >= 3.0 && std::fmod(beats, 2.0) == 1.0;
    }
    return false;
}

// Bars of five or seven pulses hold no beat at a simple ratio of a tempo found from their bars:
// the pulse of the strokes of every band, where they fill it, it holds as much of their weight
// as the tempo's grid and keeps the kicks the tempo was found from on its beats.
std::optional<Level> pulse_level(std::span<const double> hits, std::span<const double> weights, double bpm,
                                 double offset_sec, std::span<const double> found_from) {
    const std::optional<TempoEstimate> pulse = estimate_tempo(hits);
    if (!pulse || !(pulse->bpm >= kLowestTempo && pulse->bpm <= kHighestTempo)) return std::nullopt;
    const BeatFit fit = beat_fit_at(hits, weights, pulse->bpm, pulse->offset_sec);
    if (!(fit.filled >= kFilledGrid && fit.share >= beat_fit_at(hits, weights, bpm, offset_sec).share))
        return std::nullopt;
    const double kept_on_found = beat_fit_at(found_from, {}, bpm, offset_sec).share;
    if (!(beat_fit_at(found_from, {}, pulse->bpm, pulse->offset_sec).share >= kept_on_found)) return std::nullopt;
    return Level{pulse->bpm, pulse->offset_sec};
}

// The span after which the strokes repeat: of the spans from the first stroke to each of the next
// few, the shortest after which nine strokes in ten find one again within 35 ms.
std::optional<double> repeat_span(std::span<const double> hits) {
    for (std::size_t j = 1; j < std::min(hits.size(), kStrokesToARepeat + 1); ++j) {
        const double span = hits[j] - hits.front();
        std::size_t looked = 0, found = 0;
        for (double t : hits) {
            if (t + span > hits.back() + kOnBeat) break;
            ++looked;
            const auto next = std::lower_bound(hits.begin(), hits.end(), t + span - kOnBeat);
            if (next != hits.end() && *next <= t + span + kOnBeat) ++found;
        }
        if (looked >= kStrokesToARepeat && static_cast<double>(found) >= kFilledGrid * static_cast<double>(looked))
            return span;
    }
    return std::nullopt;
}

// Whether a level's beats hold one in five of the strokes, or the strokes are too few to tell.
bool holds_some(std::span<const double> strokes, double bpm, double phase) {
    return strokes.size() < kFewestKicks || beat_fit_at(strokes, {}, bpm, phase).share >= kSomeOnBeats;
}

// The strokes more than a beat's window from every kick that weigh at least half as much as the
// kicks' strokes do (the median of those): a backbeat's snares, not the hi-hats between.
std::vector<double> strokes_between_kicks(std::span<const double> hits, std::span<const double> weights,
                                          std::span<const double> kicks) {
    if (weights.size() < hits.size() || kicks.empty()) return {};
    const auto near_kick = [&](double t) {
        const auto next = std::lower_bound(kicks.begin(), kicks.end(), t - kOnBeat);
        return next != kicks.end() && *next <= t + kOnBeat;
    };
    std::vector<double> kicked;
    for (std::size_t i = 0; i < hits.size(); ++i)
        if (near_kick(hits[i])) kicked.push_back(weights[i]);
    const double least = kAsHeavy * quantile(std::move(kicked), 0.5);
    std::vector<double> between;
    for (std::size_t i = 0; i < hits.size(); ++i)
        if (!near_kick(hits[i]) && weights[i] >= least) between.push_back(hits[i]);
    return between;
}

// The half of a tempo at the one of its two phases whose beats the weighted hits mark clearly more,
// else at the heavier.
BeatFit half_of(std::span<const double> hits, std::span<const double> weights, double bpm, double offset_sec) {
    const BeatFit even = beat_fit_at(hits, weights, bpm / 2.0, offset_sec);
    const BeatFit odd = beat_fit_at(hits, weights, bpm / 2.0, offset_sec + 60.0 / bpm);
    return clearer_phase(hits, bpm / 2.0, even, odd, odd.share > even.share ? odd : even);
}

// A pulse five, seven or another odd count of five or more times the level, within 1 %.
bool odd_pulses_to_a_beat(double pulse_bpm, double level_bpm) {
    const double ratio = pulse_bpm / level_bpm;
    const double pulses = std::round(ratio);
    return pulses >= 5.0 && std::fmod(pulses, 2.0) == 1.0 && std::fabs(ratio - pulses) <= 0.01 * pulses;
}

}  // namespace

std::pair<double, double> beat_level(std::span<const double> hits, std::span<const double> weights, double bpm,
                                     double offset_sec, std::span<const double> found_from,
                                     std::span<const double> kicks) {
    const BeatFit found = beat_fit_at(hits, weights, bpm, offset_sec);
    const BeatFit half = half_of(hits, weights, bpm, offset_sec);
    const std::pair<double, BeatFit> levels[] = {
        {bpm / 2.0, half}, {bpm, found}, {bpm * 2.0, beat_fit_at(hits, weights, bpm * 2.0, offset_sec)}};
    // A grid whose own hits fill its beats is the beat whatever the accents, unless the accents fall on
    // every other beat: a louder first beat of each bar marks the bar, not a slower beat.
    const bool own_grid = beat_fit_at(found_from, {}, bpm, offset_sec).filled >= kFilledGrid;
    // Kicks every fifth or seventh beat fall on the half's beats in every other bar only. A half
    // whose beats leave out the kicks is a backbeat's, snares on 2 and 4 with the kicks between; one
    // that leaves out the snares between the kicks is no beat unless it is the kicks' own pulse (a
    // two-step's kick on the and of 3 falls between its beats too).
    // A tempo above the fastest the search finds (a double read from a tighter grid) is no beat of
    // its own, and its half needs neither.
    const std::span<const double> bass = kicks.empty() ? found_from : kicks;
    const bool searched = bpm < kFastestSearched + kSearchStep;
    const bool kicks_and_snares =
        !searched || (holds_some(bass, bpm / 2.0, half.phase) &&
                      (holds_some(strokes_between_kicks(hits, weights, bass), bpm / 2.0, half.phase) ||
                       beat_fit_at(bass, {}, bpm / 2.0, half.phase).share >= kAlternating));
    const bool halves = found.unevenness >= kLeastUnevenness && !odd_bars(bass, bpm) && kicks_and_snares &&
                        (!own_grid || heavier_share(hits, weights, bpm, half.phase) >= kAlternating);
    std::pair<double, double> chosen{bpm, offset_sec};
    double best = -1.0, best_filled = 0.0, best_share = 0.0;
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
            best_share = fit.share;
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
    // Strokes that fill no level's beats (a clave's five to a bar) have their bar in the span after
    // which they repeat, four beats long: below 90 BPM the search finds a clave's eighths.
    if (!triple && to_beat < 0.0 && halves && chosen.first / 2.0 >= kLowestTempo) {
        const BeatFit slower = half_of(hits, weights, chosen.first, chosen.second);
        const bool kicked = holds_some(bass, chosen.first / 2.0, slower.phase);
        const std::optional<double> bar = repeat_span(hits);
        if (kicked && bar && std::fabs(*bar - kBeatsToARepeat * 120.0 / chosen.first) <= kSameSpan * *bar)
            chosen = {chosen.first / 2.0, fold_phase(slower.phase, 120.0 / chosen.first)};
    }
    // A level whose beats hold less than two thirds of the strokes' weight may be the bar of five or
    // seven pulses that the strokes fill: a fast 5/8 has its bar within the tempos searched.
    if (!triple && (to_beat < 0.0 || best_share < kMostlyBetween)) {
        const std::optional<Level> pulse = pulse_level(hits, weights, bpm, offset_sec, found_from);
        if (pulse && (to_beat < 0.0 || odd_pulses_to_a_beat(pulse->first, chosen.first))) chosen = *pulse;
    }
    // A grid faster than any tempo listed (a fast clave's eighths) is never the beat: its half is.
    if (chosen.first > kHighestTempo) {
        const BeatFit slower = half_of(hits, weights, chosen.first, chosen.second);
        chosen = {chosen.first / 2.0, fold_phase(slower.phase, 120.0 / chosen.first)};
    }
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

namespace {

// The estimate at the period and offset that fit the hits within a beat's window of a grid best,
// by least squares, where four or more are.
TempoEstimate refined_estimate(std::span<const double> hits, double tempo, double phi) {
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
            tempo = 60.0 / b;
            phi = fold_phase(mean_t - mean_k * b, b);
        }
    }
    return tempo_estimate_at(hits, tempo, phi);
}

// A clave's five strokes to a bar fit, within the search's wide window, a grid of five or seven
// beats to the bar, or of five to two bars: of the tempos that grid's tempo is 5/4 or 5/8 of, its
// double, `searched` (the narrow search's) and the double of that, the one whose beats the hits fit
// tightly (within 10 ms) and mark better than the loose grid's within the narrow window; none
// otherwise. The doubles are the clave's eighths, which the search, up to 260 BPM, may not reach,
// up to twice that: the beat level takes their half.
std::optional<TempoEstimate> played_reading(const TempoEstimate& loose, std::span<const double> whole,
                                           std::optional<double> searched) {
    const double loose_score = tempo_score(whole, loose.bpm, kTightWindowHalf).first;
    std::optional<TempoEstimate> best;
    double best_score = loose_score;
    std::vector<double> tempos;
    for (const double ratio : {0.8, 1.6, 3.2, 2.0}) tempos.push_back(loose.bpm * ratio);
    if (searched) tempos.insert(tempos.end(), {*searched, 2.0 * *searched});
    for (const double bpm : tempos) {
        if (!(bpm >= kLowestTempo && bpm <= 2.0 * kFastestSearched)) continue;
        const auto [score, phase] = tempo_score(whole, bpm, kTightWindowHalf);
        if (!(score > best_score)) continue;
        TempoEstimate e = refined_estimate(whole, bpm, phase);
        if (!(e.median_off_ms <= kLooseFitMs)) continue;
        best_score = score;
        best = std::move(e);
    }
    return best;
}

}  // namespace

std::optional<TempoEstimate> estimate_tempo(std::span<const double> hits, std::size_t window_half) {
    if (hits.size() < 8) return std::nullopt;

    double tempo = kSlowestSearched;
    double best = -std::numeric_limits<double>::infinity();
    const auto steps = static_cast<int>(std::round((kFastestSearched - kSlowestSearched) / kSearchStep));
    for (int i = 0; i <= steps; ++i) {
        double candidate = kSlowestSearched + i * kSearchStep;
        double score = tempo_score(hits, candidate, window_half).first;
        if (score > best) {
            best = score;
            tempo = candidate;
        }
    }
    return refined_estimate(hits, tempo, tempo_score(hits, tempo, window_half).second);
}

std::optional<TempoEstimate> tighter_grid(const TempoEstimate& loose, std::span<const double> whole) {
    if (!(loose.median_off_ms > kLooseFitMs)) return std::nullopt;
    std::optional<TempoEstimate> tight = estimate_tempo(whole, kTightWindowHalf);
    std::optional<double> searched;
    if (tight) {
        const double filled = tempo_score(whole, tight->bpm, kTightWindowHalf).first;
        const double before = tempo_score(whole, loose.bpm, kTightWindowHalf).first;
        if (!(filled >= kTighterBy * before)) {
            searched = tight->bpm;
            tight.reset();
        }
    }
    // The tighter grid may still be loose: a clave's beat holds two of its five strokes.
    const TempoEstimate& found = tight ? *tight : loose;
    if (found.median_off_ms > kLooseFitMs) {
        if (std::optional<TempoEstimate> played = played_reading(found, whole, searched)) return played;
    }
    return tight;
}

}  // namespace daw::analysis
