#pragma once
// A track's built-in cut filters, equalizer and compressor, and a fader above what a DAWproject
// reader takes, converted for an export into the outside plug-ins "Pro-Q 4" and "Pro-C 3" with
// their parameters set to match, where those plug-ins are installed. The plug-ins are inserted
// into the session's project inside a batch, configured through their running hosts, captured
// and rolled back, so the session is left as it was and the export gets their real states.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/project.hpp"
#include "script/session.hpp"

namespace daw::tools {

inline constexpr std::string_view kOutsideEqualizer = "Pro-Q 4";
inline constexpr std::string_view kOutsideCompressor = "Pro-C 3";

// Parameters by name with value texts in the plug-in's own units, in the order they are set.
using ParamTexts = std::vector<std::pair<std::string, std::string>>;

struct OutsidePluginPlan {
    model::TrackId track;
    std::optional<ParamTexts> equalizer;   // cut filters, mono low end, EQ bands, polarity
    std::optional<ParamTexts> compressor;
    double fader_excess_db = 0.0;          // above 20·log10(2) dB, by the fader or its volume lane
    bool operator==(const OutsidePluginPlan&) const = default;
};

// Every track that is not a folder and has something to convert, in track order.
std::vector<OutsidePluginPlan> plan_outside_plugins(const model::Project& project);

// What went in per planned track: the equalizer, the compressor, the gain stage that carries
// the fader's excess.
struct OutsideInserts {
    model::TrackId track;
    bool equalizer = false;
    bool compressor = false;
    bool gain_stage = false;
};

struct OutsidePluginCapture {
    model::Project project;               // every running plug-in's state, the new ones included
    std::vector<OutsideInserts> inserted;  // in plan order; only tracks where something went in
};

// Inserts and configures the plug-ins of the plans that are installed, captures the project and
// rolls the inserts back. Nothing when neither plug-in is installed or nothing is planned. The
// first failure of an insert, parameter or note rolls back and is returned.
script::AppResult<std::optional<OutsidePluginCapture>> capture_outside_plugins(script::ScriptSession& session,
                                                                               const std::vector<OutsidePluginPlan>& plans);

// On the captured copy: the built-in settings the plug-ins carry are switched off (cut filters
// and mono low end removed, both polarity flags cleared, equalizer and compressor disabled) and
// the gain stage's excess comes off the fader and every volume point. "track {} not found" when a
// planned track is missing.
script::AppResult<void> hand_over_to_outside_plugins(model::Project& copy, const std::vector<OutsidePluginPlan>& plans,
                                                     const std::vector<OutsideInserts>& inserted);

}  // namespace daw::tools
