#pragma once
// The small list operations behind the note editors' edits: what a delete, Legato, Remove
// overlaps or a velocity change does to a MIDI clip's notes, what a pitch drag or a pitch quantize
// does to analysed notes. Each takes the
// current list and the editor's selection (indices into the list) and returns new values; the
// calling editor builds its command from the result.
#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "model/audio_clip.hpp"
#include "model/midi.hpp"
#include "model/plugin.hpp"

namespace daw::editors {

using model::MidiNote;
using model::PitchNote;
// A clip's notes as the clip keeps them; a vector of notes converts to one.
using NoteList = model::CowSeq<MidiNote>;
using Selection = std::vector<std::size_t>;
using ShiftPairs = std::vector<std::pair<std::size_t, double>>;

// The notes without the selected ones, the rest in order. Deletion goes by position: an
// unselected note equal to a selected one stays. Indices outside the list are skipped.
std::vector<MidiNote> remove_notes_at(const NoteList& notes, const Selection& selection);

// The indices within [first, last) whose note equals one of `wanted`, ascending; each wanted note
// claims one index, so duplicates in the clip are found only as often as they were asked for.
Selection find_equal_notes(const NoteList& notes, std::size_t first, std::size_t last,
                           std::span<const MidiNote> wanted);

// Each selected note lengthened or shortened to reach the next note start of the clip.
std::vector<MidiNote> legato(const NoteList& notes, const Selection& selection, double clip_end);

// The selected notes that run into a later note on the same key, cut to end where it starts.
std::pair<Selection, std::vector<MidiNote>> remove_overlaps(const NoteList& notes,
                                                            const Selection& selection);

// Copies of the selected notes with a velocity given as 0..127.
std::vector<MidiNote> set_velocity(const NoteList& notes, const Selection& selection, double value);
std::vector<MidiNote> set_velocities(const NoteList& notes,
                                     std::span<const std::pair<std::size_t, float>> pairs);
std::vector<MidiNote> copy_notes(const NoteList& notes, const Selection& selection);

// Analysed notes.
Selection voiced_notes_in(std::span<const PitchNote> notes, std::size_t first, std::size_t last);
ShiftPairs other_selected_shifts(std::span<const PitchNote> notes, const Selection& selection, std::size_t grabbed);
// One pair per selected index: the grabbed note lands on `target_pitch`, the others move by
// `delta_cents` from their override of this drag or their stored shift; whole cents unless exact.
ShiftPairs dragged_pitch_shifts(const Selection& selection, std::size_t grabbed, double target_pitch,
                                double delta_cents, const std::map<std::size_t, double>& overrides,
                                std::span<const PitchNote> notes, bool exact);
// `scale`: ascending pitch classes, or empty for every semitone. Strength in percent.
ShiftPairs quantize_pitch_shifts(std::span<const PitchNote> notes, const Selection& selection,
                                 const std::vector<int>& scale, double strength);

struct DrawnLineOfNote {
    double pitch_midi = 0.0;
    double shift_semitones = 0.0;
    std::vector<std::pair<double, double>> drawn;
};
std::vector<DrawnLineOfNote> drawn_lines(std::span<const PitchNote> notes, bool enabled);

}  // namespace daw::editors
