#include "script/plugin_lookup.hpp"

#include <fmt/format.h>

#include "model/queries.hpp"
#include "script/errors.hpp"

namespace daw::script {

AppResult<InsertLocation> find_plugin_insert(const model::Project& project, model::InsertId id) {
    for (const model::OwnedInsert& owned : model::iter_all_inserts(project))
        if (owned.insert->id == id)
            return InsertLocation{owned.owner ? owned.owner->id : model::TrackId{0}, owned.insert};
    return not_found("plugin insert", id.value);
}

}  // namespace daw::script
