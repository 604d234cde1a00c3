#pragma once
// Pitch notes for the editors' tests: one second long at the start of the clip, or placed.
#include <cstdint>

#include "editors/pitch_notes.hpp"

namespace daw::editors::test {

inline PitchNote pitch_note(double start, double end, double pitch, double shift = 0, std::uint8_t voice = 0) {
    PitchNote n;
    n.start_sec = start;
    n.end_sec = end;
    n.pitch_midi = pitch;
    n.shift_cents = shift;
    n.voice_id = voice;
    return n;
}

inline PitchNote pitch_note(double pitch, double shift = 0) { return pitch_note(0, 1, pitch, shift); }

}  // namespace daw::editors::test
