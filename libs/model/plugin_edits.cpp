// The edits of plug-in inserts and instruments.
#include <cmath>
#include <utility>

#include "model/edit_steps.hpp"
#include "model/element_checks.hpp"
#include "model/track_positions.hpp"

namespace daw::model::detail {
namespace {

// The position of a track in the project an edit changes, through the index of the project the
// edit started from where it still holds.
std::optional<std::size_t> edit_track_at(const Project& p, TrackId id) {
    // Drops the error of the lookup, as find_insert_place takes a function that returns an
    // optional position.
    auto at = find_track_index(p, id);
    return at ? std::optional(*at) : std::nullopt;
}

// Passes edit_track_at on as the track lookup and turns an empty answer into the not-found error
// that carries the insert's ID.
Result<InsertPlace> locate_insert(const Project& p, InsertId id) {
    if (auto place = find_insert_place(p, id, &edit_track_at)) return *place;
    return fail_not_found("plugin insert", id.value);
}

// Find insert (instrument slots included), handing out the one insert to change.
Result<PluginInsert*> find_insert(Project& p, InsertId id) {
    // The place holds positions, not pointers, and is used at once, before anything can shift the
    // lists.
    auto place = locate_insert(p, id);
    if (!place) return std::unexpected(place.error());
    switch (place->slot) {
        // Dereferences the optional without a test, relying on the place having just been found in
        // this same project.
        case InsertPlace::Slot::Instrument: return &*p.tracks[place->track].instrument;
        case InsertPlace::Slot::TrackInsert: return &p.tracks[place->track].inserts[place->index];
        case InsertPlace::Slot::Master: return &p.master_inserts[place->index];
    }
    return fail_not_found("plugin insert", id.value);
}

// Runs change on the insert that has the ID, in whichever slot it sits, and returns its result. A
// missing insert gives the lookup's error and change is not called. The pointer does not outlive
// the call.
template <class F>
Result<void> change_insert(Project& p, InsertId id, F change) {
    auto insert = find_insert(p, id);
    if (!insert) return std::unexpected(insert.error());
    return change(**insert);
}

// Takes an insert out of the master's list or a track's list; instrument slots are not lists.
Result<PluginInsert> take_insert(Project& p, InsertId id) {
    const auto place = find_insert_place(p, id, &edit_track_at);
    // An instrument is reported as not found here although find_insert would find it, so removing
    // and moving do not reach instrument slots; SetInstrument fills and clears those.
    if (!place || place->slot == InsertPlace::Slot::Instrument) return fail_not_found("plugin insert", id.value);
    if (place->slot == InsertPlace::Slot::Master) return p.master_inserts.take_at(place->index);
    return p.tracks[place->track].inserts.take_at(place->index);
}

// The receiving end of both adding and moving. Track ID 0 means the master's list; any other ID
// must name a track of the project.
Result<void> put_insert(Project& p, TrackId track, std::size_t index, PluginInsert insert) {
    CowList<PluginInsert>* list = &p.master_inserts;
    if (track.value != 0) {
        auto found = find_track(p, track);
        if (!found) return std::unexpected(found.error());
        list = &(*found)->inserts;
    }
    // An index equal to the size is allowed and appends: a list of two accepts 0, 1 and 2.
    if (index > list->size()) return fail("insert position is out of range");
    // Comes after the checks, so a refused insert is not noted, and before the move, which gives
    // the insert away.
    note_insert_owner(insert.id, track);
    list->insert_at(index, std::move(insert));
    return {};
}

// No value means removing the entry, and removing one that is not there succeeds. NaN and
// infinities are refused before the map is touched.
Result<void> set_param(PluginInsert& insert, std::uint32_t param, std::optional<double> value) {
    if (value) {
        if (!std::isfinite(*value)) return fail("plugin parameter values must be finite");
        insert.params[param] = *value;
    } else {
        insert.params.erase(param);
    }
    return {};
}

}  // namespace

Result<void> apply(Project& p, edits::AddPluginInsert&& e) {
    return put_insert(p, e.track, e.index, std::move(e.insert));
}

Result<void> apply(Project& p, edits::RemovePluginInsert&& e) {
    auto taken = take_insert(p, e.insert);
    if (!taken) return std::unexpected(taken.error());
    return {};
}

Result<void> apply(Project& p, edits::MovePluginInsert&& e) {
    // The target track is looked up first, so an unknown one is reported while the insert is still
    // in its old list.
    if (e.track.value != 0)
        if (auto t = find_track_index(p, e.track); !t) return std::unexpected(t.error());
    auto taken = take_insert(p, e.insert);
    if (!taken) return std::unexpected(taken.error());
    // The index counts in the list as it is after the removal. Moving A in A, B, C to index 2
    // gives B, C, A, while index 3 is out of range.
    return put_insert(p, e.track, e.index, std::move(*taken));
}

Result<void> apply(Project& p, edits::SetInstrument&& e) {
    auto track = find_track(p, e.track);
    if (!track) return std::unexpected(track.error());
    // The ID is read before the instrument is moved into the track. An edit without an instrument
    // empties the slot and notes no owner.
    if (e.instrument) note_insert_owner(e.instrument->id, e.track);
    (*track)->instrument = std::move(e.instrument);
    return {};
}

Result<void> apply(Project& p, edits::SetPluginNote&& e) {
    return change_insert(p, e.insert, [&](PluginInsert& i) -> Result<void> {
        i.note = std::move(e.note);
        return {};
    });
}

Result<void> apply(Project& p, edits::SetPluginBypass&& e) {
    return change_insert(p, e.insert, [&](PluginInsert& i) -> Result<void> {
        i.bypass = e.bypass;
        return {};
    });
}

Result<void> apply(Project& p, edits::SetSidechain&& e) {
    return change_insert(p, e.insert, [&](PluginInsert& i) -> Result<void> {
        i.sidechain = e.sidechain;
        return {};
    });
}

Result<void> apply(Project& p, edits::SetPluginState&& e) {
    return change_insert(p, e.insert, [&](PluginInsert& i) -> Result<void> {
        i.state = std::move(e.state);
        return {};
    });
}

Result<void> apply(Project& p, edits::SetPluginParam&& e) {
    return change_insert(p, e.insert, [&](PluginInsert& i) { return set_param(i, e.param_id, e.value); });
}

Result<void> apply(Project& p, edits::SetPluginParams&& e) {
    return change_insert(p, e.insert, [&](PluginInsert& i) -> Result<void> {
        // Changes are applied in their order, and the first value that is not finite ends the loop
        // with its error.
        for (const auto& [param, value] : e.changes)
            if (auto r = set_param(i, param, value); !r) return r;
        return {};
    });
}

Result<void> apply(Project& p, edits::SetPluginAutomation&& e) {
    return change_insert(p, e.insert, [&](PluginInsert& i) -> Result<void> {
        // An edit without points removes the lane altogether instead of storing an empty one,
        // since reading a lane needs at least one point.
        if (e.points.empty()) {
            i.automation.erase(e.param_id);
            return {};
        }
        // A lane made from the one it replaces is read where the two differ.
        const auto was = std::as_const(i.automation).find(e.param_id);
        // An existing lane is handed to the check along with the new points; a parameter without
        // one has its points checked on their own.
        if (auto r = was == i.automation.end() ? validate_automation_lane(e.points)
                                               : validate_automation_lane_change(e.points, was->second);
            !r)
            return r;
        // Stored only once the check has passed, so refused points leave the former lane in place.
        // The assignment must come last because was->second refers to the lane it overwrites.
        i.automation[e.param_id] = std::move(e.points);
        return {};
    });
}

}  // namespace daw::model::detail
