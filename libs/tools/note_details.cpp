/*
 * Measures each note of a clip against the pitch tracker's frames and turns the results into JSON.
 * The op gathers the notes, stored or freshly detected, and one pitch track for the clip, then
 * calls note_detail once per note. There the frames narrow in stages: those inside the note, the
 * voiced ones, and the ones near enough to the note's pitch. When a stage leaves nothing, the
 * measures that depend on it stay unset.
 */
#include "tools/note_details.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "measure/report_frame.hpp"
#include "script/clip_ops.hpp"
#include "script/errors.hpp"
#include "script/pitch_tracks.hpp"

namespace daw::tools {

namespace {

// Less than an octave, so a tracker's octave error drops out: around a reference of 60, a pitch of
// 69 is kept and one of 72 is not.
constexpr double kKeptSemitones = 9.0;

// Divides by the count, so values must not be empty.
double mean(std::span<const double> values) {
    double sum = 0.0;
    for (double v : values) sum += v;
    return sum / static_cast<double>(values.size());
}

}  // namespace

NoteDetail note_detail(std::size_t index, const model::PitchNote& note, const analysis::PitchAnalysis& analysis) {
    NoteDetail d;
    d.index = index;
    d.start = note.start_sec;
    d.end = note.end_sec;
    d.pitch_midi = note.pitch_midi;
    d.shift_cents = note.shift_cents;
    const double rate = static_cast<double>(analysis.sample_rate);
    std::vector<double> voiced;
    double confidence = 0.0;
    std::uint64_t ambiguous = 0;
    for (const analysis::PitchFrame& f : analysis.frames) {
        const double t = static_cast<double>(f.center_frame) / rate;
        // The end is exclusive, so a frame exactly where one note stops and the next starts
        // belongs to the later one only.
        if (!(t >= note.start_sec && t < note.end_sec)) continue;
        ++d.frames;
        if (f.octave_ambiguous) ++ambiguous;
        if (!f.hz) continue;
        // Hertz to fractional MIDI pitch: 440 Hz gives 69, 880 Hz gives 81.
        voiced.push_back(12.0 * std::log2(*f.hz / 440.0) + 69.0);
        confidence += f.periodicity;
    }
    if (d.frames > 0) {
        d.voiced_share = static_cast<double>(voiced.size()) / static_cast<double>(d.frames);
        d.octave_ambiguous_share = static_cast<double>(ambiguous) / static_cast<double>(d.frames);
    }
    // With no voiced frame the pitch measures stay empty and confidence stays 0; the shares above
    // are already set.
    if (voiced.empty()) return d;
    d.confidence = confidence / static_cast<double>(voiced.size());

    // A stored pitch of 0 counts as none, and the median of the voiced frames stands in for it.
    const double reference = note.pitch_midi != 0.0 ? note.pitch_midi : *measure::median_value(voiced);
    std::vector<double> kept;
    for (double p : voiced)
        if (std::abs(p - reference) <= kKeptSemitones) kept.push_back(p);
    d.octave_away_share = static_cast<double>(voiced.size() - kept.size()) / static_cast<double>(voiced.size());
    if (kept.empty()) return d;

    const std::size_t n = kept.size();
    const double m = *measure::median_value(kept);
    d.measured_midi = m;
    std::vector<double> deviations, distances;
    for (double p : kept) {
        deviations.push_back((p - m) * 100.0);
        // The median of these absolute distances is the spread, so a few stray frames hardly move
        // it.
        distances.push_back(std::abs(p - m) * 100.0);
    }
    d.spread_cents = measure::median_value(distances);
    std::sort(deviations.begin(), deviations.end());
    const double last = static_cast<double>(n - 1);
    // The width between the 10% and 90% places of the sorted deviations, leaving out the extremes.
    // With 11 pitches, last is 10 and the places are 1 and 9; a single pitch gives 0.
    d.range_cents = deviations[static_cast<std::size_t>(std::round(0.9 * last))] -
                    deviations[static_cast<std::size_t>(std::round(0.1 * last))];
    if (n >= 5) {
        // Drift compares the mean of the last fifth with that of the first: 12 pitches compare two
        // against two, and a positive result means the note rises. It relies on kept being in
        // frame order, which is why only deviations is sorted.
        const std::size_t e = std::max<std::size_t>(1, n / 5);
        d.drift_cents = (mean(std::span(kept).last(e)) - mean(std::span(kept).first(e))) * 100.0;
    }
    // Signed distance to the nearest semitone: 60.3 gives +30 cents and 60.7 gives -30.
    d.off_semitone_cents = (m - std::round(m)) * 100.0;
    // The same distance once the note's shift is applied: 60.3 with a shift of -30 cents lands on
    // 60 and gives 0.
    const double after = m + note.shift_cents / 100.0;
    d.off_semitone_after_cents = (after - std::round(after)) * 100.0;
    return d;
}

script::AppResult<std::vector<NoteDetail>> note_details_op(script::ScriptSession& session, model::ClipId id) {
    const model::Clip* clip = script::find_audio_clip(session, id);
    if (!clip) return script::not_found("clip", id.value);
    // A copy, so detected notes can take its place without touching the clip.
    std::vector<model::PitchNote> notes = clip->pitch_map.notes.vec();
    if (notes.empty()) {
        DAW_TRY_ASSIGN(detected, script::detect_notes_op(session, id, analysis::NoteOptions{}));
        notes = std::move(detected);
    }
    DAW_TRY_ASSIGN(track, script::clip_pitch_track(session, id));
    std::vector<NoteDetail> out;
    for (std::size_t i = 0; i < notes.size(); ++i) out.push_back(note_detail(i, notes[i], *track.track));
    return out;
}

// Rounding happens only here; NoteDetail itself keeps full precision.
nlohmann::json note_detail_json(std::span<const NoteDetail> details) {
    nlohmann::json out = nlohmann::json::array();
    for (const NoteDetail& d : details)
        out.push_back({{"index", d.index},
                       {"start", d.start},
                       {"end", d.end},
                       {"pitch_midi", measure::rounded(d.pitch_midi, 4)},
                       {"shift_cents", measure::rounded(d.shift_cents, 2)},
                       {"frames", d.frames},
                       {"voiced_share", measure::rounded(d.voiced_share, 3)},
                       {"confidence", measure::rounded(d.confidence, 3)},
                       {"octave_ambiguous_share", measure::rounded(d.octave_ambiguous_share, 3)},
                       {"octave_away_share", measure::rounded(d.octave_away_share, 3)},
                       {"measured_midi", analysis::rounded_number(d.measured_midi, 4)},
                       {"off_semitone_cents", analysis::rounded_number(d.off_semitone_cents, 1)},
                       {"off_semitone_after_cents", analysis::rounded_number(d.off_semitone_after_cents, 1)},
                       {"spread_cents", analysis::rounded_number(d.spread_cents, 1)},
                       {"range_cents", analysis::rounded_number(d.range_cents, 1)},
                       {"drift_cents", analysis::rounded_number(d.drift_cents, 1)}});
    return out;
}

}  // namespace daw::tools
