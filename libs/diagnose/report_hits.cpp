#include "diagnose/report_hits.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include <fmt/format.h>

#include "analysis/mix_description.hpp"
#include "measure/deferred_tap.hpp"
#include "measure/level_helpers.hpp"
#include "measure/part_table.hpp"
#include "measure/reference_align.hpp"
#include "measure/report_frame.hpp"

namespace daw::diagnose {

namespace {

using nlohmann::json;
using script::AppError;
using script::AppResult;

constexpr double kAttackAfter = 0.03;
constexpr double kBeforeFrom = 0.08, kBeforeTo = 0.015;
constexpr double kRisesDb = 3.0;

analysis::HitEnvelope mono_envelope(const measure::StereoPair& pair, std::uint32_t rate) {
    return analysis::hit_envelope(measure::mono_of(pair.left, pair.right), rate);
}

double db_ratio(double a, double b) { return 10.0 * std::log10(std::max(a, 1e-20)) - 10.0 * std::log10(std::max(b, 1e-20)); }

// The rise of the level at the hit over the moment before it. Both levels read no deeper than
// the floor under which the recording is silent, so an attack out of a band that holds nothing
// rises from that silence, not from the logarithm's floor.
std::optional<double> attack_at(const std::vector<float>& powers, double block, double t, double floor) {
    auto a = envelope_window_power(powers, block, t - block, t + kAttackAfter);
    auto b = envelope_window_power(powers, block, t - kBeforeFrom, t - kBeforeTo);
    if (!a || !b || std::isnan(*a) || std::isnan(*b)) return std::nullopt;
    return db_ratio(std::max(*a, floor), std::max(*b, floor));
}

// The power under which a recording is silent, as its description hears it.
double floor_of(const analysis::HitEnvelope& envelope) {
    const std::vector<double> powers(envelope.overall.begin(), envelope.overall.end());
    const double per_second = envelope.frame_seconds > 0.0 ? std::round(1.0 / envelope.frame_seconds) : 1.0;
    return analysis::silence_floor(powers, static_cast<std::size_t>(per_second));
}

std::optional<double> difference(const HitBandRow& r) {
    std::optional<double> diff;
    if (r.mix_db && r.reference_db) diff = *r.mix_db - *r.reference_db;
    return diff;
}

const std::vector<float>* curve_of(const analysis::HitEnvelope& envelope, std::size_t row) {
    if (row == 0) return &envelope.overall;
    return row - 1 < envelope.bands.size() ? &envelope.bands[row - 1] : nullptr;
}

}  // namespace

std::optional<double> envelope_window_power(const std::vector<float>& powers, double block_seconds, double from,
                                            double to) {
    if (!(block_seconds > 0.0)) return std::nullopt;
    auto index = [&](double t) {
        const double r = std::round(t / block_seconds);
        return r > 0.0 ? static_cast<std::size_t>(std::min(r, 1e18)) : std::size_t{0};
    };
    const std::size_t first = index(from), last = std::min(index(to), powers.size());
    if (first >= last) return std::nullopt;
    double sum = 0.0;
    for (std::size_t i = first; i < last; ++i) sum += powers[i];
    return sum / static_cast<double>(last - first);
}

AppResult<HitComparison> hit_comparison(script::ScriptSession& session, model::TrackId track,
                                        const std::string& reference, const measure::RenderOptions& options,
                                        const HitSettings& settings, const measure::CompareOptions& compare) {
    auto hits = measure_track_hits(session, track, options, settings);
    if (!hits) return std::unexpected(hits.error());
    if (auto ok = measure::check_render_range(options); !ok) return std::unexpected(ok.error());
    auto mix = measure::render_mix_for_reports(session, options, "hit compare");
    if (!mix) return std::unexpected(mix.error());
    auto aligned = measure::compare_to_reference(session, reference, compare, options.start, *mix);
    if (!aligned) return std::unexpected(aligned.error());

    const std::uint32_t rate = session.project().sample_rate;
    analysis::HitEnvelope mix_env;
    std::optional<analysis::HitEnvelope> ref_env;
    const std::function<void()> envelopes[] = {
        [&] { mix_env = mono_envelope(*mix, rate); },
        [&] {
            if (aligned->aligned) ref_env = mono_envelope(*aligned->aligned, rate);
        },
    };
    measure::side_by_side(options.threads, envelopes);
    const double block = mix_env.frame_seconds;
    const double mix_floor = floor_of(mix_env);
    const double ref_floor = ref_env ? floor_of(*ref_env) : 0.0;

    HitComparison out;
    out.alignment = aligned->estimate;
    out.has_reference_envelope = ref_env.has_value();
    out.track = track;
    for (std::size_t row = 0; row <= analysis::kEnvelopeBandCount; ++row) {
        HitBandRow r;
        if (row == 0) {
            r.band = "full";
            r.low_hz = 20.0;
            r.high_hz = 20000.0;
        } else {
            const analysis::EnvelopeBand& b = analysis::kEnvelopeBands[row - 1];
            r.band = std::string(b.name);
            r.low_hz = b.low_hz;
            r.high_hz = b.high_hz;
        }
        std::vector<double> mix_attacks, ref_attacks, shares;
        const std::vector<float>* mix_curve = curve_of(mix_env, row);
        const std::vector<float>* ref_curve = ref_env ? curve_of(*ref_env, row) : nullptr;
        const auto choice = row == 0 ? analysis::EnvelopeChoice::overall() : analysis::EnvelopeChoice::of_band(row - 1);
        for (double t : hits->hit_times) {
            if (mix_curve)
                if (auto a = attack_at(*mix_curve, block, t, mix_floor)) mix_attacks.push_back(*a);
            if (ref_curve)
                if (auto a = attack_at(*ref_curve, block, t, ref_floor)) ref_attacks.push_back(*a);
            if (auto share = measure::band_level_difference_db(hits->envelope, mix_env, choice, block, t, mix_floor))
                shares.push_back(*share);
        }
        r.mix_db = measure::median_value(std::move(mix_attacks));
        r.reference_db = measure::median_value(std::move(ref_attacks));
        r.track_share_db = measure::median_value(std::move(shares));
        out.bands.push_back(std::move(r));
    }
    if (ref_env) {
        std::size_t rising = 0;
        for (double t : hits->hit_times)
            if (auto a = attack_at(ref_env->overall, block, t, ref_floor); a && *a >= kRisesDb) ++rising;
        out.reference_hit_share = static_cast<double>(rising) / static_cast<double>(hits->hit_times.size());
    }
    for (double t : hits->hit_times) out.hit_times.push_back(t + options.start);
    return out;
}

std::string hit_comparison_text(const HitComparison& c) {
    std::string text = fmt::format("track {}: {} hits; attack over the moment before (dB), median:\n", c.track.value,
                                   c.hit_times.size());
    text += fmt::format("{:<10} {:>6} {:>6} {:>6} {:>6}\n", "band", "mix", "ref", "diff", "share");
    for (const HitBandRow& r : c.bands) {
        const std::optional<double> diff = difference(r);
        text += fmt::format("{:<10} {:>6} {:>6} {:>6} {:>6}\n", r.band, measure::signed_cell(r.mix_db), measure::signed_cell(r.reference_db),
                            measure::signed_cell(diff), measure::signed_cell(r.track_share_db));
    }
    text += "reference: ";
    text += c.has_reference_envelope
                ? fmt::format("at {:+.3f} s, rises at {:.0f}% of the hits", c.alignment.shift, c.reference_hit_share * 100.0)
                : std::string("not found");
    return text;
}

json hit_comparison_value(const HitComparison& c) {
    auto db = [](const std::optional<double>& v) { return v ? measure::rounded(*v, 2) : json(); };
    json bands = json::array();
    for (const HitBandRow& r : c.bands) {
        const std::optional<double> diff = difference(r);
        bands.push_back(json{{"band", r.band},
                             {"low_hz", r.low_hz},
                             {"high_hz", r.high_hz},
                             {"mix_db", db(r.mix_db)},
                             {"reference_db", db(r.reference_db)},
                             {"difference_db", db(diff)},
                             {"track_share_db", db(r.track_share_db)}});
    }
    json times = json::array();
    for (double t : c.hit_times) times.push_back(measure::rounded(t, 3));
    return json{{"track", c.track.value},
                {"hits", c.hit_times.size()},
                {"hit_times", std::move(times)},
                {"alignment", measure::alignment_json(c.alignment)},
                {"reference_hit_share", c.has_reference_envelope ? measure::rounded(c.reference_hit_share, 3) : json()},
                {"bands", std::move(bands)},
                {"text", hit_comparison_text(c)}};
}

}  // namespace daw::diagnose
