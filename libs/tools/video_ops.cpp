/*
 * Runs the video commands of an open session, and the export of its mix to an encoded audio file.
 * Input is checked first, then the slow file work runs (rendering, decoding, encoding) with a
 * VideoProgress feeding the session's progress record and passing stop requests on. Commands that
 * change the project do so last: they gather their edits and apply them together, so a failure in
 * the file work returns before the project's tracks, clips or sources are touched. New media files
 * go to the Video folder under the session's base folder, under unused numbered names. Failures of
 * the video library pass through video_failure, which turns them into the session's own error
 * type.
 */
#include "tools/video_ops.hpp"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <limits>

#include "measure/diag_files.hpp"
#include "measure/render_layer.hpp"
#include "measure/work_folder.hpp"
#include "core/float_cast.hpp"
#include "core/utf8.hpp"
#include "graph/export.hpp"
#include "model/edit.hpp"
#include "model/queries.hpp"
#include "script/batch.hpp"
#include "script/errors.hpp"
#include "script/session_edits.hpp"
#include "script/session_import.hpp"
#include "script/session_save.hpp"
#include "video/import.hpp"

namespace daw::tools {

namespace fs = std::filesystem;
namespace m = model;
namespace ed = model::edits;
using script::invalid;

namespace {

// A cancelled run reads as the bare word "cancelled", whatever message the error carries; other
// kinds keep their own text.
std::unexpected<script::AppError> video_failure(const video::VideoError& error) {
    return invalid(error.kind == video::VideoError::Kind::Cancelled ? std::string("cancelled") : error.message());
}

// "takes/intro.mov" gives "intro"; a path without a file name gives the fallback. The stem is made
// valid UTF-8 because it ends up in clip names, track names and status texts.
std::string stem_or(const fs::path& path, std::string_view fallback) {
    const std::string stem = core::lossy_utf8(path.stem().string());
    return stem.empty() ? std::string(fallback) : stem;
}

// The session's progress record through one long video step, made inactive on every way out.
class VideoProgress {
public:
    // Holds a share of the record rather than a reference to the session, so the record lives as
    // long as this object or a callback taken from it.
    VideoProgress(ScriptSession& session, std::string_view status) : progress_(session.progress) {
        script::start_progress(*progress_, 1, status);
    }
    ~VideoProgress() { script::finish_progress(*progress_); }
    // A copy's destructor would finish the record while the first object's step was still running.
    VideoProgress(const VideoProgress&) = delete;
    VideoProgress& operator=(const VideoProgress&) = delete;
    video::Progress callback() const {
        return [progress = progress_](double fraction) {
            // Rounded down to thousandths, so 0.9996 shows as 0.999 and the full 1.0 appears only
            // when the step reports it. Fractions outside 0..1 are pulled to the nearer end.
            progress->step_fraction.store(std::floor(std::clamp(fraction, 0.0, 1.0) * 1000.0) / 1000.0);
            // True means go on; false, once a stop is requested, is how the user's cancel reaches
            // the running video step.
            return !script::stop_requested(*progress);
        };
    }

private:
    std::shared_ptr<script::TaskProgress> progress_;
};

// A folder that already exists is no error. A failure names the folder and the system's reason.
AppResult<fs::path> video_folder(const ScriptSession& session) {
    const fs::path folder = session.base_folder / "Video";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return invalid(fmt::format("{}: {}", core::display_path(folder), ec.message()));
    return folder;
}

// Ids 1, 2 and 5 give 6, and a project without video sources gives 1. The id is computed, not
// reserved: two calls before the edit is applied return the same one.
m::VideoSourceId next_video_source(const m::Project& project) {
    std::uint64_t largest = 0;
    for (const m::VideoSource& s : project.video_sources) largest = std::max(largest, s.id.value);
    return m::VideoSourceId{largest + 1};
}

// The position in project order, which is what MoveTrack takes as its target.
std::optional<std::size_t> track_index(const m::Project& project, m::TrackId id) {
    for (std::size_t i = 0; i < project.tracks.size(); ++i)
        if (project.tracks[i].id == id) return i;
    return std::nullopt;
}

// The edits keep the order given, which matters because later ones name tracks and sources that
// earlier ones add.
AppResult<void> apply_batch(ScriptSession& session, std::vector<m::Edit> edits) {
    return script::apply_session_edit(session, ed::Batch{std::move(edits)});
}

}  // namespace

// Works in two stages: the range is rendered to a temporary WAV, then that file is encoded to the
// destination.
AppResult<video::SoundExportResult> export_mix_op(ScriptSession& session, const fs::path& path,
                                                  const MixExportRequest& request) {
    const fs::path destination = script::resolve_session_path(session, path);
    // The mix that feeds the encoder lives in a private folder of its own, gone when this returns.
    auto work = measure::make_work_folder("sonavel-mix");
    if (!work) return std::unexpected(work.error());
    const measure::WorkFolder folder(*work);
    const fs::path rendered = folder.path() / "mix.wav";
    measure::RenderOptions options;
    options.start = request.start;
    options.end = request.end;
    options.tail = request.tail;
    // Starts up to 2 s early but never before project time 0: a start of 0.5 s gets 0.5 s of
    // pre-roll, a start of 30 s gets 2 s.
    options.pre_roll = std::min(request.start, 2.0);
    // Float samples can hold peaks above full scale, which an integer format would have to clip
    // before the encoder sees them.
    options.format = graph::RenderFormat::Float32;
    // The error_code form does not throw, so a file that was never written or can't be removed
    // does not replace the render's or encoder's own result.
    const auto cleanup = [&] {
        std::error_code ignored;
        fs::remove(rendered, ignored);
    };
    if (auto render = measure::render_range_op(session, rendered.string(), options); !render) {
        cleanup();
        return std::unexpected(render.error());
    }
    // The encoder writes beside the destination and renames over it, so an earlier file of that
    // name is replaced only by a finished export.
    VideoProgress progress(session, fmt::format("encode ({})", stem_or(destination, "mix")));
    auto encoded = video::export_encoded_audio(rendered, destination, request.encoding, progress.callback());
    cleanup();
    if (!encoded) return video_failure(encoded.error());
    return *encoded;
}

// The clip goes on the given track when that is a video track, otherwise on a new one at the top.
// Sound found in the file gets an audio track of its own directly below, starting at the same
// time.
AppResult<VideoImportResult> import_video_op(ScriptSession& session, const fs::path& path,
                                             std::optional<m::TrackId> track, double at, bool proxy,
                                             const std::string& track_name) {
    // NaN and infinity are refused along with negative times. Minus zero passes, since -0.0 < 0.0
    // is false, and is dealt with next.
    if (!std::isfinite(at) || at < 0.0) return invalid("a clip starts at 0 s or later");
    at = at == 0.0 ? 0.0 : at;  // minus zero places the clip at 0
    const fs::path media = script::resolve_session_path(session, path);
    const std::string stem = stem_or(media, "Video");
    auto folder = video_folder(session);
    if (!folder) return std::unexpected(folder.error());

    std::optional<fs::path> proxy_path;
    // Without a claimed path the importer is handed none, which is also the case for a file that
    // is already a video document.
    if (proxy && !video::is_video_document(media)) {
        auto claimed = measure::unused_numbered_name(*folder, stem, ".qzvideo");
        if (!claimed) return std::unexpected(claimed.error());
        proxy_path = *claimed;
    }
    // The name is claimed before it is known whether the file has sound; imported->sound tells
    // that afterwards.
    auto sound_path = measure::unused_numbered_name(*folder, stem, ".wav");
    if (!sound_path) return std::unexpected(sound_path.error());

    // The lambda ends the progress object's life with the import, so the record is inactive again
    // before the cache import and the edits below.
    video::VideoResult<video::VideoImport> imported = [&] {
        VideoProgress progress(session, fmt::format("video ({})", stem));
        return video::import_video_file(media, proxy_path, *sound_path, progress.callback());
    }();
    if (!imported) return video_failure(imported.error());

    const m::Project& project = session.project();
    VideoImportResult result;
    // Taken from the project's own list, unlike the track, clip and audio source ids, which come
    // from the session's counters.
    result.source = next_video_source(project);
    std::vector<m::Edit> edits;
    edits.push_back(ed::AddVideoSource{m::VideoSource{result.source, media, imported->proxy, imported->probe.width,
                                                      imported->probe.height, imported->probe.frame_rate,
                                                      imported->probe.length_sec}});
    const m::Track* existing = track ? m::project_track_by_id(project, *track) : nullptr;
    // An unknown id and a track that holds no video are both treated like no track at all, not as
    // errors.
    const bool new_track = !existing || !existing->video;
    std::size_t video_index = 0;
    if (new_track) {
        auto id = script::next_id(session.next_track_id);
        if (!id) return std::unexpected(id.error());
        result.track = m::TrackId{*id};
        m::Track made = m::track_new(result.track, track_name);
        made.video = true;
        edits.push_back(ed::AddTrack{std::move(made)});
        edits.push_back(ed::MoveTrack{result.track, 0});
    } else {
        result.track = existing->id;
        // The track was just found in this same project, so the lookup has a value.
        video_index = *track_index(project, existing->id);
    }
    auto clip_id = script::next_id(session.next_clip_id);
    if (!clip_id) return std::unexpected(clip_id.error());
    result.clip = m::ClipId{*clip_id};
    m::VideoClip clip;
    clip.id = result.clip;
    clip.name = stem;
    clip.source_id = result.source;
    clip.timeline_start_sec = at;
    clip.duration_sec = imported->probe.length_sec;
    edits.push_back(ed::AddVideoClip{result.track, std::move(clip)});

    if (imported->sound) {
        auto source_id = script::next_id(session.next_source_id);
        if (!source_id) return std::unexpected(source_id.error());
        auto source = script::import_file_to_cache(session, m::AudioSourceId{*source_id}, *imported->sound);
        if (!source) return std::unexpected(source.error());
        auto sound_track = script::next_id(session.next_track_id);
        if (!sound_track) return std::unexpected(sound_track.error());
        auto sound_clip = script::next_id(session.next_clip_id);
        if (!sound_clip) return std::unexpected(sound_clip.error());
        result.has_sound = true;
        result.sound_track = m::TrackId{*sound_track};
        result.sound_clip = m::ClipId{*sound_clip};
        // Has to read the source before it is moved into the AddSource edit below.
        m::Clip audio = script::clip_for_source(result.sound_clip, *source, at, project.sample_rate);
        audio.name = stem;
        edits.push_back(ed::AddSource{std::move(*source)});
        edits.push_back(ed::AddTrack{m::track_new(result.sound_track, stem)});
        // A new video track sits at 0, so its sound goes to 1; beside an existing video track at
        // index 3 the sound goes to 4.
        edits.push_back(ed::MoveTrack{result.sound_track, new_track ? std::size_t{1} : video_index + 1});
        edits.push_back(ed::AddClip{result.sound_track, std::move(audio)});
    }
    // Between two edits (a silent file on an existing video track) and eight (new track plus
    // sound) go in as one batch.
    if (auto applied = apply_batch(session, std::move(edits)); !applied) return std::unexpected(applied.error());
    return result;
}

// Returns a copy of the clip, so the result stays usable after edits change the track's clip list.
AppResult<std::pair<m::TrackId, m::VideoClip>> find_video_clip(const ScriptSession& session, m::ClipId id) {
    for (const m::Track& track : session.project().tracks)
        for (const m::VideoClip& clip : track.video_clips)
            if (clip.id == id) return std::pair{track.id, clip};
    return script::not_found("video clip", id.value);
}

AppResult<m::TrackId> add_video_track_op(ScriptSession& session, const std::string& name,
                                         std::optional<m::TrackId> after) {
    // Checked before an id is drawn, so an unknown track uses up none.
    if (after)
        if (auto found = script::find_track(session, *after); !found) return std::unexpected(found.error());
    auto id = script::next_id(session.next_track_id);
    if (!id) return std::unexpected(id.error());
    m::Track track = m::track_new(m::TrackId{*id}, name);
    track.video = true;
    if (after) {
        if (auto added = script::add_track_below(session, std::move(track), after); !added)
            return std::unexpected(added.error());
    } else {
        std::vector<m::Edit> edits;
        edits.push_back(ed::AddTrack{std::move(track)});
        edits.push_back(ed::MoveTrack{m::TrackId{*id}, 0});
        if (auto applied = apply_batch(session, std::move(edits)); !applied) return std::unexpected(applied.error());
    }
    return m::TrackId{*id};
}

// Returns the recorded proxy while its file still exists. When it is gone, or none was recorded, a
// new one is made and the source is pointed at it.
AppResult<fs::path> make_video_proxy_op(ScriptSession& session, m::VideoSourceId id) {
    const m::VideoSource* source = nullptr;
    for (const m::VideoSource& s : session.project().video_sources)
        if (s.id == id) source = &s;
    if (!source) return invalid(fmt::format("video {} not found", id.value));
    std::error_code ec;
    if (source->proxy) {
        const fs::path recorded = script::resolve_session_path(session, *source->proxy);
        // An error while looking counts as not existing, which leads to a new proxy rather than a
        // failure.
        if (fs::exists(recorded, ec)) return recorded;
    }
    const fs::path media = script::resolve_session_path(session, source->path);
    const std::string stem = stem_or(media, "Video");
    auto folder = video_folder(session);
    if (!folder) return std::unexpected(folder.error());
    auto proxy = measure::unused_numbered_name(*folder, stem, ".qzvideo");
    if (!proxy) return std::unexpected(proxy.error());
    video::VideoResult<video::VideoImport> made = [&] {
        VideoProgress progress(session, fmt::format("video ({})", stem));
        // No sound path is passed, as only the pictures are wanted here.
        return video::import_video_file(media, *proxy, std::nullopt, progress.callback());
    }();
    if (!made) return video_failure(made.error());
    if (!made->proxy) return invalid(fmt::format("{}: no proxy was written", core::display_path(media)));
    if (auto applied = script::apply_session_edit(session, ed::SetVideoProxy{id, *made->proxy}); !applied)
        return std::unexpected(applied.error());
    return *made->proxy;
}

AppResult<fs::path> export_video_op(ScriptSession& session, const fs::path& path,
                                    std::optional<std::pair<double, double>> range,
                                    const video::VideoExportSettings& settings) {
    // The frame rate test is written as a negated range so that NaN is refused too.
    if (settings.width < 16 || settings.height < 16 || !(settings.frame_rate >= 1.0 && settings.frame_rate <= 120.0))
        return invalid("a video is at least 16×16 at 1 to 120 frames a second");
    double start = 0.0, end = 0.0;
    if (range) {
        std::tie(start, end) = *range;
        if (!std::isfinite(start) || !std::isfinite(end) || !(start < end))
            return invalid("nothing to export: no video clips in the range");
        bool shown = false;
        // Both comparisons are strict, so touching is not overlapping: a clip from 10 to 20 s is
        // not shown in a range of 20 to 25 s.
        for (const m::Track& track : session.project().tracks)
            for (const m::VideoClip& clip : track.video_clips)
                shown = shown || (clip.timeline_start_sec < end && clip.timeline_start_sec + clip.duration_sec > start);
        if (!shown) return invalid("nothing to export: no video clips in the range");
    } else {
        // Without a range the export runs from 0 to the end of the last clip. With no clips the
        // end stays 0 and the check below refuses it.
        for (const m::Track& track : session.project().tracks)
            for (const m::VideoClip& clip : track.video_clips) {
                const double clip_end = clip.timeline_start_sec + clip.duration_sec;
                // NaN ends are passed over, while an infinite one is kept and refused below.
                if (!std::isnan(clip_end)) end = std::max(end, clip_end);
            }
    }
    // Also catches a given range that starts before 0, which could not be turned into an unsigned
    // frame number.
    if (!std::isfinite(end) || !(start >= 0.0) || !(start < end))
        return invalid("nothing to export: no video clips in the range");

    const fs::path destination = script::resolve_session_path(session, path);
    auto work = measure::make_work_folder("sonavel-video-mix");
    if (!work) return std::unexpected(work.error());
    const measure::WorkFolder folder(*work);
    const fs::path rendered = folder.path() / "mix.wav";
    const double rate = session.project().sample_rate;
    graph::ExportSettings render;
    render.start = core::saturating_cast<std::uint64_t>(std::round(start * rate));
    render.frames = core::saturating_cast<std::uint64_t>(std::round((end - start) * rate));
    // Rounded down where the start is rounded to nearest, so the pre-roll never exceeds the start:
    // at 48000 Hz a start of 10 s is frame 480000 with 96000 frames of pre-roll, and a start at
    // frame 100.7 becomes 101 with 100.
    render.pre_roll = core::saturating_cast<std::uint64_t>(std::floor(std::min(start * rate, 2.0 * rate)));
    render.block_size = 4096;
    render.format = graph::RenderFormat::Float32;
    // The pictures start encoding before the mix is rendered: the file needs the mix only once
    // it takes the first run.
    const m::Project copy = session.project();
    // The mix callback can only answer with a video error, so the render's real error is kept here
    // for the caller.
    std::optional<script::AppError> render_failed;
    // Run by the exporter when it wants the mix. It refers to locals of this function, so it must
    // not be called after the export returns.
    const video::MixSource mix = [&]() -> video::VideoResult<std::optional<fs::path>> {
        auto summary = script::render_wav_in_session(session, rendered, render);
        if (summary) return rendered;
        render_failed = summary.error();
        return std::unexpected(video::VideoError::cancelled());
    };
    video::VideoResult<void> exported = [&] {
        VideoProgress progress(session, fmt::format("video export ({})", stem_or(destination, "video")));
        return video::export_video_file(copy, start, end, mix, destination, settings, progress.callback());
    }();
    std::error_code ignored;
    fs::remove(rendered, ignored);
    // Looked at before the export's own result, which would otherwise report a failed render as a
    // mere cancel.
    if (render_failed) return std::unexpected(*render_failed);
    if (!exported) return video_failure(exported.error());
    return destination;
}

// Fades the clip in over its longest overlap with an earlier clip of the same track. Returns
// false, with no edit made, when there is none.
AppResult<bool> crossfade_video_op(ScriptSession& session, m::ClipId id) {
    auto found = find_video_clip(session, id);
    if (!found) return std::unexpected(found.error());
    const auto& [track_id, clip] = *found;
    const m::Track* track = m::project_track_by_id(session.project(), track_id);
    double overlap = 0.0;
    for (const m::VideoClip& other : track->video_clips) {
        // Only unmuted clips that start strictly earlier count, so two clips with the same start
        // get no fade from each other.
        if (other.id == id || other.muted || !(other.timeline_start_sec < clip.timeline_start_sec)) continue;
        const double over = other.timeline_start_sec + other.duration_sec - clip.timeline_start_sec;
        if (!std::isnan(over)) overlap = std::max(overlap, over);
    }
    // The fade can't outlast the clip. A clip at 10 s lasting 4 s, over one that ends at 12 s,
    // fades for 2 s; over one that ends at 16 s the overlap of 6 s is cut to 4 s.
    const double fade = std::isnan(clip.duration_sec) ? overlap : std::min(overlap, clip.duration_sec);
    if (!(fade > 0.0)) return false;
    m::VideoClip faded = clip;
    faded.fade_in_sec = fade;
    std::vector<m::Edit> edits;
    // Moving it to its own place puts it last on the track, above the clips it overlaps.
    edits.push_back(ed::MoveVideoClip{id, track_id, clip.timeline_start_sec});
    edits.push_back(ed::ReplaceVideoClip{std::move(faded)});
    if (auto applied = apply_batch(session, std::move(edits)); !applied) return std::unexpected(applied.error());
    return true;
}

}  // namespace daw::tools
