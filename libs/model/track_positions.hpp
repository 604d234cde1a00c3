#pragma once
// Finding tracks by their identifier through the controller's index, and plug-in inserts through
// the tracks that hold them.
#include <optional>

#include "model/project.hpp"

namespace daw::model {

class ValidationIndex;

// While one lives on a thread, project_track_by_id and project_track_index (queries.hpp), asked
// of `project` there, take the position that `index` (which describes `project`) has for the
// identifier, checked against the list, instead of walking the tracks: what keeps a script's or
// the window's call on one track of a long list from costing the length of the list. Other
// projects (copies) are walked as before. The caller keeps both alive and reads `project` only
// while no other thread changes it.
class TrackPositionScope {
public:
    TrackPositionScope(const Project& project, const ValidationIndex& index);
    ~TrackPositionScope();
    TrackPositionScope(const TrackPositionScope&) = delete;
    TrackPositionScope& operator=(const TrackPositionScope&) = delete;

private:
    const Project* saved_project_;
    const ValidationIndex* saved_index_;
};

// Where an insert sits: a track's instrument slot, one of a track's inserts, or the master's list.
struct InsertPlace {
    enum class Slot { Instrument, TrackInsert, Master } slot = Slot::Master;
    std::size_t track = 0;  // Instrument and TrackInsert
    std::size_t index = 0;  // TrackInsert and Master
};

// The position of a track identifier in the project, or empty.
using TrackFinder = std::optional<std::size_t> (*)(const Project&, TrackId);

// The place of the insert with the identifier in `project`, as a walk finds it (each track's
// instrument, then its inserts, in track order, then the master's list). While a
// TrackPositionScope lives on the thread, the track that last held each insert is kept (all of
// them learnt by the first walk, each since from the places found and the edits that put one in)
// and looked at first, found by `track_at` (project_track_index when not given), so that finding
// an insert costs finding its track and reading its slots.
std::optional<InsertPlace> find_insert_place(const Project& project, InsertId id, TrackFinder track_at = nullptr);
// An edit put the insert on the track (0: the master's list).
void note_insert_owner(InsertId id, TrackId owner);

}  // namespace daw::model
