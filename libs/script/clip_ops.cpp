/*
 * Finds clips by ID across a project's tracks and turns clip requests into model edits. The
 * lookups that take a project walk its tracks; those that take a session try an index hint first
 * and walk only when it gives no place. The operations check what they can up front, draw new IDs
 * from the session's counters, and hand one edit or one batch to apply_session_edit rather than
 * changing the project themselves. Found clips are pointers into that project, so whatever is
 * needed from them is copied out before the edit is applied.
 */
#include "script/clip_ops.hpp"

#include <fmt/format.h>

#include "model/edit.hpp"
#include "model/edit_steps.hpp"
#include "model/time_curves.hpp"
#include "script/errors.hpp"
#include "script/session_edits.hpp"
#include "script/session_import.hpp"

namespace daw::script {

namespace m = model;
namespace ed = model::edits;

namespace {

// The member pointer picks which of a track's clip lists is searched, so one template serves
// audio, MIDI and video clips. The first match in track order wins. The result points into the
// project and is good only until that list changes.
template <class ClipT, class List>
const ClipT* find_in(const m::Project& project, m::ClipId id, List m::Track::*list) {
    for (const m::Track& track : project.tracks)
        for (const ClipT& clip : track.*list)
            if (clip.id == id) return &clip;
    // Null says only that this kind of list does not hold the ID; it may still name a clip of
    // another kind.
    return nullptr;
}

}  // namespace

const m::Clip* find_audio_clip(const m::Project& project, m::ClipId id) {
    return find_in<m::Clip>(project, id, &m::Track::clips);
}
const m::MidiClip* find_midi_clip(const m::Project& project, m::ClipId id) {
    return find_in<m::MidiClip>(project, id, &m::Track::midi_clips);
}
const m::VideoClip* find_video_clip(const m::Project& project, m::ClipId id) {
    return find_in<m::VideoClip>(project, id, &m::Track::video_clips);
}

namespace {

// The clip at the place the hint found, else the walk's answer.
template <class ClipT, class List, class Hint>
const ClipT* find_known(const ScriptSession& session, m::ClipId id, List m::Track::*list, Hint hint) {
    const m::Project& project = session.project();
    // The hint gives a track index and a clip index within that track, so the clip is reached
    // without a walk.
    if (auto place = hint(project, &session.controller.checks(), id))
        return &(std::as_const(project.tracks)[place->track].*list)[place->index];
    // A missing hint is not taken as proof that the clip is gone: the full walk decides, and null
    // can come only from here.
    return find_in<ClipT>(project, id, list);
}

}  // namespace

// Meant for use after an audio lookup has failed. Only the MIDI lists are searched for a better
// answer, so a video clip's ID reads as not found.
std::unexpected<AppError> no_audio_clip(const m::Project& project, m::ClipId id) {
    if (find_midi_clip(project, id)) return invalid(fmt::format("clip {} is not an audio clip", id.value));
    return not_found("clip", id.value);
}

// Here both other kinds are looked up: an audio or video clip's ID is reported as the wrong kind,
// and an ID in neither list as not found.
std::unexpected<AppError> no_midi_clip(const m::Project& project, m::ClipId id) {
    if (find_audio_clip(project, id) || find_video_clip(project, id))
        return invalid(fmt::format("clip {} is not a MIDI clip", id.value));
    return not_found("MIDI clip", id.value);
}

const m::Clip* find_audio_clip(const ScriptSession& session, m::ClipId id) {
    return find_known<m::Clip>(session, id, &m::Track::clips, m::detail::audio_clip_place_hint);
}
const m::MidiClip* find_midi_clip(const ScriptSession& session, m::ClipId id) {
    return find_known<m::MidiClip>(session, id, &m::Track::midi_clips, m::detail::midi_clip_place_hint);
}
const m::VideoClip* find_video_clip(const ScriptSession& session, m::ClipId id) {
    return find_known<m::VideoClip>(session, id, &m::Track::video_clips, m::detail::video_clip_place_hint);
}

AppResult<m::ClipId> add_clip(ScriptSession& session, m::TrackId track, m::AudioSourceId source, std::string name,
                              double start_sec, double duration_sec, double offset_sec) {
    // The check comes before an ID is drawn, and before the name it reads is moved into the clip.
    if (auto fits = check_timeline_span(session, name, start_sec, duration_sec); !fits) return std::unexpected(fits.error());
    auto id = next_id(session.next_clip_id);
    if (!id) return std::unexpected(id.error());
    // The offset goes before the duration here, the other way round from this function's own
    // parameters. All three times are doubles, so a swap would compile unnoticed.
    m::Clip clip = make_audio_clip(m::ClipId{*id}, std::move(name), source, start_sec, offset_sec, duration_sec);
    if (auto applied = apply_session_edit(session, ed::AddClip{track, std::move(clip)}); !applied)
        return std::unexpected(applied.error());
    return m::ClipId{*id};
}

AppResult<void> trim_video_clip(ScriptSession& session, m::ClipId id, double start_sec, double offset_sec,
                                double duration_sec) {
    const m::VideoClip* found = find_video_clip(session, id);
    if (!found) return not_found("video clip", id.value);
    // The whole clip is copied and only its three times are changed, so its other properties carry
    // over. The ID kept in the copy tells the edit which clip to replace.
    m::VideoClip clip = *found;
    clip.timeline_start_sec = start_sec;
    clip.source_offset_sec = offset_sec;
    clip.duration_sec = duration_sec;
    return apply_session_edit(session, ed::ReplaceVideoClip{std::move(clip)});
}

AppResult<void> trim_clip(ScriptSession& session, m::ClipId id, double start_sec, double offset_sec,
                          double duration_sec) {
    // A video clip leaves before the pitch, warp and span checks below, which are made for audio
    // clips only.
    if (find_video_clip(session, id)) return trim_video_clip(session, id, start_sec, offset_sec, duration_sec);
    const m::Clip* found = find_audio_clip(session, id);
    if (!found) return not_found("clip", id.value);
    // A clip counts as warped when some point's source and timeline times differ. A map of (0, 0),
    // (4, 4) is not warped, nor is an empty one, while (0, 0), (4, 5) is.
    bool warped = false;
    for (const m::WarpPoint& p : found->warp_map.points)
        if (!(p.source_sec == p.timeline_sec)) warped = true;  // a NaN counts as different
    // The trim below writes a fresh identity map, so a warped clip let through here would silently
    // lose its warping.
    if (!found->pitch_map.notes.empty() || warped) return invalid("trimming analyzed or warped clips is not supported yet");
    if (auto fits = check_timeline_span(session, found->name, start_sec, duration_sec); !fits) return fits;
    m::Clip clip = *found;
    clip.timeline_start_sec = start_sec;
    clip.source_offset_sec = offset_sec;
    clip.duration_sec = duration_sec;
    // The old map was made for the old length, so it is replaced along with the duration.
    clip.warp_map = m::identity_warp_map(duration_sec);
    // The model validates the whole project, so a trim past the source's end is refused there.
    return apply_session_edit(session, ed::ReplaceClip{std::move(clip)});
}

AppResult<void> set_clip_color(ScriptSession& session, const std::vector<m::ClipId>& clips,
                               std::optional<m::Color> color) {
    // An empty selection succeeds without an edit, so it leaves nothing to undo.
    if (clips.empty()) return {};
    // One clip is one plain edit, which finds its clip through the controller's index; the edits
    // of a batch walk the tracks for their clips.
    if (clips.size() == 1) return apply_session_edit(session, ed::SetClipColor{clips.front(), color});
    std::vector<m::Edit> edits;
    for (m::ClipId id : clips) edits.emplace_back(ed::SetClipColor{id, color});
    return apply_session_edit(session, ed::Batch{std::move(edits)});
}

// Sets every clip to the same gain, whatever each had before; it is not a relative change. Gain
// has no edit type of its own here and goes through SetValue with a target for each clip.
AppResult<void> set_clips_gain(ScriptSession& session, const std::vector<m::ClipId>& clips, double gain_db) {
    if (clips.empty()) return {};
    std::vector<m::Edit> edits;
    for (m::ClipId id : clips) edits.emplace_back(ed::SetValue{m::ValueTarget::clip_gain_db(id), gain_db});
    return apply_session_edit(session, ed::Batch{std::move(edits)});
}

AppResult<void> session_move_clip(ScriptSession& session, m::ClipId clip, m::TrackId track, double start_sec) {
    // Only an ID that names an audio clip gets the span check, which needs the clip's length. Any
    // other ID goes straight to the MoveClip edit, whose answer is returned.
    if (const m::Clip* found = find_audio_clip(session, clip))
        if (auto fits = check_timeline_span(session, found->name, start_sec, found->duration_sec); !fits) return fits;
    return apply_session_edit(session, ed::MoveClip{clip, track, start_sec});
}

AppResult<void> session_remove_clips(ScriptSession& session, const std::vector<m::ClipId>& clips) {
    if (clips.empty()) return {};
    // Nothing is applied until the batch is complete, so each lookup sees the project as it was
    // before the removals. An ID listed twice gives two removal edits.
    const m::Project& project = session.project();
    std::vector<m::Edit> edits;
    for (m::ClipId id : clips) {
        // The kind decides the edit type. RemoveClip takes audio clips and also IDs found nowhere,
        // so the edit answers for an unknown clip.
        if (find_midi_clip(project, id))
            edits.emplace_back(ed::RemoveMidiClip{id});
        else if (find_video_clip(project, id))
            edits.emplace_back(ed::RemoveVideoClip{id});
        else
            edits.emplace_back(ed::RemoveClip{id});
    }
    return apply_session_edit(session, ed::Batch{std::move(edits)});
}

AppResult<m::TrackId> add_file_as_track(ScriptSession& session, const fs::path& path, double start_sec) {
    // All three IDs are drawn before the import, because the source record and the clip are built
    // around them, and a failed draw then ends the call before the file is imported.
    auto track_id = next_id(session.next_track_id);
    if (!track_id) return std::unexpected(track_id.error());
    auto source_id = next_id(session.next_source_id);
    if (!source_id) return std::unexpected(source_id.error());
    auto clip_id = next_id(session.next_clip_id);
    if (!clip_id) return std::unexpected(clip_id.error());
    auto source = import_file_record(session, m::AudioSourceId{*source_id}, path);
    if (!source) return std::unexpected(source.error());
    // Built while the source record is still whole; the record is moved into the batch just below.
    m::Clip clip = clip_for_source(m::ClipId{*clip_id}, *source, start_sec, session.project().sample_rate);
    const m::TrackId track{*track_id};
    std::vector<m::Edit> edits;
    // The clip refers to its source and its track by ID, so both come before it in the batch. The
    // track edit also reads the clip's name, which must happen before the clip is moved into the
    // last edit.
    edits.emplace_back(ed::AddSource{std::move(*source)});
    edits.emplace_back(ed::AddTrack{m::track_new_cloned_name(track, clip.name)});
    edits.emplace_back(ed::AddClip{track, std::move(clip)});
    if (auto applied = apply_session_edit(session, ed::Batch{std::move(edits)}); !applied)
        return std::unexpected(applied.error());
    return track;
}

namespace {

// A clip of any kind placed at a start must end where the timeline can hold it; a clip that is not
// there is left to the edit, which names it.
AppResult<void> check_placement(const ScriptSession& session, const ClipPlacement& r) {
    const m::Project& project = session.project();
    // The clip keeps its length, so the span tested is the requested start plus the present
    // duration: a 4-second clip placed at 10 must fit up to 14.
    if (const m::Clip* audio = find_audio_clip(project, r.clip))
        return check_timeline_span(session, audio->name, r.start, audio->duration_sec);
    if (const m::MidiClip* midi = find_midi_clip(project, r.clip))
        return check_timeline_span(session, midi->name, r.start, midi->duration_sec);
    if (const m::VideoClip* video = find_video_clip(project, r.clip))
        return check_timeline_span(session, video->name, r.start, video->duration_sec);
    return {};
}

}  // namespace

AppResult<std::vector<m::ClipId>> copy_clips_to_tracks(ScriptSession& session,
                                                       const std::vector<ClipPlacement>& requests) {
    const m::Project& project = session.project();
    std::vector<m::Edit> edits;
    std::vector<m::ClipId> ids;
    // A pass of its own over all requests, so that one placement that does not fit ends the call
    // before any ID is drawn.
    for (const ClipPlacement& r : requests)
        if (auto fits = check_placement(session, r); !fits) return std::unexpected(fits.error());
    for (const ClipPlacement& r : requests) {
        // Only the track's existence matters here; the edit gets the ID, not the track that was
        // found.
        if (auto target = find_track(session, r.track); !target) return std::unexpected(target.error());
        auto id = next_id(session.next_clip_id);
        if (!id) return std::unexpected(id.error());
        const m::ClipId new_id{*id};
        // The project stays unchanged while the batch is built, so a clip requested twice is
        // copied from the original both times, each copy with its own ID.
        if (const m::Clip* audio = find_audio_clip(project, r.clip)) {
            m::Clip copy = *audio;
            // The ID must be replaced before the copy enters the batch, or the copy would carry
            // the original's. Apart from the ID and the start, the copy keeps the clip's settings.
            copy.id = new_id;
            copy.timeline_start_sec = r.start;
            edits.emplace_back(ed::AddClip{r.track, std::move(copy)});
        } else if (const m::MidiClip* midi = find_midi_clip(project, r.clip)) {
            m::MidiClip copy = *midi;
            copy.id = new_id;
            copy.timeline_start_sec = r.start;
            edits.emplace_back(ed::AddMidiClip{r.track, std::move(copy)});
        } else if (const m::VideoClip* video = find_video_clip(project, r.clip)) {
            m::VideoClip copy = *video;
            copy.id = new_id;
            copy.timeline_start_sec = r.start;
            edits.emplace_back(ed::AddVideoClip{r.track, std::move(copy)});
        } else {
            // check_placement lets an unknown clip pass, so it is refused here, with no edit
            // applied yet.
            return not_found("clip", r.clip.value);
        }
        ids.push_back(new_id);
    }
    // Each request has either added an edit or returned an error, so this is reached without edits
    // only when the request list was empty.
    if (edits.empty()) return ids;
    if (auto applied = apply_session_edit(session, ed::Batch{std::move(edits)}); !applied)
        return std::unexpected(applied.error());
    return ids;
}

AppResult<void> move_clips_to_tracks(ScriptSession& session, const std::vector<ClipPlacement>& requests) {
    if (requests.empty()) return {};
    const m::Project& project = session.project();
    std::vector<m::Edit> edits;
    // Checking and building share one pass, since no IDs are drawn: an error on a later request
    // just drops the edits collected so far.
    for (const ClipPlacement& r : requests) {
        if (auto target = find_track(session, r.track); !target) return std::unexpected(target.error());
        if (auto fits = check_placement(session, r); !fits) return fits;
        // An unknown clip has passed the placement check and falls through to MoveClip, so that
        // edit answers for it.
        if (find_midi_clip(project, r.clip))
            edits.emplace_back(ed::MoveMidiClip{r.clip, r.track, r.start});
        else if (find_video_clip(project, r.clip))
            edits.emplace_back(ed::MoveVideoClip{r.clip, r.track, r.start});
        else
            edits.emplace_back(ed::MoveClip{r.clip, r.track, r.start});
    }
    return apply_session_edit(session, ed::Batch{std::move(edits)});
}

// Takes a clip of any of the three kinds. Video and MIDI are tested first, and whatever is left,
// unknown IDs included, goes out as an audio removal.
AppResult<void> remove_clip(ScriptSession& session, m::ClipId clip) {
    if (find_video_clip(session, clip)) return apply_session_edit(session, ed::RemoveVideoClip{clip});
    if (find_midi_clip(session, clip)) return apply_session_edit(session, ed::RemoveMidiClip{clip});
    return apply_session_edit(session, ed::RemoveClip{clip});
}

}  // namespace daw::script
