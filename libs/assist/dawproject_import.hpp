#pragma once
// The DAWproject archive importer on the shared import pipeline.
#include "assist/interchange_import.hpp"

namespace daw::assist {

AppResult<ImportResult> import_dawproject(const fs::path& path, const ImportOptions& options = {});

}  // namespace daw::assist
