#include "script/stem_words.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace daw::script {

std::vector<std::string> stem_dynamics_sentences(const StemComparisonRow& row, const DynamicsTolerances& tol) {
    std::vector<std::string> out;
    // std::fmin passes over a NaN, so a reference level that is not a number leaves the mix's to decide.
    if (std::fmin(row.mix_level_db, row.reference_level_db) < -20.0) return out;
    const StemDynamics& mix = row.mix;
    const StemDynamics& ref = row.reference;
    const std::string label = fmt::format("{} in {}", row.stem, row.part);

    const double c = mix.crest_db - ref.crest_db;
    if (std::fabs(c) >= tol.crest_db)
        out.push_back(fmt::format("{}: peaks {:.1f} dB {} over its level than the reference's ({})", label,
                                  std::fabs(c), c < 0 ? "lower" : "higher",
                                  c < 0 ? "more compressed or limited" : "less compressed"));

    const double d = mix.spread_db - ref.spread_db;
    if (std::fabs(d) >= tol.spread_db)
        out.push_back(fmt::format("{}: its level moves {:.1f} dB {} than the reference's ({:.1f} vs {:.1f} dB)", label,
                                  std::fabs(d), d < 0 ? "less" : "more", mix.spread_db, ref.spread_db));

    const bool attacks_compared =
        mix.attack_db && ref.attack_db && std::min(mix.hits_per_sec, ref.hits_per_sec) >= 1.0;
    const double e = attacks_compared ? *mix.attack_db - *ref.attack_db : 0.0;
    if (attacks_compared && std::fabs(e) >= tol.attack_db)
        out.push_back(fmt::format("{}: attacks {:.1f} dB {} than the reference's ({})", label, std::fabs(e),
                                  e < 0 ? "weaker" : "stronger", e < 0 ? "compressed harder" : "less compressed"));

    if (mix.depth_db && ref.depth_db) {
        const double g = *mix.depth_db - *ref.depth_db;
        if (std::fabs(g) >= tol.depth_db) {
            if (g > 0)
                out.push_back(fmt::format("{}: gaps {:.1f} dB deeper than the reference's (drier)", label, g));
            else if (attacks_compared && e <= -0.5 * tol.attack_db)
                out.push_back(fmt::format(
                    "{}: gaps {:.1f} dB shallower than the reference's, with weaker attacks (compression fills them)",
                    label, -g));
            else
                out.push_back(fmt::format("{}: gaps {:.1f} dB shallower than the reference's with the attacks kept "
                                          "(tails or longer notes fill them)",
                                          label, -g));
        }
    }

    if (mix.tail_db && ref.tail_db) {
        const double t = *mix.tail_db - *ref.tail_db;
        if (std::fabs(t) >= tol.tail_db)
            out.push_back(fmt::format("{}: what follows its notes and phrases is {:.1f} dB {} than the reference's ({})",
                                      label, std::fabs(t), t > 0 ? "louder" : "quieter",
                                      t > 0 ? "wetter or longer: reverb, delay or release" : "drier"));
    } else if (!mix.tail_db && ref.tail_db && *ref.tail_db <= -3.0) {
        const double mix_rate = static_cast<double>(mix.tail_count) / mix.duration_sec;
        const double ref_rate = static_cast<double>(ref.tail_count) / ref.duration_sec;
        if (0.5 * ref_rate > mix_rate)
            out.push_back(fmt::format("{}: its notes and phrases end clearly {:.1f} times a second against the "
                                      "reference's {:.1f} (tails or legato blur the ends: wetter?)",
                                      label, mix_rate, ref_rate));
    }
    return out;
}

std::optional<PresenceSummary> summarize_part_presence(const std::vector<PresenceWindow>& windows,
                                                       const std::string& part, double start_sec, double end_sec) {
    PresenceSummary summary;
    summary.part = part;
    double sum = 0.0;
    for (const PresenceWindow& w : windows) {
        if (!(start_sec <= w.time_sec && w.time_sec < end_sec)) continue;
        ++summary.windows;
        if (!w.presence) continue;
        ++summary.measured;
        sum += *w.presence;
    }
    if (summary.windows == 0) return std::nullopt;
    if (summary.measured == 0) {
        summary.verdict = "unknown";
        return summary;
    }
    summary.known = true;
    summary.mean = sum / static_cast<double>(summary.measured);
    summary.verdict = summary.mean >= 0.6 ? "present" : summary.mean >= 0.3 ? "faint" : "absent";
    return summary;
}

}  // namespace daw::script
