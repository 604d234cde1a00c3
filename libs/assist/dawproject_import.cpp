#include "assist/dawproject_import.hpp"

#include "script/errors.hpp"

namespace daw::assist {

AppResult<ImportResult> import_dawproject(const fs::path&, const ImportOptions&) {
    return script::invalid("importing .dawproject projects is not available in this build");
}

}  // namespace daw::assist
