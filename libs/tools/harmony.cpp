/*
 * Finds the key of a song and the chords and bass notes of its bars from rendered audio, then lays
 * them out as JSON with a fixed-width text. Tracks come from the caller or are picked by name and
 * sound, and each group is summed to mono. The harmony sum is cut into grid segments, and each
 * segment's chroma, the weight of the twelve pitch classes, is matched to a chord. Bar starts are
 * in song time, but the sums begin at the range's start, so analysis times have that start
 * subtracted.
 */
#include "tools/harmony.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "analysis/chroma.hpp"
#include "analysis/mix_description.hpp"
#include "measure/measure_project.hpp"
#include "tools/timing_hits.hpp"
#include "tools/timing_grid.hpp"
#include "core/float_cast.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "model/queries.hpp"
#include "script/errors.hpp"

namespace daw::tools {

namespace {

using script::AppError;
using script::AppResult;

// The band of a mix whose chroma names its chords.
constexpr double kChordLowestHz = 90.0;
constexpr double kChordHighestHz = 2000.0;

// Stems in these lists are compared with the beginnings of lower-case words, so they must be lower
// case themselves: "bass" fits "Bassline" but not "Contrabass". Each array size must equal its
// number of entries, because a spare slot would be an empty stem, and every word starts with that.
constexpr std::array<std::string_view, 4> kBassStems{"bass", "бас", "sub", "саб"};
// These overrule a bass stem: "Bass Loop" is not a bass track. All three are also in kSkipStems,
// so such a track is skipped and not listened to.
constexpr std::array<std::string_view, 3> kNotBassStems{"perc", "loop", "перк"};
constexpr std::array<std::string_view, 22> kSkipStems{
    "kick", "snare", "tom", "hat", "ride", "crash", "cymb", "drum", "perc", "loop", "clap",
    "shak", "tamb", "vox", "voc", "vocal", "choir", "бочк", "барабан", "перк", "вокал", "хор"};

// Splits at anything that is neither a letter nor a digit: "Sub-Bass 2" gives "sub", "bass" and
// "2", while "KickDrum" stays one word.
std::vector<std::string> name_words(std::string_view name) {
    const std::string lower = core::to_lower(name);
    std::vector<std::string> words;
    std::string word;
    // There is no step in the loop header because next_code_point moves pos past the character it
    // reads.
    for (std::size_t pos = 0; pos < lower.size();) {
        const char32_t c = core::next_code_point(lower, pos);
        if (core::is_alphabetic(c) || core::is_numeric(c)) {
            core::append_utf8(word, c);
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            // A moved-from string has no promised content, so it is emptied before the next word
            // starts.
            word.clear();
        }
    }
    // A word that runs to the end of the name has no separator after it to store it.
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

template <std::size_t N>
bool any_word_starts(const std::vector<std::string>& words, const std::array<std::string_view, N>& stems) {
    return std::any_of(words.begin(), words.end(), [&](const std::string& w) {
        return std::any_of(stems.begin(), stems.end(), [&](std::string_view s) { return w.starts_with(s); });
    });
}

std::int64_t saturating_index(double x) {
    // A quotient of zero by zero is NaN and names no bar; it is taken as 0 before the cast. Other
    // values stop at the ends of the 64-bit range.
    if (std::isnan(x)) return 0;
    return core::saturating_cast<std::int64_t>(x);
}

// Each track alone and dry, folded to mono and summed.
AppResult<std::vector<float>> mono_tracks_mix(script::ScriptSession& session, const std::vector<model::TrackId>& tracks,
                                              const measure::RenderOptions& range) {
    std::vector<float> mix;
    for (model::TrackId id : tracks) {
        if (auto ok = measure::check_measure_track(session.project(), id); !ok) return std::unexpected(ok.error());
        if (auto ok = measure::check_render_range(range); !ok) return std::unexpected(ok.error());
        auto pair = measure::render_for_measurement(session, range, id, "describe", measure::TrackSound::Dry);
        if (!pair) return std::unexpected(pair.error());
        // The sum grows to the longest track, and a shorter one simply adds nothing after its end.
        if (mix.size() < pair->left.size()) mix.resize(pair->left.size(), 0.0f);
        const std::size_t n = std::min({pair->left.size(), pair->right.size(), mix.size()});
        // The half averages left and right, so a centred sound keeps its level. Tracks are added
        // without dividing by their number; the sum may pass 1.0, which floats hold without
        // clipping.
        for (std::size_t i = 0; i < n; ++i) mix[i] += (pair->left[i] + pair->right[i]) * 0.5f;
    }
    return mix;
}

// IDs without a track are left out, so the list of names can be shorter than the list of IDs.
std::vector<std::string> track_names_of(const model::Project& project, const std::vector<model::TrackId>& ids) {
    std::vector<std::string> names;
    for (model::TrackId id : ids)
        if (const model::Track* t = model::project_track_by_id(project, id)) names.push_back(t->name);
    return names;
}

// The total weight serves as the loudness of a segment when it is compared with the silence limit.
double chroma_sum(const analysis::Chroma& c) {
    double s = 0.0;
    for (double v : c) s += v;
    return s;
}

// A harmony whose frames hold one note at a time this often is a tune, not chords: its key is the
// profile fit of its notes, and a bar's few notes name no chord of the key.
constexpr double kSingleLine = 0.5;

// Share of its weight that a mix's band under its bass keeps in a chord's chroma: a bass a few dB
// over the chord would otherwise name the chord on the bass note (F/A as Am).
constexpr double kMixBassChromaWeight = 0.1;

void weigh_bass_down(analysis::Chroma& chroma, std::span<const float> mix, std::uint32_t rate, double start,
                     double end) {
    const analysis::Chroma low =
        analysis::chroma_of_range(mix, rate, start, end, kChordLowestHz, analysis::kMixBassHighestHz);
    // Takes away nine tenths of what the low band holds: a class at 1.0 with 0.6 of it from the
    // low band keeps 0.46. The two chromas are measured separately, so the difference can fall
    // below zero and is held at 0.
    for (std::size_t i = 0; i < 12; ++i) chroma[i] = std::max(0.0, chroma[i] - (1.0 - kMixBassChromaWeight) * low[i]);
}

// The bass's own class keeps no more weight than the heaviest other one: the bass names it already,
// and what its octave under the chord's band keeps, with its partials in the bins of a chord note
// an octave of it, would outweigh the chord's seventh.
void cap_bass_class(analysis::Chroma& chroma, std::uint8_t bass_class) {
    double others = 0.0;
    for (std::size_t i = 0; i < 12; ++i)
        if (i != bass_class % 12) others = std::max(others, chroma[i]);
    // With the bass class at 5 and the next heaviest at 3, both end at 3. If no other class has
    // weight the bass drops to 0 as well, and the segment then counts as silent and gets no chord.
    chroma[bass_class % 12] = std::min(chroma[bass_class % 12], others);
}

}  // namespace

TrackRole track_role_by_name(std::string_view name) {
    const std::vector<std::string> words = name_words(name);
    // The bass test comes first, so "Bass Vox" is a bass although "vox" is a skip stem. A name
    // without any letters or digits has no words, falls through to Listen and is judged by its
    // sound.
    if (any_word_starts(words, kBassStems) && !any_word_starts(words, kNotBassStems)) return TrackRole::Bass;
    if (any_word_starts(words, kSkipStems)) return TrackRole::Skip;
    return TrackRole::Listen;
}

AppResult<ChordMap> chord_map_op(script::ScriptSession& session, const ChordMapOptions& options) {
    if (options.per_bar != 1 && options.per_bar != 2 && options.per_bar != 4)
        return std::unexpected(AppError::invalid("per_bar is 1, 2 or 4"));
    std::vector<model::TrackId> harmony = options.harmony;
    std::vector<model::TrackId> bass = options.bass;
    if (harmony.empty() || bass.empty()) {
        std::vector<model::TrackId> found_harmony, found_bass;
        // The IDs are collected before any rendering and looked up afresh in each round, so no
        // reference into the track list is held across a call that takes the session.
        std::vector<model::TrackId> candidates;
        for (const model::Track& t : session.project().tracks)
            if (!t.folder && !t.bus && !t.clips.empty()) candidates.push_back(t.id);
        for (model::TrackId id : candidates) {
            const model::Track* track = model::project_track_by_id(session.project(), id);
            if (!track) return script::not_found("track", id.value);
            const TrackRole role = track_role_by_name(track->name);
            if (role == TrackRole::Bass) found_bass.push_back(id);
            // Bass tracks are known by name alone; only the remaining ones cost a render.
            if (role != TrackRole::Listen) continue;
            if (auto ok = measure::check_render_range(options.range); !ok) return std::unexpected(ok.error());
            auto pair = measure::render_for_measurement(session, options.range, id, "describe", measure::TrackSound::Dry);
            if (!pair) return std::unexpected(pair.error());
            const analysis::MixDescription d =
                analysis::describe_mix(pair->left, pair->right, session.project().sample_rate);
            // Only the first guess counts, and a track without guesses goes on to the tonality
            // test as "unknown".
            const std::string kind = d.guesses.empty() ? "unknown" : d.guesses.front().part;
            if (kind == "kick" || kind == "drums" || kind == "vocal" || kind == "silent") continue;
            if (d.tonal || d.tonality_upper >= 0.3) found_harmony.push_back(id);
        }
        // Only a list the caller left empty is filled. If just the bass was missing, the harmony
        // tracks found on the way are dropped.
        if (harmony.empty()) harmony = std::move(found_harmony);
        if (bass.empty()) bass = std::move(found_bass);
    }
    if (harmony.empty())
        return std::unexpected(AppError::invalid("chord_map found no harmony track: give #{harmony: [...]}"));

    auto harmony_mix = mono_tracks_mix(session, harmony, options.range);
    if (!harmony_mix) return std::unexpected(harmony_mix.error());
    std::vector<float> bass_mix;
    // Having no bass track is allowed, unlike having no harmony. An empty bass_mix then makes the
    // loop below look for the bass inside the harmony mix.
    if (!bass.empty()) {
        auto mixed = mono_tracks_mix(session, bass, options.range);
        if (!mixed) return std::unexpected(mixed.error());
        bass_mix = std::move(*mixed);
    }

    const model::Project& project = session.project();
    const std::uint32_t rate = project.sample_rate;
    // Taken from the rendered samples and not from the requested range, so the bars reach as far
    // as there is sound to analyse.
    const double duration = static_cast<double>(harmony_mix->size()) / static_cast<double>(rate);
    const double bar = beats_per_bar(project.time_signature) * 60.0 / project.tempo_bpm;
    const double offset = project.grid_offset_sec;
    const double s = options.range.start;
    // Rounding down here and up below also takes in bars that the range only touches. With 2 s
    // bars, no offset and a range from 5 s to 9 s, b0 is 2 and b1 is 5, which covers 4 s to 10 s.
    // With a positive offset b0 can be -1, for the part before the first full bar.
    const std::int64_t b0 = saturating_index(std::floor((s - offset) / bar));
    const std::int64_t b1 = saturating_index(std::ceil((s + duration - offset) / bar));
    const double segment = bar / static_cast<double>(options.per_bar);

    ChordMap map;
    analysis::Chroma whole = analysis::chroma_of_range(*harmony_mix, rate, 0.0, duration, kChordLowestHz, kChordHighestHz);
    if (!bass_mix.empty()) {
        const analysis::Chroma low = analysis::chroma_of_range(
            bass_mix, rate, 0.0, static_cast<double>(bass_mix.size()) / rate, 40.0, 400.0);
        // The bass helps to settle the key, at half weight so that its few notes do not outweigh
        // the harmony.
        for (std::size_t i = 0; i < 12; ++i) whole[i] += 0.5 * low[i];
    }
    // A silent mix has no key, and map.key stays unset.
    if (chroma_sum(whole) > 1e-12) map.key = analysis::estimate_key(whole);

    // All segments are measured before any is matched, because the silence limit depends on the
    // loudest of them.
    std::vector<analysis::Chroma> segments;
    for (std::int64_t b = b0; b < b1; ++b)
        for (std::uint32_t i = 0; i < options.per_bar; ++i) {
            // Song time minus the range's start gives time within the mix. It is negative for a
            // first bar that begins before the range.
            const double t = static_cast<double>(b) * bar + offset + i * segment - s;
            segments.push_back(analysis::chroma_of_range(*harmony_mix, rate, t, t + segment, kChordLowestHz, kChordHighestHz));
        }
    double loudest = 0.0;
    for (const analysis::Chroma& c : segments) loudest = std::max(loudest, chroma_sum(c));
    // A segment below a ten-thousandth of the loudest counts as silent. The fixed floor keeps the
    // residue of a mix that is silent throughout from being read as chords.
    const double silence = std::max(loudest * 1e-4, 1e-12);

    std::vector<analysis::ChordMatch> all_chords;
    // Runs on through both loops and must meet the segments in the order they were stored above.
    // The skip of early bars comes after the inner loop, so it does not upset the count.
    std::size_t index = 0;
    for (std::int64_t b = b0; b < b1; ++b) {
        const double start = static_cast<double>(b) * bar + offset;
        ChordBar entry;
        // Numbers start at 1 on the grid offset, so the bar before the offset has number 0.
        entry.number = b + 1;
        entry.start = start;
        for (std::uint32_t i = 0; i < options.per_bar; ++i, ++index) {
            const double t = start + i * segment - s;
            std::optional<std::uint8_t> bass_class;
            analysis::Chroma& chroma = segments[index];
            if (!bass_mix.empty()) {
                // A separate bass track gives the note directly, and the harmony's chroma stays as
                // it was measured.
                bass_class = analysis::bass_pitch_class(bass_mix, rate, t, t + segment);
            } else if (chroma_sum(chroma) > silence) {
                if (const auto note = analysis::mix_bass_note(*harmony_mix, rate, t, t + segment)) {
                    bass_class = note->pitch_class;
                    // The bass's own harmonics over the band it owns would name a chord on it too.
                    chroma = analysis::chroma_over_bass(*harmony_mix, rate, t, t + segment, kChordLowestHz,
                                                        kChordHighestHz, {note->hz, analysis::kMixBassHighestHz});
                    // The order matters: the bass band is weakened first, so that the cap then
                    // compares the bass class with what is left of the others.
                    weigh_bass_down(chroma, *harmony_mix, rate, t, t + segment);
                    cap_bass_class(chroma, note->pitch_class);
                }
            }
            std::optional<analysis::ChordMatch> chord;
            // Measured again because the bass steps may have taken most of the weight. An unset
            // chord is still stored, which keeps the chord and bass lists equal in length.
            if (chroma_sum(chroma) > silence)
                chord = analysis::match_chord(chroma, bass_class.has_value(), bass_class.value_or(0));
            entry.chords.push_back(chord);
            entry.bass.push_back(bass_class);
        }
        // Bars that end at or before the song's start are left out.
        if (!(start + bar > 0.0)) continue;
        // Only chords of bars that are kept have a say in the key.
        for (const auto& c : entry.chords)
            if (c) all_chords.push_back(*c);
        map.bars.push_back(std::move(entry));
    }
    // Without a key the share of single notes is not computed at all, since there is nothing for
    // it to explain.
    map.key_from_notes = map.key.has_value() &&
                         analysis::single_note_share(*harmony_mix, rate, 0.0, duration, kChordLowestHz, kChordHighestHz) >=
                             kSingleLine;
    // For chordal music the key from the whole mix is only a starting point, handed to
    // key_from_chords. If that gives nothing, the first key stays.
    if (!map.key_from_notes)
        if (auto from_chords = analysis::key_from_chords(all_chords, map.key)) map.key = *from_chords;
    map.harmony = track_names_of(project, harmony);
    map.bass = track_names_of(project, bass);
    return map;
}

nlohmann::json chord_map_report(const ChordMap& map) {
    const auto joined = [](const std::vector<std::string>& names, std::string_view none) {
        std::string out;
        for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
        return out.empty() ? std::string(none) : out;
    };
    nlohmann::json report = nlohmann::json::object();
    std::string key_text = "-";
    if (map.key) {
        key_text = fmt::format("{} {}", analysis::note_names[map.key->tonic], map.key->minor ? "minor" : "major");
        report["key"] = key_text;
        report["key_likeness"] = finite_or_null(map.key->score);
        report["key_from"] = map.key_from_notes ? "notes" : "chords";
        nlohmann::json scale = nlohmann::json::array();
        for (std::uint8_t pitch_class : analysis::key_scale(*map.key)) scale.push_back(analysis::note_names[pitch_class]);
        report["scale"] = std::move(scale);
    } else {
        // The fields are written as null and not left out, so a reader finds the same names with
        // or without a key.
        report["key"] = nullptr;
        report["key_likeness"] = nullptr;
        report["key_from"] = nullptr;
        report["scale"] = nullptr;
    }
    report["harmony"] = map.harmony;
    report["bass"] = map.bass;
    // How sure a key of single notes is: the correlation of their profile with the key's.
    const std::string from =
        map.key && map.key_from_notes ? fmt::format(" (from single notes, fit {:.2f})", map.key->score) : "";
    std::string text = fmt::format("key {}{}; harmony {}; bass {}\n", key_text, from, joined(map.harmony, ""),
                                   joined(map.bass, "-"));
    nlohmann::json bars = nlohmann::json::array();
    for (const ChordBar& b : map.bars) {
        nlohmann::json chords = nlohmann::json::array(), likeness = nlohmann::json::array(),
                       basses = nlohmann::json::array();
        std::string chord_text, bass_text;
        for (std::size_t i = 0; i < b.chords.size(); ++i) {
            const auto& c = b.chords[i];
            chords.push_back(c ? nlohmann::json(c->name) : nlohmann::json());
            likeness.push_back(c ? finite_or_null(c->score) : nlohmann::json());
            // Chords and bass notes are read with one index, which relies on both lists holding
            // one entry per segment, as chord_map_op fills them. An unknown note shows as a dash
            // in the text and as null in the JSON.
            const std::string_view bass = b.bass[i] ? analysis::note_names[*b.bass[i] % 12] : std::string_view("-");
            basses.push_back(b.bass[i] ? nlohmann::json(bass) : nlohmann::json());
            // Names are padded to six characters so that the columns line up from bar to bar; a
            // longer name is not cut and pushes its row to the right.
            chord_text += fmt::format("{}{:<6}", i == 0 ? "" : " ", c ? c->name : "-");
            bass_text += fmt::format("{}{}", i == 0 ? "" : " ", bass);
        }
        text += fmt::format("{:>4} {:>7.2f}  {} | {}\n", b.number, b.start, chord_text, bass_text);
        bars.push_back({{"bar", b.number}, {"start", finite_or_null(b.start)}, {"chords", std::move(chords)},
                        {"likeness", std::move(likeness)}, {"bass", std::move(basses)}});
    }
    report["bars"] = std::move(bars);
    report["text"] = std::move(text);
    return report;
}

}  // namespace daw::tools
