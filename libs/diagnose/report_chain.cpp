/*
 * Renders one track's chain, or the master's, with probe points between its stages, and turns the
 * probe's per-block sums and peaks into levels, change curves and an estimate of gain reduction.
 * chain_report_op works on a copy of the project, lists the stages in the order of the probe's
 * rows and then calls stage_estimate on neighbouring rows. That pairing by index holds the report
 * together: stage k must describe row k. chain_stage_json runs last and turns the finished stages
 * into the result value, with null where nothing could be measured.
 */
#include "diagnose/report_chain.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "analysis/median.hpp"
#include "measure/render_cache.hpp"
#include "measure/render_layer.hpp"
#include "measure/report_frame.hpp"
#include "graph/chain_probe.hpp"
#include "model/queries.hpp"

namespace daw::diagnose {

namespace {

using script::AppError;
using script::AppResult;
using nlohmann::json;

// Start of a block in seconds, counted from the first block. The 0.1 must equal the block length
// that chain_report_op passes to the probe. Rounding to milliseconds removes binary noise: block 3
// gives 0.3, not 0.30000000000000004.
double block_time(std::size_t block) { return std::round(static_cast<double>(block) * 0.1 * 1000.0) / 1000.0; }

double mean_of(const std::vector<double>& v) {
    double s = 0.0;
    for (double x : v) s += x;
    return v.empty() ? 0.0 : s / static_cast<double>(v.size());
}

json curve_json(const std::vector<std::pair<double, double>>& curve) {
    json out = json::array();
    for (const auto& [t, v] : curve) out.push_back({t, measure::rounded(v, 3)});
    return out;
}

}  // namespace

// Returns nothing when a row is out of range or no block was loud enough, so the minimum and
// maximum below never run on an empty list. The kind decides how reduction is found: an insert's
// is estimated from levels, the compressor's is read from the probe, and for another kind, such as
// the EQ, the reduction fields stay unset.
std::optional<StageEstimate> stage_estimate(const graph::ChainProbe& probe, std::size_t before, std::size_t after,
                                            const std::string& kind) {
    if (before >= probe.rows.size() || after >= probe.rows.size()) return std::nullopt;
    const graph::ProbeRow& in = probe.rows[before];
    const graph::ProbeRow& out = probe.rows[after];
    std::vector<std::size_t> blocks;
    std::vector<double> levels_before, changes, peaks;
    for (std::size_t b = 0; b < probe.window_count(); ++b) {
        auto lb = graph::probe_level_db(in, b);
        auto la = graph::probe_level_db(out, b);
        // Blocks at or below -60 dB before the stage are skipped, because near silence a plugin's
        // noise or ringing tail would look like a huge gain. The negated comparison also drops
        // NaN.
        if (!lb || !la || !(*lb > -60.0)) continue;
        blocks.push_back(b);
        levels_before.push_back(*lb);
        changes.push_back(*la - *lb);
        // A missing peak counts as silence, and the 1e-15 floor keeps the logarithm finite. The
        // result is positive when the stage lowers the peak: 0.8 in and 0.4 out give about 6.02
        // dB.
        const double pb = b < in.peaks.size() ? in.peaks[b] : 0.0;
        const double pa = b < out.peaks.size() ? out.peaks[b] : 0.0;
        peaks.push_back(20.0 * std::log10(std::max(pb, 1e-15)) - 20.0 * std::log10(std::max(pa, 1e-15)));
    }
    if (blocks.empty()) return std::nullopt;
    StageEstimate e;
    for (std::size_t i = 0; i < blocks.size(); ++i) e.change_curve.emplace_back(block_time(blocks[i]), changes[i]);
    e.change_min_db = *std::min_element(changes.begin(), changes.end());
    e.change_max_db = *std::max_element(changes.begin(), changes.end());
    e.change_average_db = mean_of(changes);
    e.peak_reduction_max_db = *std::max_element(peaks.begin(), peaks.end());
    e.peak_reduction_average_db = mean_of(peaks);
    if (kind == "insert") {
        // The static gain is the change of the quietest fifth of the blocks, where nothing compresses.
        std::vector<std::pair<double, double>> pairs;
        for (std::size_t i = 0; i < blocks.size(); ++i) pairs.emplace_back(levels_before[i], changes[i]);
        std::stable_sort(pairs.begin(), pairs.end(),
                         [](const auto& a, const auto& b) { return analysis::total_order_less(a.first, b.first); });
        // Rounded up and at least one, so 12 blocks give m = 3 and a single block gives 1.
        const std::size_t m = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(0.2 * static_cast<double>(pairs.size()))));
        std::vector<double> quiet;
        for (std::size_t i = 0; i < m; ++i) quiet.push_back(pairs[i].second);
        analysis::sort_total_order(quiet);
        // The median keeps one odd block from setting the static gain. For an even m it is the
        // upper of the two middle values: m = 4 takes index 2.
        const double makeup = quiet[m / 2];
        e.reduction_source = "estimate";
        e.makeup_db = makeup;
        std::vector<double> values;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            // A change below the static gain counts as reduction. With a makeup of +3 dB, a block
            // changed by -1 dB gives -4 dB, while one raised by +5 dB is clamped to 0.
            values.push_back(std::min(changes[i] - makeup, 0.0));
            e.reduction_curve.emplace_back(block_time(blocks[i]), values.back());
        }
        e.reduction_deepest_db = std::min(0.0, *std::min_element(values.begin(), values.end()));
        e.reduction_average_db = mean_of(values);
    } else if (kind == "compressor") {
        e.reduction_source = "compressor";
        double deepest = 0.0, sum = 0.0, frames = 0.0;
        // The deepest value is the lowest gain within a block, while the average divides the
        // summed gain by the number of frames, so a short block weighs less than a full one.
        for (std::size_t b : blocks) {
            const double gr = b < probe.gr_min.size() ? probe.gr_min[b] : 0.0;
            e.reduction_curve.emplace_back(block_time(b), gr);
            deepest = std::min(deepest, gr);
            sum += b < probe.gr_sum.size() ? probe.gr_sum[b] : 0.0;
            frames += b < out.counts.size() ? out.counts[b] : 0.0;
        }
        e.reduction_deepest_db = deepest;
        e.reduction_average_db = sum / std::max(frames, 1.0);
    }
    return e;
}

// Solo and mute changes go to the render copy, not to the session's project. Track and range are
// checked first, so a bad request fails before the costly copy and render.
AppResult<std::vector<ChainStage>> chain_report_op(script::ScriptSession& session, model::TrackId track,
                                                   const measure::RenderOptions& options) {
    const bool master = track.value == 0;
    if (!master)
        if (auto ok = measure::check_measure_track(session.project(), track); !ok) return std::unexpected(ok.error());
    std::vector<std::pair<model::InsertId, std::string>> names;
    for (const model::OwnedInsert& o : model::iter_all_inserts(session.project()))
        names.emplace_back(o.insert->id, o.insert->plugin.name);
    if (auto ok = measure::check_render_range(options); !ok) return std::unexpected(ok.error());

    measure::RenderProgressScope scope(session, "chain report");
    measure::RenderCopy copy = measure::project_copy_for_render(session);
    if (!master) {
        auto& tracks = copy.project.tracks;
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            // Leaves the wanted track as the one soloed track and unmutes it, so it sounds even if
            // the user muted it or soloed another. The flag is read through a const view and
            // written only where it differs.
            const bool selected = std::as_const(tracks)[i].id == track;
            if (std::as_const(tracks)[i].soloed != selected) tracks[i].soloed = selected;
            if (selected) tracks[i].muted = false;
        }
    }
    DAW_TRY_ASSIGN(graph, measure::prepare_render_input(session, copy, options));
    std::vector<ChainStage> stages;
    // Stays null when the graph has no node for the track; the list then ends after the fixed
    // stages.
    const std::vector<graph::InsertNode>* inserts = nullptr;
    if (master) {
        inserts = &graph.master_inserts;
        stages.push_back({"input", "input", std::nullopt, 0, {}, {}, {}});
    } else {
        for (const graph::TrackNode& t : graph.tracks)
            if (t.track_id == track) inserts = &t.inserts;
        // EQ and compressor are listed even when disabled, because the probe's rows are matched by
        // position. A track's first insert is therefore row 3, while on the master it is row 1.
        for (const auto& [kind, name] : {std::pair{"input", "input"}, {"eq", "EQ"}, {"compressor", "compressor"}})
            stages.push_back({kind, name, std::nullopt, 0, {}, {}, {}});
    }
    if (inserts) {
        for (const graph::InsertNode& node : *inserts) {
            std::string name;
            for (const auto& [id, n] : names)
                if (id == node.insert_id) name = n;
            stages.push_back({"insert", name, node.insert_id, node.latency, {}, {}, {}});
        }
    }
    const graph::ExportSettings settings = measure::render_plan(options, graph.sample_rate, graph.end_frame);
    // The tracks feeding the probed chain come from the render cache when it holds them.
    auto frames = graph::export_frame_count(graph, settings);
    std::optional<measure::CacheLookup> lookup = measure::lookup_cached_renders(session, copy.project, graph, settings, frames.value_or(0));
    std::optional<graph::TrackCaptureSet> captures = measure::capture_set(lookup);
    const measure::RenderPluginWatch plugins(session, copy);
    auto probe = graph::render_chain_probe(graph, settings,
                                           master ? graph::ProbeTarget::master() : graph::ProbeTarget::of_track(track.value),
                                           0.1, plugins.stop_when_gone(scope.callback()), &captures);
    // The plugins are checked before the probe's own error: the callback stops the render when one
    // goes away, and that is then the cause to report. Captures are stored only after both checks
    // pass.
    if (auto ok = plugins.finish(session); !ok) return std::unexpected(ok.error());
    if (!probe) return std::unexpected(measure::render_error(probe.error()));
    measure::store_cached_renders(session, graph, lookup, std::move(captures));

    for (std::size_t k = 0; k < stages.size(); ++k) {
        if (k >= probe->rows.size()) break;
        const graph::ProbeRow& row = probe->rows[k];
        double sum = 0.0, frames = 0.0;
        float peak = 0.0f;
        for (double s : row.sums) sum += s;
        for (std::uint32_t c : row.counts) frames += c;
        for (float p : row.peaks) peak = std::max(peak, p);
        // The sums cover two channels, hence twice the frames. A sum of 24000 over 48000 frames is
        // a mean square of 0.25, about -6.02 dB. Silence leaves the level unset, since its
        // logarithm is not finite.
        if (sum > 0.0 && frames > 0.0) stages[k].rms_db = 10.0 * std::log10(sum / (2.0 * frames));
        if (peak > 0.0f) stages[k].peak_db = 20.0 * std::log10(static_cast<double>(peak));
        // Row 0 is the input and has no earlier row to compare with.
        if (k >= 1) stages[k].estimate = stage_estimate(*probe, k - 1, k, stages[k].kind);
    }
    return stages;
}

// A stage without an estimate gets null for both change and reduction; the EQ can have a change,
// but its reduction stays null.
json chain_stage_json(const std::vector<ChainStage>& stages) {
    json out = json::array();
    for (const ChainStage& s : stages) {
        json change = nullptr, reduction = nullptr;
        if (s.estimate) {
            const StageEstimate& e = *s.estimate;
            change = {{"min_db", measure::rounded(e.change_min_db, 3)},
                      {"max_db", measure::rounded(e.change_max_db, 3)},
                      {"average_db", measure::rounded(e.change_average_db, 3)},
                      {"peak_reduction_max_db", measure::rounded(e.peak_reduction_max_db, 3)},
                      {"peak_reduction_average_db", measure::rounded(e.peak_reduction_average_db, 3)},
                      {"curve", curve_json(e.change_curve)}};
            if (e.reduction_source)
                reduction = {{"source", *e.reduction_source},
                             {"deepest_db", measure::rounded(e.reduction_deepest_db, 3)},
                             {"average_db", measure::rounded(e.reduction_average_db, 3)},
                             {"makeup_db", e.makeup_db ? measure::rounded(*e.makeup_db, 3) : json(nullptr)},
                             {"curve", curve_json(e.reduction_curve)}};
        }
        out.push_back({{"stage", s.kind},
                       {"name", s.name},
                       {"insert", s.insert ? json(s.insert->value) : json(nullptr)},
                       {"latency", s.latency},
                       {"rms_db", s.rms_db ? measure::rounded(*s.rms_db, 3) : json(nullptr)},
                       {"peak_db", s.peak_db ? measure::rounded(*s.peak_db, 3) : json(nullptr)},
                       {"change", change},
                       {"reduction", reduction}});
    }
    return out;
}

}  // namespace daw::diagnose
