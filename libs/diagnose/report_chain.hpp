#pragma once
// The chain report: what each stage of one track's chain (or of the master's) does to the signal
// over a range: the level after the stage and, block by block, how the stage changed it, with an
// estimate of the gain reduction it applies.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "measure/render_options.hpp"
#include "graph/probes.hpp"
#include "model/ids.hpp"
#include "script/session.hpp"

namespace daw::diagnose {

struct StageEstimate {
    std::vector<std::pair<double, double>> change_curve;  // (seconds, dB)
    double change_min_db = 0.0, change_max_db = 0.0, change_average_db = 0.0;
    double peak_reduction_max_db = 0.0, peak_reduction_average_db = 0.0;
    std::optional<std::string> reduction_source;  // "estimate" or "compressor"
    std::optional<double> makeup_db;
    std::vector<std::pair<double, double>> reduction_curve;
    double reduction_deepest_db = 0.0;
    double reduction_average_db = 0.0;
};

struct ChainStage {
    std::string kind;  // "input", "eq", "compressor" or "insert"
    std::string name;
    std::optional<model::InsertId> insert;
    std::uint32_t latency = 0;
    std::optional<double> rms_db;
    std::optional<double> peak_db;
    std::optional<StageEstimate> estimate;
};

// Track 0 is the master.
script::AppResult<std::vector<ChainStage>> chain_report_op(script::ScriptSession& session, model::TrackId track,
                                                           const measure::RenderOptions& options);
std::optional<StageEstimate> stage_estimate(const graph::ChainProbe& probe, std::size_t before, std::size_t after,
                                            const std::string& kind);
nlohmann::json chain_stage_json(const std::vector<ChainStage>& stages);

}  // namespace daw::diagnose
