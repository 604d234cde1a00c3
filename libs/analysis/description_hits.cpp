/*
 * Derives rhythm measures from hit times and level envelopes: how strongly a curve repeats and at
 * what lag, how often hits come, which are loud, how far each falls, and the beat period.
 * onset_periodicity draws its hits as a curve of 10 ms frames and leaves the measuring to
 * frame_periodicity. No function keeps state between calls, and beat_period_of hands back the
 * caller's own period when no steady tempo is found.
 */
#include "analysis/description_hits.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/band_envelopes.hpp"
#include "analysis/perception.hpp"
#include "analysis/tempo.hpp"
#include "core/float_cast.hpp"

namespace daw::analysis {

// Autocorrelates the flagged frames about their mean, as a share of their energy. The flags are
// summed as a count, so they must be 0 or 1.
Periodicity frame_periodicity(std::span<const double> values, std::span<const std::uint8_t> flags) {
    std::uint64_t flagged = 0;
    for (std::uint8_t f : flags) flagged += f;
    // 300 frames of 10 ms are 3 s; returning here also keeps the mean's divisor above zero.
    if (flagged < 300) return {};
    const std::size_t n = std::min(values.size(), flags.size());
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        if (flags[i] != 0) sum += values[i];
    }
    const double mean = sum / static_cast<double>(flagged);
    // Unflagged frames stay 0, so they add nothing at any lag.
    std::vector<double> r(n, 0.0);
    double energy = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        if (flags[i] == 0) continue;
        r[i] = values[i] - mean;
        energy += r[i] * r[i];
    }
    // NaN energy fails this test too.
    if (!(energy > 1e-12)) return {};

    double kept = 0.0;
    std::optional<std::size_t> lag;
    const std::size_t top = n > 0 ? std::min<std::size_t>(n - 1, 200) : 0;
    for (std::size_t l = 20; l <= top; ++l) {
        double c = 0.0;
        for (std::size_t i = 0; i + l < n; ++i) c += r[i] * r[i + l];
        c /= energy;
        // The first positive correlation is taken, and a longer lag must then beat it by over 15
        // %, so a multiple of the period does not win by a hair: after 0.60 at lag 50, lag 100
        // needs more than 0.69.
        if (!lag ? c > kept : c > 1.15 * kept) {
            kept = c;
            lag = l;
        }
    }
    Periodicity p;
    if (lag) {
        p.strength = std::clamp(kept, 0.0, 1.0);
        p.period_sec = static_cast<double>(*lag) * 0.01;
    }
    return p;
}

Periodicity onset_periodicity(std::span<const double> hits, double duration_sec, std::span<const std::uint8_t> flags) {
    const double frames = std::isfinite(duration_sec) ? std::ceil(duration_sec / 0.01) + 1.0 : 1.0;
    std::size_t n = std::max<std::size_t>(1, core::saturating_cast<std::size_t>(frames));
    // Frames beyond the flag list are never active and add nothing to any lag, so the curve
    // stops there whatever the duration claims.
    n = std::min(n, flags.size());
    std::vector<double> impulses(n, 0.0);
    for (double t : hits) {
        if (!(t >= 0.0)) continue;
        auto index = core::saturating_cast<std::size_t>(std::round(t / 0.01));
        if (index < n) impulses[index] = 1.0;
    }
    std::vector<double> widened(n, 0.0);
    // Each hit spreads two frames to either side, so repeats up to 40 ms off the lag still
    // overlap. The cap at 1 keeps crowded hits from weighing more than a lone one.
    for (std::size_t j = 0; j < n; ++j) {
        double s = 0.0;
        for (std::size_t k = (j >= 2 ? j - 2 : 0); k <= std::min(j + 2, n - 1); ++k) s += impulses[k];
        widened[j] = std::min(1.0, s);
    }
    return frame_periodicity(widened, flags.subspan(0, n));
}

std::pair<std::vector<double>, double> hit_rate(std::span<const float> envelope, double hop_sec, double active_sec) {
    HitEnvelope env;
    env.overall.assign(envelope.begin(), envelope.end());
    env.frame_seconds = hop_sec;
    std::vector<double> hits = detect_hits(env, HitParams{6.0, 30.0, 0.08});
    const double rate = active_sec > 0.0 ? static_cast<double>(hits.size()) / active_sec : 0.0;
    return {std::move(hits), rate};
}

std::vector<double> loud_hits(std::span<const double> hits, std::span<const float> envelope, double hop_sec) {
    constexpr std::size_t kLevelFrames = 6;
    constexpr double kUnderLoudDb = 10.0;
    if (!(hop_sec > 0.0)) return {};
    std::vector<double> levels;
    for (double t : hits) {
        // A hit past the end gets an empty window and so the lowest level, -200 dB.
        const std::size_t f = std::min(core::saturating_cast<std::size_t>(std::round(std::max(t, 0.0) / hop_sec)), envelope.size());
        const std::size_t end = std::min(f + kLevelFrames, envelope.size());
        float loudest = 0.0f;
        for (std::size_t i = f; i < end; ++i) loudest = std::max(loudest, envelope[i]);
        levels.push_back(10.0 * std::log10(std::max(static_cast<double>(loudest), 1e-20)));
    }
    std::vector<double> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    // The reference is the level nine tenths up the sorted list, so one freak hit does not set it
    // in a long list: of 20 hits it is the second loudest.
    const double threshold = sorted.empty() ? 0.0 : sorted[sorted.size() * 9 / 10] - kUnderLoudDb;
    std::vector<double> kept;
    for (std::size_t i = 0; i < hits.size(); ++i)
        if (levels[i] >= threshold) kept.push_back(hits[i]);
    return kept;
}

std::vector<HitDecay> hit_decays(std::span<const double> hits, double hop_sec, std::span<const double> envelope_db,
                                 std::uint64_t offset, double floor_db) {
    std::vector<HitDecay> decays;
    if (!(hop_sec > 0.0)) return decays;
    const std::size_t n = envelope_db.size();
    for (double t : hits) {
        if (!(t >= 0.0)) continue;
        auto i = core::saturating_cast<std::size_t>(std::round(t / hop_sec));
        // Testing i first keeps n - i from wrapping, and comparing against it avoids overflow in i
        // + offset. Skipped hits leave no entry, so results need not line up with `hits` by index.
        if (i >= n || offset >= n - i) continue;
        double peak = -std::numeric_limits<double>::infinity();
        for (std::size_t k = i; k < std::min(n, i + 6); ++k) peak = std::max(peak, envelope_db[k]);
        const double after = envelope_db[i + offset];
        decays.push_back({peak - after, after <= floor_db});
    }
    return decays;
}

std::optional<double> beat_period_of(std::optional<double> rise_period, std::span<const double> bass_hits,
                                     std::span<const double> hits, const Strokes& strokes,
                                     std::span<const double> kicks) {
    constexpr std::size_t kBassFallbackBelow = 16;
    constexpr std::size_t kMinTempoHits = 8;
    constexpr double kSteadyOnBeat = 0.5;
    constexpr double kSteadyOffMs = 20.0;
    // The tempo is found from the loud bass strokes, as the tempo report finds it: a bass line's
    // soft notes between the kicks fill beats the kicks leave empty.
    std::span<const double> found_from = bass_hits.size() < kBassFallbackBelow ? hits
                                         : kicks.size() >= kMinTempoHits     ? kicks
                                                                             : bass_hits;
    std::optional<TempoEstimate> e = estimate_tempo(found_from);
    if (e) {
        if (std::optional<TempoEstimate> tight = tighter_grid(*e, hits)) {
            // The list must change with the grid, since beat_level below is given the hits the
            // tempo came from.
            e = tight;
            found_from = hits;
        }
    }
    // Written as a negated test so that a NaN in either measure also falls back to rise_period.
    if (!e || !(e->on_beat_fraction >= kSteadyOnBeat && e->median_off_ms <= kSteadyOffMs)) return rise_period;
    return 60.0 / beat_level(strokes.times, strokes.weights, e->bpm, e->offset_sec, found_from, kicks).first;
}

}  // namespace daw::analysis
