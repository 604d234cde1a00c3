#pragma once
// Session operations on MIDI clips: making, filling, moving, resizing, listing and removing them,
// and bringing Standard MIDI Files in and out. Every change is one edit (one undo step, or part of
// the open batch); a change that leaves the clip as it is applies nothing. Callers hold the
// session lock.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "model/ids.hpp"
#include "model/midi.hpp"
#include "model/midi_file.hpp"
#include "script/session.hpp"

namespace daw::script {

// "MIDI clip {} not found" when no track holds the clip.
AppResult<const model::MidiClip*> find_midi_clip_or_fail(const model::Project& project, model::ClipId id);
AppResult<const model::MidiClip*> find_midi_clip_or_fail(const ScriptSession& session, model::ClipId id);

AppResult<model::ClipId> add_midi_clip_op(ScriptSession& session, model::TrackId track, std::string name,
                                          double start_sec, double duration_sec);
// A new track after `below` and the tracks inside it (inside `below` when that is a folder) that
// holds the clip, given the next clip ID: one undo step. The new track's and the clip's IDs.
AppResult<std::pair<model::TrackId, model::ClipId>> add_track_with_midi_clip(ScriptSession& session, model::TrackId below,
                                                                           const std::string& track_name,
                                                                           model::MidiClip clip);
// The index the note takes: after every note starting at or before it.
AppResult<std::size_t> add_midi_note_op(ScriptSession& session, model::ClipId clip, const model::MidiNote& note);
// Stores the notes sorted stably by start; notes that start together keep the order given.
AppResult<void> set_midi_notes_op(ScriptSession& session, model::ClipId clip, std::vector<model::MidiNote> notes);
AppResult<void> remove_midi_note_op(ScriptSession& session, model::ClipId clip, std::size_t index);
AppResult<std::size_t> add_midi_control_op(ScriptSession& session, model::ClipId clip,
                                           const model::MidiControl& control);
AppResult<void> set_midi_controls_op(ScriptSession& session, model::ClipId clip,
                                     std::vector<model::MidiControl> controls);
AppResult<void> remove_midi_control_op(ScriptSession& session, model::ClipId clip, std::size_t index);
// Appends the clip to the destination's list (its own track included) at the new start.
AppResult<void> move_midi_clip_op(ScriptSession& session, model::ClipId clip, model::TrackId track, double start_sec);
// Notes and controller changes past the new end stay in the clip.
AppResult<void> resize_midi_clip_op(ScriptSession& session, model::ClipId clip, double duration_sec);
AppResult<void> remove_midi_clip_op(ScriptSession& session, model::ClipId clip);
// The track's MIDI clips by start; equal starts keep the track's order.
AppResult<std::vector<model::ClipId>> list_midi_clips(const ScriptSession& session, model::TrackId track);

// ---- Standard MIDI Files

// The name printed in warnings is the encoding's own: Utf8, Windows1251, Windows1252 or Ascii.
std::string_view midi_text_encoding_name(model::MidiTextEncoding encoding);
// "utf8", "cp1251"/"windows1251", "cp1252"/"windows1252", "latin"/"ascii", and "ansi"/"system"
// for the encoding of the user's locale; case, "-" and "_" do not matter.
AppResult<model::MidiTextEncoding> parse_midi_text_encoding(std::string_view text);
// The encoding "ansi" names: the locale's character set (UTF-8, CP1251, CP1252 or Latin-1),
// otherwise ASCII.
model::MidiTextEncoding system_midi_text_encoding();

// A Standard MIDI File read whole: its tracks and its display name (the file stem, "MIDI" when the
// path has none). A relative path is taken from the base folder.
struct MidiFileClips {
    model::MidiFileContents contents;
    std::string name;
};
AppResult<MidiFileClips> read_midi_file_clips(const fs::path& base_folder, const fs::path& path);

// Every file track with notes or controller changes as a new track holding one MIDI clip at
// `at_sec`, in file order, as one undo step; the new tracks' IDs.
AppResult<std::vector<model::TrackId>> import_midi_tracks_op(ScriptSession& session, const fs::path& path,
                                                            double at_sec);

// Clears the track's instrument; nothing to clear makes no edit.
AppResult<void> remove_instrument_op(ScriptSession& session, model::TrackId track);

// One new clip holding the notes and controller changes of every track of the file.
AppResult<model::ClipId> import_midi_op(ScriptSession& session, model::TrackId track, const fs::path& path,
                                        double start_sec);
// Returns the number of notes written.
AppResult<std::size_t> export_midi_clip_op(ScriptSession& session, model::ClipId clip, const fs::path& path,
                                           model::MidiTextEncoding encoding);
// One file track per project track that holds MIDI clips.
AppResult<std::size_t> export_midi_clips_file(ScriptSession& session, const fs::path& path,
                                              model::MidiTextEncoding encoding);
// Writes the file (replacing it only once complete) and warns about names the encoding lost
// letters of.
AppResult<void> write_midi_export(ScriptSession& session, const fs::path& path,
                                  const std::vector<model::MidiFileTrack>& tracks, model::MidiTextEncoding encoding);

}  // namespace daw::script
