#pragma once
// The Cubase project (.cpr) importer on the shared import pipeline.
#include "assist/interchange_import.hpp"

namespace daw::assist {

AppResult<ImportResult> import_cpr(const fs::path& path, const ImportOptions& options = {});

}  // namespace daw::assist
