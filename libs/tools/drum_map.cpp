/*
 * Plays each requested key on its own, measures the sound, and names it by a fixed chain of
 * thresholds on loudness, decay, pitch, brightness and band levels. drum_map_op drives this: it
 * gets one profile per key, has drum_kind name it, then looks back through the rows already made
 * for a key that sounds the same. drum_map_value turns the finished rows into JSON plus a readable
 * text, leaving silent keys out and only counting them. The rows' order matters, because a repeat
 * can only point to a key that came before it.
 */
#include "tools/drum_map.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "analysis/measurement_json.hpp"
#include "measure/sound_report.hpp"

namespace daw::tools {

namespace {

using nlohmann::json;
using analysis::rounded_number;

// The name at index 0 belongs to key 35, so the table's order is the key order: key 42 reads index
// 7, "closed hi-hat". Changing either bound changes the array's size, and the names must be
// changed with it.
constexpr std::uint8_t kFirstGm = 35, kLastGm = 81;
constexpr std::array<std::string_view, kLastGm - kFirstGm + 1> kGmNames{
    "acoustic bass drum", "bass drum",     "side stick",     "acoustic snare", "hand clap",    "electric snare",
    "low floor tom",      "closed hi-hat", "high floor tom", "pedal hi-hat",   "low tom",      "open hi-hat",
    "low-mid tom",        "hi-mid tom",    "crash cymbal 1", "high tom",       "ride cymbal 1", "chinese cymbal",
    "ride bell",          "tambourine",    "splash cymbal",  "cowbell",        "crash cymbal 2", "vibraslap",
    "ride cymbal 2",      "hi bongo",      "low bongo",      "mute hi conga",  "open hi conga", "low conga",
    "high timbale",       "low timbale",   "high agogo",     "low agogo",      "cabasa",       "maracas",
    "short whistle",      "long whistle",  "short guiro",    "long guiro",     "claves",       "hi wood block",
    "low wood block",     "mute cuica",    "open cuica",     "mute triangle",  "open triangle"};

// The range check comes before the subtraction, so keys below 35 or above 81 give no name and
// never index the table.
std::optional<std::string_view> gm_name(std::uint8_t key) {
    if (key < kFirstGm || key > kLastGm) return std::nullopt;
    return kGmNames[key - kFirstGm];
}

// Equal within `share` of the larger magnitude; both absent counts as equal.
bool close(std::optional<double> a, std::optional<double> b, double share) {
    if (!a || !b) return !a && !b;
    // The tolerance grows with the values: at a share of 0.01, -20.0 and -20.15 LUFS are equal
    // (0.15 against 0.2015), but -5.0 and -5.15 are not (0.15 against 0.0515). The 1e-9 keeps the
    // allowance above zero when both values are near 0.
    return std::abs(*a - *b) <= share * std::max({std::abs(*a), std::abs(*b), 1e-9});
}

// All four measures must agree. Pitch and band levels take no part, so keys that differ only there
// count as the same sound. Closeness does not carry over: a can match b and b match c while a and
// c differ.
bool same_sound(const analysis::SoundProfile& a, const analysis::SoundProfile& b) {
    return close(a.loudness_lufs, b.loudness_lufs, 0.01) && close(a.brightness_hz, b.brightness_hz, 0.02) &&
           close(a.sounding_ms, b.sounding_ms, 0.05) && close(a.decay_ms, b.decay_ms, 0.05);
}

// A value that was not measured becomes null, which a reader can tell from a measured 0.
json number_or_null(const std::optional<double>& v, int decimals) { return v ? rounded_number(*v, decimals) : json(); }

// A repeated key shows only which key it repeats; its own measurements are left out of the text.
// The GM name is added to both forms when the key has one.
std::string drum_row_text(const DrumRow& row) {
    std::string line = fmt::format("{:>3} {:<4} {:<10}", row.key, measure::midi_note_name(row.key), row.kind);
    if (row.same_as) {
        line += fmt::format(" = {} ({})", *row.same_as, measure::midi_note_name(*row.same_as));
    } else {
        const analysis::SoundProfile& p = row.profile;
        line += fmt::format(" {} LUFS, bright {} Hz, -20 dB in {}, sounds {:.2f} s{}",
                            p.loudness_lufs ? fmt::format("{:.1f}", *p.loudness_lufs) : std::string("-"),
                            p.brightness_hz ? fmt::format("{:.0f}", *p.brightness_hz) : std::string("-"),
                            p.decay_ms ? fmt::format("{:.0f} ms", *p.decay_ms) : std::string("—"), p.sounding_ms / 1000.0,
                            p.pitch ? fmt::format(", pitch {:.0f} Hz", p.pitch->hz) : std::string());
    }
    if (auto gm = gm_name(row.key)) line += fmt::format("  [GM: {}]", *gm);
    return line;
}

}  // namespace

// A missing band reads as -200 dB, which is a power of 1e-20, so it adds next to nothing to a sum
// and fails the "greater than" tests in drum_kind.
double band_level_db(const std::vector<std::pair<std::string, double>>& bands, std::string_view name) {
    for (const auto& [band, level] : bands)
        if (band == name) return level;
    return -200.0;
}

// The tests run in order and the first match wins, so moving one changes the names of sounds that
// meet several of them.
std::string drum_kind(const analysis::SoundProfile& p) {
    if (p.silent || !p.loudness_lufs || *p.loudness_lufs < -60.0) return "silent";
    // A sound with no measured decay counts as endless. It fails each "decay <" test, so it cannot
    // be a kick or a hat, and a metallic one goes on to the cymbals.
    const double decay = p.decay_ms.value_or(std::numeric_limits<double>::infinity());
    const double bright = p.brightness_hz.value_or(0.0);
    const bool pitched = p.pitch.has_value();
    const double pitch = pitched ? p.pitch->hz : 0.0;
    // Decibels are turned into powers before adding: -6 dB in both sub and bass gives about -2.99
    // dB, just over the -3 limit below. The 1e-20 floor keeps log10 away from zero.
    const double low = 10.0 * std::log10(std::max(std::pow(10.0, band_level_db(p.bands_db, "sub") / 10.0) +
                                                      std::pow(10.0, band_level_db(p.bands_db, "bass") / 10.0),
                                                  1e-20));
    const double low_mid = band_level_db(p.bands_db, "low_mid");
    // A pitch under 60 Hz rules out a tom. A 50 Hz tone with strong lows, 800 ms of decay and
    // little brightness is too long for a kick and falls through to "perc".
    const bool low_pitched = pitched && pitch < 60.0;
    if (low > -3.0) {
        if (decay < 400.0 && (!pitched || pitch < 70.0)) return "kick";
        if (bright < 600.0 && !low_pitched) return "tom";
    } else if (low_mid > -3.0 && bright < 600.0 && !low_pitched) {
        return "tom";
    }
    // This must come before the metal test, or a short, bright 800 Hz knock could end up as a
    // snare or a closed hat.
    if (pitched && pitch >= 300.0 && decay < 200.0) return "perc";
    // Metal has next to nothing under 500 Hz; a snare's (or a clap's) body sits there beside its
    // bright rattle.
    const bool metal = low_mid < -25.0 && bright >= 2000.0;
    if (!metal) return bright >= 1000.0 ? "snare" : "perc";
    // From here on the sound is metallic and length decides first: 159 ms is closed, 160 to just
    // under 600 ms is open, and longer ones are told apart by their spectrum.
    if (decay < 160.0) return "hat_closed";
    if (decay < 600.0) return "hat_open";
    if (bright < 4000.0 && band_level_db(p.bands_db, "mid") >= band_level_db(p.bands_db, "upper_mid")) return "ride_bell";
    // A crash washes brighter than a ride's ping, or swells to its peak.
    return bright >= 7000.0 || p.peak_ms >= 40.0 ? "crash" : "ride";
}

script::AppResult<std::vector<DrumRow>> drum_map_op(script::ScriptSession& session, const PlayTarget& target,
                                                    const std::vector<std::uint8_t>& keys, const ProbePlayOptions& play) {
    std::vector<Chord> chords;
    for (std::uint8_t key : keys) chords.push_back(Chord{key});
    auto sounds = audition_notes(session, target, chords, play);
    if (!sounds) return std::unexpected(sounds.error());
    std::vector<DrumRow> rows;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Profiles are matched to keys by position, so this relies on audition_notes returning one
        // sound per chord in the order given. The profile is moved out and must not be read from
        // sounds again.
        DrumRow row{keys[i], std::move((*sounds)[i].profile), {}, std::nullopt};
        row.kind = drum_kind(row.profile);
        if (row.kind != "silent")
            for (const DrumRow& earlier : rows)
                if (earlier.kind != "silent" && !earlier.same_as && same_sound(earlier.profile, row.profile)) {
                    // Rows that are repeats themselves are skipped, so same_as names the first key
                    // of a group and never forms a chain: if 36, 37 and 38 sound alike, both 37
                    // and 38 point to 36.
                    row.same_as = earlier.key;
                    break;
                }
        rows.push_back(std::move(row));
    }
    return rows;
}

json drum_map_value(const std::vector<DrumRow>& rows) {
    json keys = json::array();
    json kinds = json::object();
    std::string text;
    std::size_t silent = 0;
    for (const DrumRow& row : rows) {
        if (row.kind == "silent") {
            ++silent;
            continue;
        }
        const analysis::SoundProfile& p = row.profile;
        json bands = json::object();
        for (const auto& [name, level] : p.bands_db) bands[name] = rounded_number(level, 1);
        keys.push_back(json{{"key", row.key},
                            {"note", measure::midi_note_name(row.key)},
                            {"gm", gm_name(row.key) ? json(std::string(*gm_name(row.key))) : json()},
                            {"kind", row.kind},
                            {"same_as", row.same_as ? json(*row.same_as) : json()},
                            {"loudness_lufs", number_or_null(p.loudness_lufs, 1)},
                            {"peak_db", rounded_number(p.peak_db, 1)},
                            {"brightness_hz", number_or_null(p.brightness_hz, 0)},
                            {"attack_brightness_hz", number_or_null(p.attack_brightness_hz, 0)},
                            {"decay_ms", number_or_null(p.decay_ms, 0)},
                            {"sounding_ms", rounded_number(p.sounding_ms, 0)},
                            {"pitch_hz", p.pitch ? rounded_number(p.pitch->hz, 1) : json()},
                            {"noise_db", number_or_null(p.noise_db, 0)},
                            {"side_db", rounded_number(p.side_to_mid_db, 0)},
                            {"bands_db", std::move(bands)}});
        // Indexing creates a null entry for a new kind, and push_back turns it into an array.
        // Repeats stay out, so each distinct sound is listed once under its kind.
        if (!row.same_as) kinds[row.kind].push_back(row.key);
        text += drum_row_text(row) + "\n";
    }
    text += fmt::format("{} silent keys", silent);
    return json{{"keys", std::move(keys)}, {"kinds", std::move(kinds)}, {"text", std::move(text)}};
}

}  // namespace daw::tools
