/*
 * Turns measured sound profiles and their differences into JSON objects and a one-line text.
 * sound_probe_op builds the whole object for a profile and embeds the line from
 * sound_profile_text; audition_sound_map starts from that object, adds the played keys and puts
 * its own line in place of the text. The functions keep no state, and they round figures only
 * while writing them, so the text and the JSON both start from the same unrounded profile.
 */
#include "measure/sound_report.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "analysis/key.hpp"
#include "analysis/measurement_json.hpp"
#include "measure/assistant_lists.hpp"

namespace daw::measure {

namespace {

using nlohmann::json;
using analysis::rounded_number;

// fmt writes a negative zero with its sign; "+0 c" reads better than "-0 c".
double no_negative_zero(double x) { return x == 0.0 ? 0.0 : x; }

// Rounding comes before the zero check: -0.3 rounds to -0.0, which then becomes 0.0 and prints as
// "+0". Checked the other way round, -0.3 would pass as nonzero and print as "-0".
std::string signed_whole(double x) { return fmt::format("{:+.0f}", no_negative_zero(std::round(x))); }
std::string whole(double x) { return fmt::format("{:.0f}", no_negative_zero(x)); }

std::string optional_whole(const std::optional<double>& x) { return x ? whole(*x) : "-"; }

// The phrase begins with its own comma and is empty for 0, so it can follow a note name directly:
// -2 gives ", 2 octaves below the key".
std::string octave_phrase(std::int32_t octaves) {
    if (octaves == 0) return "";
    if (octaves == -1) return ", an octave below the key";
    if (octaves == 1) return ", an octave above the key";
    return fmt::format(", {} octaves {} the key", std::abs(octaves), octaves < 0 ? "below" : "above");
}

// The JSON object sorts its keys, so the bands come out in name order and not in the order of the
// list; if a name came twice, the later level would win.
json band_object(const std::vector<std::pair<std::string, double>>& bands) {
    json object = json::object();
    for (const auto& [name, level] : bands) object[name] = rounded_number(level, 1);
    return object;
}

}  // namespace

std::string midi_note_name(std::uint8_t key) {
    // Key 61 gives 61 % 12 = 1, "C#", and 61 / 12 - 1 = 4, so "C#4". The octave is worked out in
    // int because keys 0 to 11 lie in octave -1.
    return fmt::format("{}{}", analysis::note_names[key % 12], static_cast<int>(key / 12) - 1);
}

std::string nearest_note_name(double key) {
    // The cast below is defined only for values that fit a byte. NaN would come through std::clamp
    // unchanged, so anything non-finite becomes key 0 first; 59.6 rounds to 60 and 140.0 is held
    // at 127.
    const double rounded = std::isfinite(key) ? std::clamp(std::round(key), 0.0, 127.0) : 0.0;
    return midi_note_name(static_cast<std::uint8_t>(rounded));
}

std::string join_with_plus(std::span<const std::uint8_t> keys) {
    std::string text;
    // The plus goes before each name except the first, which is recognised by the text still being
    // empty; an empty list gives an empty string.
    for (std::uint8_t key : keys) text += (text.empty() ? "" : "+") + midi_note_name(key);
    return text;
}

// Collects independent pieces and joins them with "; " at the end, so an optional piece can be
// left out without stray separators. A silent sound returns at once, before any other figure is
// looked at.
std::string sound_profile_text(const analysis::SoundProfile& p) {
    if (p.silent) return "silent";
    std::vector<std::string> pieces;
    if (!p.pitch) {
        pieces.push_back("no clear pitch");
    } else {
        pieces.push_back(fmt::format("pitch {:.1f} Hz ({}{}, {} c; drift {} c, wobble {} c)", p.pitch->hz,
                                     nearest_note_name(p.pitch->key), octave_phrase(p.pitch->octaves_off),
                                     signed_whole(p.pitch->cents_off), signed_whole(p.pitch->drift_cents),
                                     whole(p.pitch->wobble_cents)));
    }
    std::string envelope = fmt::format("attack {} ms, peak at {} ms", whole(p.attack_ms), whole(p.peak_ms));
    // A profile without a decay time is described as holding its level.
    envelope += p.decay_ms ? fmt::format(", -20 dB in {} ms", whole(*p.decay_ms)) : std::string(", holds");
    // The release is mentioned only along with a sustain level; without one, the text goes
    // straight on to the sounding time.
    if (p.sustain_db) {
        // This test comes before the release: a sustain of -72 dB with a release time still reads
        // "gone before the key is let go", and neither figure is written.
        if (*p.sustain_db <= -60.0)
            envelope += ", gone before the key is let go";
        else if (p.release_ms)
            envelope += fmt::format(", sustain {:.1f} dB, release {} ms", *p.sustain_db, whole(*p.release_ms));
        else
            envelope += fmt::format(", sustain {:.1f} dB, still sounding at the end", *p.sustain_db);
    }
    envelope += fmt::format(", sounds {:.2f} s", p.sounding_ms / 1000.0);
    pieces.push_back(std::move(envelope));
    pieces.push_back(fmt::format("brightness {} / {} / {} Hz (attack / body / release)",
                                 optional_whole(p.attack_brightness_hz), optional_whole(p.brightness_hz),
                                 optional_whole(p.release_brightness_hz)));
    // Noise and odd/even belong to the harmonics piece, so without harmonics they are missing from
    // the text even when measured; the JSON carries them as separate keys.
    if (!p.harmonics_db.empty()) {
        std::string harmonics = "harmonics";
        for (double level : p.harmonics_db) harmonics += " " + whole(level);
        harmonics += " dB";
        if (p.noise_db) harmonics += fmt::format(", noise {} dB", whole(*p.noise_db));
        if (p.odd_even_db) harmonics += fmt::format(", odd/even {} dB", signed_whole(*p.odd_even_db));
        pieces.push_back(std::move(harmonics));
    }
    pieces.push_back(fmt::format("{} LUFS, peak {:.1f} dBFS, side {} dB",
                                 p.loudness_lufs ? fmt::format("{:.1f}", *p.loudness_lufs) : std::string("-"),
                                 p.peak_db, whole(p.side_to_mid_db)));
    return fmt::format("{}", fmt::join(pieces, "; "));
}

// The same keys are written for every profile, silent or not, so a script can read a key without
// first asking whether it exists. Missing pitch is null and missing harmonics are an empty array.
json sound_probe_op(const analysis::SoundProfile& p) {
    json o = json::object();
    o["silent"] = p.silent;
    o["tonal"] = p.tonal;
    o["length_ms"] = rounded_number(p.length_ms, 1);
    o["onset_ms"] = rounded_number(p.onset_ms, 1);
    o["attack_ms"] = rounded_number(p.attack_ms, 1);
    o["peak_ms"] = rounded_number(p.peak_ms, 1);
    o["sounding_ms"] = rounded_number(p.sounding_ms, 1);
    o["peak_db"] = rounded_number(p.peak_db, 2);
    o["loudness_lufs"] = rounded_number(p.loudness_lufs, 2);
    o["decay_ms"] = rounded_number(p.decay_ms, 1);
    o["sustain_db"] = rounded_number(p.sustain_db, 2);
    o["release_ms"] = rounded_number(p.release_ms, 1);
    o["body_ms"] = json::array({rounded_number(p.body_ms.first, 1), rounded_number(p.body_ms.second, 1)});
    // A braced list whose entries are all pairs starting with a string becomes a JSON object, so
    // this is a nested map and not an array of arrays.
    o["brightness_hz"] = {{"attack", rounded_number(p.attack_brightness_hz, 0)},
                          {"body", rounded_number(p.brightness_hz, 0)},
                          {"release", rounded_number(p.release_brightness_hz, 0)}};
    o["bands_db"] = band_object(p.bands_db);
    if (p.pitch) {
        o["pitch"] = {{"hz", rounded_number(p.pitch->hz, 2)},
                      {"key", rounded_number(p.pitch->key, 2)},
                      {"note", nearest_note_name(p.pitch->key)},
                      {"cents_off", rounded_number(p.pitch->cents_off, 1)},
                      {"drift_cents", rounded_number(p.pitch->drift_cents, 1)},
                      {"wobble_cents", rounded_number(p.pitch->wobble_cents, 1)},
                      {"octaves_off", p.pitch->octaves_off},
                      {"voiced", rounded_number(p.pitch->voiced, 2)}};
    } else {
        o["pitch"] = nullptr;
    }
    json harmonics = json::array();
    for (double level : p.harmonics_db) harmonics.push_back(rounded_number(level, 1));
    o["harmonics_db"] = std::move(harmonics);
    o["odd_even_db"] = rounded_number(p.odd_even_db, 1);
    o["noise_db"] = rounded_number(p.noise_db, 1);
    o["side_to_mid_db"] = rounded_number(p.side_to_mid_db, 1);
    o["correlation"] = rounded_number(p.correlation, 3);
    json shape = json::array();
    // The time of a shape point is passed on as it stands; only its level and brightness are
    // rounded.
    for (const analysis::ShapePoint& point : p.shape)
        shape.push_back({{"ms", point.ms},
                         {"level_db", rounded_number(point.level_db, 1)},
                         {"brightness_hz", rounded_number(point.brightness_hz, 0)}});
    o["shape"] = std::move(shape);
    o["text"] = sound_profile_text(p);
    return o;
}

// Uses the key names of sound_probe_op where both report the same quantity, but brightness is
// given in octaves here, with two decimals, where the probe gives whole hertz.
json sound_difference_map(const analysis::SoundDifference& d) {
    json o = json::object();
    o["loudness_db"] = rounded_number(d.loudness_db, 1);
    o["pitch_cents"] = rounded_number(d.pitch_cents, 1);
    o["decay_ms"] = rounded_number(d.decay_ms, 1);
    o["sustain_db"] = rounded_number(d.sustain_db, 1);
    o["release_ms"] = rounded_number(d.release_ms, 1);
    o["odd_even_db"] = rounded_number(d.odd_even_db, 1);
    o["noise_db"] = rounded_number(d.noise_db, 1);
    o["attack_ms"] = rounded_number(d.attack_ms, 1);
    o["peak_ms"] = rounded_number(d.peak_ms, 1);
    o["sounding_ms"] = rounded_number(d.sounding_ms, 1);
    o["side_to_mid_db"] = rounded_number(d.side_to_mid_db, 1);
    o["brightness_oct"] = {{"attack", rounded_number(d.brightness_oct.attack, 2)},
                           {"body", rounded_number(d.brightness_oct.body, 2)},
                           {"release", rounded_number(d.brightness_oct.release, 2)}};
    o["bands_db"] = band_object(d.bands_db);
    json harmonics = json::array();
    // At most ten harmonics are listed, and fewer when the difference holds fewer; the size test
    // runs first, so the index stays inside the list.
    for (std::size_t i = 0; i < d.harmonics_db.size() && i < 10; ++i)
        harmonics.push_back(rounded_number(d.harmonics_db[i], 1));
    o["harmonics_db"] = std::move(harmonics);
    json shape = json::array();
    for (const analysis::ShapeDifference& point : d.shape)
        shape.push_back({{"ms", point.ms},
                         {"level_db", rounded_number(point.level_db, 1)},
                         {"brightness_oct", rounded_number(point.brightness_oct, 2)}});
    o["shape"] = std::move(shape);
    o["notes"] = d.notes;
    return o;
}

json audition_sound_map(const AuditionSound& sound) {
    json o = sound_probe_op(sound.profile);
    // This note names the keys that were played, for example "C4+E4", while the "note" inside
    // "pitch" names the pitch that was measured; the two can differ.
    const std::string note = join_with_plus(sound.keys);
    o["note"] = note;
    json keys = json::array();
    // The cast stores the keys as signed JSON integers; a plain uint8_t would be stored as an
    // unsigned one.
    for (std::uint8_t key : sound.keys) keys.push_back(static_cast<std::int64_t>(key));
    o["keys"] = std::move(keys);
    // Replaces the text that sound_probe_op wrote, so it has to come after that call. The span
    // covers just this one sound without copying it, and front() relies on getting a line back for
    // it.
    o["text"] = audition_lines(std::span<const AuditionSound>(&sound, 1)).front();
    return o;
}

}  // namespace daw::measure
