#pragma once
// Session operations on clips: making, trimming, colouring, re-gaining, moving and removing them,
// copying or moving selections of any kind of clip onto tracks, and turning an audio file into a
// new track. Every change is one edit or one batch, so one undo step. Callers hold the session
// lock.
#include <optional>
#include <string>
#include <vector>

#include "model/ids.hpp"
#include "model/track.hpp"
#include "script/session.hpp"

namespace daw::script {

// A new audio clip with gain 0 dB that plays its source unchanged; returns its ID.
AppResult<model::ClipId> add_clip(ScriptSession& session, model::TrackId track, model::AudioSourceId source,
                                  std::string name, double start_sec, double duration_sec, double offset_sec);
// New timing for an audio or video clip; analysed or warped audio clips are refused.
AppResult<void> trim_clip(ScriptSession& session, model::ClipId clip, double start_sec, double offset_sec,
                          double duration_sec);
// A video clip's new timing as one edit.
AppResult<void> trim_video_clip(ScriptSession& session, model::ClipId clip, double start_sec, double offset_sec,
                                double duration_sec);
AppResult<void> set_clip_color(ScriptSession& session, const std::vector<model::ClipId>& clips,
                               std::optional<model::Color> color);
AppResult<void> set_clips_gain(ScriptSession& session, const std::vector<model::ClipId>& clips, double gain_db);
AppResult<void> session_move_clip(ScriptSession& session, model::ClipId clip, model::TrackId track, double start_sec);
// Audio, MIDI and video clips alike.
AppResult<void> session_remove_clips(ScriptSession& session, const std::vector<model::ClipId>& clips);
// A new track named after the file holding one clip of the whole file from `start_sec`.
AppResult<model::TrackId> add_file_as_track(ScriptSession& session, const fs::path& path, double start_sec);

struct ClipPlacement {
    model::ClipId clip;
    model::TrackId track;
    double start = 0.0;
};
// Copies of the clips (of any kind) on the target tracks; the new IDs in request order.
AppResult<std::vector<model::ClipId>> copy_clips_to_tracks(ScriptSession& session,
                                                           const std::vector<ClipPlacement>& requests);
AppResult<void> move_clips_to_tracks(ScriptSession& session, const std::vector<ClipPlacement>& requests);
// An audio or video clip; MIDI clips have their own removal.
AppResult<void> remove_clip(ScriptSession& session, model::ClipId clip);

// Lookups over every track, in track and clip order.
const model::Clip* find_audio_clip(const model::Project& project, model::ClipId id);
const model::MidiClip* find_midi_clip(const model::Project& project, model::ClipId id);
const model::VideoClip* find_video_clip(const model::Project& project, model::ClipId id);
// The same in the session's project, found by the places its checks keep instead of a walk.
const model::Clip* find_audio_clip(const ScriptSession& session, model::ClipId id);
const model::MidiClip* find_midi_clip(const ScriptSession& session, model::ClipId id);
const model::VideoClip* find_video_clip(const ScriptSession& session, model::ClipId id);
// Why a lookup of one kind found nothing: the ID may name a clip of the other kind.
std::unexpected<AppError> no_audio_clip(const model::Project& project, model::ClipId id);
std::unexpected<AppError> no_midi_clip(const model::Project& project, model::ClipId id);

}  // namespace daw::script
