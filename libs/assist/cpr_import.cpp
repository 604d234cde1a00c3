#include "assist/cpr_import.hpp"

#include "script/errors.hpp"

namespace daw::assist {

AppResult<ImportResult> import_cpr(const fs::path&, const ImportOptions&) {
    return script::invalid("importing .cpr projects is not available in this build");
}

}  // namespace daw::assist
