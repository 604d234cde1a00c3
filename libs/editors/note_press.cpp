/*
 * Sorts a press on a drawn note into the drag it starts, testing Alt at the ends first, then the
 * top handles, then the stretching edges and last the body.
 */
#include "editors/note_press.hpp"

#include <algorithm>
#include <cmath>

namespace daw::editors {

bool timing_allowed(std::span<const WarpPoint> shown, const model::Clip& clip) {
    const std::vector<WarpPoint> stored = warp_map_of_clip(clip);
    return std::ranges::equal(shown, stored);
}

NoteZones note_zones(const Rect& r) {
    // The shares of width keep the zones of a narrow note from meeting. At 40 by 16 points they
    // are 8, 6 and 8; at 10 by 16 they shrink to 2.5, 3 and 3.
    return {std::min({r.height() * 0.5, 9.0, r.width() * 0.25}), std::min(r.width() * 0.3, 6.0),
            std::min(r.width() * 0.3, 8.0)};
}

PitchNoteDragKind note_drag_kind(const Rect& r, const NotePress& p) {
    using Kind = PitchNoteDragKind;
    const NoteZones z = note_zones(r);
    if (p.alt && p.y >= r.y0 && p.y <= r.y1 && (p.x <= r.x0 + z.alt || p.x >= r.x1 - z.alt))
        return p.x - r.x0 <= r.x1 - p.x ? Kind::SourceStart : Kind::SourceEnd;
    if (p.voice && p.y <= r.y0 + z.handle) {
        if (p.x <= r.x0 + z.handle) return Kind::TiltStart;
        if (p.x >= r.x1 - z.handle) return Kind::TiltEnd;
        if (std::abs(p.x - 0.5 * (r.x0 + r.x1)) <= z.handle) return Kind::Shape;
    }
    if (p.timing_allowed) {
        if (p.x <= r.x0 + z.edge) return Kind::Start;
        if (p.x >= r.x1 - z.edge) return Kind::End;
        return Kind::Undecided;
    }
    return Kind::Pitch;
}

}  // namespace daw::editors
