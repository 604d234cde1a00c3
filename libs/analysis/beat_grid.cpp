#include "analysis/beat_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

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
