#pragma once
// Where a press on a Pitch Tune note lands: its handles, its edge zones and the drag it starts.
// Timing edits (moving a note in time, stretching its ends) work only while the canvas shows the
// clip's stored warp map: a timing edit warps the clip around the note, and done over a warp edit
// the worker has not been given yet it would be undone by that edit (or undo it).
#include <cstdint>
#include <span>

#include "editors/pitch_notes.hpp"

namespace daw::editors {

// True while `shown` (the warp map the editor draws the clip with) is the clip's own map, the
// identity for a clip without one.
bool timing_allowed(std::span<const WarpPoint> shown, const model::Clip& clip);

enum class PitchNoteDragKind : std::uint8_t {
    Undecided,    // the body: pitch or move, by the first 4 points of motion
    Pitch,        // the body, at once while timing is not allowed
    Move, End, Start,
    Shape,        // the top middle handle: straighten, or below 0 a wider vibrato
    TiltStart,    // the top left handle
    TiltEnd,      // the top right handle
    SourceStart,  // Alt on the left edge: the note takes in more or less of the recording
    SourceEnd,    // Alt on the right edge
};

// The zones of a note drawn at `r`: the handles along its top (a Voice clip's only), the edge zones
// that stretch it (only while timing is allowed) and the wider zones Alt takes at each end.
struct NoteZones {
    double handle = 0.0, edge = 0.0, alt = 0.0;
};
NoteZones note_zones(const Rect& r);

struct NotePress {
    double x = 0.0, y = 0.0;
    bool alt = false, voice = false, timing_allowed = true;
};
PitchNoteDragKind note_drag_kind(const Rect& r, const NotePress& press);
// A press on the body, where a click in the lower half cuts the note.
inline bool body_drag(PitchNoteDragKind kind) {
    return kind == PitchNoteDragKind::Undecided || kind == PitchNoteDragKind::Pitch;
}

}  // namespace daw::editors
