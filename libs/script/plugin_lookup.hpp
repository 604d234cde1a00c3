#pragma once
// Finding a plug-in insert by its ID: tracks in project order, each track's instrument before its
// chain, then the master chain.
#include "model/ids.hpp"
#include "model/project.hpp"
#include "script/app_error.hpp"

namespace daw::script {

struct InsertLocation {
    model::TrackId owner;  // 0: the master chain
    const model::PluginInsert* insert = nullptr;
};

// "plugin insert {} not found" for an unknown ID.
AppResult<InsertLocation> find_plugin_insert(const model::Project& project, model::InsertId id);

}  // namespace daw::script
