/*
 * Reads, checks and stores the list of pitch notes of an audio clip. The check sorts pointers to
 * the notes by start, links each note to its neighbours in the same voice, and uses those links
 * for the overlap rule and for how far a drawn line may reach. Storing runs that check first, then
 * compares with the clip's present list and applies an edit only when they differ.
 */
#include "script/pitch_notes.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <optional>

#include "model/time_curves.hpp"
#include "model/edit.hpp"
#include "script/clip_ops.hpp"
#include "script/errors.hpp"
#include "script/session_edits.hpp"

namespace daw::script {

namespace m = model;

namespace {

constexpr const char* kRangeRule =
    "pitch notes must not overlap within a voice, voice_id 0 or 1, shift -1200..1200 cents, straighten 0..1, "
    "vibrato 0..2 and formants -1200..1200 cents";

// NaN fails both comparisons and so is never within a range.
bool within(double value, double low, double high) { return value >= low && value <= high; }

// Sorting pointers leaves the caller's list in its order and copies no drawn lines. They hold only
// as long as that vector is neither changed nor destroyed.
std::vector<const m::PitchNote*> by_start(const std::vector<m::PitchNote>& notes) {
    std::vector<const m::PitchNote*> out;
    out.reserve(notes.size());
    for (const m::PitchNote& n : notes) out.push_back(&n);
    std::stable_sort(out.begin(), out.end(),
                     [](const m::PitchNote* a, const m::PitchNote* b) { return m::pitch_note_before(*a, *b); });
    return out;
}

// The line may reach halfway into the gap to the neighbour in the same voice, or 0.25 s where
// there is none. With an earlier note ending at 1.0 and this one starting at 1.4, points may begin
// at 1.2.
bool drawn_line_fits(const m::PitchNote& note, const m::PitchNote* earlier, const m::PitchNote* later) {
    if (note.drawn.size() > kMaxDrawnPoints) return false;
    // The outer minimum keeps the limit from falling after the note's own start, as the clamp to 0
    // would for a negative start.
    const double low = std::min(earlier ? (earlier->end_sec + note.start_sec) / 2.0 : std::max(note.start_sec - 0.25, 0.0),
                                note.start_sec);
    const double high = std::max(later ? (note.end_sec + later->start_sec) / 2.0 : note.end_sec + 0.25, note.end_sec);
    double previous = -INFINITY;
    for (const auto& [time, value] : note.drawn) {
        if (!std::isfinite(time) || !std::isfinite(value)) return false;
        // The tiny margin absorbs rounding at the limits. Points may share a time but not go back.
        if (time < low - 1e-9 || time > high + 1e-9 || std::abs(value) > 24.0 || time < previous) return false;
        previous = time;
    }
    return true;
}

}  // namespace

AppResult<std::vector<m::PitchNote>> analysed_notes_of_clip(const ScriptSession& session, m::ClipId clip) {
    const m::Clip* found = find_audio_clip(session, clip);
    if (!found) return not_found("clip", clip.value);
    std::vector<m::PitchNote> notes = found->pitch_map.notes.vec();
    if (std::none_of(notes.begin(), notes.end(), [](const m::PitchNote& n) { return n.pitch_midi != 0.0; }))
        return invalid(fmt::format("clip {} has no analysed notes; apply detect_notes first", clip.value));
    m::sort_pitch_notes(notes);
    return notes;
}

AppResult<void> check_pitch_notes(const std::vector<m::PitchNote>& notes) {
    if (notes.size() > kMaxPitchNotes) return invalid("too many pitch notes");
    const std::vector<const m::PitchNote*> sorted = by_start(notes);
    // This rule is tested on the whole list before the ranges, so a list breaking both gets this
    // message. A vibrato of 1.0 is the neutral value, not 0.
    for (const m::PitchNote* n : sorted)
        if (n->voice_id == 1 && !(n->straighten == 0.0 && n->vibrato == 1.0 && n->formant_cents == 0.0 &&
                                  n->tilt == 0.0 && n->drawn.empty()))
            return invalid(
                "a second voice's notes take a shift and a gain only (no straighten, vibrato, formants, tilt or "
                "pencil)");
    for (const m::PitchNote* n : sorted)
        if (!(n->voice_id <= 1 && within(n->shift_cents, -1200, 1200) && within(n->straighten, 0, 1) &&
              within(n->vibrato, 0, 2) && within(n->formant_cents, -1200, 1200) && within(n->tilt, -12, 12) &&
              within(n->gain_db, -60, 12)))
            return invalid(kRangeRule);
    // Each voice's notes in start order, and for every note its neighbours in its voice.
    std::vector<std::optional<std::size_t>> earlier(sorted.size()), later(sorted.size());
    // Voices are walked separately, so notes of different voices may overlap. Within a voice a
    // note may start exactly where the previous one ends: 1.0..2.0 and 2.0..3.0 pass.
    for (std::uint8_t voice : {0, 1}) {
        std::optional<std::size_t> previous;
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            if (sorted[i]->voice_id != voice) continue;
            if (previous) {
                if (sorted[*previous]->end_sec > sorted[i]->start_sec) return invalid(kRangeRule);
                earlier[i] = previous;
                later[*previous] = i;
            }
            previous = i;
        }
    }
    // Runs after the overlap test, so the neighbours' gaps used here are never negative.
    for (std::size_t i = 0; i < sorted.size(); ++i)
        if (!drawn_line_fits(*sorted[i], earlier[i] ? sorted[*earlier[i]] : nullptr,
                             later[i] ? sorted[*later[i]] : nullptr))
            return invalid(fmt::format("a drawn pitch line keeps at most {} points in time order, inside its note or "
                                       "half the gap next to it, within 24 semitones of it",
                                       kMaxDrawnPoints));
    return {};
}

AppResult<void> set_clip_pitch_notes(ScriptSession& session, m::ClipId clip, std::vector<m::PitchNote> notes) {
    // The rules come before the clip lookup and the comparison, so a bad list fails even when it
    // equals the stored one.
    if (auto checked = check_pitch_notes(notes); !checked) return checked;
    const m::Clip* found = find_audio_clip(session, clip);
    if (!found) return not_found("clip", clip.value);
    // The comparison includes order: the same notes listed differently count as a change.
    if (found->pitch_map.notes.vec() == notes) return {};
    m::PitchMap map;
    map.notes = std::move(notes);
    return apply_session_edit(session, model::edits::SetClipPitchMap{clip, std::move(map)});
}

}  // namespace daw::script
