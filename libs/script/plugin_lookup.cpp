/*
 * Maps the place model::find_insert_place reports for an ID to its owner and a pointer into the
 * given project, so the result holds only while that project lives and its insert lists stay
 * unchanged.
 */
#include "script/plugin_lookup.hpp"

#include <fmt/format.h>

#include "model/track_positions.hpp"
#include "script/errors.hpp"

namespace daw::script {

AppResult<InsertLocation> find_plugin_insert(const model::Project& project, model::InsertId id) {
    const auto place = model::find_insert_place(project, id);
    if (!place) return not_found("plugin insert", id.value);
    using Slot = model::InsertPlace::Slot;
    if (place->slot == Slot::Master) return InsertLocation{model::TrackId{0}, &project.master_inserts[place->index]};
    const model::Track& track = project.tracks[place->track];
    const bool instrument = place->slot == Slot::Instrument;
    return InsertLocation{track.id, instrument ? &*track.instrument : &track.inserts[place->index]};
}

}  // namespace daw::script
