#pragma once
// The piano roll's keyboard edits (paste position, transposing, stepping through notes, the key
// range following an edited note) and its velocity and sustain-pedal lanes.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "editors/note_rules.hpp"
#include "editors/pitch_notes.hpp"
#include "editors/quantize.hpp"
#include "model/midi.hpp"
#include "shell/themes.hpp"

namespace daw::editors {

using model::MidiControl;
using ControlList = model::CowSeq<MidiControl>;

// A grid line's colour at the editor's grid strength `level` (0..1): up to 0.5 the colour fades in
// from nothing, above it moves toward `text` by up to 80 %.
shell::Colour lerp_colour(shell::Colour colour, shell::Colour text, float level);

// ---- hearing notes
// The one key the piano roll lets sound: the previous key is released before a new one sounds,
// and a key sounds for its note's length, held to 0.12 ... 1.5 s.
struct SoundingKey {
    std::uint8_t key = 0;
    double release_at = 0.0;  // input time, seconds
    bool operator==(const SoundingKey&) const = default;
};
struct KeyChange {
    std::optional<std::uint8_t> release, press;  // sent in this order
};
KeyChange hear_key(std::optional<SoundingKey>& sounding, std::uint8_t key, double length_sec, double now);
// The key to release once its time has come (and it stops sounding).
std::optional<std::uint8_t> release_due(std::optional<SoundingKey>& sounding, double now);

// ---- the row above the piano roll
// What its velocity slider shows, 1..127: the first selected note's velocity (lowest index), else
// the velocity of the notes drawn next.
int toolbar_velocity(const NoteList& notes, const Selection& selected, float new_velocity);
// "{} notes · {} s · {} bars": the note count, the clip's length and its length in bars.
std::string midi_clip_summary(std::size_t note_count, double duration_sec, const Meter& meter);
// The entries of the quantize grid's combo box, in their order: the editor's own grid first.
struct GridEntry {
    std::string_view text;
    std::uint8_t grid;
};
std::span<const GridEntry> quantize_grid_entries();
std::string_view quantize_grid_text(std::uint8_t grid);

// ---- the piano roll's layout
struct KeyRange {
    int low = 48, high = 72;
    bool operator==(const KeyRange&) const = default;
};
// The keys shown when no range was chosen: the notes' keys with a key to spare, at least 24
// keys; 48..72 without notes.
KeyRange automatic_key_range(const NoteList& notes);
// Key rows and time across the notes area.
struct RollGeometry {
    double left = 0.0, right = 1.0, top = 0.0, bottom = 1.0;
    double view_start = 0.0, view_span = 1.0;
    KeyRange keys;
    double row_height() const { return (bottom - top) / (keys.high - keys.low + 1); }
    double x_of(double t) const { return left + (t - view_start) / view_span * (right - left); }
    double time_at(double x, double duration) const;
    int key_at(double y) const;
    double key_top(int key) const { return bottom - (key - keys.low + 1) * row_height(); }
};
Rect note_block(const RollGeometry& g, const MidiNote& note);
// The last note of the list under the point, and where on it: the start or end edge, or the body.
enum class NotePart : std::uint8_t { Body, StartEdge, EndEdge };
std::optional<std::pair<std::size_t, NotePart>> note_at(const RollGeometry& g, const NoteList& notes,
                                                         double x, double y);
// The note list an edit leaves: the kept notes, then the added ones, sorted by start (stable).
std::vector<MidiNote> rebuild_notes(const NoteList& notes, const Selection& removed,
                                    std::span<const MidiNote> added);
// "C4", "F#3": the names the piano roll writes on its notes.
std::string key_name(int key);

// ---- note gestures
enum class DragMode : std::uint8_t { Move, StretchStart, StretchEnd, Draw };
double snap_time(double t, double grid_step);
// The dragged notes after a drag of `dt` seconds and `dkey` keys, snapped to the grid.
std::vector<MidiNote> drag_notes(std::span<const MidiNote> notes, std::size_t grabbed, DragMode mode,
                                 double press_time, double dt, int dkey, double grid_step);
// A note drawn at a clip time and key: snapped, inside the clip, a grid step (or a sixteenth) long.
MidiNote new_note_at(double time, int key, double clip_duration, double grid_step, double tempo_bpm, float velocity);
bool note_in_box(const RollGeometry& g, const MidiNote& note, const Rect& box);

// Where pasted notes begin: the snapped playhead when it lies inside the clip, else the first
// grid step (counted from the first note) at or after the end of the clip's notes.
std::optional<double> paste_position(const NoteList& clip_notes, double playhead_in_clip,
                                     double clip_duration, double grid_step);
// The clipboard moved so its earliest note starts at `position`; notes from the clip's end on dropped.
std::vector<MidiNote> pasted_notes(std::span<const MidiNote> clipboard, double position, double clip_duration);
std::string clipboard_text(std::size_t count);

// The selected notes (index order) moved by `semitones`, limited so every one stays within
// 0..127; none when they would not move.
std::optional<std::vector<MidiNote>> transpose_selection(const NoteList& notes, const Selection& selection,
                                                         int semitones);
// The note after the last selected one (or the first), or before the first selected (or the last).
std::optional<std::size_t> step_selection(std::size_t note_count, const Selection& selection, bool next);
// The key range after an edit moved the followed note from `old_key` to `new_key`.
KeyRange follow_key_range(KeyRange range, int new_key, int old_key, bool follow);

// ---- velocity lane
// The value a stroke sets at a pointer height: 1..127 as a fraction.
float stroke_velocity(double lane_bottom, double lane_height, double pointer_y);
double stroke_tolerance(double bar_width);
bool velocity_stroke_affects(const NoteList& notes, std::size_t index, const Selection& selected);
struct VelocityStroke {
    double last_x = 0.0;
    std::vector<std::pair<std::size_t, float>> values;  // at most one per note
};
// One frame of a stroke: every affected note whose bar centre lies in the swept range gets `value`.
void velocity_stroke_step(VelocityStroke& stroke, const NoteList& notes, const Selection& selected,
                          std::span<const double> bar_centres, double pointer_x, float value, double bar_width);

// ---- sustain lane: stretches the pedal (controller 64, channel 0) is held
using Stretch = std::pair<double, double>;
std::vector<Stretch> sustain_stretches(const ControlList& controls, double clip_duration);
// The clip's controller list with the pedal events replaced by those of the stretches.
std::vector<MidiControl> sustain_controls(const ControlList& controls, std::vector<Stretch> stretches);
// A dragged stretch added (when longer than 10 ms), or the stretches under a right-click removed.
std::optional<std::vector<Stretch>> add_stretch(std::vector<Stretch> stretches, double from, double to);
std::optional<std::vector<Stretch>> remove_stretches_at(std::vector<Stretch> stretches, double t);

}  // namespace daw::editors
