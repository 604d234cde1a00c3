/*
 * Compares, interval by interval, how far a dry envelope and a heard one drop between hits, and
 * reduces the intervals to medians. Each interval gives a peak level just after its hit and a mean
 * level shortly before the next one, both in dB and limited by one floor taken from the dry part.
 * This is done per band and on the overall envelope, and the result with the largest loss of depth
 * is kept.
 */
#include "analysis/smear.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "analysis/median.hpp"
#include "core/float_cast.hpp"

namespace daw::analysis {

namespace {

std::size_t frame_at(double seconds, double period) {
    return core::saturating_cast<std::size_t>(std::round(seconds / period));
}

struct Span {
    std::size_t begin, end;
    bool empty() const { return begin >= end; }
};

// Only the end is clipped to the envelope, so a span that starts past it has begin above end and
// reads as empty: frames 105 to 108 of 100 become {105, 100}.
Span frames_between(double from_s, double to_s, double period, std::size_t length) {
    return {frame_at(from_s, period), std::min(frame_at(to_s, period), length)};
}

// How far under the dry part's loudest frame a level still reads: a valley of digital silence is
// that deep, as deep as a meter shows, not the 200 dB of the logarithm's floor.
constexpr double kRangeDb = 60.0;

double peak_level(const std::vector<float>& e, Span s, double floor_db) {
    double m = 0.0;
    for (std::size_t i = s.begin; i < s.end; ++i) m = std::max(m, static_cast<double>(e[i]));
    return std::max(10.0 * std::log10(std::fmax(m, 1e-20)), floor_db);
}

double valley_level(const std::vector<float>& e, Span s, double floor_db) {
    // Averages power before taking the logarithm. The caller has to rule out an empty span first,
    // since the sum is divided by its length.
    double sum = 0.0;
    for (std::size_t i = s.begin; i < s.end; ++i) sum += static_cast<double>(e[i]);
    return std::max(10.0 * std::log10(std::fmax(sum / static_cast<double>(s.end - s.begin), 1e-20)), floor_db);
}

}  // namespace

std::optional<BandSmear> band_smear(const HitEnvelope& dry, const HitEnvelope& heard, std::span<const double> hits,
                                    EnvelopeChoice choice) {
    const std::vector<float>* d = chosen_envelope(dry, choice);
    const std::vector<float>* h = chosen_envelope(heard, choice);
    if (d == nullptr || h == nullptr) return std::nullopt;
    // The dry frame length converts times for both envelopes, so the two must share it.
    double p = dry.frame_seconds;
    double loudest = 0.0;
    for (float v : *d) loudest = std::fmax(loudest, static_cast<double>(v));
    // With a loudest dry power of 0.01 (-20 dB), no level of either part reads below -80 dB.
    const double floor_db = 10.0 * std::log10(std::fmax(loudest, 1e-20)) - kRangeDb;

    std::vector<double> dry_depths, heard_depths, valley_rises;
    for (std::size_t k = 0; k + 1 < hits.size(); ++k) {
        double t = hits[k], u = hits[k + 1];
        double gap = u - t;
        if (!(gap >= 0.12 && gap <= 2.0)) continue;
        // Hits at 1.0 and 1.4 s with 10 ms frames give peak frames 100 to 102 and valley frames
        // 130 to 138. Stopping 10 ms early keeps the next hit's rise out of the valley.
        double valley_from = u - 0.25 * gap, valley_to = u - 0.01;
        Span dry_peak = frames_between(t, t + 0.03, p, d->size());
        Span heard_peak = frames_between(t, t + 0.03, p, h->size());
        Span dry_valley = frames_between(valley_from, valley_to, p, d->size());
        Span heard_valley = frames_between(valley_from, valley_to, p, h->size());
        // An interval counts only if both parts can be read, which keeps the three lists equally
        // long and their medians about the same hits.
        if (dry_peak.empty() || heard_peak.empty() || dry_valley.empty() || heard_valley.empty()) continue;
        double dv = valley_level(*d, dry_valley, floor_db);
        double hv = valley_level(*h, heard_valley, floor_db);
        dry_depths.push_back(peak_level(*d, dry_peak, floor_db) - dv);
        heard_depths.push_back(peak_level(*h, heard_peak, floor_db) - hv);
        valley_rises.push_back(hv - dv);
    }
    if (dry_depths.size() <= 3) return std::nullopt;

    BandSmear result;
    if (choice.band) result.band = std::string(kEnvelopeBands[*choice.band].name);
    // Has to be read before the list is moved from.
    result.interval_count = dry_depths.size();
    result.dry_depth_db = median_of(std::move(dry_depths));
    result.heard_depth_db = median_of(std::move(heard_depths));
    result.depth_loss_db = result.dry_depth_db - result.heard_depth_db;
    result.valley_rise_db = median_of(std::move(valley_rises));
    return result;
}

std::optional<BandSmear> smear_profile(const HitEnvelope& dry, const HitEnvelope& heard,
                                       std::span<const double> hits) {
    std::vector<BandSmear> candidates;
    for (std::size_t b = 0; b < kEnvelopeBandCount; ++b) {
        std::optional<BandSmear> s = band_smear(dry, heard, hits, EnvelopeChoice::of_band(b));
        if (s && s->dry_depth_db >= 6.0) candidates.push_back(std::move(*s));
    }
    if (std::optional<BandSmear> overall = band_smear(dry, heard, hits, EnvelopeChoice::overall())) {
        candidates.push_back(std::move(*overall));
    }
    std::optional<BandSmear> best;
    for (BandSmear& c : candidates) {
        // Later candidates win ties, so the overall envelope wins a tie with any band.
        if (!best || c.depth_loss_db >= best->depth_loss_db) best = std::move(c);
    }
    return best;
}

}  // namespace daw::analysis
