// The edits of plug-in inserts and instruments.
#include <cmath>
#include <utility>

#include "model/edit_steps.hpp"
#include "model/element_checks.hpp"

namespace daw::model::detail {
namespace {

// Where an insert sits: a track's instrument slot, a track's insert list, or the master's list.
struct InsertPlace {
    enum class Slot { Instrument, TrackInsert, Master } slot = Slot::Master;
    std::size_t track = 0;
    std::size_t index = 0;
};

Result<InsertPlace> locate_insert(const Project& p, InsertId id) {
    for (std::size_t t = 0; t < p.tracks.size(); ++t) {
        const Track& track = p.tracks[t];
        if (track.instrument && track.instrument->id == id) return InsertPlace{InsertPlace::Slot::Instrument, t, 0};
        for (std::size_t i = 0; i < track.inserts.size(); ++i)
            if (track.inserts[i].id == id) return InsertPlace{InsertPlace::Slot::TrackInsert, t, i};
    }
    for (std::size_t i = 0; i < p.master_inserts.size(); ++i)
        if (p.master_inserts[i].id == id) return InsertPlace{InsertPlace::Slot::Master, 0, i};
    return fail_not_found("plugin insert", id.value);
}

// Find insert (instrument slots included), handing out the one insert to change.
Result<PluginInsert*> find_insert(Project& p, InsertId id) {
    auto place = locate_insert(p, id);
    if (!place) return std::unexpected(place.error());
    switch (place->slot) {
        case InsertPlace::Slot::Instrument: return &*p.tracks[place->track].instrument;
        case InsertPlace::Slot::TrackInsert: return &p.tracks[place->track].inserts[place->index];
        case InsertPlace::Slot::Master: return &p.master_inserts[place->index];
    }
    return fail_not_found("plugin insert", id.value);
}

template <class F>
Result<void> change_insert(Project& p, InsertId id, F change) {
    auto insert = find_insert(p, id);
    if (!insert) return std::unexpected(insert.error());
    return change(**insert);
}

// Takes an insert out of the master's list first, then out of each track's list; instrument
// slots are never searched.
Result<PluginInsert> take_insert(Project& p, InsertId id) {
    for (std::size_t i = 0; i < p.master_inserts.size(); ++i)
        if (std::as_const(p.master_inserts)[i].id == id) return p.master_inserts.take_at(i);
    for (std::size_t t = 0; t < p.tracks.size(); ++t) {
        const auto& inserts = std::as_const(p.tracks)[t].inserts;
        for (std::size_t i = 0; i < inserts.size(); ++i)
            if (inserts[i].id == id) return p.tracks[t].inserts.take_at(i);
    }
    return fail_not_found("plugin insert", id.value);
}

Result<void> put_insert(Project& p, TrackId track, std::size_t index, PluginInsert insert) {
    CowList<PluginInsert>* list = &p.master_inserts;
    if (track.value != 0) {
        auto found = find_track(p, track);
        if (!found) return std::unexpected(found.error());
        list = &(*found)->inserts;
    }
    if (index > list->size()) return fail("insert position is out of range");
    list->insert_at(index, std::move(insert));
    return {};
}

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
    if (e.track.value != 0)
        if (auto t = find_track_index(p, e.track); !t) return std::unexpected(t.error());
    auto taken = take_insert(p, e.insert);
    if (!taken) return std::unexpected(taken.error());
    return put_insert(p, e.track, e.index, std::move(*taken));
}

Result<void> apply(Project& p, edits::SetInstrument&& e) {
    auto track = find_track(p, e.track);
    if (!track) return std::unexpected(track.error());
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
        for (const auto& [param, value] : e.changes)
            if (auto r = set_param(i, param, value); !r) return r;
        return {};
    });
}

Result<void> apply(Project& p, edits::SetPluginAutomation&& e) {
    return change_insert(p, e.insert, [&](PluginInsert& i) -> Result<void> {
        if (e.points.empty()) {
            i.automation.erase(e.param_id);
            return {};
        }
        // A lane made from the one it replaces is read where the two differ.
        const auto was = std::as_const(i.automation).find(e.param_id);
        if (auto r = was == i.automation.end() ? validate_automation_lane(e.points)
                                               : validate_automation_lane_change(e.points, was->second);
            !r)
            return r;
        i.automation[e.param_id] = std::move(e.points);
        return {};
    });
}

}  // namespace daw::model::detail
