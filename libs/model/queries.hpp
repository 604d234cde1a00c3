#pragma once
// Read-only questions asked of a project or a track: routing order, folders and the mute and
// solo they pass down, plug-in inserts and their owners, take lanes and heard spans of clips,
// roles at a time. None fails: a missing identifier gives an empty or absent result. A track
// named by an identifier is always the first track in `tracks` with that `id`.
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "model/project.hpp"

namespace daw::model {

// The positions of `tracks` in an order where every track comes before the tracks it feeds
// (outputs, sends, side-chains), lowest positions first among free ones; absent on a cycle.
std::optional<std::vector<std::size_t>> routing_graph(const Project& project);

const Track* project_track_by_id(const Project& project, TrackId id);
// Position in `tracks` of the first track with the identifier.
std::optional<std::size_t> project_track_index(const Project& project, TrackId id);
// The track's output when it names an existing bus track.
std::optional<TrackId> routes_to_bus(const Project& project, const Track& track);

// The instrument (when present), then the inserts in chain order.
std::vector<const PluginInsert*> track_plugins(const Track& track);

// An insert with its owner; `owner` is null for the master.
struct OwnedInsert {
    const Track* owner = nullptr;
    const PluginInsert* insert = nullptr;
};
// Each track's plug-ins in track order, then the master inserts.
std::vector<OwnedInsert> iter_all_inserts(const Project& project);
// The same inserts in the same order, without owners.
std::vector<const PluginInsert*> iter_project_inserts(const Project& project);

// The folder chain above a track, nearest folder first.
std::vector<const Track*> folder_ancestors(const Project& project, const Track& track);
std::size_t folder_depth(const Project& project, const Track& track);
bool track_muted_in_folders(const Project& project, const Track& track);
bool track_soloed_in_folders(const Project& project, const Track& track);
// The track's own flag counts only without a Mute lane; a muted folder above always counts.
bool track_static_mute(const Project& project, const Track& track);
bool automation_enabled(const Project& project, TrackId id);
bool automation_write_armed(const Project& project, TrackId id);
// A copy without the automation of the tracks listed in the view's `automation_off`; absent
// when the list is empty.
std::optional<Project> apply_automation_off(const Project& project);

struct ClipLanes {
    std::vector<std::size_t> lanes;  // one per audio clip, in the order of the track's `clips`
    std::size_t count = 0;
};
// Overlapping clips in separate lanes; the clip with the smaller identifier takes the upper lane.
ClipLanes clip_take_lanes(const Track& track);

using TimeSpan = std::pair<double, double>;  // (start, end) in timeline seconds
// The heard parts of each audio clip; a clip later in the list covers the earlier ones.
std::vector<std::vector<TimeSpan>> clip_visible_spans(const Track& track);

// The guides of the clip's pitch follow and level follow.
std::pair<std::optional<ClipId>, std::optional<ClipId>> clip_follow_guides(const Clip& clip);

// The song part containing the time (start <= time < end); the latest start wins, then the
// later part in the list.
const SongPart* song_part_at(const Project& project, double time);
// The roles the track holds at the time (or, without a time, those without a part), runs of
// equal roles collapsed.
std::vector<Role> track_roles_at(const Project& project, const Track& track, std::optional<double> time);
// The clip's own role, else the roles of its track at the clip's start; empty for an unknown clip.
std::vector<Role> roles_of_clip(const Project& project, ClipId clip);

// Moves the song's content by `seconds`; times that would not be above 0 become 0. Reference
// shifts move the other way.
void shift_project_time(Project& project, double seconds);

}  // namespace daw::model
