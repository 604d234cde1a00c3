#include "analysis/dynamics.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/band_envelopes.hpp"
#include "analysis/levels.hpp"
#include "analysis/median.hpp"
#include "analysis/perception.hpp"
#include "core/float_cast.hpp"

namespace daw::analysis {
namespace {

constexpr std::size_t kMinimumActiveWindows = 20;
constexpr std::size_t kMinimumMeasured = 8;
constexpr double kHead = 0.03;  // seconds of a hit's head

// Element q * (count - 1), to the nearest index, of the values sorted ascending; count > 0.
double dynamics_percentile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    const auto i = static_cast<std::size_t>(std::round(q * static_cast<double>(values.size() - 1)));
    return values[std::min(i, values.size() - 1)];
}

double db(double power) { return 10.0 * std::log10(std::max(power, 1e-20)); }

// Frames [round(from / x), round(to / x)), not below 0 and ending at most at n.
struct FrameSpan {
    std::size_t begin = 0, end = 0;
    bool empty() const { return begin >= end; }
};

FrameSpan frames_between(double from_s, double to_s, double x, std::size_t n) {
    auto index = [&](double s) {
        return static_cast<std::size_t>(std::max<std::int64_t>(core::saturating_cast<std::int64_t>(std::round(s / x)), 0));
    };
    return {index(from_s), std::min(index(to_s), n)};
}

double mean_power(std::span<const float> p, FrameSpan s) {
    double sum = 0.0;
    for (std::size_t i = s.begin; i < s.end; ++i) sum += p[i];
    return sum / static_cast<double>(s.end - s.begin);
}

double largest_power(std::span<const float> p, FrameSpan s) {
    double best = 0.0;
    for (std::size_t i = s.begin; i < s.end; ++i)
        if (p[i] > best) best = p[i];  // NaN compares false
    return best;
}

}  // namespace

std::optional<DynamicsProfile> measure_stem_dynamics(std::span<const float> powers, double x, double threshold_db) {
    const std::size_t n = powers.size();
    const double a = std::pow(10.0, threshold_db / 10.0);

    // 1.-4. Windows, activity, spread and crest.
    const std::vector<WindowLevel> windows = window_levels(powers, x);
    std::vector<WindowLevel> active;
    for (const WindowLevel& w : windows)
        if (w.first >= threshold_db) active.push_back(w);
    if (active.size() < kMinimumActiveWindows) return std::nullopt;

    DynamicsProfile profile;
    profile.active_seconds = 0.1 * static_cast<double>(active.size());
    double power_sum = 0.0;
    for (const WindowLevel& w : active) power_sum += std::pow(10.0, w.first / 10.0);
    const double loud_limit = db(power_sum / static_cast<double>(active.size())) - 20.0;
    std::vector<double> loud;
    std::vector<double> crests;
    for (const WindowLevel& w : active) {
        if (w.first >= loud_limit) loud.push_back(w.first);
        crests.push_back(w.second - w.first);
    }
    profile.spread_db = dynamics_percentile(loud, 0.9) - dynamics_percentile(loud, 0.1);
    profile.crest_db = dynamics_percentile(crests, 0.5);

    // 5. Hits that reach the activity threshold within their first 30 ms.
    HitEnvelope envelope;
    envelope.overall.assign(powers.begin(), powers.end());
    envelope.frame_seconds = x;
    std::vector<double> hits;
    for (double t : detect_hits(envelope, HitParams{6.0, 30.0, 0.08})) {
        const FrameSpan head = frames_between(t, t + kHead, x, n);
        bool reaches = false;
        for (std::size_t i = head.begin; i < head.end && !reaches; ++i) reaches = powers[i] >= a;
        if (reaches) hits.push_back(t);
    }
    profile.hit_count = hits.size();

    // 6. Attack: the head against the body that follows it.
    std::vector<double> attacks;
    for (std::size_t i = 0; i < hits.size(); ++i) {
        const double t = hits[i];
        const double gap = i + 1 < hits.size() ? std::min(hits[i + 1] - t - 0.01, 0.15) : 0.15;
        const FrameSpan head = frames_between(t, t + kHead, x, n);
        if (gap - 0.05 < 0.04) continue;
        const FrameSpan body = frames_between(t + 0.05, t + gap, x, n);
        if (body.empty() || head.empty()) continue;
        attacks.push_back(db(largest_power(powers, head)) - db(mean_power(powers, body)));
    }
    if (attacks.size() >= kMinimumMeasured) profile.attack_db = dynamics_percentile(attacks, 0.5);

    // What lies under the activity threshold is no sound to this measure: a gap or a tail that
    // falls to digital silence, or to a floor of noise under the threshold, reads as the threshold.
    const auto level = [&](double power) { return std::max(db(power), threshold_db); };

    // 7. Gap depth: from each hit's head down to the last quarter of the gap before the next hit.
    std::vector<double> depths;
    for (std::size_t i = 0; i + 1 < hits.size(); ++i) {
        const double t = hits[i], u = hits[i + 1];
        if (!(u - t >= 0.12 && u - t <= 2.0)) continue;
        const FrameSpan head = frames_between(t, t + kHead, x, n);
        const FrameSpan valley = frames_between(u - 0.25 * (u - t), u - 0.01, x, n);
        if (head.empty() || valley.empty()) continue;
        depths.push_back(level(largest_power(powers, head)) - level(mean_power(powers, valley)));
    }
    if (depths.size() >= kMinimumMeasured) profile.depth_db = dynamics_percentile(depths, 0.5);

    // 8. Tail: what follows the end of each note or phrase against the note itself. The ends are
    // the hits of the reversed series.
    HitEnvelope reversed;
    reversed.overall.assign(powers.rbegin(), powers.rend());
    reversed.frame_seconds = x;
    std::vector<double> ends;
    for (double r : detect_hits(reversed, HitParams{5.0, 30.0, 0.08}))
        ends.push_back(n == 0 ? 0.0 : static_cast<double>(n - 1) * x - r);
    std::sort(ends.begin(), ends.end());
    std::vector<double> tails;
    for (double e : ends) {
        const auto next = std::upper_bound(hits.begin(), hits.end(), e);
        const double space = next != hits.end() ? std::min(*next - e - 0.01, 0.3) : 0.3;
        if (space - 0.05 < 0.1) continue;
        const FrameSpan before = frames_between(e - 0.25, e + x, x, n);
        const FrameSpan after = frames_between(e + 0.05, e + space, x, n);
        if (after.empty() || before.empty()) continue;
        const double before_power = mean_power(powers, before);
        if (before_power < a) continue;
        tails.push_back(level(mean_power(powers, after)) - level(before_power));
    }
    profile.end_count = tails.size();
    if (tails.size() >= kMinimumMeasured) profile.tail_db = dynamics_percentile(tails, 0.5);

    profile.hits_per_second = static_cast<double>(profile.hit_count) / profile.active_seconds;
    return profile;
}

std::optional<double> band_energy_percentiles(const HarshnessScan& scan) {
    const std::size_t n = scan.harsh.size();
    if (n < kMinimumMeasured) return std::nullopt;
    std::vector<double> levels;
    levels.reserve(n);
    for (const LevelEvent& e : scan.harsh) levels.push_back(e.level);
    std::stable_sort(levels.begin(), levels.end(), [](double p, double q) { return total_order_less(q, p); });
    levels.resize((n + 3) / 4);  // the loudest quarter
    return median_of(std::move(levels));
}

}  // namespace daw::analysis
