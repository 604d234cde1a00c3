#pragma once
// What the pitch-note editor's views share: source time against clip time through a warp map,
// where a note is drawn, the pitch range of notes, the builders of the edits the views send,
// a pencil stroke turned into per-note pitch lines, keeping an edited note in view, and the texts
// that describe a note and a pitch.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "gui/gui_command.hpp"
#include "model/audio_clip.hpp"
#include "model/project.hpp"

namespace daw::editors {

using model::PitchNote;
using model::WarpPoint;
using ShiftPairs = std::vector<std::pair<std::size_t, double>>;

struct Rect {
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
    bool contains(double x, double y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
    bool operator==(const Rect&) const = default;
};

// Piecewise linear through the points, never extrapolated; no points is the identity.
double source_to_clip_time(std::span<const WarpPoint> points, double t);
double clip_to_source_time(std::span<const WarpPoint> points, double t);
// The clip's warp points, or the identity from (0, 0) to (length, length).
std::vector<WarpPoint> warp_map_of_clip(const model::Clip& clip);

Rect note_rect(int lo, int hi, const Rect& canvas, const PitchNote& note, std::span<const WarpPoint> points,
               double view_start, double view_len);
// Lowest and highest sounding pitch over the voiced notes of `notes` and every note of `more`,
// starting from the given pair.
std::pair<double, double> pitch_range_of_notes(std::span<const PitchNote> notes, std::span<const PitchNote> more,
                                               double low, double high);

// The notes sorted by start (stable), as every note index of an edit counts them.
std::vector<PitchNote> notes_by_start(std::span<const PitchNote> notes);

// The shape values a note carries, as the side panel and the edits number them.
enum class ShapeParam : std::uint8_t { Straighten, Vibrato, Formant, Tilt, Volume };
void set_shape_value(PitchNote& note, ShapeParam param, double value);
double shape_value(const PitchNote& note, ShapeParam param);

// How the side panel shows a shape value: its name, the slider's range in shown units, shown
// units per unit of the note's field, and the value that changes nothing.
struct ShapeSpec {
    ShapeParam param;
    const char* name;
    double min = 0.0, max = 0.0, factor = 1.0, neutral = 0.0;
};
// In the panel's order: Straighten, Vibrato, Tilt, Volume, Formant.
extern const std::array<ShapeSpec, 5> kShapeSpecs;
// "40 %", "+1.50 st", "-6.0 dB", "+200 ¢".
std::string shape_value_text(ShapeParam param, double value);
// The set edit of one note's value, or of every note's without a note.
gui::cmd::NoteOp shape_set_edit(ShapeParam param, double value, std::optional<std::size_t> note);
// Some voiced note holds another value: "To all notes" has something to do.
bool shape_differs_somewhere(std::span<const PitchNote> notes, ShapeParam param, double value);
// Volume always; the others on a Voice clip, and not on a second voice's note.
bool shape_enabled(ShapeParam param, bool voice_clip, const PitchNote* focused);

// The editor's copy of what it has sent and not yet seen in the snapshot.
struct PendingNoteValues {
    ShiftPairs live_shift_overrides;
    struct ValueEdit {
        std::vector<std::size_t> indices;
        ShapeParam param = ShapeParam::Straighten;
        double value = 0.0;
    };
    std::optional<ValueEdit> pending_value_edit;
    // The side panel's value: one note, or every note when `note` is absent.
    struct PanelValue {
        std::optional<std::size_t> note;
        ShapeParam param = ShapeParam::Straighten;
        double value = 0.0;
    };
    std::optional<PanelValue> panel_value;
};

// The clip's notes sorted by start with the frame's shift overrides and the pending values laid over.
std::vector<PitchNote> apply_pending_edits(std::span<const PitchNote> clip_notes, const ShiftPairs& overrides,
                                           const PendingNoteValues& pending);

// Nothing when no voiced, in-range pair changes a shift; else one note's or several notes' shift.
std::optional<gui::cmd::NoteOp> shift_edit_from_pairs(PendingNoteValues& pending, std::span<const PitchNote> notes,
                                                      const ShiftPairs& pairs);
gui::cmd::NoteOp param_edit_for_notes(PendingNoteValues& pending, const std::vector<std::size_t>& indices,
                                      ShapeParam param, double value);

// The note that stays focused once the worker has applied `edit`: the note it names, the
// preferred one when a list of notes holds it (else the list's first), none after a split, a
// merge or an empty list, and the preferred note for edits of every note.
std::optional<std::uint64_t> edit_focus_note(const gui::cmd::NoteOp& edit, std::optional<std::uint64_t> preferred);

// A stroke of (source seconds, pitch) points turned into new drawn lines of the first voice's notes.
std::vector<std::pair<std::size_t, std::vector<std::pair<double, double>>>> drawn_lines_to_notes(
    std::span<const PitchNote> notes, std::span<const std::pair<double, double>> stroke);

struct ViewRange {
    double start = 0.0, len = 0.0;  // (0, 0): the whole clip
    bool operator==(const ViewRange&) const = default;
};
// The view after the edited note's centre moved from `old_centre` to `new_centre`.
ViewRange scroll_view_to_note(ViewRange view, double clip_len, double old_centre, double new_centre, bool follow);

std::set<std::size_t> select_all_notes(std::span<const PitchNote> notes);

// What a selection gesture leaves selected and focused.
struct NoteChoice {
    std::set<std::size_t> selection;
    std::optional<std::size_t> focused;
    bool operator==(const NoteChoice&) const = default;
};
// Shift+click: the note joins the selection or leaves it (an empty selection first takes the
// focused note); the focus goes to the note when it is now selected, else to the first selected.
NoteChoice toggle_note_choice(const NoteChoice& choice, std::size_t note);
// A box: every laid-out note whose rectangle touches it (edges included), added to the selection
// with `add`, else in its place; the focus stays when still selected, else goes to the first.
NoteChoice box_note_choice(const NoteChoice& choice, std::span<const std::pair<std::size_t, Rect>> laid_out,
                           const Rect& box, bool add);

// The key rows the canvas shows for the voiced notes: one key of room above and below, and at
// least 13 rows; none when no voiced note has a finite pitch.
struct KeyRows {
    int lo = 0, hi = 0;
    bool operator==(const KeyRows&) const = default;
};
std::optional<KeyRows> fitted_key_rows(std::span<const PitchNote> notes);

// The rows after an arrow key moved the focused note from pitch `from` to `to`: with `follow` they
// move along by the same keys; then the note's key keeps a key of room from either edge (none
// when fewer than 5 rows show), within 0..127 and the same number of rows.
KeyRows rows_following_note(KeyRows rows, double from, double to, bool follow);

// The shift of a note dragged `dy` points down from a shift of `shift_at_start`: nothing moves
// below 4 points; `fine` moves in whole cents, else the sounding pitch snaps to the semitone or,
// with a scale, to its nearest pitch. Always within -1200..1200 cents.
double dragged_shift(const PitchNote& note, double shift_at_start, double dy, double row_height, bool fine,
                     const std::vector<int>* scale);

// A pitch drag plays the note again once its shift has moved at least a cent from the last one
// heard and 0.12 s have passed; never while the shift is back where the drag began.
struct HeardShift {
    double cents = 0.0;
    double time = 0.0;  // input seconds
};
bool hear_dragged_note(const std::optional<HeardShift>& last, double shift, double shift_at_start, double now);

// The top middle handle's one value: above 0 it straightens the note (up to 1), below 0 it widens
// the vibrato (1 - v, up to 2). A drag `dy` points down adds a quarter per row.
double shape_handle_value(const PitchNote& note);
double shape_handle_dragged(double at_start, double dy, double row_height);
struct StraightenVibrato {
    double straighten = 0.0, vibrato = 1.0;
    bool operator==(const StraightenVibrato&) const = default;
};
StraightenVibrato straighten_vibrato_of(double v);
// The top corner handles tilt the note: two semitones per row, the start corner the other way.
double tilt_handle_dragged(bool from_start, double at_start, double dy, double row_height);

// A note's body dragged along time by `dt` seconds of clip time: its start (ts) and end (te) in
// clip time land on the grid step `g`. Move gives the distance moved, Duration the new length (at
// least one step), Start the distance the start moves (never closer than one step to the end).
// None when the note would not change.
enum class RetimeKind : std::uint8_t { Move = 0, Duration = 1, Start = 2 };
struct Retime {
    RetimeKind kind = RetimeKind::Move;
    double value = 0.0;
    bool operator==(const Retime&) const = default;
};
std::optional<Retime> retime_for_drag(RetimeKind kind, double dt, double ts, double te, double g);

// The warp map a timing edit of one note gives the clip while it is dragged or on its way to the
// worker: none without an edit, else the map, or the refusal's text up to its details (" (…").
struct RetimeRequest {
    std::size_t note = 0;
    Retime retime;
    bool operator==(const RetimeRequest&) const = default;
};
struct RetimePreview {
    std::vector<WarpPoint> points;
    std::optional<std::string> error;
};
std::optional<RetimePreview> retime_warp_preview(const std::vector<PitchNote>& notes, const std::vector<WarpPoint>& points,
                                                 std::uint32_t sample_rate, const std::optional<RetimeRequest>& request);

// "C4", "D4 −50¢" style texts: the pitch class with a sharp sign and the octave, cents when off.
std::string pitch_text(double pitch);
// The hover line of a note: pitch, clip times and what was done to it.
std::string note_status_text(bool applied, const PitchNote& note, std::span<const WarpPoint> points);

// ---- the note editor's toolbar
// Whether the clip's sound is one channel: a source not known yet (still decoding) counts as mono.
bool clip_is_mono(const model::Project& project, const model::Clip& clip);
// The hover text of "Detect notes": what detecting does to this clip.
std::string_view detect_notes_hover(bool mono, bool has_notes);
// The status at the end of the row, the first case that applies: a detection that found nothing,
// the analysis running (or commands in flight before any voiced note), else the voiced notes and
// those in the second voice.
struct NoteToolbarStatus {
    enum class Kind { None, NoNotes, Busy, Count };
    Kind kind = Kind::None;
    std::string text;
    bool operator==(const NoteToolbarStatus&) const = default;
};
NoteToolbarStatus note_toolbar_status(std::span<const PitchNote> notes, bool empty_detection, bool busy, bool in_flight);
// The hint under the row.
std::string_view note_toolbar_hint(bool mono, bool has_notes);

}  // namespace daw::editors
