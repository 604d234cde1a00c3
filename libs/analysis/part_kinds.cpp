#include "analysis/part_kinds.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "analysis/median.hpp"

namespace daw::analysis {

namespace {

struct Candidate {
    std::string name;
    double score = 0.0;
    std::vector<std::string> phrases;
};

double share_of(const MixDescription& d, std::size_t band) {
    return band < d.band_share.size() ? d.band_share[band].second : 0.0;
}

const BandHits* band_hits_of(const MixDescription& d, std::size_t band) {
    return band < d.band_hits.size() ? &d.band_hits[band] : nullptr;
}

}  // namespace

double ramp(double x, double lo, double hi) { return std::min(1.0, std::max(0.0, (x - lo) / (hi - lo))); }

PartKinds guess_part_kinds(const MixDescription& d) {
    PartKinds out;
    if (d.active_sec < 0.5) {
        out.guesses = {{"silent", 1.0}};
        out.reasons = {"nothing sounds"};
        return out;
    }

    const double t = d.tonality, tu = d.tonality_upper;
    const double r = d.hits.rate, g = d.hits.regularity;
    const double bs = d.beat_strength, s = d.steadiness;
    const double dd = d.decay_db.value_or(0.0);
    // A fall to the description's floor of silence has no depth a meter would show.
    const bool to_silence = d.decay_to_silence;
    const double c = d.centroid_hz;
    const double low150 = share_of(d, 0) + share_of(d, 1);
    const double low400 = low150 + share_of(d, 2);
    const double low1k = low400 + share_of(d, 3);
    const double high3k = share_of(d, 5) + share_of(d, 6);
    double low_rate = 0.0, low_reg = 0.0;
    for (std::size_t b : {0u, 1u}) {
        if (const BandHits* h = band_hits_of(d, b)) {
            low_rate = std::max(low_rate, h->rate);
            low_reg = std::max(low_reg, h->regularity);
        }
    }
    double nb = 0.0;
    for (const BandHits& h : d.band_hits) {
        if (h.rate >= 0.5) nb += 1.0;
    }
    const auto notes_n = d.notes.size();
    const bool range_ok = d.pitch_range_hz && d.pitch_range_hz->first >= 70.0 && d.pitch_range_hz->second <= 1400.0;
    const double side = d.side_to_mid_db;
    const double span = std::max(d.active.empty() ? 0.0 : d.active.back().second, 1.0);

    const double a1 = ramp(t, 0.1, 0.4), a2 = ramp(tu, 0.1, 0.4);
    const double a3 = 1.0 - ramp(t, 0.08, 0.3), a4 = 1.0 - ramp(tu, 0.1, 0.3);
    const double rhythm = ramp(std::max(g, bs), 0.15, 0.45) * ramp(r, 0.4, 1.5);
    const double held = ramp(s, 0.4, 0.75) * (1.0 - ramp(dd, 6.0, 15.0));
    const double struck = (1.0 - ramp(tu, 0.3, 0.6)) * ramp(r, 0.3, 1.0) * ramp(dd, 12.0, 25.0);

    const std::string range_text =
        d.pitch_range_hz ? fmt::format("{:.0f}\u2013{:.0f} Hz", d.pitch_range_hz->first, d.pitch_range_hz->second)
                         : std::string("?");

    std::vector<Candidate> cands;
    cands.push_back({"drums",
                     std::max(a4 * rhythm * ramp(nb, 1.0, 3.0), (1.0 - ramp(low150, 0.6, 0.8)) * struck),
                     {fmt::format("hits {:.1f}/s, repeating every {:.2f} s", r, d.hits.period_sec.value_or(0.0)),
                      to_silence ? fmt::format("{} bands hit, falling to silence in 250 ms", static_cast<int>(nb))
                                 : fmt::format("{} bands hit, falling {:.0f} dB in 250 ms", static_cast<int>(nb), dd),
                      high3k > 0.4 ? fmt::format("cymbals or hats: {:.0f}% of power above 3 kHz", high3k * 100.0)
                                   : std::string(),
                      fmt::format("little pitch above 150 Hz (tonality {:.2f})", tu),
                      t - tu > 0.2 ? fmt::format("a tuned low kick (808) under it: tonality {:.2f} with the lows", t)
                                   : std::string()}});
    cands.push_back({"kick",
                     std::max((1.0 - ramp(nb, 3.0, 5.0)) * std::max(a4, 0.5) * ramp(low_rate, 0.4, 1.2) *
                                  ramp(low_reg, 0.15, 0.4) * ramp(low150, 0.4, 0.75),
                              struck * ramp(low150, 0.5, 0.75)),
                     {fmt::format("low hits {:.1f}/s", low_rate),
                      fmt::format("{:.0f}% of power below 150 Hz", low150 * 100.0)}});
    cands.push_back({"bass",
                     (1.0 - 0.8 * rhythm * a4) * std::max(a1, 0.4 * held) * ramp(low150, 0.45, 0.8),
                     {fmt::format("{:.0f}% of power below 150 Hz", low150 * 100.0), fmt::format("tonality {:.2f}", t)}});
    cands.push_back({"pad",
                     (1.0 - 0.6 * ramp(r, 0.8, 2.5)) * held * a2 * (1.0 - ramp(low150, 0.6, 0.85)),
                     {to_silence ? fmt::format("held notes (steadiness {:.2f}, falls to silence after hits)", s)
                                 : fmt::format("held notes (steadiness {:.2f}, falls {:.0f} dB after hits)", s, dd),
                      fmt::format("tonality {:.2f}", t)}});
    cands.push_back({"keys",
                     ramp(dd, 4.0, 12.0) * a2 * (1.0 - ramp(low150, 0.6, 0.85)) * ramp(low1k, 0.3, 0.6),
                     {to_silence ? std::string("struck notes that fall to silence in 250 ms")
                                 : fmt::format("struck notes that fall {:.0f} dB in 250 ms", dd), fmt::format("tonality {:.2f}", t)}});
    cands.push_back({"lead",
                     (1.0 - ramp(low400, 0.5, 0.8)) * ramp(tu, 0.35, 0.7) * (notes_n >= 4 ? 0.7 : 1.0),
                     {fmt::format("strong single pitches (tonality {:.2f})", t), fmt::format("range {}", range_text)}});
    cands.push_back({"vocal",
                     std::max(0.5, ramp(1.0 - d.active_sec / span, -0.2, 0.15)) * (1.0 - ramp(low150, 0.3, 0.6)) *
                         ramp(c, 300.0, 900.0) * a2 * (side < -25.0 ? 1.0 : 0.4) * (range_ok ? 1.0 : 0.4),
                     {side < -25.0 ? std::string("mono") : std::string("stereo"), fmt::format("pitch {}", range_text),
                      fmt::format("centroid {:.0f} Hz", c)}});
    cands.push_back({"texture",
                     a3 * (1.0 - rhythm) * 0.6,
                     {fmt::format("noise-like (tonality {:.2f})", t), "no regular hits"}});

    std::stable_sort(cands.begin(), cands.end(),
                     [](const Candidate& a, const Candidate& b) { return total_order_less(b.score, a.score); });

    for (const std::string& p : cands[0].phrases) {
        if (!p.empty()) out.reasons.push_back(p);
    }
    for (const Candidate& cand : cands) {
        if (cand.score >= 0.05) out.guesses.push_back({cand.name, std::round(cand.score * 100.0) / 100.0});
    }
    if (out.guesses.empty()) out.guesses = {{"unknown", 0.0}};
    const std::string& first = cands[0].name;
    if (first != "kick" && first != "drums" && first != "texture") {
        out.tonal = tu >= 0.15 || (first == "bass" && t >= 0.2);
    }
    out.rhythmic = rhythm >= 0.5;
    return out;
}

}  // namespace daw::analysis
