#pragma once
// The DAWproject archive importer on the shared import pipeline.
#include <cstdint>
#include <map>
#include <utility>

#include "interchange/interchange_import.hpp"

namespace daw::interchange {

AppResult<ImportResult> import_dawproject(const fs::path& path, const ImportOptions& options = {});

// A parameter of a running plug-in as its automation needs it.
struct ParamScale {
    double min = 0.0;
    double max = 1.0;
    bool stepped = false;
};
using ParamScales = std::map<std::pair<model::InsertId, std::uint32_t>, ParamScale>;

// A DAWproject carries plug-in automation as values from 0 to 1 (the export writes them so). A
// stepped parameter takes the step the value falls in (0..1 cut into range + 1 equal steps, 1 the
// last step rather than one past it); any other parameter is scaled into its range. Values are
// limited to 0..1 first; parameters whose range is empty keep their values.
double imported_param_value(double value, const ParamScale& scale);
void scale_imported_automation(model::Project& project, const ParamScales& scales);

// Starts the imported project's plug-ins and rewrites their automation with what they report of
// their parameters; the session starts a fresh history on the rewritten project. Nothing changes
// when no plug-in reports a parameter that has automation.
AppResult<void> convert_stepped_automation(ScriptSession& session);

}  // namespace daw::interchange
