#pragma once
// The corrections put on the analysed notes of an audio clip (shift, straighten, vibrato,
// formants, tilt, gain, drawn lines, reset), cutting, joining and resizing notes with their pitch
// measured again, and pulling notes to a scale. Each edit works on the guard's copy of the notes
// (start order), checks the whole list and stores it as one edit; a failure changes nothing.
// Callers hold the session lock.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "model/audio_clip.hpp"
#include "script/pitch_tracks.hpp"
#include "script/session.hpp"

namespace daw::script {

enum class NoteParam { Straighten, Vibrato, Formants, Tilt, Gain };

// No index: every analysed note of the first voice.
using NoteTarget = std::optional<std::size_t>;

// Sets one field on one note (any voice) or on all first-voice notes. The value is checked
// against the field's range before anything is read.
AppResult<void> set_note_param_op(ScriptSession& session, model::ClipId clip, NoteParam param, NoteTarget target,
                                  double value);
// The window's several-notes form: second-voice notes are skipped except for the gain.
AppResult<void> set_notes_param_op(ScriptSession& session, model::ClipId clip, const std::vector<std::size_t>& notes,
                                   NoteParam param, double value);
AppResult<void> set_notes_straighten_vibrato_op(ScriptSession& session, model::ClipId clip,
                                                const std::vector<std::size_t>& notes, double straighten,
                                                double vibrato);
// Adds to the note's shift.
AppResult<void> shift_note_op(ScriptSession& session, model::ClipId clip, std::size_t note, double cents);
AppResult<void> set_note_shift_op(ScriptSession& session, model::ClipId clip, std::size_t note, double cents);
AppResult<void> set_note_shifts_op(ScriptSession& session, model::ClipId clip,
                                   const std::vector<std::pair<std::size_t, double>>& shifts);
// Neutral edits on the chosen notes (all analysed notes without a list); the number changed.
AppResult<std::size_t> reset_notes_op(ScriptSession& session, model::ClipId clip,
                                      const std::optional<std::vector<std::size_t>>& notes);
using DrawnLine = std::vector<std::pair<double, double>>;
AppResult<void> draw_note_op(ScriptSession& session, model::ClipId clip,
                             const std::vector<std::pair<std::size_t, DrawnLine>>& lines);
AppResult<DrawnLine> note_drawing_op(const ScriptSession& session, model::ClipId clip, std::size_t note);

// Sorted distinct indices of analysed notes: every one without a list; with a list each must
// name an analysed note ("note {} does not exist or is not analysed").
AppResult<std::vector<std::size_t>> chosen_clip_notes(const std::vector<model::PitchNote>& notes,
                                                      const std::optional<std::vector<std::size_t>>& indices);
// The index itself when it names an analysed note of the list.
AppResult<std::size_t> analysed_index(const std::vector<model::PitchNote>& notes, std::size_t index);

// The median fractional MIDI pitch of the voiced frames with from <= t < to.
std::optional<double> median_pitch_in(const PitchTrack& track, double from, double to);
AppResult<void> split_note_op(ScriptSession& session, model::ClipId clip, std::size_t note, double time);
AppResult<void> merge_notes_op(ScriptSession& session, model::ClipId clip, std::size_t note);
AppResult<void> set_note_edges_op(ScriptSession& session, model::ClipId clip, std::size_t note, double start,
                                  double end);

// Ascending pitch classes of "A minor", "F# major", "E minor pentatonic", "chromatic" and the like.
AppResult<std::vector<int>> parse_scale(std::string_view text);
// The nearest whole pitch in the scale; of two equally near the lower. The scale is not empty.
double nearest_scale_pitch(const std::vector<int>& scale, double pitch);
bool scale_contains(const std::vector<int>& scale, int pitch);
// Pulls every analysed note's sounding pitch toward the scale by the strength; the number changed.
AppResult<std::size_t> quantize_pitch_op(ScriptSession& session, model::ClipId clip, std::string_view scale,
                                         double strength);

}  // namespace daw::script
