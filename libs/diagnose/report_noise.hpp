#pragma once
// The noise report: per track the noise profile of its render (floor, hum, clicks, breaths,
// clipping, room, dullness, digital silence) with findings in words and the repair tools the user
// has installed, plus the vocal stack rendered together through its buses.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/noise_profile.hpp"
#include "measure/render_options.hpp"
#include "model/ids.hpp"
#include "script/session.hpp"

namespace daw::diagnose {

struct NoiseFinding {
    std::string problem;
    std::vector<std::string> remedies;  // installed plug-ins, in the tool list's order
    std::string note;
};

struct NoiseReportEntry {
    std::optional<model::TrackId> track;  // absent for the vocal stack
    std::string name;
    analysis::NoiseProfile profile;
    std::vector<NoiseFinding> findings;
    bool stacked = false;  // a track of the vocal stack, or the stack itself
};

// Names of the installed plug-ins (the catalogue, without a rescan).
std::vector<std::string> installed_plugin_names(script::ScriptSession& session);
// The tools of `wanted` that are installed, as installed: same name ignoring ASCII case, first as
// written, then with "RX 12" read as "RX 11".
std::vector<std::string> match_installed_tools(std::span<const std::string_view> wanted,
                                               std::span<const std::string> installed);

std::vector<NoiseFinding> noise_findings(std::span<const std::string> installed, const analysis::NoiseProfile& profile,
                                         bool vocal);

script::AppResult<std::vector<NoiseReportEntry>> noise_report_op(script::ScriptSession& session,
                                                                 const measure::RenderOptions& options,
                                                                 std::vector<model::TrackId> tracks, bool processed,
                                                                 bool stack);

std::string noise_report_line(const NoiseReportEntry& entry);
nlohmann::json noise_report_value(const std::vector<NoiseReportEntry>& entries);

}  // namespace daw::diagnose
