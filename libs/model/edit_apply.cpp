// The project, track and mixer edits, and the dispatch of every edit.
#include <algorithm>
#include <cmath>
#include <utility>

#include "model/edit_steps.hpp"
#include "model/path_eq.hpp"

namespace daw::model {
namespace detail {
namespace {

// The index of the project the current edit started from; null inside a batch, whose earlier
// edits may have moved the clips.
thread_local const ValidationIndex* t_where = nullptr;
// The same index for finding tracks and clips, kept inside a batch: a position it gives is
// checked against the list, and a batch that leaves two tracks or clips with one identifier is
// refused whole, so only a batch that made such a pair and took one of them out again could be
// told another track or clip than a walk would find.
thread_local const ValidationIndex* t_track_where = nullptr;

// Sets the index for the edits applied during its life.
class WhereScope {
public:
    // The previous index is kept, not assumed null, so scopes can nest: a batch inside an indexed
    // edit sets null for its own length, and the outer index comes back when it ends.
    explicit WhereScope(const ValidationIndex* where) : saved_(std::exchange(t_where, where)) {}
    ~WhereScope() { t_where = saved_; }
    // A copy would put the saved index back a second time, at whatever moment the copy died.
    WhereScope(const WhereScope&) = delete;
    WhereScope& operator=(const WhereScope&) = delete;

private:
    const ValidationIndex* saved_;
};

}  // namespace

// Gives the track's position in the list, or a not-found error carrying the id. A position from
// the index is only a shortcut: it counts when it lies inside the list and the track there has
// this id, otherwise the list is walked. If the index says 4 and earlier edits of a batch left
// only 4 tracks, 4 < 4 fails and the walk decides.
Result<std::size_t> find_track_index(const Project& project, TrackId id) {
    // Walked with an iterator, which reads each node of the list once.
    const auto& tracks = project.tracks;
    if (t_track_where)
        if (auto at = t_track_where->track_position(id); at && *at < tracks.size() && tracks[*at].id == id) return *at;
    const auto found = std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.id == id; });
    if (found != tracks.end()) return static_cast<std::size_t>(found - tracks.begin());
    return fail_not_found("track", id.value);
}

// The pointer leads into the project's own list, so use it before anything adds, removes or moves
// tracks.
Result<Track*> find_track(Project& project, TrackId id) {
    auto index = find_track_index(project, id);
    if (!index) return std::unexpected(index.error());
    return &project.tracks[*index];
}

namespace {

// Shared by the audio, MIDI and video lists, since all it needs is an `id` on each element. The
// first match wins.
template <class List>
std::optional<std::size_t> index_in_list(const List& clips, ClipId id) {
    const auto found = std::find_if(clips.begin(), clips.end(), [&](const auto& c) { return c.id == id; });
    if (found == clips.end()) return std::nullopt;
    return static_cast<std::size_t>(found - clips.begin());
}

// The place `at` the index gave, checked against the list `list(track)` of the project.
template <class ListOf>
std::optional<ClipPlace> checked_place(const Project& project, std::optional<std::pair<std::size_t, std::size_t>> at,
                                       ClipId id, ListOf list) {
    // The track position is tested before `list` runs, because the index may hold more tracks than
    // the project has now.
    if (!at || at->first >= project.tracks.size()) return std::nullopt;
    const auto& clips = list(project.tracks[at->first]);
    if (at->second < clips.size() && clips[at->second].id == id) return ClipPlace{at->first, at->second};
    // The index describes another project (a batch's earlier edits): its track is still worth a look.
    if (auto c = index_in_list(clips, id)) return ClipPlace{at->first, *c};
    // Nothing here means only that the clip is not on the track the index named. It may sit on
    // another one, so a caller must search further before calling it missing.
    return std::nullopt;
}

}  // namespace

std::optional<std::size_t> clip_index_in(const CowList<Clip>& clips, ClipId id) { return index_in_list(clips, id); }

// Null inside a batch, so this is the index to ask for facts that hold only for the project as it
// was before the edit.
const ValidationIndex* edit_start_index() { return t_where; }
// Still set inside a batch, so what it gives is a hint to be checked against the project before
// use.
const ValidationIndex* find_index() { return t_track_where; }

// Nothing comes back when there is no index or when the hint fails its check. The lambda returns
// `auto&` so that the clip list is looked at in place and not copied.
std::optional<ClipPlace> audio_clip_place_hint(const Project& project, const ValidationIndex* where, ClipId id) {
    if (!where) return std::nullopt;
    return checked_place(project, where->audio_clip_place(id), id, [](const Track& t) -> auto& { return t.clips; });
}

std::optional<ClipPlace> midi_clip_place_hint(const Project& project, const ValidationIndex* where, ClipId id) {
    if (!where) return std::nullopt;
    return checked_place(project, where->midi_clip_place(id), id,
                         [](const Track& t) -> auto& { return t.midi_clips; });
}

std::optional<ClipPlace> video_clip_place_hint(const Project& project, const ValidationIndex* where, ClipId id) {
    if (!where) return std::nullopt;
    return checked_place(project, where->video_clip_place(id), id,
                         [](const Track& t) -> auto& { return t.video_clips; });
}

// Tries the hint first and then walks every track, so a clip that an earlier edit of the batch
// moved to another track is still found. It uses the index that stays set in a batch, as the hint
// is checked anyway.
Result<ClipPlace> find_audio_clip(const Project& project, ClipId id) {
    if (auto place = audio_clip_place_hint(project, t_track_where, id)) return *place;
    std::size_t t = 0;
    for (const Track& track : project.tracks) {
        if (auto c = clip_index_in(track.clips, id)) return ClipPlace{t, *c};
        ++t;
    }
    return fail_not_found("clip", id.value);
}

// Looks the place up through the const project and takes write access only to the one clip found.
// The pointer is good until the track or clip list changes.
Result<Clip*> find_audio_clip_mut(Project& project, ClipId id) {
    auto place = find_audio_clip(project, id);
    if (!place) return std::unexpected(place.error());
    return &project.tracks[place->track].clips[place->index];
}

namespace {

// Finds the track and changes it with `change(Track&)`.
template <class F>
Result<void> change_track(Project& p, TrackId id, F change) {
    auto track = find_track(p, id);
    if (!track) return std::unexpected(track.error());
    change(**track);
    return {};
}

bool names_song_part(const std::vector<SongPart>& parts, const std::string& name) {
    return std::any_of(parts.begin(), parts.end(), [&](const SongPart& part) { return part.name == name; });
}

void erase_id(std::vector<TrackId>& ids, TrackId id) { std::erase(ids, id); }

}  // namespace

// Applies the edits in order and stops at the first failure, with the earlier ones left in place.
// The null index matters: if a batch routes track 4 to track 7 and then removes 7, the starting
// index may still count no links to 7, and trusting it would leave track 4 routed to a track that
// is gone.
Result<void> apply(Project& p, edits::Batch&& e) {
    WhereScope walk(nullptr);
    for (Edit& edit : e.edits)
        if (auto r = apply_edit_command(p, std::move(edit)); !r) return r;
    return {};
}

Result<void> apply(Project& p, edits::ReplaceProject&& e) {
    p = std::move(e.project);
    return {};
}

Result<void> apply(Project& p, edits::SetProjectName&& e) {
    p.name = std::move(e.name);
    return {};
}

// Checked before it is stored, so a refused signature leaves the old one in the project.
Result<void> apply(Project& p, edits::SetTimeSignature&& e) {
    if (auto r = check_time_signature(e.time_signature); !r) return r;
    p.time_signature = e.time_signature;
    return {};
}

Result<void> apply(Project& p, edits::SetEqualizer&& e) {
    return change_track(p, e.track, [&](Track& t) { t.effects.equalizer = std::move(e.equalizer); });
}

Result<void> apply(Project& p, edits::SetCompressor&& e) {
    return change_track(p, e.track, [&](Track& t) { t.effects.compressor = e.compressor; });
}

Result<void> apply(Project& p, edits::SetSignalPrep&& e) {
    return change_track(p, e.track, [&](Track& t) { t.effects.prep = e.prep; });
}

// The new parts are stored first because the tests below compare against `p.parts`. Names are
// compared exactly, so a renamed part counts as gone: with Verse and Chorus replaced by Verse and
// Refrain, roles and levels for Chorus are dropped. A role that names no part stays.
Result<void> apply(Project& p, edits::SetSongParts&& e) {
    p.parts = std::move(e.parts);
    // Roles and part levels naming a part that is gone go with it.
    for (std::size_t i = 0; i < p.tracks.size(); ++i) {
        // Read through const access first; the writable track is taken only when something on it
        // is stale.
        const Track& current = std::as_const(p.tracks)[i];
        auto stale_role = [&](const TrackRole& r) { return r.part && !names_song_part(p.parts, *r.part); };
        const bool stale_roles = std::any_of(current.roles.begin(), current.roles.end(), stale_role);
        const bool stale_levels = std::any_of(current.part_levels.begin(), current.part_levels.end(),
                                              [&](const auto& entry) { return !names_song_part(p.parts, entry.first); });
        if (!stale_roles && !stale_levels) continue;
        Track& track = p.tracks[i];
        std::erase_if(track.roles, stale_role);
        std::erase_if(track.part_levels, [&](const auto& entry) { return !names_song_part(p.parts, entry.first); });
    }
    return {};
}

// A shift updates the entry for this path or adds one; no shift removes the entry, and removing
// one that is not there succeeds. `same` reads `e.path`, so the path is moved out only after the
// search is over.
Result<void> apply(Project& p, edits::SetReferenceAlignment&& e) {
    auto same = [&](const ReferenceAlignment& r) { return paths_equal(r.path, e.path); };
    if (e.shift_sec) {
        auto it = std::find_if(p.references.begin(), p.references.end(), same);
        if (it != p.references.end())
            it->shift_sec = *e.shift_sec;
        else
            p.references.push_back(ReferenceAlignment{std::move(e.path), *e.shift_sec});
    } else {
        std::erase_if(p.references, same);
    }
    return {};
}

Result<void> apply(Project& p, edits::SetTrackNote&& e) {
    return change_track(p, e.track, [&](Track& t) { t.note = std::move(e.note); });
}

Result<void> apply(Project& p, edits::SetPartLevels&& e) {
    return change_track(p, e.track, [&](Track& t) { t.part_levels = std::move(e.part_levels); });
}

Result<void> apply(Project& p, edits::SetTrackRoles&& e) {
    return change_track(p, e.track, [&](Track& t) { t.roles = std::move(e.roles); });
}

// Adds at the end of the list. The id is not compared with those of the existing tracks here.
Result<void> apply(Project& p, edits::AddTrack&& e) {
    p.tracks.push_back(std::move(e.track));
    return {};
}

// Takes the track out and repairs what named it. Its children go to its own parent, and tracks
// routed to it take over its output: if track 7 sat in 3 and fed 5, its children land in 3 and its
// inputs feed 5. Where it had no parent or output, they end up with none. Sends to it are dropped
// along with their automation lanes.
Result<void> apply(Project& p, edits::RemoveTrack&& e) {
    auto index = find_track_index(p, e.track);
    if (!index) return std::unexpected(index.error());
    struct {
        TrackId id;
        std::optional<TrackId> parent, output;
    } removed;
    {
        // The three values are copied before the erase, since the reference dies with the track.
        // The block ends its scope so it cannot be used afterwards.
        const Track& gone = std::as_const(p.tracks)[*index];
        removed = {gone.id, gone.parent, gone.output};
    }
    p.tracks.erase_at(*index);
    // The view lists are cleaned before the early return below, so this happens whatever the link
    // count says.
    erase_id(p.view.pinned, removed.id);
    erase_id(p.view.automation_off, removed.id);
    erase_id(p.view.automation_write, removed.id);
    // In a valid project the checks count what names the track: with nothing, no other changes.
    if (t_where && t_where->links_to(removed.id) == 0) return {};
    // A send's lane is keyed by the send's target, so one key finds the lane on every track.
    const MixerParam removed_send = MixerParam::send(removed.id);
    // Read through a const iterator, which looks each node of the list up once.
    const auto& tracks = std::as_const(p.tracks);
    for (auto it = tracks.begin(); it != tracks.end(); ++it) {
        const std::size_t i = static_cast<std::size_t>(it - tracks.begin());
        const Track& current = *it;
        // An empty parent or output compares unequal to any id, so tracks without one are passed
        // over.
        const bool child = current.parent == removed.id;
        const bool routed = current.output == removed.id;
        const bool sends = std::any_of(current.sends.begin(), current.sends.end(),
                                       [&](const TrackSend& s) { return s.target == removed.id; });
        const bool lane = current.automation.contains(removed_send);
        if (!child && !routed && !sends && !lane) continue;
        Track& track = p.tracks[i];
        if (child) track.parent = removed.parent;
        if (routed) track.output = removed.output;
        std::erase_if(track.sends, [&](const TrackSend& s) { return s.target == removed.id; });
        track.automation.erase(removed_send);
    }
    return {};
}

// Changes only the position in the list; the track's parent stays the same. The target index goes
// to the list as given.
Result<void> apply(Project& p, edits::MoveTrack&& e) {
    auto index = find_track_index(p, e.track);
    if (!index) return std::unexpected(index.error());
    p.tracks.move_to(*index, e.index);
    return {};
}

Result<void> apply(Project& p, edits::SetTrackColor&& e) {
    return change_track(p, e.track, [&](Track& t) { t.color = e.color; });
}

// Stores the parent as given, or clears it when there is none. Whether the id names a track is not
// looked at in this step.
Result<void> apply(Project& p, edits::SetTrackParent&& e) {
    return change_track(p, e.track, [&](Track& t) { t.parent = e.parent; });
}

Result<void> apply(Project& p, edits::RenameTrack&& e) {
    return change_track(p, e.track, [&](Track& t) { t.name = std::move(e.name); });
}

// Each value is tested as a double before it is stored, and gains and pan are then narrowed to
// float. A refused value changes nothing.
Result<void> apply(Project& p, edits::SetValue&& e) {
    const double v = e.value;
    if (!std::isfinite(v)) return fail("parameter must be finite");
    constexpr const char* kGainRule = "gain must be between -120 and 24 dB";
    // Worked out for every kind but read only by the gain cases: a tempo of 130 makes it false
    // without effect. Both ends are allowed.
    const bool gain_ok = v >= -120.0 && v <= 24.0;
    switch (e.target.kind) {
        case ValueTarget::Kind::TempoBpm:
            if (!(v > 0.0)) return fail("tempo must be positive");
            p.tempo_bpm = v;
            return {};
        case ValueTarget::Kind::GridOffsetSec:
            // 0 is allowed and 60 is not: 59.9 passes, 60.0 fails.
            if (!(v >= 0.0 && v < 60.0)) return fail("the grid offset is 0 to 60 s");
            p.grid_offset_sec = v;
            return {};
        case ValueTarget::Kind::MasterGainDb:
            if (!gain_ok) return fail(kGainRule);
            p.master_gain_db = static_cast<float>(v);
            return {};
        case ValueTarget::Kind::TrackGainDb:
            if (!gain_ok) return fail(kGainRule);
            return change_track(p, e.target.track, [&](Track& t) { t.gain_db = static_cast<float>(v); });
        case ValueTarget::Kind::TrackPan:
            if (!(std::abs(v) <= 1.0)) return fail("pan must be between -1 and 1");
            return change_track(p, e.target.track, [&](Track& t) { t.pan = static_cast<float>(v); });
        case ValueTarget::Kind::ClipGainDb: {
            if (!gain_ok) return fail(kGainRule);
            auto clip = find_audio_clip_mut(p, e.target.clip);
            if (!clip) return std::unexpected(clip.error());
            (*clip)->gain_db = static_cast<float>(v);
            return {};
        }
    }
    // Every named kind returns inside the switch.
    return {};
}

Result<void> apply(Project& p, edits::SetTrackMuted&& e) {
    return change_track(p, e.track, [&](Track& t) { t.muted = e.muted; });
}

Result<void> apply(Project& p, edits::SetTrackSoloed&& e) {
    return change_track(p, e.track, [&](Track& t) { t.soloed = e.soloed; });
}

Result<void> apply(Project& p, edits::SetTrackMono&& e) {
    return change_track(p, e.track, [&](Track& t) { t.mono = e.mono; });
}

Result<void> apply(Project& p, edits::SetMidiMappings&& e) {
    p.midi_mappings = std::move(e.mappings);
    return {};
}

Result<void> apply(Project& p, edits::SetTrackOutput&& e) {
    return change_track(p, e.track, [&](Track& t) { t.output = e.output; });
}

Result<void> apply(Project& p, edits::SetTrackInput&& e) {
    return change_track(p, e.track, [&](Track& t) { t.input = e.input; });
}

// Replaces the whole set of sends. Going from sends to 5 and 6 to a send to 6 alone erases the
// lane for 5, keeps the lane for 6 and leaves lanes of other kinds untouched.
Result<void> apply(Project& p, edits::SetTrackSends&& e) {
    return change_track(p, e.track, [&](Track& t) {
        // Must come before the move below: once `e.sends` is moved from, no target could be relied
        // on to match and lanes of kept sends would be lost.
        std::erase_if(t.automation, [&](const auto& entry) {
            const MixerParam& param = entry.first;
            if (param.kind != MixerParam::Kind::Send) return false;
            return std::none_of(e.sends.begin(), e.sends.end(),
                                [&](const TrackSend& s) { return s.target == param.send_target; });
        });
        t.sends = std::move(e.sends);
    });
}

// An empty lane removes the track's entry, so this edit never stores an empty one under a
// parameter. For track 0 the lane goes to the project itself, which holds a single master lane,
// hence the test on the kind; empty points clear it.
Result<void> apply(Project& p, edits::SetMixerAutomation&& e) {
    if (e.track.value != 0) {
        return change_track(p, e.track, [&](Track& t) {
            if (e.points.empty())
                t.automation.erase(e.param);
            else
                t.automation[e.param] = std::move(e.points);
        });
    }
    if (e.param.kind != MixerParam::Kind::Volume) return fail("the master automates its fader only");
    p.master_automation = std::move(e.points);
    return {};
}

}  // namespace detail

// Hands the held change to the `apply` overload for its type, so a variant type without an
// overload does not compile. The index variables are left as they are, which is how the edits of a
// batch, sent through here one by one, keep the lookup index.
Result<void> apply_edit_command(Project& project, Edit edit) {
    return std::visit([&](auto&& e) { return detail::apply(project, std::move(e)); }, std::move(edit.value));
}

// `where` must describe `project` as it stands before the edit, because link counts are taken from
// it unchecked. It is used only during the call.
Result<void> apply_edit_command(Project& project, Edit edit, const ValidationIndex& where) {
    detail::WhereScope scope(&where);
    const ValidationIndex* saved_tracks = std::exchange(detail::t_track_where, &where);
    // Restores the lookup index on every way out, an exception included. A batch does not clear
    // this one, unlike the index held by `scope`.
    struct Restore {
        const ValidationIndex* saved;
        ~Restore() { detail::t_track_where = saved; }
    } restore{saved_tracks};
    return apply_edit_command(project, std::move(edit));
}

}  // namespace daw::model
