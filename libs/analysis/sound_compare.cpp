/*
 * Subtracts a reference profile from a fresh one, field by field, and turns differences that pass
 * a threshold into short phrases. An optional value missing on either side leaves its difference
 * missing and gets no phrase, except for a decay found on one side only. The numbers are filled in
 * first because the phrases are built from them. Each phrase carries a weight that lets unlike
 * measures be ranked on one scale; after the sort only the text is kept.
 */
#include "analysis/sound_compare.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace daw::analysis {
namespace {

using Opt = std::optional<double>;

Opt minus(Opt a, Opt b) {
    if (a && b) return *a - *b;
    return std::nullopt;
}

// Twice the frequency is +1, half is -1. Zero and negative frequencies give no value, which keeps
// the logarithm finite.
Opt octaves(Opt fresh, Opt reference) {
    if (fresh && reference && *fresh > 0.0 && *reference > 0.0) return std::log2(*fresh / *reference);
    return std::nullopt;
}

// Fixed decimals with halves rounded away from zero (and no "-0").
std::string fixed(double v, int decimals) {
    // Rounding comes before formatting because the formatter would round an exact half to even:
    // 2.5 with no decimals gives "3" here, not "2".
    const double scale = std::pow(10.0, decimals);
    double r = std::round(v * scale) / scale;
    // Negative zero compares equal to zero, so the assignment drops its sign: -0.04 at one decimal
    // prints as 0.0.
    if (r == 0.0) r = 0.0;
    return fmt::format("{:.{}f}", r, decimals);
}

std::string fixed_or_dash(Opt v, int decimals) { return v ? fixed(*v, decimals) : "-"; }

double band_level(const SoundProfile& p, const std::string& name) {
    for (const auto& [n, level] : p.bands_db) {
        if (n == name) return level;
    }
    // Far below the -30 dB test in the caller, so a band missing from a profile can't qualify on
    // that side.
    return -200.0;
}

}  // namespace

void duration_difference_words(std::string_view measure, Opt difference, Opt fresh, Opt reference,
                               std::vector<DifferenceWord>& words) {
    if (!difference || !fresh || !reference) return;
    const double d = *difference;
    if (!(std::abs(d) >= 10.0)) return;
    // Counting a short reference as 10 ms limits the ratio: 14 against 2 ms gives 12 / 10 = 1.2
    // and weight 4, while 120 against 100 ms gives 0.2 and no word.
    const double f = std::abs(d) / std::max(std::abs(*reference), 10.0);
    if (!(f >= 0.3)) return;
    words.push_back({fmt::format("{} {} by {} ms ({} vs {} ms)", measure, d > 0 ? "longer" : "shorter",
                                 fixed(std::abs(d), 0), fixed(*fresh, 0), fixed(*reference, 0)),
                     f / 0.3});
}

std::vector<ShapeDifference> shape_differences(const std::vector<ShapePoint>& fresh,
                                               const std::vector<ShapePoint>& reference) {
    std::vector<ShapeDifference> out;
    for (const auto& point : fresh) {
        // Exact equality of doubles works where both profiles take their times from the same
        // table, as profile_sound does. A time the reference lacks, such as one past its end, is
        // left out.
        const auto partner = std::find_if(reference.begin(), reference.end(),
                                          [&](const ShapePoint& r) { return r.ms == point.ms; });
        if (partner == reference.end()) continue;
        out.push_back({point.ms, point.level_db - partner->level_db,
                       octaves(point.brightness_hz, partner->brightness_hz)});
    }
    return out;
}

SoundDifference compare_sound_profiles(const SoundProfile& fresh, const SoundProfile& reference) {
    SoundDifference out;
    out.loudness_db = minus(fresh.loudness_lufs, reference.loudness_lufs);
    if (fresh.pitch && reference.pitch) out.pitch_cents = 1200.0 * std::log2(fresh.pitch->hz / reference.pitch->hz);
    out.decay_ms = minus(fresh.decay_ms, reference.decay_ms);
    out.sustain_db = minus(fresh.sustain_db, reference.sustain_db);
    out.release_ms = minus(fresh.release_ms, reference.release_ms);
    out.brightness_oct = {octaves(fresh.attack_brightness_hz, reference.attack_brightness_hz),
                          octaves(fresh.brightness_hz, reference.brightness_hz),
                          octaves(fresh.release_brightness_hz, reference.release_brightness_hz)};
    out.odd_even_db = minus(fresh.odd_even_db, reference.odd_even_db);
    out.noise_db = minus(fresh.noise_db, reference.noise_db);
    // Bands are paired by position and take the fresh profile's name, so both profiles have to
    // list them in the same order. Extra entries of a longer list are ignored.
    for (std::size_t i = 0; i < std::min(fresh.bands_db.size(), reference.bands_db.size()); ++i) {
        out.bands_db.emplace_back(fresh.bands_db[i].first, fresh.bands_db[i].second - reference.bands_db[i].second);
    }
    for (std::size_t i = 0; i < std::min(fresh.harmonics_db.size(), reference.harmonics_db.size()); ++i) {
        out.harmonics_db.push_back(fresh.harmonics_db[i] - reference.harmonics_db[i]);
    }
    out.shape = shape_differences(fresh.shape, reference.shape);
    out.attack_ms = fresh.attack_ms - reference.attack_ms;
    out.peak_ms = fresh.peak_ms - reference.peak_ms;
    out.sounding_ms = fresh.sounding_ms - reference.sounding_ms;
    out.side_to_mid_db = fresh.side_to_mid_db - reference.side_to_mid_db;

    std::vector<DifferenceWord> words;
    const struct {
        Opt ratio;
        const char* where;
        Opt fresh_hz;
        Opt reference_hz;
    } brightness[] = {
        {out.brightness_oct.attack, "at the attack", fresh.attack_brightness_hz, reference.attack_brightness_hz},
        {out.brightness_oct.body, "in the body", fresh.brightness_hz, reference.brightness_hz},
        {out.brightness_oct.release, "after the release", fresh.release_brightness_hz,
         reference.release_brightness_hz},
    };
    for (const auto& b : brightness) {
        // A quarter octave is the threshold and weighs 1; half an octave weighs 2.
        if (!b.ratio || !(std::abs(*b.ratio) >= 0.25)) continue;
        words.push_back({fmt::format("{} {} by {} oct ({} vs {} Hz)", *b.ratio > 0 ? "brighter" : "darker",
                                     b.where, fixed(std::abs(*b.ratio), 2), fixed_or_dash(b.fresh_hz, 0),
                                     fixed_or_dash(b.reference_hz, 0)),
                         4.0 * std::abs(*b.ratio)});
    }
    if (out.pitch_cents && std::abs(*out.pitch_cents) >= 10.0) {
        const double p = *out.pitch_cents;
        words.push_back({fmt::format("{} by {} cents", p > 0 ? "sharp" : "flat", fixed(std::abs(p), 0)),
                         std::abs(p) / 10.0});
    }
    duration_difference_words("attack", out.attack_ms, fresh.attack_ms, reference.attack_ms, words);
    duration_difference_words("decay", out.decay_ms, fresh.decay_ms, reference.decay_ms, words);
    duration_difference_words("release", out.release_ms, fresh.release_ms, reference.release_ms, words);
    duration_difference_words("sound", out.sounding_ms, fresh.sounding_ms, reference.sounding_ms, words);
    // minus() leaves the decay difference empty when one side has none, so the duration word above
    // stays silent and one of these two cases speaks instead, with a fixed weight of 2.
    if (fresh.decay_ms && !reference.decay_ms) {
        words.push_back({fmt::format("falls {} dB in {} ms; the reference holds", fixed(-20.0, 0),
                                     fixed(*fresh.decay_ms, 0)),
                         2.0});
    } else if (!fresh.decay_ms && reference.decay_ms) {
        words.push_back({fmt::format("holds; the reference falls {} dB in {} ms", fixed(-20.0, 0),
                                     fixed(*reference.decay_ms, 0)),
                         2.0});
    }
    if (out.sustain_db && std::abs(*out.sustain_db) >= 3.0) {
        const double d = *out.sustain_db;
        words.push_back({fmt::format("sustain {} by {} dB", d > 0 ? "higher" : "lower", fixed(std::abs(d), 1)),
                         std::abs(d) / 3.0});
    }
    for (const auto& [name, d] : out.bands_db) {
        if (!(std::abs(d) >= 3.0)) continue;
        // A band that is faint in both profiles is passed over: -50 against -40 dB gives no word,
        // -28 against -40 dB does.
        if (!(band_level(fresh, name) >= -30.0 || band_level(reference, name) >= -30.0)) continue;
        // The weight is half the ratio to the threshold and stops growing at 12 dB, so a band
        // can't weigh more than 2: 3 dB weighs 0.5 and 6 dB weighs 1.
        words.push_back({fmt::format("{} {} by {} dB (share of the whole)", name, d > 0 ? "more" : "less",
                                     fixed(std::abs(d), 1)),
                         std::min(std::abs(d), 12.0) / 3.0 * 0.5});
    }
    if (out.noise_db && std::abs(*out.noise_db) >= 6.0) {
        const double d = *out.noise_db;
        words.push_back({fmt::format("{} between the harmonics by {} dB", d > 0 ? "noisier" : "cleaner",
                                     fixed(std::abs(d), 0)),
                         std::abs(d) / 6.0});
    }
    if (out.odd_even_db && std::abs(*out.odd_even_db) >= 6.0) {
        const double d = *out.odd_even_db;
        words.push_back({fmt::format("odd harmonics {} against even by {} dB (square-like {})",
                                     d > 0 ? "stronger" : "weaker", fixed(std::abs(d), 0), d > 0 ? "more" : "less"),
                         std::abs(d) / 6.0 * 0.8});
    }
    // Levels below -40 dB count as -40, so near-mono sounds at -90 and -120 dB get no word, and
    // -10 against -80 dB counts as 30 dB. The numeric field keeps the full 70.
    const double v = std::max(fresh.side_to_mid_db, -40.0) - std::max(reference.side_to_mid_db, -40.0);
    if (std::abs(v) >= 6.0) {
        words.push_back({fmt::format("{} by {} dB of side", v > 0 ? "wider" : "narrower", fixed(std::abs(v), 0)),
                         std::abs(v) / 6.0});
    }

    // Equal weights keep the order in which the words were added, so on a tie brightness comes
    // before pitch.
    std::stable_sort(words.begin(), words.end(),
                     [](const DifferenceWord& a, const DifferenceWord& b) { return a.weight > b.weight; });
    for (auto& w : words) out.notes.push_back(std::move(w.text));
    return out;
}

}  // namespace daw::analysis
