/*
 * Answers structural questions about a project by walking its lists, with a small thread-local
 * memory to speed up repeated lookups. While a TrackPositionScope lives, project_track_index asks
 * the scope's index first and find_insert_place keeps hints about which track owns an insert; both
 * check such an answer against the project and fall back to a walk. The folder, bus and mute
 * questions find tracks through project_track_by_id, so they gain from the same index. The
 * time-based questions work on half-open spans, where a span's end is already outside it. Only
 * shift_project_time changes the project it is given.
 */
#include "model/queries.hpp"

#include <algorithm>
#include <unordered_map>

#include "model/track_positions.hpp"
#include "model/validate.hpp"

namespace daw::model {

namespace {

// Compared by address only, so a copy of the described project gets the plain walk. Both pointers
// are borrowed: the project and its index must outlive the scope that set them.
thread_local const Project* t_described = nullptr;
thread_local const ValidationIndex* t_positions = nullptr;

// The track identifier (0: the master) that last held each insert, for the scopes living on the
// thread: hints that a lookup checks against the slots of that track.
struct InsertOwners {
    std::unordered_map<std::uint64_t, std::uint64_t> owner;
    // Later misses walk without refilling the map; they stop at the first match and note that
    // insert alone.
    bool learnt = false;  // a walk has noted every insert
};
// Nested scopes share one set of hints even when they describe different projects, which is one
// reason why a hint is never trusted unchecked.
thread_local int t_scopes = 0;
thread_local InsertOwners t_owners;

// The index counts within `inserts` alone: on a track with an instrument and two inserts, the
// second insert is TrackInsert with index 1, and the instrument has index 0 in its own slot.
std::optional<InsertPlace> place_on_track(const Track& track, std::size_t at, InsertId id) {
    if (track.instrument && track.instrument->id == id) return InsertPlace{InsertPlace::Slot::Instrument, at, 0};
    std::size_t i = 0;
    for (const PluginInsert& insert : track.inserts) {
        if (insert.id == id) return InsertPlace{InsertPlace::Slot::TrackInsert, at, i};
        ++i;
    }
    return std::nullopt;
}

// The track position in the result is a filler 0 for the master, so callers must look at the slot
// before using it.
std::optional<InsertPlace> place_in_master(const Project& project, InsertId id) {
    std::size_t i = 0;
    for (const PluginInsert& insert : project.master_inserts) {
        if (insert.id == id) return InsertPlace{InsertPlace::Slot::Master, 0, i};
        ++i;
    }
    return std::nullopt;
}

// The walk, noting the owner of every insert on the way when `learn`.
std::optional<InsertPlace> walk_inserts(const Project& project, InsertId id, bool learn) {
    // Tracks are searched before the master, so an identifier present in both places resolves to
    // the track.
    std::optional<InsertPlace> found;
    std::size_t at = 0;
    for (const Track& track : project.tracks) {
        if (learn)
            for (const PluginInsert* insert : track_plugins(track)) t_owners.owner[insert->id.value] = track.id.value;
        if (!found) found = place_on_track(track, at, id);
        // A learning walk goes on after the match, because it has to note the inserts of the
        // remaining tracks too.
        if (found && !learn) return found;
        ++at;
    }
    if (learn)
        for (const PluginInsert& insert : project.master_inserts) t_owners.owner[insert.id.value] = 0;
    return found ? found : place_in_master(project, id);
}

// An absent result means that the hint did not help, not that the insert is missing; the caller
// must still walk.
std::optional<InsertPlace> hinted_place(const Project& project, InsertId id, TrackFinder track_at) {
    const auto known = t_owners.owner.find(id.value);
    if (known == t_owners.owner.end()) return std::nullopt;
    if (known->second == 0) return place_in_master(project, id);
    const auto at = track_at(project, TrackId{known->second});
    // The finder may be the caller's own, so its position is checked against this project before
    // it is used.
    if (!at || *at >= project.tracks.size()) return std::nullopt;
    return place_on_track(std::as_const(project.tracks)[*at], *at, id);
}

}  // namespace

// The previous pointers are saved and put back by the destructor, so scopes may nest, but they
// must end in reverse order and on the thread that made them.
TrackPositionScope::TrackPositionScope(const Project& project, const ValidationIndex& index)
    : saved_project_(std::exchange(t_described, &project)), saved_index_(std::exchange(t_positions, &index)) {
    // Only the outermost scope starts with empty hints; an inner one keeps what has been learnt so
    // far.
    if (t_scopes++ == 0) t_owners = {};
}

TrackPositionScope::~TrackPositionScope() {
    t_described = saved_project_;
    t_positions = saved_index_;
    if (--t_scopes == 0) t_owners = {};
}

std::optional<InsertPlace> find_insert_place(const Project& project, InsertId id, TrackFinder track_at) {
    // Without a scope nothing would ever clear the hints, so none are read or kept.
    if (t_scopes == 0) return walk_inserts(project, id, false);
    if (auto hinted = hinted_place(project, id, track_at ? track_at : &project_track_index)) return hinted;
    // True for the first miss since the outermost scope began, and false for each one after it.
    const bool learn = !std::exchange(t_owners.learnt, true);
    auto found = walk_inserts(project, id, learn);
    if (found) {
        const bool master = found->slot == InsertPlace::Slot::Master;
        // Replaces a stale hint. After a learning walk it also matters for an identifier held
        // twice: the walk leaves the last owner in the map, while the place returned is the first.
        t_owners.owner[id.value] = master ? 0 : std::as_const(project.tracks)[found->track].id.value;
    }
    return found;
}

// Outside a scope this does nothing. A wrong note costs a walk, since hinted_place looks for the
// insert on the noted track before answering. An owner of 0 stands for the master.
void note_insert_owner(InsertId id, TrackId owner) {
    if (t_scopes > 0) t_owners.owner[id.value] = owner.value;
}

// Repeatedly takes a track that nothing untaken feeds. With tracks 0 and 1 both feeding 2, the
// in-degrees are 0, 0, 2; taking 0 and then 1 brings the last to 0, giving 0, 1, 2. Identifiers
// that name no track add no edge.
std::optional<std::vector<std::size_t>> routing_graph(const Project& project) {
    const auto& tracks = project.tracks;
    const std::size_t n = tracks.size();
    std::unordered_map<std::uint64_t, std::size_t> position;
    position.reserve(n);
    for (std::size_t i = 0; i < n; ++i) position[tracks[i].id.value] = i;  // the later position wins
    auto lookup = [&](TrackId id) -> std::optional<std::size_t> {
        auto it = position.find(id.value);
        if (it == position.end()) return std::nullopt;
        return it->second;
    };

    // Side-chain pairs: source track id -> owner track ids.
    std::unordered_map<std::uint64_t, std::vector<TrackId>> sidechained_by;
    // The insert sits on the listening track, but the signal flows from the source to it, so the
    // pairs are stored by source. Master inserts are left out, as the master has no position among
    // the tracks.
    for (const Track& track : tracks) {
        auto add = [&](const PluginInsert& insert) {
            if (insert.sidechain) sidechained_by[insert.sidechain->source.value].push_back(track.id);
        };
        if (track.instrument) add(*track.instrument);
        for (const PluginInsert& insert : track.inserts) add(insert);
    }

    std::vector<std::vector<std::size_t>> feeds(n);
    std::vector<std::size_t> in_degree(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const Track& track = tracks[i];
        auto& f = feeds[i];
        if (track.output)
            if (auto p = lookup(*track.output)) f.push_back(*p);
        for (const TrackSend& send : track.sends)
            if (auto p = lookup(send.target)) f.push_back(*p);
        if (auto it = sidechained_by.find(track.id.value); it != sidechained_by.end())
            for (TrackId owner : it->second)
                if (auto p = lookup(owner)) f.push_back(*p);
        // Sorting lets the reverse walk below push the lowest target last, so that it is taken
        // first. A target reached by both output and send counts once.
        std::sort(f.begin(), f.end());
        f.erase(std::unique(f.begin(), f.end()), f.end());
        for (std::size_t target : f) ++in_degree[target];
    }

    std::vector<std::size_t> stack;
    // Pushed from the highest position down, which leaves the lowest on top of the stack.
    for (std::size_t i = n; i-- > 0;)
        if (in_degree[i] == 0) stack.push_back(i);
    std::vector<std::size_t> order;
    order.reserve(n);
    while (!stack.empty()) {
        const std::size_t t = stack.back();
        stack.pop_back();
        order.push_back(t);
        // A track freed here is taken before those already waiting: if 0 feeds 3 while 1 and 2 are
        // free, the order is 0, 3, 1, 2.
        for (auto it = feeds[t].rbegin(); it != feeds[t].rend(); ++it)
            if (--in_degree[*it] == 0) stack.push_back(*it);
    }
    // Tracks on a cycle, or fed by one, never reach in-degree 0 and are missing from the order. A
    // project without tracks gives an empty order, not an absent one.
    if (order.size() != n) return std::nullopt;
    return order;
}

const Track* project_track_by_id(const Project& project, TrackId id) {
    const auto at = project_track_index(project, id);
    return at ? &project.tracks[*at] : nullptr;
}

std::optional<std::size_t> project_track_index(const Project& project, TrackId id) {
    const auto& tracks = project.tracks;
    // The project may have been edited since the index was built, so the position must still be in
    // range and hold this identifier; otherwise the walk decides.
    if (&project == t_described)
        if (auto at = t_positions->track_position(id); at && *at < tracks.size() && tracks[*at].id == id) return at;
    // Walked with an iterator, which reads each node of the list once.
    const auto found = std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.id == id; });
    if (found == tracks.end()) return std::nullopt;
    return static_cast<std::size_t>(found - tracks.begin());
}

std::optional<TrackId> routes_to_bus(const Project& project, const Track& track) {
    if (!track.output) return std::nullopt;
    const Track* target = project_track_by_id(project, *track.output);
    if (!target || !target->bus) return std::nullopt;
    return *track.output;
}

std::vector<const PluginInsert*> track_plugins(const Track& track) {
    std::vector<const PluginInsert*> out;
    out.reserve(track.inserts.size() + 1);
    if (track.instrument) out.push_back(&*track.instrument);
    for (const PluginInsert& insert : track.inserts) out.push_back(&insert);
    return out;
}

std::vector<OwnedInsert> iter_all_inserts(const Project& project) {
    std::vector<OwnedInsert> out;
    for (const Track& track : project.tracks)
        for (const PluginInsert* insert : track_plugins(track)) out.push_back({&track, insert});
    for (const PluginInsert& insert : project.master_inserts) out.push_back({nullptr, &insert});
    return out;
}

std::vector<const PluginInsert*> iter_project_inserts(const Project& project) {
    std::vector<const PluginInsert*> out;
    for (const OwnedInsert& owned : iter_all_inserts(project)) out.push_back(owned.insert);
    return out;
}

// A parent that names no track ends the chain quietly. On a folder cycle the result repeats
// folders and stops at one entry more than the project has tracks, so callers must not take the
// entries as distinct.
std::vector<const Track*> folder_ancestors(const Project& project, const Track& track) {
    std::vector<const Track*> out;
    const Track* current = &track;
    while (current->parent) {
        const Track* found = project_track_by_id(project, *current->parent);
        if (!found) break;
        // Guards projects that were never validated: folder cycles end the walk.
        if (out.size() > project.tracks.size()) break;
        out.push_back(found);
        if (!found->parent) break;
        current = found;
    }
    return out;
}

std::size_t folder_depth(const Project& project, const Track& track) {
    return folder_ancestors(project, track).size();
}

bool track_muted_in_folders(const Project& project, const Track& track) {
    if (track.muted) return true;
    for (const Track* folder : folder_ancestors(project, track))
        if (folder->muted) return true;
    return false;
}

bool track_soloed_in_folders(const Project& project, const Track& track) {
    if (track.soloed) return true;
    for (const Track* folder : folder_ancestors(project, track))
        if (folder->soloed) return true;
    return false;
}

// A folder's flag counts even when that folder has a Mute lane of its own; only the asked track's
// flag gives way to its lane.
bool track_static_mute(const Project& project, const Track& track) {
    if (track.muted && !track.automation.contains(MixerParam::mute())) return true;
    for (const Track* folder : folder_ancestors(project, track))
        if (folder->muted) return true;
    return false;
}

// The view lists the exceptions, so an identifier it does not know counts as enabled; write arming
// below works the other way round.
bool automation_enabled(const Project& project, TrackId id) {
    const auto& off = project.view.automation_off;
    return std::find(off.begin(), off.end(), id) == off.end();
}

bool automation_write_armed(const Project& project, TrackId id) {
    const auto& armed = project.view.automation_write;
    return std::find(armed.begin(), armed.end(), id) != armed.end();
}

// An absent result lets the caller go on with the original and spares the copy. Master automation
// stays, and so does the view's list in the copy.
std::optional<Project> apply_automation_off(const Project& project) {
    if (project.view.automation_off.empty()) return std::nullopt;
    Project copy = project;
    for (std::size_t i = 0; i < copy.tracks.size(); ++i) {
        // Read through a const view, so that only tracks which really change are reached by
        // non-const access; the inserts below are handled likewise.
        if (automation_enabled(copy, std::as_const(copy.tracks)[i].id)) continue;
        Track& track = copy.tracks[i];
        track.automation.clear();
        if (track.instrument) track.instrument->automation.clear();
        for (std::size_t j = 0; j < track.inserts.size(); ++j)
            if (!std::as_const(track.inserts)[j].automation.empty()) track.inserts[j].automation.clear();
    }
    return copy;
}

// Each clip, in identifier order, takes the first lane where it overlaps nothing. Clips 1 at 0–4,
// 2 at 2–6 and 3 at 4–8 get lanes 0, 1 and 0, since clip 3 only touches clip 1.
ClipLanes clip_take_lanes(const Track& track) {
    const auto& clips = track.clips;
    std::vector<std::size_t> by_id(clips.size());
    for (std::size_t i = 0; i < by_id.size(); ++i) by_id[i] = i;
    // Positions are sorted instead of clips, because the result is given in the order of the
    // track's list.
    std::stable_sort(by_id.begin(), by_id.end(), [&](std::size_t a, std::size_t b) { return clips[a].id < clips[b].id; });

    ClipLanes out;
    out.lanes.assign(clips.size(), 0);
    std::vector<std::vector<TimeSpan>> lanes;
    for (std::size_t index : by_id) {
        const Clip& clip = clips[index];
        const TimeSpan span{clip.timeline_start_sec, clip.timeline_start_sec + clip.duration_sec};
        auto overlaps = [&](const TimeSpan& other) { return span.first < other.second && other.first < span.second; };
        std::size_t lane = 0;
        while (lane < lanes.size() && std::any_of(lanes[lane].begin(), lanes[lane].end(), overlaps)) ++lane;
        if (lane == lanes.size()) lanes.emplace_back();
        lanes[lane].push_back(span);
        out.lanes[index] = lane;
    }
    out.count = lanes.size();
    return out;
}

// Walks from the last clip to the first, cutting each by what later clips cover. With clip 0 at
// 0–10 and clip 1 at 4–6, clip 1 keeps 4–6 and clip 0 keeps 0–4 and 6–10.
std::vector<std::vector<TimeSpan>> clip_visible_spans(const Track& track) {
    const auto& clips = track.clips;
    std::vector<std::vector<TimeSpan>> out(clips.size());
    std::vector<TimeSpan> covered;  // sorted and disjoint
    for (std::size_t k = clips.size(); k-- > 0;) {
        const Clip& clip = clips[k];
        const double s = clip.timeline_start_sec;
        const double e = s + clip.duration_sec;
        // The cursor marks how far the clip has been dealt with; this single pass relies on
        // `covered` being sorted.
        double cursor = s;
        for (const auto& [l, h] : covered) {
            if (!(s < h && e > l)) continue;
            if (cursor < l) out[k].emplace_back(cursor, l);
            if (h > cursor) cursor = h;
        }
        if (e > cursor) out[k].emplace_back(cursor, e);
        // A muted clip still gets its own spans but hides nothing beneath it, and a clip without
        // length adds no cover.
        if (clip.muted || !(s < e)) continue;
        double lo = s, hi = e;
        std::vector<TimeSpan> merged;
        merged.reserve(covered.size() + 1);
        bool placed = false;
        for (const auto& [l, h] : covered) {
            // Touching spans are joined as well: 0–4 and 4–6 become 0–6.
            if (h >= s && l <= e) {
                lo = std::min(lo, l);
                hi = std::max(hi, h);
                continue;
            }
            // The joined span goes in just before the first span beyond it, which keeps the list
            // sorted.
            if (!placed && l > e) {
                merged.emplace_back(lo, hi);
                placed = true;
            }
            merged.emplace_back(l, h);
        }
        if (!placed) merged.emplace_back(lo, hi);
        covered = std::move(merged);
    }
    return out;
}

std::pair<std::optional<ClipId>, std::optional<ClipId>> clip_follow_guides(const Clip& clip) {
    std::optional<ClipId> pitch, level;
    if (clip.pitch_follow) pitch = clip.pitch_follow->guide;
    if (clip.level_follow) level = clip.level_follow->guide;
    return {pitch, level};
}

const SongPart* song_part_at(const Project& project, double time) {
    const SongPart* best = nullptr;
    for (const SongPart& part : project.parts)
        if (part.start_sec <= time && time < part.end_sec && (!best || part.start_sec >= best->start_sec)) best = &part;
    return best;
}

std::vector<Role> track_roles_at(const Project& project, const Track& track, std::optional<double> time) {
    // Without a part, be it for lack of a time or because none contains it, only roles not tied to
    // a part remain.
    const SongPart* part = time ? song_part_at(project, *time) : nullptr;
    std::vector<Role> out;
    for (const TrackRole& role : track.roles) {
        // Parts are matched by name, so a role holds in each part that bears the name.
        const bool holds = !role.part || (part && *role.part == part->name);
        if (!holds) continue;
        // Only neighbours collapse: Double, Double, Harmony, Double gives Double, Harmony, Double.
        if (!out.empty() && out.back() == role.role) continue;
        out.push_back(role.role);
    }
    return out;
}

std::vector<Role> roles_of_clip(const Project& project, ClipId clip) {
    // The clip's own entry wins before any track is searched.
    if (auto it = project.clip_roles.find(clip); it != project.clip_roles.end()) return {it->second};
    for (const Track& track : project.tracks) {
        for (const Clip& c : track.clips)
            if (c.id == clip) return track_roles_at(project, track, c.timeline_start_sec);
        for (const MidiClip& c : track.midi_clips)
            if (c.id == clip) return track_roles_at(project, track, c.timeline_start_sec);
    }
    return {};
}

namespace {

// A time of 1.5 shifted by -2 gives 0, and so does a result that is not a number, as the
// comparison is then false.
double shifted(double time, double seconds) {
    const double r = time + seconds;
    return r > 0.0 ? r : 0.0;
}

void shift_lane(AutomationLane& lane, double seconds) {
    for (AutomationPoint& p : lane) p.time_sec = shifted(p.time_sec, seconds);
}

void shift_insert(PluginInsert& insert, double seconds) {
    for (auto& [param, lane] : insert.automation) shift_lane(lane, seconds);
}

}  // namespace

// Clamping loses distances: with -3, clips at 1 and 2 both land on 0, and shifting by 3 does not
// bring them back. Clip durations stay as they are.
void shift_project_time(Project& project, double seconds) {
    for (Track& track : project.tracks) {
        for (Clip& clip : track.clips) clip.timeline_start_sec = shifted(clip.timeline_start_sec, seconds);
        for (MidiClip& clip : track.midi_clips) clip.timeline_start_sec = shifted(clip.timeline_start_sec, seconds);
        for (auto& [param, lane] : track.automation) shift_lane(lane, seconds);
        if (track.instrument) shift_insert(*track.instrument, seconds);
        for (PluginInsert& insert : track.inserts) shift_insert(insert, seconds);
    }
    for (PluginInsert& insert : project.master_inserts) shift_insert(insert, seconds);
    shift_lane(project.master_automation, seconds);
    // A part pushed wholly before 0 stays in the list as 0–0, which song_part_at never matches.
    for (SongPart& part : project.parts) {
        part.start_sec = shifted(part.start_sec, seconds);
        part.end_sec = shifted(part.end_sec, seconds);
    }
    // Not clamped, so a reference shift may become negative.
    for (ReferenceAlignment& ref : project.references) ref.shift_sec -= seconds;
}

}  // namespace daw::model
