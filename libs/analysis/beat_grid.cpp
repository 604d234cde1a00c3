#include "analysis/beat_grid.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>

#include "analysis/median.hpp"
#include "analysis/tempo.hpp"
#include "core/float_cast.hpp"

namespace daw::analysis {

namespace {

std::int64_t nearest(double x) { return core::saturating_cast<std::int64_t>(std::round(x)); }

bool on_grid(double t, double offset, double step) {
    return std::fabs(t - (std::round((t - offset) / step) * step + offset)) <= 0.03;
}

}  // namespace

GridFit fit_beat_grid(std::span<const double> hits, double bpm, double offset_sec, std::uint32_t subdivision,
                      double loose_ms) {
    const double p = 60.0 / bpm;
    const double count = static_cast<double>(std::max<std::size_t>(hits.size(), 1));
    GridFit fit;
    fit.subdivision = subdivision;
    if (subdivision == 0) {
        fit.subdivision = 4;
        for (std::uint32_t s = 1; s <= 3; ++s) {
            double step = p / s;
            auto on = std::count_if(hits.begin(), hits.end(), [&](double t) { return on_grid(t, offset_sec, step); });
            if (static_cast<double>(on) / count >= 0.7) {
                fit.subdivision = s;
                break;
            }
        }
    }
    if (hits.empty()) return fit;

    const double step = p / fit.subdivision;
    std::vector<double> deviations;
    deviations.reserve(hits.size());
    for (double t : hits) {
        double g = std::round((t - offset_sec) / step) * step + offset_sec;
        double d = (t - g) * 1000.0;
        fit.grid_hits.push_back({t, g, d});
        deviations.push_back(d);
    }
    fit.lean_ms = quantile(deviations, 0.5);
    std::vector<double> apart;
    apart.reserve(deviations.size());
    std::size_t loose = 0;
    for (double d : deviations) {
        double a = std::fabs(d - fit.lean_ms);
        apart.push_back(a);
        if (a > loose_ms) ++loose;
    }
    fit.spread_ms = quantile(apart, 0.5);
    fit.worst_ms = quantile(std::move(apart), 0.9);
    fit.loose_fraction = static_cast<double>(loose) / count;
    return fit;
}

TempoDrift measure_tempo_drift(std::span<const double> hits, double bpm, double offset_sec) {
    const double p = 60.0 / bpm;
    std::map<std::int64_t, std::vector<double>> groups;
    for (double t : hits) {
        double k = std::round((t - offset_sec) / p);
        double d = t - offset_sec - k * p;
        // A hit a quarter beat off is a sixteenth between the beats, not a beat played late.
        if (!(std::fabs(d) < p / 8.0)) continue;
        groups[core::saturating_cast<std::int64_t>(std::floor(k * 0.0625))].push_back(d);
    }
    TempoDrift drift;
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -std::numeric_limits<double>::infinity();
    for (auto& [group, deviations] : groups) {
        if (deviations.size() < 4) continue;
        ++drift.groups;
        double value = median_of(std::move(deviations));
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    if (drift.groups >= 2) drift.drift_ms = (highest - lowest) * 1000.0;
    return drift;
}

namespace {

// The beat, within a fifth of `beat`, of the grid the hits (of a few seconds) fit best: the grid on
// which they line up most closely, on its beats or its half beats (how closely: the length of the
// mean of their phases on it, 1 when every hit lies on it). Sparse hits fit some grids a little off
// the beat as well as the beat's own (kicks every other beat, a grid of 8/7 of it on its halves);
// of the grids that fit them alike, the one nearest `beat`. None where no grid holds them closely
// (a clave's strokes fit no grid of beats and half beats, only one of sixteenths).
std::optional<double> local_beat(std::span<const double> hits, double beat) {
    constexpr double kLeastFit = 0.8;
    constexpr double kAlike = 0.03;
    std::vector<std::pair<double, double>> fits;  // (ratio to the beat, fit)
    for (double ratio = 0.82; ratio <= 1.22; ratio *= 1.0025) {
        double fit = 0.0;
        for (int division = 1; division <= 2; ++division) {
            const double step = beat * ratio / division;
            double c = 0.0, s = 0.0;
            for (double t : hits) {
                c += std::cos(2.0 * std::numbers::pi * t / step);
                s += std::sin(2.0 * std::numbers::pi * t / step);
            }
            fit = std::max(fit, std::hypot(c, s) / static_cast<double>(hits.size()));
        }
        fits.emplace_back(ratio, fit);
    }
    double best = 0.0;
    for (const auto& [ratio, fit] : fits) best = std::max(best, fit);
    if (!(best >= kLeastFit)) return std::nullopt;
    double chosen = 0.0;
    for (const auto& [ratio, fit] : fits)
        if (fit >= best - kAlike && (chosen == 0.0 || std::fabs(std::log(ratio)) < std::fabs(std::log(chosen))))
            chosen = ratio;
    return beat * chosen;
}

}  // namespace

std::optional<std::pair<double, double>> stretch_tempo_range(std::span<const double> hits, double bpm) {
    constexpr double kStretchBeats = 16.0;
    constexpr double kStepBeats = 8.0;
    constexpr std::size_t kLeastHits = 8;
    if (hits.empty() || !(bpm > 0.0) || !std::isfinite(bpm)) return std::nullopt;
    const double beat = 60.0 / bpm, first = hits.front(), last = hits.back();
    std::optional<std::pair<double, double>> range;
    const double last_start = std::max(first, last - kStretchBeats * beat);
    for (double from = first;; from += kStepBeats * beat) {
        // The last stretch ends with the take, so that its end is weighed like its start.
        const double start = std::min(from, last_start);
        const auto lo = std::lower_bound(hits.begin(), hits.end(), start);
        const auto hi = std::upper_bound(hits.begin(), hits.end(), start + kStretchBeats * beat);
        if (static_cast<std::size_t>(hi - lo) >= kLeastHits) {
            if (auto local = local_beat(std::span<const double>(lo, hi), beat)) {
                const double tempo = 60.0 / *local;
                range = range ? std::pair{std::min(range->first, tempo), std::max(range->second, tempo)}
                              : std::pair{tempo, tempo};
            }
        }
        if (start >= last_start) break;
    }
    return range;
}

std::optional<double> tempo_change_at(std::span<const double> hits, double bpm, double offset_sec) {
    constexpr double kOnGrid = 0.035;
    constexpr double kPartSec = 8.0;
    constexpr double kHeldShare = 0.75;
    constexpr std::size_t kLeastSide = 8;
    constexpr std::size_t kRun = 4;
    if (hits.size() < 2 * kLeastSide || !(bpm > 0.0) || !std::isfinite(bpm)) return std::nullopt;
    const double half_beat = 30.0 / bpm;
    std::vector<std::size_t> on_before(hits.size() + 1, 0);
    for (std::size_t i = 0; i < hits.size(); ++i) {
        const double d = hits[i] - offset_sec;
        const bool on = std::fabs(d - std::round(d / half_beat) * half_beat) <= kOnGrid;
        on_before[i + 1] = on_before[i] + (on ? 1 : 0);
    }
    const double span = hits.back() - hits.front();
    const auto parts = static_cast<std::size_t>(std::floor(span / kPartSec));
    if (!(span > 0.0) || parts < 2) return std::nullopt;
    const double whole = static_cast<double>(on_before.back()) / static_cast<double>(hits.size());
    bool held = true;
    std::size_t from = 0;
    for (std::size_t part = 1; part <= parts; ++part) {
        const double end = hits.front() + span * static_cast<double>(part) / static_cast<double>(parts);
        std::size_t to = from;
        while (to < hits.size() && (hits[to] < end || part == parts)) ++to;
        if (to > from) {
            const double share = static_cast<double>(on_before[to] - on_before[from]) / static_cast<double>(to - from);
            held = held && share >= kHeldShare * whole;
        }
        from = to;
    }
    if (held) return std::nullopt;
    std::optional<std::size_t> at;
    double clearest = 0.0;
    bool held_after = false;
    for (std::size_t split = kLeastSide; split + kLeastSide <= hits.size(); ++split) {
        const double before = static_cast<double>(on_before[split]) / static_cast<double>(split);
        const double after =
            static_cast<double>(on_before.back() - on_before[split]) / static_cast<double>(hits.size() - split);
        if (std::fabs(after - before) > clearest) {
            clearest = std::fabs(after - before);
            at = split;
            held_after = after > before;
        }
    }
    if (!at) return std::nullopt;
    // Hits of the other tempo fall on the grid now and then; the grid's own stretch begins (or
    // ends) where a run of four hits on it does.
    const auto run_from = [&](std::size_t i) { return on_before[i + kRun] - on_before[i] == kRun; };
    std::size_t split = *at;
    if (held_after) {
        while (split + kRun < hits.size() && !run_from(split)) ++split;
        return hits[split];
    }
    while (split > kRun && !run_from(split - kRun)) --split;
    return hits[split - 1];
}

std::optional<std::uint32_t> find_downbeat(std::span<const std::pair<double, double>> hits, double bpm,
                                           double offset_sec, std::uint32_t beats_per_bar, double margin) {
    if (beats_per_bar < 2) return 0;
    const double p = 60.0 / bpm;
    const auto bar = static_cast<std::int64_t>(beats_per_bar);
    // Only positions that receive hits are kept, so a huge bar length costs no memory.
    std::map<std::uint32_t, std::pair<double, std::uint64_t>> positions;
    for (auto [t, strength] : hits) {
        double k = std::round((t - offset_sec) / p);
        if (!(std::fabs(t - offset_sec - k * p) <= 0.035)) continue;
        auto position = static_cast<std::uint32_t>(((nearest(k) % bar) + bar) % bar);
        auto& [sum, count] = positions[position];
        sum += strength;
        ++count;
    }
    constexpr double kNone = -std::numeric_limits<double>::infinity();
    std::vector<std::pair<double, std::uint32_t>> means;
    for (const auto& [position, entry] : positions) {
        means.emplace_back(entry.second >= 4 ? entry.first / static_cast<double>(entry.second) : kNone, position);
    }
    if (positions.size() < beats_per_bar) {
        // One stand-in for every position without hits: the lowest such position.
        std::uint32_t free = 0;
        while (positions.contains(free)) ++free;
        means.emplace_back(kNone, free);
    }
    std::sort(means.begin(), means.end(), [](const auto& a, const auto& b) {
        if (total_order_less(b.first, a.first)) return true;
        if (total_order_less(a.first, b.first)) return false;
        return a.second < b.second;
    });
    if (std::isfinite(means[0].first) && means[0].first - means[1].first >= margin) return means[0].second;
    return std::nullopt;
}

}  // namespace daw::analysis
