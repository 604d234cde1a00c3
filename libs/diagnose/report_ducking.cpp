/*
 * Finds which tracks get quieter after the hits of a trigger track and which stages of the mix
 * cause it. ducking_analysis runs the steps in order: measure_track_hits finds the hit times,
 * render_output_powers gives the levels of the other tracks, and measure_dip compares the level
 * before and after a hit. Those dips help chains_to_probe pick the chains for probe_chains, which
 * renders them side by side and measures the gain of their stages at the same hits. The stages are
 * then matched to the tracks whose way to the master passes through them. Times count from the
 * range start until the analysis ends, and chain 0 stands for the master throughout.
 */
#include "diagnose/report_ducking.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "analysis/median.hpp"
#include "analysis/perception.hpp"
#include "measure/deferred_tap.hpp"
#include "measure/measure_project.hpp"
#include "measure/reference_align.hpp"
#include "measure/render_cache.hpp"
#include "measure/render_layer.hpp"
#include "measure/render_taps.hpp"
#include "measure/report_frame.hpp"
#include "graph/chain_probe.hpp"
#include "model/queries.hpp"

namespace daw::diagnose {

namespace {

using nlohmann::json;
using script::AppError;
using script::AppResult;
namespace m = daw::model;

// Hits earlier than this are dropped, because the level before a hit is read from 60 ms ahead of
// it and must lie inside the range.
constexpr double kEarliestHit = 0.08;
// Seconds around a hit: the baseline is averaged from 60 to 5 ms before it, which keeps the attack
// itself out, and the dip is searched for up to 300 ms after it.
constexpr double kBeforeFrom = 0.06, kBeforeTo = 0.005, kAfter = 0.3;
// Serves two ends: a dip counts from 1 dB down, and a signal has recovered once it is within 1 dB
// of its baseline again.
constexpr double kCountsDb = -1.0;
constexpr double kFloorDb = -60.0;
constexpr std::size_t kRowLines = 16;

const m::Track* track_of(const m::Project& project, std::uint64_t id) {
    return m::project_track_by_id(project, m::TrackId{id});
}

// An enabled compressor or one insert that is not bypassed is enough. An EQ does not count, so a
// track with nothing else is not probed.
bool track_has_processing(const m::Track& t) {
    return t.effects.compressor.enabled ||
           std::any_of(t.inserts.begin(), t.inserts.end(), [](const m::PluginInsert& i) { return !i.bypass; });
}

// Whether a chain (0: the master) has something a probe could hear pushing.
bool needs_listening(const m::Project& project, std::uint64_t id) {
    if (id == 0)
        return std::any_of(project.master_inserts.begin(), project.master_inserts.end(),
                           [](const m::PluginInsert& i) { return !i.bypass; });
    const m::Track* t = track_of(project, id);
    return t && track_has_processing(*t);
}

// Every track the trigger's signal reaches through outputs and unmuted sends.
std::vector<std::uint64_t> trigger_reach(const m::Project& project, m::TrackId trigger) {
    // The trigger itself is not put in the list unless a loop leads back to it. A kick routed to a
    // drum bus that feeds a mix bus gives both buses.
    std::vector<std::uint64_t> reach, stack{trigger.value};
    while (!stack.empty()) {
        const std::uint64_t id = stack.back();
        stack.pop_back();
        const m::Track* t = track_of(project, id);
        if (!t) continue;
        std::vector<std::uint64_t> next;
        if (t->output) next.push_back(t->output->value);
        for (const m::TrackSend& s : t->sends)
            if (!s.muted) next.push_back(s.target.value);
        for (std::uint64_t n : next)
            if (std::find(reach.begin(), reach.end(), n) == reach.end()) {
                // A track is stacked only when it is first seen, which is what ends the walk when
                // the routing has a loop.
                reach.push_back(n);
                stack.push_back(n);
            }
    }
    return reach;
}

// The track, the outputs it passes through (stopping at a loop) and the master.
std::vector<std::uint64_t> way_to_master(const m::Project& project, std::uint64_t id) {
    // Sends are not followed, only the main output. Track A into bus B gives A, B, 0; if B pointed
    // back to A, the walk would stop there and the result would be the same.
    std::vector<std::uint64_t> way{id};
    for (const m::Track* t = track_of(project, id); t && t->output; t = track_of(project, way.back())) {
        const std::uint64_t next = t->output->value;
        if (std::find(way.begin(), way.end(), next) != way.end()) break;
        way.push_back(next);
    }
    way.push_back(0);
    return way;
}

struct DipStats {
    double depth_db = 0.0;
    std::optional<double> recovery_ms;
    std::uint64_t hits = 0;
    double consistency = 0.0;
};

// Sums up the dips over the hits that could be measured and returns nothing for fewer than two of
// them, as one hit shows no pattern. The plain flag is passed on to measure_dip: true for gains,
// false for levels.
std::optional<DipStats> dips_at_hits(std::span<const double> curve, double block_seconds,
                                     const std::vector<double>& hits, bool plain) {
    std::vector<double> depths, recoveries;
    for (double t : hits)
        if (auto dip = measure_dip(curve, block_seconds, t, plain)) {
            depths.push_back(dip->depth_db);
            // Hits without a recovery are left out of the median time but still count for the
            // depth.
            if (dip->came_back) recoveries.push_back(dip->recovery_ms);
        }
    if (depths.size() < 2) return std::nullopt;
    DipStats s;
    s.hits = depths.size();
    // Must be worked out before depths is moved from below. Depths of -4, -3 and -0.5 dB give a
    // consistency of 2/3 and a median of -3 dB.
    s.consistency = static_cast<double>(std::count_if(depths.begin(), depths.end(), [](double d) { return d <= kCountsDb; })) /
                    static_cast<double>(depths.size());
    s.depth_db = *measure::median_value(std::move(depths));
    s.recovery_ms = measure::median_value(std::move(recoveries));
    return s;
}

// The chains worth probing, in the order they are probed.
std::vector<std::uint64_t> chains_to_probe(const m::Project& project, m::TrackId trigger,
                                           const std::vector<std::uint64_t>& reach, const std::vector<DuckedTrack>& rows,
                                           std::uint64_t probe) {
    // The order is the priority when the budget is short: the master, what the trigger feeds, the
    // buses, the tracks side-chained from the trigger, and last the tracks that dip, deepest
    // first.
    std::vector<std::uint64_t> wanted{0};
    wanted.insert(wanted.end(), reach.begin(), reach.end());
    for (const m::Track& t : project.tracks)
        if (t.bus) wanted.push_back(t.id.value);
    for (const m::Track& t : project.tracks)
        if (std::any_of(t.inserts.begin(), t.inserts.end(),
                        [&](const m::PluginInsert& i) { return i.sidechain && i.sidechain->source == trigger; }))
            wanted.push_back(t.id.value);
    std::vector<const DuckedTrack*> deep;
    for (const DuckedTrack& row : rows)
        if (row.dip_db <= kCountsDb) deep.push_back(&row);
    std::stable_sort(deep.begin(), deep.end(), [](const DuckedTrack* a, const DuckedTrack* b) {
        return analysis::total_order_less(a->dip_db, b->dip_db);
    });
    for (const DuckedTrack* row : deep) wanted.push_back(row->track.value);

    std::vector<std::uint64_t> chains;
    // A probe count of 0 yields no chains, so the analysis then reports dips without causes.
    const std::uint64_t limit = std::min(probe, kMaxDuckingProbes);
    for (std::uint64_t id : wanted) {
        if (chains.size() >= limit) break;
        // Duplicates and chains with nothing to listen to are passed over without using up the
        // limit. A bus that the trigger feeds, for example, is in the wanted list twice.
        if (std::find(chains.begin(), chains.end(), id) != chains.end()) continue;
        if (needs_listening(project, id)) chains.push_back(id);
    }
    return chains;
}

// Looks at the whole graph, including instruments and the master, not just at the chain to be
// probed.
bool graph_has_latency(const graph::RenderGraph& g) {
    auto any = [](const std::vector<graph::InsertNode>& inserts) {
        return std::any_of(inserts.begin(), inserts.end(), [](const graph::InsertNode& i) { return i.latency > 0; });
    };
    if (any(g.master_inserts)) return true;
    return std::any_of(g.tracks.begin(), g.tracks.end(), [&](const graph::TrackNode& n) {
        return any(n.inserts) || (n.instrument && n.instrument->insert.latency > 0);
    });
}

// A plain track's chain hears only its own clips and instrument, so a render of that track alone
// probes it exactly as the whole mix would, at a fraction of the cost. Buses, side-chained chains,
// muted tracks (which a side-chain may still wake) and projects with a solo of their own are
// probed in the whole mix.
bool probes_alone(const m::Project& project, const m::Track& track) {
    return !track.bus && !track.folder && !m::track_static_mute(project, track) &&
           std::none_of(project.tracks.begin(), project.tracks.end(), [](const m::Track& t) { return t.soloed; }) &&
           std::none_of(track.inserts.begin(), track.inserts.end(), [](const m::PluginInsert& i) { return bool(i.sidechain); });
}

// Writes to the track with this id alone; the others are compared through a const view.
void solo(m::Project& project, m::TrackId id) {
    for (std::size_t i = 0; i < project.tracks.size(); ++i)
        if (std::as_const(project.tracks)[i].id == id) project.tracks[i].soloed = true;
}

const m::PluginInsert* insert_record(const m::Project& project, m::InsertId id) {
    for (const m::OwnedInsert& o : m::iter_all_inserts(project))
        if (o.insert->id == id) return o.insert;
    return nullptr;
}

// Links a stage to its place in the probe's rows. On a track, row 0 is the input, row 1 follows
// the EQ and row 2 follows the compressor. The compressor thus has point 1 and the first insert
// point 2; on the master the first insert has point 0.
struct StageSlot {
    bool is_insert = false;
    m::InsertId insert;
    std::string name;
    std::size_t point = 0;  // the probe point before the stage; the next one is after it
};

// One chain's probe: prepared on the session's thread, rendered beside the other chains' probes,
// then read on the session's thread again.
struct ChainProbeJob {
    std::uint64_t chain = 0;
    std::string chain_name;
    measure::RenderCopy copy;
    graph::RenderGraph graph;
    graph::ExportSettings settings;
    std::optional<measure::CacheLookup> lookup;
    std::optional<graph::TrackCaptureSet> captures;
    std::vector<StageSlot> slots;
    std::optional<graph::ExportResult<graph::ChainProbe>> probed;
    std::optional<measure::RenderPluginWatch> plugins;
};

// Does everything that needs the session before the render starts: the copy, the graph, the plugin
// claim, the stage slots and the cache lookup. The claimed set is handed from one chain to the
// next, so the chains of a run must be prepared one after another.
AppResult<ChainProbeJob> prepare_probe(script::ScriptSession& session, std::uint64_t chain, const measure::RenderOptions& options,
                                       std::set<m::InsertId>& claimed) {
    const m::Project& project = session.project();
    const m::Track* track = chain == 0 ? nullptr : track_of(project, chain);
    if (chain != 0 && !track) return std::unexpected(AppError::invalid(fmt::format("track {} not found", chain)));
    ChainProbeJob job;
    job.chain = chain;
    job.chain_name = chain == 0 ? std::string("Stereo Out") : track->name;
    job.copy = measure::project_copy_for_render(session);
    const bool alone = track && probes_alone(project, *track);
    if (alone) solo(job.copy.project, track->id);
    auto graph = measure::prepare_render_input(session, job.copy, options);
    if (!graph) return std::unexpected(graph.error());
    // Latency moves the warm-up of every chain, so with any the chain is probed in the whole mix.
    if (alone && graph_has_latency(*graph)) {
        // A fresh copy is needed because the first one carries the solo; the graph must then be
        // built again from it.
        job.copy = measure::project_copy_for_render(session);
        graph = measure::prepare_render_input(session, job.copy, options);
        if (!graph) return std::unexpected(graph.error());
    }
    job.graph = std::move(*graph);
    if (auto claim = measure::claim_plugins(session, job.copy, job.graph, options, claimed); !claim) return std::unexpected(claim.error());
    job.plugins.emplace(session, job.copy);
    const std::vector<graph::InsertNode>* inserts = nullptr;
    std::size_t first_insert_point = 0;
    if (chain == 0) {
        inserts = &job.graph.master_inserts;
    } else {
        // A disabled compressor gets no slot, but its row still exists, so the inserts keep
        // starting at point 2.
        if (track->effects.compressor.enabled) job.slots.push_back({false, {}, "compressor", 1});
        for (const graph::TrackNode& node : job.graph.tracks)
            if (node.track_id.value == chain) inserts = &node.inserts;
        first_insert_point = 2;
    }
    if (inserts)
        for (std::size_t k = 0; k < inserts->size(); ++k) {
            const m::InsertId id = (*inserts)[k].insert_id;
            // The name comes from the session's project. An insert with no record there is still
            // listed, under a name such as "insert 12".
            const m::PluginInsert* record = insert_record(project, id);
            job.slots.push_back({true, id, record ? record->plugin.name : fmt::format("insert {}", id.value),
                                 first_insert_point + k});
        }
    job.settings = measure::render_plan(options, job.graph.sample_rate, job.graph.end_frame);
    auto frames = graph::export_frame_count(job.graph, job.settings);
    job.lookup = measure::lookup_cached_renders(session, job.copy.project, job.graph, job.settings, frames.value_or(0));
    job.captures = measure::capture_set(job.lookup);
    return job;
}

// The pumping stages one probe heard after the hits.
void read_probe(const m::Project& project, const ChainProbeJob& job, const graph::ChainProbe& probe, m::TrackId trigger,
                const std::vector<double>& hits, std::vector<PumpingStage>& stages) {
    // Taken from the probe's whole number of frames per window rather than from the requested 5
    // ms, so block positions do not drift over a long range.
    const double block_seconds = static_cast<double>(probe.window) / static_cast<double>(job.graph.sample_rate);
    // Hits are counted from the range start; the probe's windows may begin elsewhere.
    const double offset = (static_cast<double>(job.settings.start) - static_cast<double>(probe.start)) /
                          static_cast<double>(job.graph.sample_rate);
    std::vector<double> shifted;
    for (double t : hits) shifted.push_back(t + offset);

    for (const StageSlot& slot : job.slots) {
        if (slot.point + 1 >= probe.rows.size()) continue;
        const graph::ProbeRow& in = probe.rows[slot.point];
        const graph::ProbeRow& out = probe.rows[slot.point + 1];
        // Blocks that cannot be compared stay NaN, and measure_dip treats them as gaps. A zero
        // would read as unchanged gain and hide or shorten a dip.
        std::vector<double> gain(probe.window_count(), std::nan(""));
        for (std::size_t j = 0; j < gain.size(); ++j) {
            auto before = graph::probe_level_db(in, j);
            auto after = graph::probe_level_db(out, j);
            if (!before || !after || !(*before > kFloorDb)) continue;
            // An insert's gain has to be inferred from the levels on both sides. For the
            // compressor, the gain summed by the probe is divided by the frames of the block; the
            // floor of 1 avoids a division by zero.
            if (slot.is_insert)
                gain[j] = *after - *before;
            else
                gain[j] = probe.gr_sum[j] / std::max<double>(1.0, j < out.counts.size() ? out.counts[j] : 0.0);
        }
        // These are gains in dB, so the baseline is their plain average.
        auto stats = dips_at_hits(gain, block_seconds, shifted, true);
        if (!stats) continue;
        PumpingStage stage;
        stage.is_insert = slot.is_insert;
        stage.insert = slot.insert;
        stage.recovery_ms = stats->recovery_ms;
        stage.chain_name = job.chain_name;
        stage.name = slot.name;
        stage.chain = job.chain;
        stage.depth_db = stats->depth_db;
        stage.hits = stats->hits;
        if (slot.is_insert)
            if (const m::PluginInsert* record = insert_record(project, slot.insert))
                stage.sidechain_from_trigger = record->sidechain && record->sidechain->source == trigger;
        stages.push_back(std::move(stage));
    }
}

// Probes the chains side by side, each in a render of its own. Captures are stored and stages
// read in chain order, so the result does not depend on how many threads ran.
AppResult<void> probe_chains(script::ScriptSession& session, const std::vector<std::uint64_t>& chains,
                             m::TrackId trigger, const measure::RenderOptions& options, const std::vector<double>& hits,
                             std::vector<PumpingStage>& stages) {
    if (chains.empty()) return {};
    measure::RenderProgressScope scope(session, "chain report");
    std::vector<ChainProbeJob> jobs;
    std::set<m::InsertId> claimed;
    for (std::uint64_t chain : chains) {
        // All jobs are prepared before a render is set up: the render functions refer to elements
        // of jobs, and adding to the vector later could move them. The first failure ends the run
        // before anything is rendered.
        auto job = prepare_probe(session, chain, options, claimed);
        if (!job) return std::unexpected(job.error());
        jobs.push_back(std::move(*job));
    }
    measure::SideBySideProgress progress(scope.callback(), jobs.size());
    std::vector<std::function<void()>> renders;
    for (std::size_t k = 0; k < jobs.size(); ++k)
        renders.push_back([&, k] {
            // Works on its own job and its own progress slot, so the renders share no result. The
            // 5 ms window is much finer than the chain report's 0.1 s because the baseline before
            // a hit spans only 55 ms, about 11 blocks.
            ChainProbeJob& job = jobs[k];
            job.probed = graph::render_chain_probe(
                job.graph, job.settings,
                job.chain == 0 ? graph::ProbeTarget::master() : graph::ProbeTarget::of_track(job.chain), 0.005,
                job.plugins->stop_when_gone(progress.of(k)), &job.captures);
        });
    measure::side_by_side(options.threads, renders);
    for (ChainProbeJob& job : jobs) {
        // A plugin that went away is reported ahead of the render error it may have caused. The
        // first failing chain ends the loop, so later chains are neither stored nor read.
        if (auto ok = job.plugins->finish(session); !ok) return std::unexpected(ok.error());
        if (!*job.probed) return std::unexpected(measure::render_error(job.probed->error()));
        measure::store_cached_renders(session, job.graph, job.lookup, std::move(job.captures));
        read_probe(session.project(), job, **job.probed, trigger, hits, stages);
    }
    return {};
}

// The hits behind measure_track_hits, without the memo.
AppResult<TrackHits> find_track_hits(script::ScriptSession& session, m::TrackId track, const measure::RenderOptions& options,
                                     const HitSettings& settings) {
    // Master inserts are bypassed in the render copy, so a limiter or compressor there cannot
    // flatten the attacks that the hit search looks for.
    auto pair = measure::render_for_measurement(session, options, track, "hits", measure::TrackSound::AsHeard, [](m::Project& copy) {
        for (m::PluginInsert& insert : copy.master_inserts) insert.bypass = true;
    });
    if (!pair) return std::unexpected(pair.error());
    TrackHits out;
    out.envelope = analysis::hit_envelope(measure::mono_of(pair->left, pair->right), session.project().sample_rate);
    for (double t : analysis::detect_hits(out.envelope, {settings.rise_db, kHitRangeDb, settings.gap_seconds}))
        if (t >= kEarliestHit) out.hit_times.push_back(t);
    // At least two hits are required, the same minimum that dips_at_hits needs to report a dip.
    if (out.hit_times.size() < 2)
        return std::unexpected(AppError::invalid(fmt::format(
            "track {} has {} hits in the range; it needs a few clear attacks", track.value, out.hit_times.size())));
    return out;
}

}  // namespace

}  // namespace daw::diagnose

// Declared in the render cache, which keeps it; its fields are the ducking report's own.
namespace daw::measure {

// Keeps the last hit search together with the inputs it was made from, so that a later call can
// tell whether the result still fits.
struct TrackHitsMemo {
    MemoSource source;
    model::TrackId track;
    RenderOptions range;
    diagnose::HitSettings settings;
    diagnose::TrackHits hits;

    // The settings must match exactly, and the source must still hold for the session. A new
    // setting or range option that changes the hits has to be added here, or old hits would be
    // returned for it.
    bool holds(const script::ScriptSession& session, model::TrackId t, const RenderOptions& o,
               const diagnose::HitSettings& s) const {
        return track == t && range.start == o.start && range.end == o.end && range.pre_roll == o.pre_roll &&
               range.tail == o.tail && range.master == o.master && settings.rise_db == s.rise_db && settings.gap_seconds == s.gap_seconds &&
               source.holds(session);
    }
};

}  // namespace daw::measure

namespace daw::diagnose {

// The checks run before the memo is looked at, so a missing track or plugin gives an error even
// when matching hits are stored. Failures are not kept, and a new success replaces the stored
// hits. Times are in seconds from the range start.
AppResult<TrackHits> measure_track_hits(script::ScriptSession& session, m::TrackId track, const measure::RenderOptions& options,
                                        const HitSettings& settings) {
    if (!track_of(session.project(), track.value))
        return std::unexpected(AppError::invalid(fmt::format("track {} not found", track.value)));
    if (auto ok = measure::check_render_range(options); !ok) return std::unexpected(ok.error());
    if (auto ok = measure::check_session_plugins(session); !ok) return std::unexpected(ok.error());
    // The ducking and hit reports of one trigger find the same hits; they are found once.
    measure::RenderCache& cache = measure::session_render_cache(session);
    if (cache.enabled && cache.hits_memo && cache.hits_memo->holds(session, track, options, settings))
        return cache.hits_memo->hits;
    auto found = find_track_hits(session, track, options, settings);
    if (found && cache.enabled)
        cache.hits_memo = std::make_shared<const measure::TrackHitsMemo>(
            measure::TrackHitsMemo{measure::MemoSource::of(session), track, options, settings, *found});
    return found;
}

// Measures how far a curve in dB falls after one hit and when it comes back. Returns nothing when
// the hit lies too close to an edge, when too much of the baseline is missing or when nothing
// after the hit is measurable. In plain mode the curve holds gains; otherwise it holds levels,
// which are averaged as power and must not start from near silence.
std::optional<DipAtHit> measure_dip(std::span<const double> curve, double block_seconds, double hit, bool plain) {
    const std::size_t n = curve.size();
    // Nearest block to a time. Times before the start map to block 0, and the cap keeps a huge
    // value within what the conversion to an integer can hold.
    auto index = [&](double t) {
        const double r = std::round(t / block_seconds);
        return r > 0.0 ? static_cast<std::size_t>(std::min(r, 1e18)) : std::size_t{0};
    };
    // With 5 ms blocks, a hit at 0.5 s has its baseline in blocks 88 to 98 and its search in
    // blocks 100 to 159, cut short where the curve ends.
    const std::size_t before_start = index(hit - kBeforeFrom), before_end = index(hit - kBeforeTo), at = index(hit);
    const std::size_t after_end = std::min(index(hit + kAfter), n);
    if (!(before_end <= n && before_start < before_end && at < after_end)) return std::nullopt;

    double sum = 0.0;
    std::size_t count = 0;
    for (std::size_t i = before_start; i < before_end; ++i)
        if (std::isfinite(curve[i])) {
            // Levels are averaged as power, as loudness adds up that way: -10 and -20 dB average
            // to about -12.6 dB, not -15.
            sum += plain ? curve[i] : std::pow(10.0, curve[i] / 10.0);
            ++count;
        }
    // At least half of the baseline blocks must be measured, or a few stray ones would stand for
    // the whole level.
    if (2 * count < before_end - before_start || count == 0) return std::nullopt;
    double baseline = sum / static_cast<double>(count);
    if (!plain) {
        baseline = 10.0 * std::log10(std::max(baseline, 1e-20));
        // A baseline below -60 dB has no sound that could duck. Gains skip this test, as their
        // usual value lies near 0 dB.
        if (!(baseline >= kFloorDb)) return std::nullopt;
    }

    std::vector<double> after;
    for (std::size_t i = at; i < after_end; ++i) {
        // Averaging neighbouring blocks softens one-block spikes: gains of 0, -6 and 0 dB become
        // -3, -3 and 0. The last block of the curve is paired with itself, and a gap on either
        // side makes the result a gap.
        const double a = curve[i], b = i + 1 < n ? curve[i + 1] : curve[i];
        after.push_back(std::isfinite(a) && std::isfinite(b) ? (a + b) * 0.5 : std::nan(""));
    }
    std::optional<std::size_t> lowest;
    for (std::size_t i = 0; i < after.size(); ++i)
        if (std::isfinite(after[i]) && (!lowest || analysis::total_order_less(after[i], after[*lowest]))) lowest = i;
    if (!lowest) return std::nullopt;

    DipAtHit dip;
    // The search starts at the lowest point, so the time before the fall cannot pass for a
    // recovery. The time is still counted from the hit: a return at block 124, for a hit at block
    // 100 with 5 ms blocks, is 120 ms.
    for (std::size_t i = *lowest; i < after.size(); ++i)
        if (std::isfinite(after[i]) && after[i] >= baseline + kCountsDb) {
            dip.came_back = true;
            dip.recovery_ms = (static_cast<double>(at + i) * block_seconds - hit) * 1000.0;
            break;
        }
    // A curve that stays above its baseline gives 0, never a positive depth.
    dip.depth_db = std::min(after[*lowest] - baseline, 0.0);
    return dip;
}

// Needs at least two hits of the trigger, otherwise the error of measure_track_hits is passed on.
// A track that gives no usable dips is left out of the rows, not listed with zeros.
AppResult<DuckingAnalysis> ducking_analysis(script::ScriptSession& session, m::TrackId trigger,
                                            const measure::RenderOptions& options, const HitSettings& settings,
                                            std::uint64_t probe) {
    auto hits = measure_track_hits(session, trigger, options, settings);
    if (!hits) return std::unexpected(hits.error());
    const m::Project& project = session.project();
    const std::vector<std::uint64_t> reach = trigger_reach(project, trigger);
    std::vector<m::TrackId> candidates;
    // The trigger is left out because its own attack would be measured, and folders are skipped.
    // The outputs come back in the order of this list, which the loop below relies on.
    for (const m::Track& t : project.tracks)
        if (t.id != trigger && !t.folder) candidates.push_back(t.id);
    if (auto ok = measure::check_render_range(options); !ok) return std::unexpected(ok.error());

    auto outputs = measure::render_output_powers(session, options, candidates);
    if (!outputs) return std::unexpected(outputs.error());

    DuckingAnalysis out;
    out.track = trigger;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        std::vector<double> levels;
        levels.reserve(outputs->tracks[c].size());
        // The floor turns silence into -200 dB, a finite value. A track that falls silent after a
        // hit thus shows a deep dip instead of a gap.
        for (float p : outputs->tracks[c]) levels.push_back(10.0 * std::log10(std::max(static_cast<double>(p), 1e-20)));
        auto stats = dips_at_hits(levels, outputs->block_seconds, hits->hit_times, false);
        if (!stats) continue;
        DuckedTrack row;
        row.track = candidates[c];
        row.name = track_of(project, candidates[c].value)->name;
        row.dip_db = stats->depth_db;
        row.recovery_ms = stats->recovery_ms;
        row.hits = stats->hits;
        row.consistency = stats->consistency;
        // Marks outputs that contain the trigger itself: its hit raises their level and can hide a
        // dip, so the cause found by probing matters more there than the measured level.
        row.carries_trigger = std::find(reach.begin(), reach.end(), candidates[c].value) != reach.end();
        out.dips.push_back(std::move(row));
    }

    const std::vector<std::uint64_t> chains = chains_to_probe(project, trigger, reach, out.dips, probe);
    if (auto probed = probe_chains(session, chains, trigger, options, hits->hit_times, out.stages); !probed)
        return std::unexpected(probed.error());
    // Deepest first, since depths are negative. The order also decides how the causes of a row are
    // listed.
    std::stable_sort(out.stages.begin(), out.stages.end(), [](const PumpingStage& a, const PumpingStage& b) {
        return analysis::total_order_less(a.depth_db, b.depth_db);
    });

    for (DuckedTrack& row : out.dips) {
        const std::vector<std::uint64_t> way = way_to_master(project, row.track.value);
        // A row is complete when each chain on its way that has something to listen to was among
        // the probed ones. Otherwise an unprobed chain may be ducking it as well.
        row.complete = std::none_of(way.begin(), way.end(), [&](std::uint64_t id) {
            return needs_listening(project, id) && std::find(chains.begin(), chains.end(), id) == chains.end();
        });
        for (const PumpingStage& stage : out.stages)
            if (stage.depth_db <= kCountsDb && std::find(way.begin(), way.end(), stage.chain) != way.end()) {
                // Gains in series add up in dB: a compressor at -3 dB on the track and a bus
                // insert at -2 dB give -5 dB. Stages shallower than 1 dB are left out of the sum.
                row.caused_db += stage.depth_db;
                row.by.push_back(fmt::format("{} / {}", stage.chain_name, stage.name));
            }
    }
    // Rows with the largest proven cause come first, and the measured dip settles ties, so rows
    // without a cause are ordered by what was heard.
    std::stable_sort(out.dips.begin(), out.dips.end(), [](const DuckedTrack& a, const DuckedTrack& b) {
        if (analysis::total_order_less(a.caused_db, b.caused_db)) return true;
        if (analysis::total_order_less(b.caused_db, a.caused_db)) return false;
        return analysis::total_order_less(a.dip_db, b.dip_db);
    });
    // Turns the times into positions on the project's timeline. This must come last, as the
    // measuring above needs them relative to the range.
    for (double t : hits->hit_times) out.hit_times.push_back(t + options.start);
    return out;
}

// Lists the stages that pump and the tracks they duck by 1 dB or more. A track that dips without a
// proven cause is not shown here, but it remains in the result value.
std::string ducking_report_text(const DuckingAnalysis& a) {
    std::string text = fmt::format("after the {} hits of track {}:\n", a.hit_times.size(), a.track.value);
    auto recovery = [](const std::optional<double>& ms) { return ms ? fmt::format("{:.0f} ms", *ms) : std::string("?"); };
    bool pumps = false;
    for (const PumpingStage& s : a.stages) {
        if (!(s.depth_db <= kCountsDb)) continue;
        if (!pumps) text += "pumping stages (gain after the hits):\n";
        pumps = true;
        text += fmt::format("  {} / {}: {:+.1f} dB, back in {}{}\n", s.chain_name, s.name, s.depth_db,
                            recovery(s.recovery_ms), s.sidechain_from_trigger ? " (side-chain from the trigger)" : "");
    }
    if (!pumps) text += "no stage pumps by 1 dB or more\n";
    std::vector<const DuckedTrack*> ducked;
    for (const DuckedTrack& row : a.dips)
        if (row.caused_db <= kCountsDb) ducked.push_back(&row);
    if (!ducked.empty()) {
        text += fmt::format("{:<18} {:>8} {:>7}  by\n", "ducked output", "by proc", "heard");
        for (std::size_t i = 0; i < std::min(ducked.size(), kRowLines); ++i) {
            const DuckedTrack& row = *ducked[i];
            std::string by;
            for (const std::string& b : row.by) by += (by.empty() ? "" : ", ") + b;
            text += fmt::format("{} {:>8} {:>7}  {}{}\n", measure::cut_and_pad(row.name, 18), fmt::format("{:+.1f}", row.caused_db),
                                fmt::format("{:+.1f}", row.dip_db), by, row.complete ? "" : " (not all chains listened)");
        }
        // The table stops at 16 rows; with 20 ducked tracks the last line says 4 more.
        if (ducked.size() > kRowLines) text += fmt::format("… and {} more\n", ducked.size() - kRowLines);
    }
    // Each branch above ends its text with a newline, so this removes that newline and nothing
    // else.
    text.pop_back();
    return text;
}

// Unlike the text, this holds all rows and stages, and the pump flag marks the stages that reach
// the 1 dB limit. The insert is null for the built-in compressor, a missing recovery is null, and
// a stage's track is 0 on the master.
json ducking_report_value(const DuckingAnalysis& a) {
    json dips = json::array();
    for (const DuckedTrack& row : a.dips)
        dips.push_back(json{{"by", row.by},
                            {"carries_trigger", row.carries_trigger},
                            {"caused_db", measure::rounded(row.caused_db, 2)},
                            {"complete", row.complete},
                            {"consistency", measure::rounded(row.consistency, 3)},
                            {"dip_db", measure::rounded(row.dip_db, 2)},
                            {"hits", row.hits},
                            {"name", row.name},
                            {"recovery_ms", row.recovery_ms ? measure::rounded(*row.recovery_ms, 0) : json()},
                            {"track", row.track.value}});
    json stages = json::array();
    for (const PumpingStage& s : a.stages)
        stages.push_back(json{{"chain", s.chain_name},
                              {"depth_db", measure::rounded(s.depth_db, 2)},
                              {"hits", s.hits},
                              {"insert", s.is_insert ? json(s.insert.value) : json()},
                              {"kind", s.is_insert ? "insert" : "compressor"},
                              {"name", s.name},
                              {"pump", s.depth_db <= kCountsDb},
                              {"recovery_ms", s.recovery_ms ? measure::rounded(*s.recovery_ms, 0) : json()},
                              {"sidechain_from_trigger", s.sidechain_from_trigger},
                              {"track", s.chain}});
    return json{{"dips", std::move(dips)},
                {"hits", a.hit_times.size()},
                {"stages", std::move(stages)},
                {"text", ducking_report_text(a)},
                {"track", a.track.value}};
}

}  // namespace daw::diagnose
