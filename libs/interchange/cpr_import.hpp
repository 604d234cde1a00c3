#pragma once
// The Cubase project (.cpr) importer on the shared import pipeline.
#include "interchange/interchange_import.hpp"

namespace daw::interchange {

AppResult<ImportResult> import_cpr(const fs::path& path, const ImportOptions& options = {});

}  // namespace daw::interchange
