#pragma once
// Video in and finished media out of a project: importing a video file as a source, a clip on a
// video track and its sound on a track of its own; video tracks; a source's proxy; cross-fading a
// clip over the one it overlaps; exporting the mix as a sound file and the song as a video. The
// media work is the video library's; these operations choose the files, keep the progress record
// and make each change one undo step. Callers hold the session lock.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "model/ids.hpp"
#include "model/video_clip.hpp"
#include "script/script_engine.hpp"
#include "script/session.hpp"
#include "video/export.hpp"
#include "video/sound_export.hpp"

namespace daw::tools {

using script::AppResult;
using script::ScriptSession;

struct MixExportRequest {
    double start = 0.0;
    std::optional<double> end;  // none: the project's end
    double tail = 0.0;
    video::SoundExportSettings encoding;
};
AppResult<video::SoundExportResult> export_mix_op(ScriptSession& session, const std::filesystem::path& path,
                                                  const MixExportRequest& request);

struct VideoImportResult {
    model::TrackId track;
    model::ClipId clip;
    model::VideoSourceId source;
    bool has_sound = false;
    model::TrackId sound_track;
    model::ClipId sound_clip;
};
// A track that is not a video track (or none) gets a new video track named `track_name` at the top.
AppResult<VideoImportResult> import_video_op(ScriptSession& session, const std::filesystem::path& path,
                                             std::optional<model::TrackId> track, double at, bool proxy,
                                             const std::string& track_name);
AppResult<std::pair<model::TrackId, model::VideoClip>> find_video_clip(const ScriptSession& session, model::ClipId clip);
// After `after` (inside it when it is a folder), or at the top of the track list.
AppResult<model::TrackId> add_video_track_op(ScriptSession& session, const std::string& name,
                                             std::optional<model::TrackId> after);
AppResult<std::filesystem::path> make_video_proxy_op(ScriptSession& session, model::VideoSourceId source);
// No range: from 0 to the end of the last video clip.
AppResult<std::filesystem::path> export_video_op(ScriptSession& session, const std::filesystem::path& path,
                                                 std::optional<std::pair<double, double>> range,
                                                 const video::VideoExportSettings& settings);
// False when the clip lies over no earlier clip of its track (nothing changes).
AppResult<bool> crossfade_video_op(ScriptSession& session, model::ClipId clip);

// The script functions: export_mix, import_video, import_video_to, add_video_track, export_video,
// export_video_range, crossfade_video.
void register_video_functions(script::Registrar& r);

}  // namespace daw::tools
