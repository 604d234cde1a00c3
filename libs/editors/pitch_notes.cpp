/*
 * Holds the calculations behind editing pitch notes, without drawing or sending anything itself.
 * Time helpers convert between source and clip seconds, and the layout, selection and view
 * functions build on them or on the notes' sounding pitch. Drag functions turn pixel movements
 * into bounded values; others wrap such values as commands and may record them in
 * PendingNoteValues, which apply_pending_edits lays over the clip's notes. Note indices count in
 * the order notes_by_start gives, so the lists passed between these functions must share that
 * order. A pitch_midi of 0 marks an unvoiced note, which most edits pass over.
 */
#include "editors/pitch_notes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <fmt/format.h>

#include "model/time_curves.hpp"
#include "core/float_cast.hpp"
#include "script/note_edits.hpp"
#include "script/note_timing.hpp"
#include "shell/translation.hpp"

namespace daw::editors {

namespace {

// Piecewise linear from one column of the points to the other, flat beyond the ends.
template <class From, class To>
double map_through(std::span<const WarpPoint> points, double t, From from, To to) {
    // Without points the time passes through unchanged, with no limit at either end.
    if (points.empty()) return t;
    // The binary search needs the points ascending in the column being read. It finds the first
    // point not before t, so the segment runs from the point before it. With (0, 0) and (2, 3) as
    // source and timeline seconds, source time 1 gives 1.5.
    auto it = std::lower_bound(points.begin(), points.end(), t,
                               [&](const WarpPoint& p, double value) { return from(p) < value; });
    if (it == points.begin()) return to(points.front());
    if (it == points.end()) return to(points.back());
    const WarpPoint& b = *it;
    const WarpPoint& a = *(it - 1);
    const double span = from(b) - from(a);
    // Keeps a zero, negative or NaN span out of the division below.
    if (!(span > 0.0)) return to(b);
    return to(a) + (t - from(a)) / span * (to(b) - to(a));
}

// Pitch with the note's shift added, 100 cents to the semitone. Tilt, vibrato and drawn lines are
// not part of it.
double sounding_pitch(const PitchNote& note) { return note.pitch_midi + note.shift_cents / 100.0; }

}  // namespace

double source_to_clip_time(std::span<const WarpPoint> points, double t) {
    return map_through(points, t, [](const WarpPoint& p) { return p.source_sec; },
                       [](const WarpPoint& p) { return p.timeline_sec; });
}

double clip_to_source_time(std::span<const WarpPoint> points, double t) {
    return map_through(points, t, [](const WarpPoint& p) { return p.timeline_sec; },
                       [](const WarpPoint& p) { return p.source_sec; });
}

std::vector<WarpPoint> warp_map_of_clip(const model::Clip& clip) {
    if (!clip.warp_map.points.empty()) return {clip.warp_map.points.begin(), clip.warp_map.points.end()};
    // An identity map over the clip's length. Unlike an empty list, it holds times outside 0 to
    // duration_sec at the nearer end, because map_through is flat there.
    return {WarpPoint{0.0, 0.0}, WarpPoint{clip.duration_sec, clip.duration_sec}};
}

Rect note_rect(int lo, int hi, const Rect& canvas, const PitchNote& note, std::span<const WarpPoint> points,
               double view_start, double view_len) {
    auto x_of = [&](double source) {
        return canvas.x0 + (source_to_clip_time(points, source) - view_start) / view_len * canvas.width();
    };
    Rect r;
    r.x0 = x_of(note.start_sec);
    // Very short or zoomed-out notes keep a width of 1.5, and the half height below is at least 2,
    // so they do not vanish.
    r.x1 = std::max(x_of(note.end_sec), r.x0 + 1.5);
    const double row = canvas.height() / static_cast<double>(hi - lo + 1);
    // Row lo has its centre half a row above the bottom edge. With lo 60, hi 71 and a canvas 120
    // high, a row is 10 and pitch 60 is centred 5 above y1.
    const double centre = canvas.y1 - (sounding_pitch(note) - lo + 0.5) * row;
    const double half = std::max(row * 0.5, 2.0);
    r.y0 = centre - half;
    r.y1 = centre + half;
    return r;
}

// Widens the given low and high and never narrows them, so they come back unchanged when no note
// counts. Unvoiced entries are skipped in the first list only; the second is taken whole.
std::pair<double, double> pitch_range_of_notes(std::span<const PitchNote> notes, std::span<const PitchNote> more,
                                               double low, double high) {
    auto take = [&](const PitchNote& note) {
        const double p = sounding_pitch(note);
        // An infinite pitch would stretch the range without end, so non-finite pitches are left
        // out.
        if (!std::isfinite(p)) return;
        low = std::min(low, p);
        high = std::max(high, p);
    };
    for (const PitchNote& note : notes)
        if (note.pitch_midi != 0.0) take(note);
    for (const PitchNote& note : more) take(note);
    return {low, high};
}

std::vector<PitchNote> notes_by_start(std::span<const PitchNote> notes) {
    std::vector<PitchNote> sorted(notes.begin(), notes.end());
    model::sort_pitch_notes(sorted);
    return sorted;
}

void set_shape_value(PitchNote& note, ShapeParam param, double value) {
    switch (param) {
        case ShapeParam::Straighten: note.straighten = value; break;
        case ShapeParam::Vibrato: note.vibrato = value; break;
        case ShapeParam::Formant: note.formant_cents = value; break;
        case ShapeParam::Tilt: note.tilt = value; break;
        case ShapeParam::Volume: note.gain_db = value; break;
    }
}

double shape_value(const PitchNote& note, ShapeParam param) {
    switch (param) {
        case ShapeParam::Straighten: return note.straighten;
        case ShapeParam::Vibrato: return note.vibrato;
        case ShapeParam::Formant: return note.formant_cents;
        case ShapeParam::Tilt: return note.tilt;
        case ShapeParam::Volume: return note.gain_db;
    }
    return 0.0;
}

const std::array<ShapeSpec, 5> kShapeSpecs{{
    {ShapeParam::Straighten, "Straighten", 0.0, 100.0, 100.0, 0.0},
    {ShapeParam::Vibrato, "Vibrato", 0.0, 200.0, 100.0, 1.0},
    {ShapeParam::Tilt, "Tilt", -1200.0, 1200.0, 100.0, 0.0},
    {ShapeParam::Volume, "Volume", -600.0, 120.0, 10.0, 0.0},
    {ShapeParam::Formant, "Formant", -1200.0, 1200.0, 1.0, 0.0},
}};

// Straighten and vibrato are stored as fractions, so 0.5 reads "50 %". The other values are shown
// in the unit they are stored in: cents, semitones or decibels.
std::string shape_value_text(ShapeParam param, double value) {
    switch (param) {
        case ShapeParam::Straighten:
        case ShapeParam::Vibrato: return fmt::format("{:.0f} %", value * 100.0);
        case ShapeParam::Formant: return fmt::format("{:+.0f} ¢", value);
        case ShapeParam::Tilt: return shell::tr_format("{} st", fmt::format("{:+.2f}", value));
        case ShapeParam::Volume: return shell::tr_format("{} dB", fmt::format("{:+.1f}", value));
    }
    return {};
}

gui::cmd::NoteOp shape_set_edit(ShapeParam param, double value, std::optional<std::size_t> note) {
    namespace op = gui::cmd::note;
    std::optional<std::uint64_t> index;
    if (note) index = *note;
    switch (param) {
        case ShapeParam::Straighten: return op::Straighten{value, index};
        case ShapeParam::Vibrato: return op::Vibrato{value, index};
        case ShapeParam::Formant: return op::ShiftFormants{value, index};
        case ShapeParam::Tilt: return op::TiltNotes{value, index};
        // Volume leaves the switch so that the return after it serves both this case and a value
        // outside the enumerators.
        case ShapeParam::Volume: break;
    }
    return op::NoteGain{value, index};
}

// Compares exactly, without tolerance. Unvoiced notes do not count, so a list without voiced notes
// gives false.
bool shape_differs_somewhere(std::span<const PitchNote> notes, ShapeParam param, double value) {
    return std::any_of(notes.begin(), notes.end(),
                       [&](const PitchNote& n) { return n.pitch_midi != 0.0 && shape_value(n, param) != value; });
}

bool shape_enabled(ShapeParam param, bool voice_clip, const PitchNote* focused) {
    if (param == ShapeParam::Volume) return true;
    // Having no focused note does not disable a control; a focused note of another voice than 0
    // does.
    return voice_clip && !(focused && focused->voice_id != 0);
}

// The layers go on in a fixed order and a later one wins: shift overrides, then the panel value,
// then the pending value edit. Sorting comes first because the indices in all three refer to the
// sorted list. Indices past the end are ignored, which lets an edit outlive a change in the number
// of notes.
std::vector<PitchNote> apply_pending_edits(std::span<const PitchNote> clip_notes, const ShiftPairs& overrides,
                                           const PendingNoteValues& pending) {
    std::vector<PitchNote> notes = notes_by_start(clip_notes);
    for (const auto& [index, cents] : overrides)
        if (index < notes.size()) notes[index].shift_cents = cents;
    if (const auto& panel = pending.panel_value) {
        // A panel value without a note goes to every voiced note.
        for (std::size_t i = 0; i < notes.size(); ++i)
            if ((!panel->note || *panel->note == i) && notes[i].pitch_midi != 0.0)
                set_shape_value(notes[i], panel->param, panel->value);
    }
    if (const auto& edit = pending.pending_value_edit) {
        for (std::size_t i : edit->indices)
            if (i < notes.size() && notes[i].pitch_midi != 0.0) set_shape_value(notes[i], edit->param, edit->value);
    }
    return notes;
}

// Builds the command for a shift drag and stores the same clamped pairs as live overrides, so the
// notes can show the result early. If no pair changes a shift, it returns nothing and leaves the
// pending state alone.
std::optional<gui::cmd::NoteOp> shift_edit_from_pairs(PendingNoteValues& pending, std::span<const PitchNote> notes,
                                                      const ShiftPairs& pairs) {
    ShiftPairs kept;
    bool changed = false;
    for (const auto& [index, cents] : pairs) {
        if (index >= notes.size() || notes[index].pitch_midi == 0.0) continue;
        const double clamped = std::clamp(cents, -1200.0, 1200.0);
        if (clamped != notes[index].shift_cents) changed = true;
        // Pairs that equal the present shift are kept too, as long as another one changes. A
        // request of 1500 cents is kept as 1200.
        kept.emplace_back(index, clamped);
    }
    if (!changed) return std::nullopt;
    pending.live_shift_overrides = kept;
    // Since something changed, kept has at least one entry here; a single one uses the simpler
    // command.
    if (kept.size() == 1) return gui::cmd::note::SetNoteShift{kept[0].first, kept[0].second};
    gui::cmd::note::SetNoteShifts shifts;
    for (const auto& [index, cents] : kept) shifts.shifts.emplace_back(index, cents);
    return shifts;
}

gui::cmd::NoteOp param_edit_for_notes(PendingNoteValues& pending, const std::vector<std::size_t>& indices,
                                      ShapeParam param, double value) {
    namespace note = gui::cmd::note;
    // Recorded before the command is returned, so apply_pending_edits can show the value on these
    // notes.
    pending.pending_value_edit = PendingNoteValues::ValueEdit{indices, param, value};
    if (indices.size() == 1) return shape_set_edit(param, value, indices[0]);
    // The enumerator's number travels in the command, so the order of ShapeParam must agree with
    // what the receiver of SetNotesParam expects.
    return note::SetNotesParam{static_cast<std::uint8_t>(param), value, {indices.begin(), indices.end()}};
}

// Shares one drawn stroke of time and pitch points among the notes it passes. Each note takes the
// part within its reach, with points interpolated at the borders, and gets a full replacement for
// its drawn line: old points outside the new part, new ones inside. Notes with fewer than two
// points taken are not returned.
std::vector<std::pair<std::size_t, std::vector<std::pair<double, double>>>> drawn_lines_to_notes(
    std::span<const PitchNote> notes, std::span<const std::pair<double, double>> stroke) {
    // One point per 5 ms, the later replacing the earlier.
    std::map<std::int64_t, std::pair<double, double>> by_slot;
    // Times 0.009 and 0.012 both round to slot 2, so the later drawn one stays. The map also puts
    // a stroke drawn backwards in time order, and distinct slots mean distinct times, which keeps
    // the interpolation below from dividing by zero.
    for (const auto& point : stroke)
        by_slot[core::saturating_cast<std::int64_t>(std::round(point.first / 0.005))] = point;
    std::vector<std::pair<double, double>> points;
    for (const auto& [slot, point] : by_slot) points.push_back(point);

    std::vector<std::pair<std::size_t, std::vector<std::pair<double, double>>>> out;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const PitchNote& note = notes[i];
        if (note.voice_id != 0 || note.pitch_midi == 0.0) continue;
        std::optional<double> earlier_end, later_start;
        for (const PitchNote& other : notes) {
            // Only voice_id is tested for neighbours, so an unvoiced note still limits how far a
            // voiced one reaches.
            if (&other == &note || other.voice_id != 0) continue;
            if (other.start_sec < note.start_sec && (!earlier_end || other.end_sec > *earlier_end))
                earlier_end = other.end_sec;
            if (other.start_sec > note.start_sec && (!later_start || other.start_sec < *later_start))
                later_start = other.start_sec;
        }
        // The reach goes halfway into the gap before the note, or 0.25 s back but not below zero
        // when nothing comes earlier. If the earlier note ends at 1.0 and this one starts at 1.4,
        // lo is 1.2. The outer min keeps lo from passing the note's own start when the two
        // overlap.
        const double lo = earlier_end ? std::min(note.start_sec, (*earlier_end + note.start_sec) / 2)
                                      : std::min(note.start_sec, std::max(note.start_sec - 0.25, 0.0));
        const double hi = later_start ? std::max(note.end_sec, (note.end_sec + *later_start) / 2)
                                      : note.end_sec + 0.25;
        std::vector<std::pair<double, double>> taken;
        for (std::size_t k = 0; k < points.size(); ++k) {
            const auto& p = points[k];
            if (p.first > lo && p.first < hi) {
                // The stroke entered from outside, so its pitch on the border is interpolated.
                // From (1.18, 60) to (1.22, 62) with lo at 1.2, the added point has pitch 61.
                if (taken.empty() && k > 0 && points[k - 1].first < lo) {
                    const auto& q = points[k - 1];
                    taken.emplace_back(lo, q.second + (lo - q.first) / (p.first - q.first) * (p.second - q.second));
                }
                taken.push_back(p);
                if (k + 1 < points.size() && points[k + 1].first > hi) {
                    const auto& q = points[k + 1];
                    taken.emplace_back(hi, p.second + (hi - p.first) / (q.first - p.first) * (q.second - p.second));
                }
            } else if (p.first == lo || p.first == hi) {
                // A point exactly on a border needs no interpolation, and two notes that meet
                // there both take it.
                taken.push_back(p);
            }
        }
        if (taken.size() < 2) continue;
        const double from = taken.front().first, to = taken.back().first;
        std::vector<std::pair<double, double>> line;
        for (const auto& d : note.drawn)
            if (d.first < from || d.first > to) line.push_back(d);
        // Drawn points are stored in semitones relative to the sounding pitch: drawing 62 over a
        // note at 60 shifted by 100 cents stores 1. The limit is two octaves either way.
        for (const auto& [t, pitch] : taken) line.emplace_back(t, std::clamp(pitch - sounding_pitch(note), -24.0, 24.0));
        std::stable_sort(line.begin(), line.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        out.emplace_back(i, std::move(line));
    }
    return out;
}

ViewRange scroll_view_to_note(ViewRange view, double clip_len, double old_centre, double new_centre, bool follow) {
    // A view that already shows the whole clip, or has no length, has nowhere to scroll.
    if (view.len >= clip_len || view.len <= 0.0) return view;
    const double margin = 0.1 * view.len;
    double start = view.start;
    // Following moves the view as far as the note moved, so the note keeps its place on screen.
    // Otherwise the view is recentred only if the note leaves the middle 80 %: a 2 s view at 3 s
    // jumps to 4.5 s for a note at 5.5 s.
    if (follow) {
        start += new_centre - old_centre;
    } else if (new_centre < start + margin || new_centre > start + view.len - margin) {
        start = new_centre - 0.5 * view.len;
    } else {
        return view;
    }
    // At least 0.05 s long but never longer than the clip, so the upper bound of the last clamp
    // cannot go negative.
    const double len = std::min(std::max(view.len, std::min(clip_len, 0.05)), clip_len);
    if (len >= 0.999 * clip_len) return {};
    // Keeps the note's centre a margin away from both edges. The clamp to the clip comes
    // afterwards and wins, so near the clip's ends the margin may shrink.
    start = std::max(std::min(start, new_centre - margin), new_centre + margin - view.len);
    start = std::clamp(start, 0.0, clip_len - len);
    return {start, len};
}

std::set<std::size_t> select_all_notes(std::span<const PitchNote> notes) {
    std::set<std::size_t> out;
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (notes[i].pitch_midi != 0.0) out.insert(i);
    return out;
}

namespace {
// The set is ordered, so this is the lowest index.
std::optional<std::size_t> first_of(const std::set<std::size_t>& selection) {
    return selection.empty() ? std::nullopt : std::optional(*selection.begin());
}
}  // namespace

NoteChoice toggle_note_choice(const NoteChoice& choice, std::size_t note) {
    NoteChoice out = choice;
    // A focused note with nothing selected counts as a selection of one. With 3 focused, toggling
    // 5 gives {3, 5} with focus on 5; toggling 5 again leaves {3} and returns the focus to 3.
    if (out.selection.empty() && out.focused) out.selection.insert(*out.focused);
    if (!out.selection.erase(note)) out.selection.insert(note);
    out.focused = out.selection.contains(note) ? std::optional(note) : first_of(out.selection);
    return out;
}

NoteChoice box_note_choice(const NoteChoice& choice, std::span<const std::pair<std::size_t, Rect>> laid_out,
                           const Rect& box, bool add) {
    NoteChoice out = choice;
    if (!add) out.selection.clear();
    // Rectangles that only touch the box count as hit.
    for (const auto& [i, r] : laid_out)
        if (r.x0 <= box.x1 && r.x1 >= box.x0 && r.y0 <= box.y1 && r.y1 >= box.y0) out.selection.insert(i);
    // The focus stays where it is while its note is still selected.
    if (!out.focused || !out.selection.contains(*out.focused)) out.focused = first_of(out.selection);
    return out;
}

std::optional<KeyRows> fitted_key_rows(std::span<const PitchNote> notes) {
    constexpr double kNone = std::numeric_limits<double>::infinity();
    // The range starts inverted, so it stays inverted when no voiced note with a finite pitch
    // exists, and the next test catches that.
    const auto [low, high] = pitch_range_of_notes(notes, {}, kNone, -kNone);
    if (!(low <= high)) return std::nullopt;
    auto key = [](double p) {
        // Bounded before the conversion to int, so extreme pitches cannot overflow in the
        // arithmetic that follows.
        return static_cast<int>(std::clamp(core::saturating_cast<std::int64_t>(std::round(p)), std::int64_t{-1}, std::int64_t{128}));
    };
    KeyRows rows{std::clamp(key(low) - 1, 0, 127), std::clamp(key(high) + 1, 0, 127)};
    // Small ranges grow to 13 rows around the notes. A single note at 60 gives 59 to 61, then 54
    // to 66. The limit of 115 leaves room for hi within 127.
    if (rows.hi - rows.lo <= 11) {
        rows.lo = std::clamp(rows.lo - (12 - (rows.hi - rows.lo)) / 2, 0, 115);
        rows.hi = rows.lo + 12;
    }
    return rows;
}

// Moves the rows without changing how many are shown. The span must not exceed 127, or the final
// clamp would have its bounds reversed.
KeyRows rows_following_note(KeyRows rows, double from, double to, bool follow) {
    const int span = rows.hi - rows.lo;
    const auto key = [](double p) {
        return static_cast<int>(std::clamp(core::saturating_cast<std::int64_t>(std::round(p)), std::int64_t{-1000},
                                           std::int64_t{1000}));
    };
    const int r = key(to);
    int hi = rows.hi;
    if (follow) hi += r - key(from);
    const int margin = span + 1 >= 5 ? 1 : 0;
    // Keeps the target inside the rows, one row from the edge when at least five are shown. Rows
    // 54 to 66 with a target of 67 and no following become 56 to 68.
    hi = std::min(std::max(r + margin, hi), r + span - margin);
    hi = std::clamp(hi, span, 127);
    return {hi - span, hi};
}

double dragged_shift(const PitchNote& note, double shift_at_start, double dy, double row_height, bool fine,
                     const std::vector<int>* scale) {
    // Movements under 4 px leave the shift alone, so a click does not retune the note. The negated
    // comparisons also turn away NaN.
    if (!(std::abs(dy) >= 4.0) || !(row_height > 0.0)) return shift_at_start;
    double shift = shift_at_start - dy / row_height * 100.0;
    if (fine) {
        shift = std::round(shift);
    } else {
        const double pitch = note.pitch_midi + shift / 100.0;
        // The resulting pitch is snapped, not the shift, so an out-of-tune note lands on a true
        // semitone or scale step. At 60.2, dragging up 2.5 rows reaches 62.7, snaps to 63 and
        // gives 280 cents.
        const double snapped = scale && !scale->empty() ? script::nearest_scale_pitch(*scale, pitch) : std::round(pitch);
        shift = (snapped - note.pitch_midi) * 100.0;
    }
    return std::clamp(shift, -1200.0, 1200.0);
}

bool hear_dragged_note(const std::optional<HeardShift>& last, double shift, double shift_at_start, double now) {
    if (shift == shift_at_start) return false;
    // The first change sounds at once. Later ones need a difference of 1 cent and 0.12 s since the
    // last, which limits how often a drag retriggers the sound.
    return !last || (std::abs(shift - last->cents) >= 1.0 && now - last->time >= 0.12);
}

// Puts two settings on one axis: positive values straighten, negative ones raise vibrato above 1.
// Vibrato 1.5 without straightening gives -0.5, which straighten_vibrato_of turns back into 0 and
// 1.5. Any straightening hides the vibrato value.
double shape_handle_value(const PitchNote& note) { return note.straighten > 0.0 ? note.straighten : 1.0 - note.vibrato; }

double shape_handle_dragged(double at_start, double dy, double row_height) {
    if (!(row_height > 0.0)) return at_start;
    // Four rows of downward drag cover a whole unit, for instance from untouched to fully
    // straightened.
    return std::clamp(at_start + dy / row_height * 0.25, -1.0, 1.0);
}

StraightenVibrato straighten_vibrato_of(double v) {
    if (v >= 0.0) return {std::min(v, 1.0), 1.0};
    return {0.0, std::min(1.0 - v, 2.0)};
}

double tilt_handle_dragged(bool from_start, double at_start, double dy, double row_height) {
    if (!(row_height > 0.0)) return at_start;
    // One row of drag is two semitones of tilt. The two handles work in opposite directions: one
    // row down from 0 gives 2 at the start and -2 at the other end.
    const double rows = dy / row_height * 2.0;
    return std::clamp(from_start ? at_start + rows : at_start - rows, -12.0, 12.0);
}

std::optional<Retime> retime_for_drag(RetimeKind kind, double dt, double ts, double te, double g) {
    if (!(g > 0.0)) return std::nullopt;
    // Positions are rounded, not distances, so the edge lands on the grid even if it began off it.
    // Moving a start of 0.37 by 0.2 on a 0.25 grid ends at 0.5, a value of 0.13.
    auto on_grid = [&](double t) { return std::round(t / g) * g; };
    double value = 0.0;
    bool changed = false;
    switch (kind) {
        case RetimeKind::Move:
            value = on_grid(dt + ts) - ts;
            changed = std::abs(value) > 1e-9;
            break;
        case RetimeKind::Duration:
            // Duration yields a length, whereas Move and Start yield an offset. The length is at
            // least one grid step, and Start likewise leaves at least one step before the end.
            value = std::max(on_grid(dt + te) - ts, g);
            changed = std::abs(value - (te - ts)) > 1e-9;
            break;
        case RetimeKind::Start:
            value = std::min(on_grid(dt + ts) - ts, (te - ts) - g);
            changed = std::abs(value) > 1e-9;
            break;
    }
    // Differences within 1e-9 are rounding noise and produce no edit.
    if (!changed || !std::isfinite(value)) return std::nullopt;
    return Retime{kind, value};
}

std::optional<RetimePreview> retime_warp_preview(const std::vector<PitchNote>& notes, const std::vector<WarpPoint>& points,
                                                 std::uint32_t sample_rate, const std::optional<RetimeRequest>& request) {
    if (!request) return std::nullopt;
    const script::NoteTimingKind kind = request->retime.kind == RetimeKind::Move       ? script::NoteTimingKind::Move
                                        : request->retime.kind == RetimeKind::Duration ? script::NoteTimingKind::SetDuration
                                                                                       : script::NoteTimingKind::MoveStart;
    auto result = script::change_note_timing(notes, points, sample_rate, request->note, kind, request->retime.value);
    if (result) return RetimePreview{std::move(*result), std::nullopt};
    const std::string& text = result.error().message();
    // The message is cut before its first " (". Without one, find returns npos and substr keeps
    // the whole text.
    return RetimePreview{{}, text.substr(0, text.find(" ("))};
}

std::string pitch_text(double pitch) {
    static constexpr const char* kNames[] = {"C", "C♯", "D", "D♯", "E", "F", "F♯", "G", "G♯", "A", "A♯", "B"};
    const std::int64_t k = core::saturating_cast<std::int64_t>(std::round(pitch));
    const double cents = std::round((pitch - static_cast<double>(k)) * 100.0);
    // Integer division truncates towards zero, so negative keys need their own branch to round
    // down. Key -1 gives octave -2, and the doubled modulo below picks B instead of a negative
    // index.
    const std::int64_t octave = (k >= 0 ? k / 12 : -((-k + 11) / 12)) - 1;
    const char* name = kNames[((k % 12) + 12) % 12];
    if (cents != 0.0) return fmt::format("{}{} {:+.0f}¢", name, octave, cents);
    return fmt::format("{}{}", name, octave);
}

std::string note_status_text(bool applied, const PitchNote& note, std::span<const WarpPoint> points) {
    using shell::tr_format;
    const auto shift = fmt::format("{:+.0f}", note.shift_cents);
    std::string status;
    // The order decides the wording: an unapplied note is a candidate whatever its voice, and a
    // second-voice note states its shift even when that is zero.
    if (!applied) status = shell::tr("candidate");
    else if (note.voice_id == 1) status = tr_format("second voice, shift {}¢", shift);
    else if (note.shift_cents == 0.0) status = shell::tr("applied");
    else status = tr_format("applied, shift {}¢", shift);
    if (note.straighten != 0.0) status += tr_format(", straighten {} %", fmt::format("{:.0f}", note.straighten * 100.0));
    if (note.vibrato != 1.0) status += tr_format(", vibrato {} %", fmt::format("{:.0f}", note.vibrato * 100.0));
    if (note.formant_cents != 0.0) status += tr_format(", formant {}¢", fmt::format("{:+.0f}", note.formant_cents));
    // Notes keep source seconds, so both ends go through the warp map to show clip time.
    const std::string times = tr_format("{}–{} s", fmt::format("{:.3f}", source_to_clip_time(points, note.start_sec)),
                                        fmt::format("{:.3f}", source_to_clip_time(points, note.end_sec)));
    return fmt::format("{} · {} · {}", pitch_text(sounding_pitch(note)), times, status);
}

// Picks the note to focus after an edit. A note named by the edit comes first; where a list is
// given, the preferred note wins if it is in that list, otherwise the first entry does. An empty
// list gives no focus.
std::optional<std::uint64_t> edit_focus_note(const gui::cmd::NoteOp& edit, std::optional<std::uint64_t> preferred) {
    using Notes = std::vector<std::uint64_t>;
    const auto from_list = [&](const Notes& notes) -> std::optional<std::uint64_t> {
        if (notes.empty()) return std::nullopt;
        if (preferred && std::find(notes.begin(), notes.end(), *preferred) != notes.end()) return preferred;
        return notes.front();
    };
    const auto from_optional = [&](const std::optional<std::uint64_t>& note) { return note ? note : preferred; };
    namespace note = gui::cmd::note;
    // The branches are chosen by type at compile time. The last one takes every remaining command
    // and needs an optional notes list there, so a command type of another form must get its own
    // branch.
    return std::visit(
        [&](const auto& op) -> std::optional<std::uint64_t> {
            using Op = std::decay_t<decltype(op)>;
            if constexpr (std::is_same_v<Op, note::SetNoteShift> || std::is_same_v<Op, note::SetNoteBounds> ||
                          std::is_same_v<Op, note::RetimeNote>)
                return op.note;
            else if constexpr (std::is_same_v<Op, note::SplitNote> || std::is_same_v<Op, note::MergeNotes>)
                return std::nullopt;
            else if constexpr (std::is_same_v<Op, note::QuantizePitch>)
                return preferred;
            else if constexpr (std::is_same_v<Op, note::Straighten> || std::is_same_v<Op, note::Vibrato> ||
                               std::is_same_v<Op, note::ShiftFormants> || std::is_same_v<Op, note::TiltNotes> ||
                               std::is_same_v<Op, note::NoteGain>)
                return from_optional(op.note);
            else if constexpr (std::is_same_v<Op, note::SetNoteShifts>) {
                Notes notes;
                for (const auto& [id, cents] : op.shifts) notes.push_back(id);
                return from_list(notes);
            } else if constexpr (std::is_same_v<Op, note::DrawNotes>) {
                Notes notes;
                for (const gui::cmd::DrawnLine& line : op.lines) notes.push_back(line.note);
                return from_list(notes);
            } else if constexpr (std::is_same_v<Op, note::SetNotesParam> || std::is_same_v<Op, note::SetStraightenVibrato>)
                return from_list(op.notes);
            else  // ResetNotes, QuantizeToMidi: no list means every note
                return op.notes ? from_list(*op.notes) : preferred;
        },
        edit);
}

bool clip_is_mono(const model::Project& project, const model::Clip& clip) {
    for (const model::AudioSource& source : project.audio_sources)
        if (source.id == clip.source_id) return source.channels <= 1;
    // A clip whose source is not in the project counts as mono.
    return true;
}

std::string_view detect_notes_hover(bool mono, bool has_notes) {
    if (!mono)
        return shell::tr("A stereo clip is made mono first: a mono copy goes to Recordings (Ctrl+Z brings the stereo clip "
                         "back), then its notes are found");
    if (has_notes)
        return shell::tr("Analyse the clip again: new notes replace the current ones and their edits (Ctrl+Z brings them "
                         "back)");
    return shell::tr("Analyse the clip's pitch and make its notes (mono clips; one undo step)");
}

// The order of the tests is the priority. An empty detection is reported even while busy, and a
// request in flight shows as busy only when there are no voiced notes, so an existing count stays
// visible. The first number includes the second voice: 5 voiced notes, 2 of them with voice_id 1,
// read as 5 and 2.
NoteToolbarStatus note_toolbar_status(std::span<const PitchNote> notes, bool empty_detection, bool busy, bool in_flight) {
    using Kind = NoteToolbarStatus::Kind;
    const auto voiced = std::ranges::count_if(notes, [](const PitchNote& n) { return n.pitch_midi != 0.0; });
    const auto second = std::ranges::count_if(notes, [](const PitchNote& n) { return n.pitch_midi != 0.0 && n.voice_id == 1; });
    if (empty_detection) return {Kind::NoNotes, std::string(shell::tr("No notes found"))};
    if (busy || (in_flight && voiced == 0)) return {Kind::Busy, std::string(shell::tr("Analysing pitch…"))};
    if (second > 0) return {Kind::Count, shell::tr_format("{} notes in pitch map, {} in the second voice", voiced, second)};
    if (voiced > 0) return {Kind::Count, shell::tr_format("{} notes in pitch map", voiced)};
    return {};
}

std::string_view note_toolbar_hint(bool mono, bool has_notes) {
    if (!mono) return shell::tr("A stereo clip: Detect notes makes it mono first (notes are edited on one voice).");
    if (!has_notes) return shell::tr("Detect notes, then drag them here; the sound changes only when you edit a note.");
    return shell::tr("Clips with a note map cannot be trimmed until the map is cleared.");
}

}  // namespace daw::editors
