/*
 * Edits the analysed pitch notes of a clip: sets their parameters and shifts, draws lines on them,
 * splits, merges, resizes and resets them, and pulls them to a scale. An editing operation takes
 * the list from analysed_notes_of_clip, works on it here, and hands the whole list to
 * set_clip_pitch_notes_op. An error on the way returns before that call, so an operation on
 * several notes is stored entirely or not at all. Operations that change a note's span also read
 * the clip's pitch track, to measure the pitch again. A pitch_midi of exactly 0.0 marks a note as
 * not analysed, and such a note cannot be edited by its index.
 */
#include "script/note_edits.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <fmt/format.h>
#include <set>

#include "core/utf8.hpp"
#include "model/time_curves.hpp"
#include "script/clip_settings.hpp"
#include "script/errors.hpp"
#include "script/pitch_notes.hpp"

namespace daw::script {

namespace m = model;

namespace {

// Both ends of the range are allowed values; the message is what the caller gets when a value
// falls outside.
struct ParamRule {
    double low, high;
    const char* message;
};

// A new NoteParam needs a case here and in field_of: without one it would get the range 0..0 with
// an empty message, and would write to the gain.
ParamRule rule_of(NoteParam param) {
    switch (param) {
        case NoteParam::Straighten: return {0.0, 1.0, "straighten must be 0..1"};
        case NoteParam::Vibrato: return {0.0, 2.0, "vibrato must be 0..2"};
        case NoteParam::Formants: return {-1200.0, 1200.0, "formant shift must be -1200..1200 cents"};
        case NoteParam::Tilt: return {-12.0, 12.0, "tilt must be -12..12 semitones"};
        case NoteParam::Gain: return {-60.0, 12.0, "note gain must be -60..12 dB"};
    }
    return {0.0, 0.0, ""};
}

// Gain leaves the switch and returns after it, so that the function has a return on every path.
// The reference points into the note, so it lasts only as long as the note stays where it is in
// its list.
double& field_of(m::PitchNote& note, NoteParam param) {
    switch (param) {
        case NoteParam::Straighten: return note.straighten;
        case NoteParam::Vibrato: return note.vibrato;
        case NoteParam::Formants: return note.formant_cents;
        case NoteParam::Tilt: return note.tilt;
        case NoteParam::Gain: break;
    }
    return note.gain_db;
}

// The comparison is written as a negated "inside the range" so that NaN, for which both tests are
// false, is refused too.
AppResult<void> check_param(NoteParam param, double value) {
    const ParamRule rule = rule_of(param);
    if (!(value >= rule.low && value <= rule.high)) return invalid(rule.message);
    return {};
}

std::unexpected<AppError> no_such_note(std::size_t index) {
    return invalid(fmt::format("note {} does not exist or is not analysed", index));
}

// The guard's list, changed by `change` and stored when it passes the whole-list check.
template <class Change>
AppResult<void> edit_notes(ScriptSession& session, m::ClipId clip, Change change) {
    // The change works on this list, and a failing change returns before the store, so a callback
    // may stop halfway without undoing what it has already written.
    auto notes = analysed_notes_of_clip(session, clip);
    if (!notes) return std::unexpected(notes.error());
    if (auto changed = change(*notes); !changed) return changed;
    return set_clip_pitch_notes_op(session, clip, std::move(*notes));
}

// Equal temperament with 440 Hz as note 69: 220 Hz gives 12 * (-1) + 69 = 57. The result is
// fractional, and the frequency must be above zero.
double midi_of(double hz) { return 12.0 * std::log2(hz / 440.0) + 69.0; }

// Keeps what identifies the note (span, measured pitch, voice) and leaves every other field at
// PitchNote's default. A field added to PitchNote is therefore cleared by a reset unless it is
// copied here.
m::PitchNote neutral_form(const m::PitchNote& n) {
    m::PitchNote out;
    out.start_sec = n.start_sec;
    out.end_sec = n.end_sec;
    out.pitch_midi = n.pitch_midi;
    out.voice_id = n.voice_id;
    return out;
}

// After a note's edges changed: its pitch becomes the median over its new span, and its drawn
// values move by the difference so that the line keeps its absolute pitch.
void remeasure(m::PitchNote& note, const PitchTrack& track) {
    // A span without a pitched frame has no median; the note then keeps its old pitch and drawn
    // values, which still agree with each other.
    const auto median = median_pitch_in(track, note.start_sec, note.end_sec);
    if (!median) return;
    // Drawn values are semitones relative to the note's pitch. With pitch 60 and a point at +1 the
    // line is at 61; a new median of 60.5 makes the point +0.5, still 61. This has to run before
    // pitch_midi is overwritten, as it needs the old value.
    for (auto& point : note.drawn) point.second += note.pitch_midi - *median;
    note.pitch_midi = *median;
}

// Mean of a and b weighted by the durations da and db; total is their sum and must not be zero.
double weighted(double a, double b, double da, double db, double total) { return (da * a + db * b) / total; }

}  // namespace

// The size is tested first, so the list is not read out of range. Callers use the returned index,
// or their own once this has passed, without a further check.
AppResult<std::size_t> analysed_index(const std::vector<m::PitchNote>& notes, std::size_t index) {
    if (index >= notes.size() || notes[index].pitch_midi == 0.0) return no_such_note(index);
    return index;
}

// No list means every analysed note, while a list that is present but empty means none. One bad
// index fails the whole choice instead of being left out.
AppResult<std::vector<std::size_t>> chosen_clip_notes(const std::vector<m::PitchNote>& notes,
                                                      const std::optional<std::vector<std::size_t>>& indices) {
    std::vector<std::size_t> out;
    if (!indices) {
        for (std::size_t i = 0; i < notes.size(); ++i)
            if (notes[i].pitch_midi != 0.0) out.push_back(i);
        return out;
    }
    for (std::size_t i : *indices) {
        if (auto ok = analysed_index(notes, i); !ok) return std::unexpected(ok.error());
        out.push_back(i);
    }
    // Sorting brings equal indices together, which std::unique needs: {3, 1, 3} becomes {1, 3}.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// With a target, that one note is set whatever its voice. Without one, the value goes to all
// analysed notes of voice 0, and notes of other voices keep theirs.
AppResult<void> set_note_param_op(ScriptSession& session, m::ClipId clip, NoteParam param, NoteTarget target,
                                  double value) {
    if (auto ok = check_param(param, value); !ok) return ok;
    return edit_notes(session, clip, [&](std::vector<m::PitchNote>& notes) -> AppResult<void> {
        if (target) {
            auto index = analysed_index(notes, *target);
            if (!index) return std::unexpected(index.error());
            field_of(notes[*index], param) = value;
            return {};
        }
        for (m::PitchNote& n : notes)
            if (n.pitch_midi != 0.0 && n.voice_id == 0) field_of(n, param) = value;
        return {};
    });
}

AppResult<void> set_notes_param_op(ScriptSession& session, m::ClipId clip, const std::vector<std::size_t>& indices,
                                   NoteParam param, double value) {
    if (auto ok = check_param(param, value); !ok) return ok;
    return edit_notes(session, clip, [&](std::vector<m::PitchNote>& notes) -> AppResult<void> {
        // All indices are checked before the second loop, which uses them directly.
        for (std::size_t i : indices)
            if (auto ok = analysed_index(notes, i); !ok) return std::unexpected(ok.error());
        // Gain applies to notes of any voice; the other parameters are written to voice 0 only,
        // and a chosen note of another voice is passed over without an error.
        for (std::size_t i : indices)
            if (param == NoteParam::Gain || notes[i].voice_id == 0) field_of(notes[i], param) = value;
        return {};
    });
}

// Sets both values in one stored edit instead of two. The ranges repeat those in rule_of and have
// to change together with them; NaN is refused here as well.
AppResult<void> set_notes_straighten_vibrato_op(ScriptSession& session, m::ClipId clip,
                                                const std::vector<std::size_t>& indices, double straighten,
                                                double vibrato) {
    if (!(straighten >= 0.0 && straighten <= 1.0 && vibrato >= 0.0 && vibrato <= 2.0))
        return invalid("straighten must be 0..1 and vibrato 0..2");
    return edit_notes(session, clip, [&](std::vector<m::PitchNote>& notes) -> AppResult<void> {
        for (std::size_t i : indices)
            if (auto ok = analysed_index(notes, i); !ok) return std::unexpected(ok.error());
        for (std::size_t i : indices) {
            notes[i].straighten = straighten;
            notes[i].vibrato = vibrato;
        }
        return {};
    });
}

// Adds to the shift already there: +50 twice gives 100 cents. The sum gets no range check here,
// only what the store of the list applies.
AppResult<void> shift_note_op(ScriptSession& session, m::ClipId clip, std::size_t note, double cents) {
    return edit_notes(session, clip, [&](std::vector<m::PitchNote>& notes) -> AppResult<void> {
        auto index = analysed_index(notes, note);
        if (!index) return std::unexpected(index.error());
        notes[*index].shift_cents += cents;
        return {};
    });
}

// Replaces the shift instead of adding to it, through the list form with a single pair.
AppResult<void> set_note_shift_op(ScriptSession& session, m::ClipId clip, std::size_t note, double cents) {
    return set_note_shifts_op(session, clip, {{note, cents}});
}

// Pairs apply in order, so when a note is named twice the last value stays. A bad index discards
// the shifts set before it, as the list is then not stored.
AppResult<void> set_note_shifts_op(ScriptSession& session, m::ClipId clip,
                                   const std::vector<std::pair<std::size_t, double>>& shifts) {
    return edit_notes(session, clip, [&](std::vector<m::PitchNote>& notes) -> AppResult<void> {
        for (const auto& [note, cents] : shifts) {
            auto index = analysed_index(notes, note);
            if (!index) return std::unexpected(index.error());
            notes[*index].shift_cents = cents;
        }
        return {};
    });
}

// Returns how many notes really changed. Notes already neutral are not counted, and when none
// changed the list is not stored at all.
AppResult<std::size_t> reset_notes_op(ScriptSession& session, m::ClipId clip,
                                      const std::optional<std::vector<std::size_t>>& indices) {
    auto notes = analysed_notes_of_clip(session, clip);
    if (!notes) return std::unexpected(notes.error());
    auto chosen = chosen_clip_notes(*notes, indices);
    if (!chosen) return std::unexpected(chosen.error());
    std::size_t count = 0;
    for (std::size_t i : *chosen) {
        const m::PitchNote neutral = neutral_form((*notes)[i]);
        if ((*notes)[i] == neutral) continue;
        (*notes)[i] = neutral;
        ++count;
    }
    if (count == 0) return 0;
    if (auto stored = set_clip_pitch_notes_op(session, clip, std::move(*notes)); !stored)
        return std::unexpected(stored.error());
    return count;
}

// Replaces a note's whole line; an empty line removes the drawing.
AppResult<void> draw_note_op(ScriptSession& session, m::ClipId clip,
                             const std::vector<std::pair<std::size_t, DrawnLine>>& lines) {
    return edit_notes(session, clip, [&](std::vector<m::PitchNote>& notes) -> AppResult<void> {
        for (const auto& [note, points] : lines) {
            auto index = analysed_index(notes, note);
            if (!index) return std::unexpected(index.error());
            // The caller's points may come in any order, but the stored line is kept in time
            // order. The sort is stable so that points at the same time stay in the order given,
            // and strong_order ranks even NaN, which a plain < could not do without breaking the
            // sort's ordering rule.
            DrawnLine sorted = points;
            std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
                return std::strong_order(a.first, b.first) < 0;
            });
            notes[*index].drawn = std::move(sorted);
        }
        return {};
    });
}

AppResult<DrawnLine> note_drawing_op(const ScriptSession& session, m::ClipId clip, std::size_t note) {
    auto notes = analysed_notes_of_clip(session, clip);
    if (!notes) return std::unexpected(notes.error());
    auto index = analysed_index(*notes, note);
    if (!index) return std::unexpected(index.error());
    // Values come back as stored, relative to the note and not as absolute pitches.
    return (*notes)[*index].drawn;
}

// Takes frames whose centre lies in [from, to), so two notes meeting at an edge never share a
// frame. Frames without a frequency are skipped, and when nothing is left the result is empty.
std::optional<double> median_pitch_in(const PitchTrack& track, double from, double to) {
    std::vector<double> pitches;
    const double rate = static_cast<double>(track.sample_rate);
    for (const analysis::PitchFrame& f : track.frames) {
        const double t = static_cast<double>(f.center_frame) / rate;
        if (f.hz && t >= from && t < to) pitches.push_back(midi_of(*f.hz));
    }
    if (pitches.empty()) return std::nullopt;
    std::sort(pitches.begin(), pitches.end());
    const std::size_t n = pitches.size();
    // An even count has two middle values and takes their mean: 60, 61, 62, 64 gives 61.5.
    return n % 2 ? pitches[n / 2] : (pitches[n / 2 - 1] + pitches[n / 2]) / 2.0;
}

// Both halves inherit all settings of the note; only the span, the measured pitch and the drawn
// line differ.
AppResult<void> split_note_op(ScriptSession& session, m::ClipId clip, std::size_t note, double time) {
    auto notes = analysed_notes_of_clip(session, clip);
    if (!notes) return std::unexpected(notes.error());
    auto index = analysed_index(*notes, note);
    if (!index) return std::unexpected(index.error());
    // A copy, because the note's place in the list is overwritten and the insert may move the
    // list's storage.
    const m::PitchNote original = (*notes)[*index];
    // Leaves each half at least 10 ms, so a note shorter than 20 ms cannot be split. NaN fails the
    // test too.
    if (!(time >= original.start_sec + 0.01 && time <= original.end_sec - 0.01))
        return invalid("split point must be at least 10 ms inside the note");
    auto track = clip_pitch_track(session, clip);
    if (!track) return std::unexpected(track.error());
    m::PitchNote first = original, second = original;
    first.end_sec = time;
    second.start_sec = time;
    first.drawn.clear();
    second.drawn.clear();
    // A point exactly at the cut goes to neither side here, since the cut's own point is added to
    // both below and would otherwise be there twice.
    for (const auto& point : original.drawn) {
        if (point.first < time) first.drawn.push_back(point);
        else if (point.first > time) second.drawn.push_back(point);
    }
    // Each half gets the line's value at the cut as its end or start point, so the drawn line
    // meets itself there. It goes last in the first half and first in the second, which keeps both
    // in time order.
    if (const auto at_cut = m::drawn_curve_value_at(original.drawn, time)) {
        first.drawn.emplace_back(time, *at_cut);
        second.drawn.insert(second.drawn.begin(), {time, *at_cut});
    }
    // Runs once the points are complete, because it also moves the drawn values, the new cut
    // points included.
    remeasure(first, *track->track);
    remeasure(second, *track->track);
    (*notes)[*index] = std::move(first);
    // The second half goes directly after the first, so every later note's index grows by one.
    notes->insert(notes->begin() + static_cast<std::ptrdiff_t>(*index) + 1, std::move(second));
    return set_clip_pitch_notes_op(session, clip, std::move(*notes));
}

// Joins the note with the next one in the list, which must be analysed too. The result spans from
// the start of the first to the end of the second, including any gap between them.
AppResult<void> merge_notes_op(ScriptSession& session, m::ClipId clip, std::size_t note) {
    auto notes = analysed_notes_of_clip(session, clip);
    if (!notes) return std::unexpected(notes.error());
    auto index = analysed_index(*notes, note);
    if (!index) return std::unexpected(index.error());
    if (*index + 1 >= notes->size() || (*notes)[*index + 1].pitch_midi == 0.0)
        return invalid(fmt::format("note {} has no analysed next note to merge", note));
    auto track = clip_pitch_track(session, clip);
    if (!track) return std::unexpected(track.error());
    // References into the list: everything needed from them has to be read before the joined note
    // is written over the first and the second is erased.
    const m::PitchNote& a = (*notes)[*index];
    const m::PitchNote& b = (*notes)[*index + 1];
    // Only the notes' own lengths count as weights, not a gap between them. A 0.3 s note with
    // straighten 1 and a 0.1 s note with straighten 0 join to 0.75.
    const double da = a.end_sec - a.start_sec, db = b.end_sec - b.start_sec, total = da + db;
    m::PitchNote joined;
    joined.start_sec = a.start_sec;
    joined.end_sec = b.end_sec;
    // The pitch is measured over the joined span; the weighted mean of the two old pitches serves
    // only when no pitched frame lies in it.
    joined.pitch_midi = median_pitch_in(*track->track, joined.start_sec, joined.end_sec)
                            .value_or(weighted(a.pitch_midi, b.pitch_midi, da, db, total));
    joined.shift_cents = weighted(a.shift_cents, b.shift_cents, da, db, total);
    joined.straighten = weighted(a.straighten, b.straighten, da, db, total);
    joined.vibrato = weighted(a.vibrato, b.vibrato, da, db, total);
    joined.formant_cents = weighted(a.formant_cents, b.formant_cents, da, db, total);
    joined.tilt = weighted(a.tilt, b.tilt, da, db, total);
    joined.gain_db = weighted(a.gain_db, b.gain_db, da, db, total);
    joined.voice_id = 0;
    // Drawn values are relative to pitch plus shift, and the joined note has a new sum of these. A
    // part at 60 with 50 cents and a point at +1 sounds at 61.5; if the joined note sounds at 61,
    // the point becomes +0.5.
    const double sounding = joined.pitch_midi + joined.shift_cents / 100.0;
    for (const m::PitchNote* part : {&a, &b})
        for (const auto& [t, v] : part->drawn)
            joined.drawn.emplace_back(t, v + (part->pitch_midi + part->shift_cents / 100.0) - sounding);
    (*notes)[*index] = std::move(joined);
    notes->erase(notes->begin() + static_cast<std::ptrdiff_t>(*index) + 1);
    return set_clip_pitch_notes_op(session, clip, std::move(*notes));
}

// Moves the edges as far as the neighbours allow instead of refusing a request that goes too far.
// With the neighbours ending at 1.0 and starting at 2.0, asking for 0.8 to 2.5 gives 1.0 to 2.0.
AppResult<void> set_note_edges_op(ScriptSession& session, m::ClipId clip, std::size_t note, double start, double end) {
    auto notes = analysed_notes_of_clip(session, clip);
    if (!notes) return std::unexpected(notes.error());
    auto index = analysed_index(*notes, note);
    if (!index) return std::unexpected(index.error());
    // NaN would pass through std::clamp unchanged and also pass the length test below, as
    // comparisons with it are false.
    if (!std::isfinite(start) || !std::isfinite(end)) return invalid("a note's edges must be finite");
    auto track = clip_pitch_track(session, clip);
    if (!track) return std::unexpected(track.error());
    m::PitchNote& n = (*notes)[*index];
    double lower = 0.0;
    double upper = static_cast<double>(track->track->input_frames) / static_cast<double>(track->track->sample_rate);
    // Only notes of the same voice limit each other. Those earlier in the list bound the start and
    // those later bound the end, so this relies on a voice's notes being listed in time order.
    for (std::size_t i = 0; i < notes->size(); ++i) {
        const m::PitchNote& other = (*notes)[i];
        if (i == *index || other.voice_id != n.voice_id) continue;
        if (i < *index) lower = std::max(lower, other.end_sec);
        else upper = std::min(upper, other.start_sec);
    }
    // A list reaching beyond the analysed audio leaves no room between the bounds.
    if (lower > upper) return invalid("a note must stay at least 20 ms long");
    const double new_start = std::clamp(start, lower, upper);
    const double new_end = std::clamp(end, lower, upper);
    // Also catches edges given in the wrong order, and a span wholly beyond a neighbour, which
    // clamps to zero length.
    if (new_end - new_start < 0.02) return invalid("a note must stay at least 20 ms long");
    n.start_sec = new_start;
    n.end_sec = new_end;
    // Points outside the new span go before the pitch is measured again; those exactly on an edge
    // stay.
    std::erase_if(n.drawn, [&](const auto& p) { return p.first < new_start || p.first > new_end; });
    remeasure(n, *track->track);
    return set_clip_pitch_notes_op(session, clip, std::move(*notes));
}

// Returns the scale's pitch classes in ascending order, with C as 0. Case and the amount of white
// space do not matter.
AppResult<std::vector<int>> parse_scale(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    std::vector<std::string> words;
    std::size_t pos = 0;
    while (pos < lower.size()) {
        while (pos < lower.size() && std::isspace(static_cast<unsigned char>(lower[pos]))) ++pos;
        const std::size_t begin = pos;
        while (pos < lower.size() && !std::isspace(static_cast<unsigned char>(lower[pos]))) ++pos;
        if (pos > begin) words.push_back(lower.substr(begin, pos - begin));
    }
    const auto fail = [&] {
        return invalid(fmt::format(
            "unknown scale {}; use e.g. \"A minor\", \"F# major\", \"E minor pentatonic\" or \"chromatic\"",
            core::quoted_text(text)));
    };
    if (words.size() == 1 && words[0] == "chromatic") return std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    if (words.size() < 2 || words.size() > 3) return fail();
    const std::string& root_word = words[0];
    // The letter's position here selects its pitch class in kClasses, so the two must keep the
    // same order: "f" is at 3, giving 5.
    static constexpr std::string_view kLetters = "cdefgab";
    static constexpr int kClasses[] = {0, 2, 4, 5, 7, 9, 11};
    const std::size_t letter = root_word.empty() ? std::string_view::npos : kLetters.find(root_word[0]);
    if (letter == std::string_view::npos || root_word.size() > 2) return fail();
    int root = kClasses[letter];
    // A flat adds 11, which is one down modulo 12 without going negative. The text is in lower
    // case by now, so "Bb" arrives as "bb": the first b is the letter (11), the second the flat,
    // and 22 % 12 is 10.
    if (root_word.size() == 2) {
        if (root_word[1] == '#') root += 1;
        else if (root_word[1] == 'b') root += 11;
        else return fail();
    }
    std::vector<int> intervals;
    const std::string kind = words.size() == 2 ? words[1] : words[1] + " " + words[2];
    if (kind == "major") intervals = {0, 2, 4, 5, 7, 9, 11};
    else if (kind == "minor") intervals = {0, 2, 3, 5, 7, 8, 10};
    else if (kind == "harmonic minor") intervals = {0, 2, 3, 5, 7, 8, 11};
    else if (kind == "major pentatonic") intervals = {0, 2, 4, 7, 9};
    else if (kind == "minor pentatonic") intervals = {0, 3, 5, 7, 10};
    else return fail();
    // "F# major" has root 6 and gives 6, 8, 10, 11, 1, 3, 5 after the wrap at 12, hence the sort.
    std::vector<int> classes;
    for (int i : intervals) classes.push_back((root + i) % 12);
    std::sort(classes.begin(), classes.end());
    return classes;
}

bool scale_contains(const std::vector<int>& scale, int pitch) {
    // In C++ the remainder of a negative number is negative; adding 12 and reducing again maps
    // pitch -1 to class 11.
    const int cls = ((pitch % 12) + 12) % 12;
    return std::find(scale.begin(), scale.end(), cls) != scale.end();
}

// An octave either way of the pitch's floor meets every pitch class, so any scale that is not
// empty yields a result. An empty one returns the floor itself.
double nearest_scale_pitch(const std::vector<int>& scale, double pitch) {
    const double k0 = std::floor(pitch);
    double best = k0;
    double best_distance = INFINITY;
    for (int d = -12; d <= 12; ++d) {
        const double candidate = k0 + d;
        if (!scale_contains(scale, static_cast<int>(candidate))) continue;
        const double distance = std::fabs(candidate - pitch);
        // Candidates rise, and only a strictly smaller distance replaces the best, so a tie goes
        // to the lower pitch: 61.0 in C major gives 60, not 62.
        if (distance < best_distance) {
            best = candidate;
            best_distance = distance;
        }
    }
    return best;
}

// Moves analysed notes of all voices towards the scale and returns how many changed. The scale and
// strength are checked before the notes are fetched.
AppResult<std::size_t> quantize_pitch_op(ScriptSession& session, m::ClipId clip, std::string_view scale_text,
                                         double strength) {
    auto scale = parse_scale(scale_text);
    if (!scale) return std::unexpected(scale.error());
    if (!(strength >= 0.0 && strength <= 1.0)) return invalid("strength must be 0..1");
    auto notes = analysed_notes_of_clip(session, clip);
    if (!notes) return std::unexpected(notes.error());
    std::size_t count = 0;
    for (m::PitchNote& n : *notes) {
        if (n.pitch_midi == 0.0) continue;
        const double sounding = n.pitch_midi + n.shift_cents / 100.0;
        // Infinity or NaN cannot be converted to int in the scale search, so such a note is left
        // as it is.
        if (!std::isfinite(sounding)) continue;
        const double target = nearest_scale_pitch(*scale, sounding);
        // The step adds to the existing shift. A note sounding at 61.3 in C major has target 62,
        // and strength 0.5 adds 35 cents; running it again covers half of what remains, 17.5 more.
        // A drawn line takes no part in this.
        const double shift = n.shift_cents + (target - sounding) * strength * 100.0;
        if (shift == n.shift_cents) continue;
        n.shift_cents = shift;
        ++count;
    }
    // Nothing is stored when every note is already on its target or the strength is 0.
    if (count == 0) return 0;
    if (auto stored = set_clip_pitch_notes_op(session, clip, std::move(*notes)); !stored)
        return std::unexpected(stored.error());
    return count;
}

}  // namespace daw::script
