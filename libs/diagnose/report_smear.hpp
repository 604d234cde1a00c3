#pragma once
// The smear report: how much the reverb and delay tails of a part fill the gaps between its hits.
// Each track with returns (unmuted sends, or reverb- and delay-like plug-ins on its own chain or
// on the buses its output passes) is rendered dry, as heard and, with sends, as its returns alone;
// the gaps between the dry hits are compared in the dry and the heard render, and the returns
// with the dry part band by band.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis/smear.hpp"
#include "measure/render_options.hpp"
#include "model/ids.hpp"
#include "script/session.hpp"

namespace daw::diagnose {

struct SendTail {
    std::string bus_name;  // empty when the send's target names no track
    double gain_db = 0.0;
};

struct InlineReturn {
    std::string track_name;
    std::string plugin_name;
};

struct SmearTrack {
    model::TrackId track;
    std::string name;
    std::vector<SendTail> sends;
    std::vector<InlineReturn> plugins;
    double hits_per_sec = 0.0;
    bool rhythmic = false;
    std::optional<analysis::BandSmear> tail;
    bool wet_measured = false;
    double wet_db = 0.0;
    std::optional<std::string> wet_band;
    std::optional<std::string> warning;
};

// A plug-in whose name says it makes tails: reverbs, rooms, delays and echoes.
bool is_return_plugin_name(std::string_view name);
// The track, then the tracks its output passes through, ending before a repeat.
std::vector<model::TrackId> output_chain(const model::Project& project, model::TrackId track);

// The tracks of the options, or every track with clips that is neither a folder nor a bus.
script::AppResult<std::vector<SmearTrack>> analyse_smear(script::ScriptSession& session, const measure::RenderOptions& options,
                                                         double smear_limit_db, double wet_limit_db);

nlohmann::json smear_report_value(const std::vector<SmearTrack>& tracks);

}  // namespace daw::diagnose
