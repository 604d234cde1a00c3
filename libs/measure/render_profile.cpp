/*
 * Turns the raw nanosecond counts of a render into seconds per track and insert, and those into
 * the JSON report. Plug-in counters are cumulative, so snapshot_plugin_counters has to run once
 * before and once after the render, and the growth between the two is the plug-in's own time.
 * collect_render_results joins both snapshots with the render's stats and the project's names. It
 * leaves the preparation times, render_seconds and the cache lists at their defaults, and
 * profile_render_report reads those as well, so they must be filled in between.
 */
#include "measure/render_profile.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <fmt/format.h>

#include "analysis/measurement_json.hpp"
#include "model/queries.hpp"

namespace daw::measure {

namespace {

using nlohmann::json;

// 1,500,000,000 ns gives 1.5.
double seconds_of(std::uint64_t nanos) { return static_cast<double>(nanos) / 1e9; }

json ms(double seconds) { return analysis::rounded_number(seconds, 3); }

// The plug-in's name of the insert (instruments included), or empty when no insert has the ID.
std::string insert_name(const model::Project& project, model::InsertId id) {
    // Walks the whole project for each lookup and stops at the first insert with the ID.
    for (const model::PluginInsert* insert : model::iter_project_inserts(project))
        if (insert->id == id) return insert->plugin.name;
    return {};
}

double wait_sum(const std::vector<InsertRenderTime>& inserts) {
    double sum = 0.0;
    for (const InsertRenderTime& insert : inserts) sum += insert.wait_seconds;
    return sum;
}

// Splits each wait into the plug-in's own time and the rest, the exchange: a wait of 0.5 s with
// 0.3 s of plug-in time leaves 0.2 s. The rest is held at 0, as the two come from different clocks
// and the plug-in's may be larger. Without a counter both are null, which keeps "not known" apart
// from 0.
json insert_entries(const std::vector<InsertRenderTime>& inserts) {
    json out = json::array();
    for (const InsertRenderTime& insert : inserts) {
        out.push_back({{"insert", insert.insert.value},
                       {"name", insert.name},
                       {"wait", ms(insert.wait_seconds)},
                       {"plugin", insert.plugin_seconds ? ms(*insert.plugin_seconds) : json(nullptr)},
                       {"exchange", insert.plugin_seconds ? ms(std::max(insert.wait_seconds - *insert.plugin_seconds, 0.0))
                                                          : json(nullptr)},
                       {"blocks", insert.blocks}});
    }
    return out;
}

}  // namespace

std::vector<InsertRenderTime> insert_timing_rows(const std::vector<graph::InsertTiming>& timings,
                                                 const model::Project& project, const PluginCounterSnapshot& before,
                                                 const PluginCounterSnapshot& after) {
    std::vector<InsertRenderTime> out;
    for (const graph::InsertTiming& timing : timings) {
        InsertRenderTime entry{std::nullopt, insert_name(project, timing.insert_id), timing.insert_id,
                               seconds_of(timing.nanos), timing.calls};
        const auto b = before.find(timing.insert_id.value), a = after.find(timing.insert_id.value);
        // Counters are unsigned, so the growth is taken only when after is larger; otherwise the
        // subtraction would wrap to a huge time. 4.0e9 before and 6.5e9 after give 2.5 s. An
        // insert found in just one snapshot keeps plugin_seconds absent.
        if (b != before.end() && a != after.end()) entry.plugin_seconds = seconds_of(a->second > b->second ? a->second - b->second : 0);
        out.push_back(std::move(entry));
    }
    return out;
}

PluginCounterSnapshot snapshot_plugin_counters(const graph::RenderGraph& graph) {
    PluginCounterSnapshot snapshot;
    // An insert without a node, or whose node reports no counter, gets no entry at all rather than
    // a 0, since insert_timing_rows takes a missing entry as "no plug-in time known".
    auto take = [&](const graph::InsertNode& node) {
        if (!node.node) return;
        if (auto counter = node.node->processing_nanos()) snapshot[node.insert_id.value] = *counter;
    };
    for (const graph::TrackNode& track : graph.tracks) {
        if (track.instrument) take(track.instrument->insert);
        for (const graph::InsertNode& node : track.inserts) take(node);
    }
    for (const graph::InsertNode& node : graph.master_inserts) take(node);
    return snapshot;
}

RenderProfile collect_render_results(const model::Project& project, const std::optional<graph::RenderStats>& stats,
                                     const PluginCounterSnapshot& before, const PluginCounterSnapshot& after) {
    RenderProfile profile;
    if (!stats) return profile;
    std::uint64_t own_nanos = 0;
    for (const graph::TrackTiming& timing : stats->track_timings) {
        own_nanos += timing.node_nanos;
        // Tracks that took no time get no row in the profile.
        if (timing.node_nanos == 0) continue;
        // Stays null when the project no longer holds the track; the row is then kept with an
        // empty name.
        const model::Track* track = nullptr;
        for (const model::Track& t : project.tracks)
            if (t.id == timing.track_id) track = &t;
        profile.tracks.push_back({track ? track->name : std::string(), insert_timing_rows(timing.inserts, project, before, after),
                                  timing.track_id, seconds_of(timing.node_nanos)});
    }
    // strong_order gives doubles a total order, which the sort needs even if a NaN turned up.
    // Being stable, the sort leaves tracks with equal times in the order of the stats.
    std::stable_sort(profile.tracks.begin(), profile.tracks.end(), [](const TrackRenderTime& a, const TrackRenderTime& b) {
        return std::strong_order(a.chain_seconds, b.chain_seconds) > 0;
    });
    profile.master = insert_timing_rows(stats->master_insert_timings, project, before, after);
    profile.processing_seconds = seconds_of(stats->block_nanos);
    // What track_nanos holds beyond the sum of the tracks' node_nanos, or 0 when the sum is
    // larger: 900 ms against 700 ms gives 0.2 s.
    profile.chains_seconds = seconds_of(stats->track_nanos > own_nanos ? stats->track_nanos - own_nanos : 0);
    profile.threads = stats->planned_workers;
    return profile;
}

// Only a cancelled render is reworded. With a total of 0 or 1 the count of written files is left
// out, as it would tell the user nothing.
script::AppError render_cancelled_error(const graph::ExportError& error, std::uint64_t written, std::uint64_t total) {
    if (error.kind != graph::ExportError::Kind::Cancelled)
        return script::AppError::make(script::AppError::Kind::Export, error.message());
    if (total <= 1) return script::AppError::invalid("the render was cancelled");
    return script::AppError::invalid(
        fmt::format("the render was cancelled ({} of {} files written; they stay)", written, total));
}

// All sums are made from unrounded seconds and rounded once at the end, so a total can differ from
// the sum of the printed parts: three stages of 0.0004 s each print as 0 but total 0.001. Each
// remainder is held at 0, because the times are measured separately and a difference may come out
// slightly negative.
json profile_render_report(const RenderProfile& p) {
    json report = json::object();
    report["prepare"] = {{"plugins", ms(p.plugins_seconds)},
                         {"audio", ms(p.audio_seconds)},
                         {"graph", ms(p.graph_seconds)},
                         {"total", ms(p.plugins_seconds + p.audio_seconds + p.graph_seconds)}};
    report["render"] = ms(p.render_seconds);
    report["processing"] = ms(p.processing_seconds);
    report["writing"] = ms(std::max(p.render_seconds - p.processing_seconds, 0.0));
    // waits starts with the master inserts and the loop below adds those of each track, so
    // "plugins" covers both.
    double waits = wait_sum(p.master), plugin = 0.0, exchange = 0.0, tracks_dsp = 0.0;
    // Counts only inserts with a counter. "plugin_processing" and "exchange" together can
    // therefore fall short of "plugins", which counts the wait of every insert.
    auto add_plugin_times = [&](const std::vector<InsertRenderTime>& inserts) {
        for (const InsertRenderTime& insert : inserts)
            if (insert.plugin_seconds) {
                plugin += *insert.plugin_seconds;
                exchange += std::max(insert.wait_seconds - *insert.plugin_seconds, 0.0);
            }
    };
    json tracks = json::array();
    for (const TrackRenderTime& track : p.tracks) {
        const double track_waits = wait_sum(track.inserts);
        waits += track_waits;
        // The track's own work is its chain time less the waits for its inserts: a chain of 2.0 s
        // with 1.5 s of waits adds 0.5 s.
        tracks_dsp += std::max(track.chain_seconds - track_waits, 0.0);
        add_plugin_times(track.inserts);
        tracks.push_back({{"track", track.track.value},
                          {"name", track.name},
                          {"chain", ms(track.chain_seconds)},
                          {"own", ms(std::max(track.chain_seconds - track_waits, 0.0))},
                          {"plugins", insert_entries(track.inserts)}});
    }
    add_plugin_times(p.master);
    report["plugins"] = ms(waits);
    report["plugin_processing"] = ms(plugin);
    report["exchange"] = ms(exchange);
    report["tracks_dsp"] = ms(tracks_dsp);
    report["chains"] = ms(p.chains_seconds);
    // What remains of the processing time after the chains and the master inserts: 3.0 s less 2.0
    // s and 0.4 s gives 0.6 s.
    report["mixing"] = ms(std::max(p.processing_seconds - p.chains_seconds - wait_sum(p.master), 0.0));
    report["threads"] = p.threads;
    report["tracks"] = std::move(tracks);
    report["master"] = insert_entries(p.master);
    report["cache"] = {{"replayed", p.replayed}, {"recorded", p.recorded}};
    return report;
}

}  // namespace daw::measure
