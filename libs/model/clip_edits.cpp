// The edits that add, remove, move and change clips of every kind and the audio and video
// sources, and the per-clip colour and role maps.
#include <algorithm>

#include "model/checked_roles.hpp"
#include "model/edit_steps.hpp"

namespace daw::model::detail {
namespace {

// Reads through a const reference, so the search itself changes no list. With a repeated
// identifier the lowest index wins.
template <class Clips>
std::optional<std::size_t> index_in(const Clips& clips, ClipId id) {
    for (std::size_t i = 0; i < clips.size(); ++i)
        if (clips[i].id == id) return i;
    return std::nullopt;
}

// The first track whose list (picked by `list`) holds the clip, and the clip's place in it.
template <class List>
std::optional<ClipPlace> find_in_tracks(const Project& p, ClipId id, List list) {
    for (std::size_t t = 0; t < p.tracks.size(); ++t)
        if (auto i = index_in(list(p.tracks[t]), id)) return ClipPlace{t, *i};
    return std::nullopt;
}

// Pickers for find_in_tracks. They return references to the lists, so a search copies none of
// them.
const CowList<MidiClip>& midi_list(const Track& t) { return t.midi_clips; }
const CowList<VideoClip>& video_list(const Track& t) { return t.video_clips; }
const CowList<Clip>& audio_list(const Track& t) { return t.clips; }

// The index hint spares the scan when it knows the clip. No hint is not yet a failure: only the
// scan over all tracks decides that the clip is missing.
Result<ClipPlace> find_midi_clip(const Project& p, ClipId id) {
    if (auto place = midi_clip_place_hint(p, find_index(), id)) return *place;
    if (auto place = find_in_tracks(p, id, midi_list)) return *place;
    return fail_not_found("MIDI clip", id.value);
}

Result<ClipPlace> find_video_clip(const Project& p, ClipId id) {
    if (auto place = video_clip_place_hint(p, find_index(), id)) return *place;
    if (auto place = find_in_tracks(p, id, video_list)) return *place;
    return fail_not_found("video clip", id.value);
}

// Looks the clip up, then runs `change` on it once, before returning. Callers may therefore
// capture their edit by reference and move values out of it. When the clip is not found, `change`
// is not run and the project keeps its state.
template <class F>
Result<void> change_audio_clip(Project& p, ClipId id, F change) {
    auto clip = find_audio_clip_mut(p, id);
    if (!clip) return std::unexpected(clip.error());
    change(**clip);
    return {};
}

}  // namespace

namespace {

// Whether a clip of the lists the role or colour edits look at holds the identifier.
bool clip_exists(const Project& p, ClipId id, bool video) {
    // Hints are tried for all wanted kinds before the first scan, so a clip known to the index
    // costs no walk over the tracks.
    const ValidationIndex* where = find_index();
    if (audio_clip_place_hint(p, where, id) || midi_clip_place_hint(p, where, id) ||
        (video && video_clip_place_hint(p, where, id)))
        return true;
    return find_in_tracks(p, id, audio_list) || find_in_tracks(p, id, midi_list) ||
           (video && find_in_tracks(p, id, video_list));
}

// In a valid project the one clip of any kind with the identifier, found by the index.
bool mute_known_clip(Project& p, ClipId id, bool muted) {
    // Without this index the identifier may be held more than once, so nothing is changed and
    // false sends the caller to its full scan.
    const ValidationIndex* where = edit_start_index();
    if (!where) return false;
    if (auto at = audio_clip_place_hint(p, where, id)) p.tracks[at->track].clips[at->index].muted = muted;
    else if (auto m = midi_clip_place_hint(p, where, id)) p.tracks[m->track].midi_clips[m->index].muted = muted;
    else if (auto v = video_clip_place_hint(p, where, id)) p.tracks[v->track].video_clips[v->index].muted = muted;
    else return false;
    return true;
}

}  // namespace

// Sets the clip's role, or clears it when the edit carries none. Only audio and MIDI clips
// qualify; a video clip's identifier is reported as not found.
Result<void> apply(Project& p, edits::SetClipRole&& e) {
    const bool exists = clip_exists(p, e.clip, false);
    if (!exists) return fail_not_found("clip", e.clip.value);
    // The other roles passed the check when they are those of the valid project the edit started
    // from (outside a batch) or roles noted as checked (an earlier edit's, also in a batch).
    const bool checked =
        (edit_start_index() || clip_roles_checked(p.clip_roles)) && (!e.role || check_role_name(*e.role));
    // From here on the role is moved from and the map changed, so `checked` has to be worked out
    // above, while it can still read both.
    if (e.role)
        p.clip_roles.insert_or_assign(e.clip, std::move(*e.role));
    else
        p.clip_roles.erase(e.clip);
    // Taking a role out of checked roles leaves checked roles, so clearing is noted as well. When
    // `checked` is false nothing is noted, and validation cannot skip these roles on account of
    // this edit.
    if (checked) note_checked_clip_roles(p.clip_roles);
    return {};
}

// Unlike roles, colours may be set on video clips too, hence the `true` passed to the lookup. An
// edit without a colour removes the entry.
Result<void> apply(Project& p, edits::SetClipColor&& e) {
    const bool exists = clip_exists(p, e.clip, true);
    if (!exists) return fail_not_found("clip", e.clip.value);
    if (e.color)
        p.clip_colors.insert_or_assign(e.clip, *e.color);
    else
        p.clip_colors.erase(e.clip);
    return {};
}

// Appends without looking for an equal identifier; the controller validates the edited copy before
// taking it over.
Result<void> apply(Project& p, edits::AddSource&& e) {
    p.audio_sources.push_back(std::move(e.source));
    return {};
}

// Removes the first source with the identifier. Clips are not looked at here, so those that name
// the source keep their source_id.
Result<void> apply(Project& p, edits::RemoveSource&& e) {
    for (std::size_t i = 0; i < p.audio_sources.size(); ++i)
        if (p.audio_sources.vec()[i].id == e.source) {
            p.audio_sources.erase_at(i);
            return {};
        }
    return fail_not_found("source", e.source.value);
}

Result<void> apply(Project& p, edits::AddVideoSource&& e) {
    p.video_sources.push_back(std::move(e.source));
    return {};
}

Result<void> apply(Project& p, edits::RemoveVideoSource&& e) {
    for (std::size_t i = 0; i < p.video_sources.size(); ++i)
        if (p.video_sources.vec()[i].id == e.source) {
            p.video_sources.erase_at(i);
            return {};
        }
    return fail_not_found("video source", e.source.value);
}

// Replaces only the proxy; the source keeps its place and its other fields. The search reads
// through vec(), and the list is indexed for writing only at the match.
Result<void> apply(Project& p, edits::SetVideoProxy&& e) {
    for (std::size_t i = 0; i < p.video_sources.size(); ++i)
        if (p.video_sources.vec()[i].id == e.source) {
            p.video_sources[i].proxy = std::move(e.proxy);
            return {};
        }
    return fail_not_found("video source", e.source.value);
}

// The track is looked up before the clip is moved out of the edit, so an unknown track fails with
// nothing changed. The new clip goes to the end of the track's list, the same end BringClipToFront
// moves a clip to.
Result<void> apply(Project& p, edits::AddClip&& e) {
    auto track = find_track(p, e.track);
    if (!track) return std::unexpected(track.error());
    (*track)->clips.push_back(std::move(e.clip));
    return {};
}

Result<void> apply(Project& p, edits::AddMidiClip&& e) {
    auto track = find_track(p, e.track);
    if (!track) return std::unexpected(track.error());
    (*track)->midi_clips.push_back(std::move(e.clip));
    return {};
}

Result<void> apply(Project& p, edits::AddVideoClip&& e) {
    auto track = find_track(p, e.track);
    if (!track) return std::unexpected(track.error());
    (*track)->video_clips.push_back(std::move(e.clip));
    return {};
}

// Removes the clip together with its colour and role. Those maps are keyed by clip identifier, so
// entries left behind would refer to a clip that is gone.
Result<void> apply(Project& p, edits::RemoveClip&& e) {
    auto place = find_audio_clip(p, e.clip);
    if (!place) return std::unexpected(place.error());
    // In a valid project the clip's identifier is held once; inside a batch it may not be.
    if (edit_start_index())
        p.tracks[place->track].clips.erase_at(place->index);
    else
        p.tracks[place->track].clips.remove_if([&](const Clip& c) { return c.id == e.clip; });
    p.clip_colors.erase(e.clip);
    p.clip_roles.erase(e.clip);
    return {};
}

// Takes out the one clip found, then its colour and role, as for audio clips.
Result<void> apply(Project& p, edits::RemoveMidiClip&& e) {
    auto place = find_midi_clip(p, e.clip);
    if (!place) return std::unexpected(place.error());
    p.tracks[place->track].midi_clips.erase_at(place->index);
    p.clip_colors.erase(e.clip);
    p.clip_roles.erase(e.clip);
    return {};
}

// Clears the colour only: SetClipRole turns video clips down, so there is no role of theirs to
// take out.
Result<void> apply(Project& p, edits::RemoveVideoClip&& e) {
    auto place = find_video_clip(p, e.clip);
    if (!place) return std::unexpected(place.error());
    p.tracks[place->track].video_clips.erase_at(place->index);
    p.clip_colors.erase(e.clip);
    return {};
}

// Moves a clip in time and, if needed, to another track. Within its own track it keeps its place
// in the list and only the start changes; on another track it is appended. The target is resolved
// first, so an unknown track fails before the clip is taken out.
Result<void> apply(Project& p, edits::MoveClip&& e) {
    auto target = find_track_index(p, e.track);
    if (!target) return std::unexpected(target.error());
    // In a valid project the clip's own track is the only one that holds it.
    const auto known = audio_clip_place_hint(p, edit_start_index(), e.clip);
    // With an index, a clip known on track 0 and a target of track 2 leaves `here` empty, and the
    // move goes on below from the known place. Without one, the target's own list is searched
    // first, so a clip already there is only shifted in time.
    const auto here = known ? (known->track == *target ? std::optional<std::size_t>(known->index) : std::nullopt)
                            : index_in(std::as_const(p.tracks)[*target].clips, e.clip);
    if (here) {
        p.tracks[*target].clips[*here].timeline_start_sec = e.start_sec;
        return {};
    }
    auto place = known ? Result<ClipPlace>(*known) : find_audio_clip(p, e.clip);
    if (!place) return std::unexpected(place.error());
    // Taking a clip out changes no track's position, so *target still names the right track
    // afterwards.
    Clip clip = p.tracks[place->track].clips.take_at(place->index);
    clip.timeline_start_sec = e.start_sec;
    p.tracks[*target].clips.push_back(std::move(clip));
    return {};
}

// Always takes the clip out and appends it, also within one track: moving the first of A, B, C
// there leaves B, C, A. Both lookups come before the removal, so a failed one loses no clip.
Result<void> apply(Project& p, edits::MoveMidiClip&& e) {
    auto target = find_track_index(p, e.track);
    if (!target) return std::unexpected(target.error());
    auto place = find_midi_clip(p, e.clip);
    if (!place) return std::unexpected(place.error());
    MidiClip clip = p.tracks[place->track].midi_clips.take_at(place->index);
    clip.timeline_start_sec = e.start_sec;
    p.tracks[*target].midi_clips.push_back(std::move(clip));
    return {};
}

// Works as for MIDI clips: a move within the same track also puts the clip at the end of the list.
Result<void> apply(Project& p, edits::MoveVideoClip&& e) {
    auto target = find_track_index(p, e.track);
    if (!target) return std::unexpected(target.error());
    auto place = find_video_clip(p, e.clip);
    if (!place) return std::unexpected(place.error());
    VideoClip clip = p.tracks[place->track].video_clips.take_at(place->index);
    clip.timeline_start_sec = e.start_sec;
    p.tracks[*target].video_clips.push_back(std::move(clip));
    return {};
}

// The front is the end of the list. Only the order changes; times and the other tracks stay as
// they are.
Result<void> apply(Project& p, edits::BringClipToFront&& e) {
    auto place = find_audio_clip(p, e.clip);
    if (!place) return std::unexpected(place.error());
    auto& clips = p.tracks[place->track].clips;
    clips.move_to(place->index, clips.size());
    return {};
}

// The replacement's own identifier picks the clip to overwrite. Track, list position and
// identifier therefore stay, and the colour and role entries under that identifier still apply.
Result<void> apply(Project& p, edits::ReplaceClip&& e) {
    auto clip = find_audio_clip_mut(p, e.clip.id);
    if (!clip) return std::unexpected(clip.error());
    **clip = std::move(e.clip);
    return {};
}

// The place is found before the clip is moved from, since the lookup needs its identifier.
Result<void> apply(Project& p, edits::ReplaceMidiClip&& e) {
    auto place = find_midi_clip(p, e.clip.id);
    if (!place) return std::unexpected(place.error());
    p.tracks[place->track].midi_clips[place->index] = std::move(e.clip);
    return {};
}

Result<void> apply(Project& p, edits::ReplaceVideoClip&& e) {
    auto place = find_video_clip(p, e.clip.id);
    if (!place) return std::unexpected(place.error());
    p.tracks[place->track].video_clips[place->index] = std::move(e.clip);
    return {};
}

Result<void> apply(Project& p, edits::SetClipPitchMap&& e) {
    return change_audio_clip(p, e.clip, [&](Clip& c) { c.pitch_map = std::move(e.pitch_map); });
}

Result<void> apply(Project& p, edits::SetClipAlgorithm&& e) {
    return change_audio_clip(p, e.clip, [&](Clip& c) { c.algorithm = e.algorithm; });
}

Result<void> apply(Project& p, edits::SetClipFades&& e) {
    return change_audio_clip(p, e.clip, [&](Clip& c) {
        c.fade_in_sec = e.fade_in_sec;
        c.fade_out_sec = e.fade_out_sec;
    });
}

Result<void> apply(Project& p, edits::SetClipTranspose&& e) {
    return change_audio_clip(p, e.clip, [&](Clip& c) { c.transpose_cents = e.transpose_cents; });
}

// Map and length are set in one edit because the map ends at the clip length; changing one alone
// would leave the two disagreeing.
Result<void> apply(Project& p, edits::SetClipWarp&& e) {
    return change_audio_clip(p, e.clip, [&](Clip& c) {
        c.warp_map = std::move(e.warp_map);
        c.duration_sec = e.duration_sec;
    });
}

// An edit that carries no follow settings clears those of the clip.
Result<void> apply(Project& p, edits::SetClipPitchFollow&& e) {
    return change_audio_clip(p, e.clip, [&](Clip& c) { c.pitch_follow = e.pitch_follow; });
}

Result<void> apply(Project& p, edits::SetClipLevelFollow&& e) {
    return change_audio_clip(p, e.clip, [&](Clip& c) { c.level_follow = e.level_follow; });
}

// Sets the flag on a clip of any kind. When the index cannot place it, all three lists of every
// track are scanned without stopping at a match, so each clip holding the identifier gets the same
// state. It fails only if none does.
Result<void> apply(Project& p, edits::SetClipMuted&& e) {
    if (mute_known_clip(p, e.clip, e.muted)) return {};
    bool found = false;
    for (std::size_t t = 0; t < p.tracks.size(); ++t) {
        const Track& track = std::as_const(p.tracks)[t];
        // The writable list is fetched through a callback, and only at a match, so that tracks
        // without the clip are merely read and can stay shared with the project the edit was
        // copied from.
        auto mark = [&](const auto& list, auto mutable_list) {
            for (std::size_t i = 0; i < list.size(); ++i)
                if (list[i].id == e.clip) {
                    found = true;
                    mutable_list()[i].muted = e.muted;
                }
        };
        mark(track.clips, [&]() -> CowList<Clip>& { return p.tracks[t].clips; });
        mark(track.midi_clips, [&]() -> CowList<MidiClip>& { return p.tracks[t].midi_clips; });
        mark(track.video_clips, [&]() -> CowList<VideoClip>& { return p.tracks[t].video_clips; });
    }
    if (!found) return fail_not_found("clip", e.clip.value);
    return {};
}

}  // namespace daw::model::detail
