#pragma once
// Bringing the whole mix to a loudness target by turning the gain parameter (in dB) of a plug-in
// on the master: each try renders a copy of the project with the tried gain and measures it; the
// parameter is set once, at the end, as one undoable edit.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "measure/render_options.hpp"
#include "model/ids.hpp"
#include "plugin/client.hpp"
#include "script/session.hpp"

namespace daw::tools {

// One try of a gain.
struct MasterProbe {
    double param_value = 0.0;    // the parameter's own value for the tried gain
    double shown_gain_db = 0.0;  // what the plug-in shows for it (the tried gain when it shows none)
    double integrated_lufs = 0.0;
    double true_peak_dbtp = 0.0;
};

// Renders the range with the parameter at `gain_db` (in a render copy only) and measures it.
script::AppResult<MasterProbe> probe_master_gain(script::ScriptSession& session, plugin::PluginHostClient& client,
                                                 model::InsertId insert, std::uint32_t param,
                                                 const measure::RenderOptions& options, double gain_db);

struct LoudnessFit {
    std::vector<std::pair<double, double>> tries;  // (shown gain dB, integrated LUFS), in order
    std::string param;
    model::InsertId insert;
    double gain_before_db = 0.0;
    double gain_db = 0.0;
    double lufs = 0.0;
    double true_peak_dbtp = 0.0;
    bool reached = false;
};

// At most six tries. Whatever the outcome, the running plug-in is left at the value the project
// holds for it: the fitted gain on success, the gain it had before on failure.
script::AppResult<LoudnessFit> fit_master_loudness(script::ScriptSession& session, double target,
                                                   const measure::RenderOptions& options, std::optional<model::InsertId> insert,
                                                   double tolerance);

}  // namespace daw::tools
