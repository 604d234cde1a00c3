#pragma once
// Where a render spent its time: per track and insert, the plug-ins' own processing time from
// their counters before and after the render, the stages of preparation, and the report scripts
// receive from profile_render and under "profile" of every render result.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "graph/chain.hpp"
#include "graph/export.hpp"
#include "graph/render_graph.hpp"
#include "model/project.hpp"
#include "script/app_error.hpp"

namespace daw::measure {

// Insert ID -> cumulative nanoseconds the insert's plug-in reports having processed.
using PluginCounterSnapshot = std::unordered_map<std::uint64_t, std::uint64_t>;

struct InsertRenderTime {
    std::optional<double> plugin_seconds;  // only when both snapshots hold the insert
    std::string name;
    model::InsertId insert;
    double wait_seconds = 0.0;
    std::uint64_t blocks = 0;
    bool operator==(const InsertRenderTime&) const = default;
};

struct TrackRenderTime {
    std::string name;
    std::vector<InsertRenderTime> inserts;
    model::TrackId track;
    double chain_seconds = 0.0;
    bool operator==(const TrackRenderTime&) const = default;
};

struct RenderProfile {
    std::vector<TrackRenderTime> tracks;  // largest chain time first
    std::vector<InsertRenderTime> master;
    std::vector<std::string> replayed;  // tracks played from the render cache
    std::vector<std::string> recorded;  // tracks whose fresh render was stored in it
    double plugins_seconds = 0.0;
    double audio_seconds = 0.0;
    double graph_seconds = 0.0;
    double processing_seconds = 0.0;
    double render_seconds = 0.0;
    double chains_seconds = 0.0;
    std::uint64_t threads = 0;
};

// One row per measured insert, in measurement order: the plug-in's name from the project (empty
// for an insert it no longer holds), the busy time, and the counter growth when both snapshots
// hold the insert (0 for a counter that went back).
std::vector<InsertRenderTime> insert_timing_rows(const std::vector<graph::InsertTiming>& timings,
                                                 const model::Project& project, const PluginCounterSnapshot& before,
                                                 const PluginCounterSnapshot& after);

// Every insert node of the prepared render input that reports a counter, tracks then master.
PluginCounterSnapshot snapshot_plugin_counters(const graph::RenderGraph& graph);

// The timing part of a profile; names come from the project (empty for what it no longer holds).
// Without stats: empty lists and zero numbers.
RenderProfile collect_render_results(const model::Project& project, const std::optional<graph::RenderStats>& stats,
                                     const PluginCounterSnapshot& before, const PluginCounterSnapshot& after);

// A cancelled render of several files says how many were written (they stay); any other error is
// the render's own.
script::AppError render_cancelled_error(const graph::ExportError& error, std::uint64_t written, std::uint64_t total);

// Seconds rounded to milliseconds, keys in byte order.
nlohmann::json profile_render_report(const RenderProfile& profile);

}  // namespace daw::measure
