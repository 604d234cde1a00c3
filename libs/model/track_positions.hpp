#pragma once
// Finding tracks by their identifier through the controller's index.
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

}  // namespace daw::model
