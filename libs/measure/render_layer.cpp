/*
 * Turns a range in seconds into rendered audio, in a WAV file or in memory. Control runs from a
 * range check through a private project copy, with edits for a solo or dry listen made on that
 * copy, to a prepared graph and then a cached render. The copy's own_plugin_hosts flag decides at
 * each stage whether the session's plug-in instances are used and watched. Preparation times
 * gather in the session's timer fields, which the copy step resets and the finished render's
 * profile takes out, so the copy has to come before the preparation.
 */
#include "measure/render_layer.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "core/utf8.hpp"
#include "measure/render_cache.hpp"
#include "graph/chain.hpp"
#include "script/plugin_instances.hpp"
#include "script/session_export.hpp"
#include "script/session_sources.hpp"

namespace daw::measure {

namespace {

using script::AppError;
using script::AppResult;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sticks at the largest value instead of wrapping. prepare_render_input plans with UINT64_MAX as
// the project end, and a plain sum with a 48000-frame tail would wrap to 47999, cutting the range
// to almost nothing.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Bypassed inserts and muted tracks count too: the question is whether the project holds a plug-in
// at all, not whether one would be heard.
bool has_plugin(const model::Project& project) {
    if (!project.master_inserts.empty()) return true;
    for (const model::Track& track : project.tracks)
        if (track.instrument || !track.inserts.empty()) return true;
    return false;
}

// The plug-in hosts a render runs on. The session's instance table is not part of the tree yet,
// so every insert renders through the graph's own offline instances; the table connects here.
// The copy's plug-ins from the session's table, or, while playback holds that table's hosts,
// from hosts of the render's own, which end with the render.
graph::InsertInstances sync_render_plugins(script::ScriptSession& session, const RenderCopy& copy) {
    script::PluginInstances& shared = script::session_plugin_instances(session);
    if (!copy.own_plugin_hosts)
        return script::offline_render_nodes(script::sync_plugin_instances(shared, copy.project, session.base_folder));
    // This table ends when the function returns, so only what the returned nodes hold lasts into
    // the render. The client and the known bundles come from the session's table; the instances do
    // not.
    script::PluginInstances own;
    own.client = shared.client;
    own.known_bundles = shared.known_bundles;
    return script::offline_render_nodes(script::sync_plugin_instances(own, copy.project, session.base_folder));
}

// The cache's captures for this render; the lookup is kept to store what the render filled.
std::optional<graph::TrackCaptureSet> cache_captures(script::ScriptSession& session, const RenderCopy& copy,
                                                     const graph::RenderGraph& graph,
                                                     const graph::ExportSettings& settings,
                                                     std::optional<CacheLookup>& lookup) {
    // A frame count that cannot be worked out becomes 0 here instead of an error, so the lookup is
    // not the step that fails the render. capture_set then moves the captures out, while the keys
    // stay in the lookup for store_cached_renders.
    auto frames = graph::export_frame_count(graph, settings);
    lookup = lookup_cached_renders(session, copy.project, graph, settings, frames.value_or(0));
    return capture_set(lookup);
}
// The profile of a finished render: its timings, what the cache served and stored, and the
// preparation timers, which are cleared for the next render.
RenderProfile finish_profile(script::ScriptSession& session, const RenderCopy& copy, const graph::RenderGraph& graph,
                             const std::optional<graph::RenderStats>& stats, const PluginCounterSnapshot& before,
                             const std::optional<CacheLookup>& lookup, std::optional<graph::TrackCaptureSet>&& filled,
                             Clock::time_point start) {
    // The counters are read a second time here, after the render, and set against the snapshot
    // taken before it.
    RenderProfile profile = collect_render_results(copy.project, stats, before, snapshot_plugin_counters(graph));
    StoredRenders stored = store_cached_renders(session, graph, lookup, std::move(filled));
    profile.replayed = std::move(stored.served);
    profile.recorded = std::move(stored.stored);
    // Each timer is read and zeroed in one step. A second file rendered from the same prepared
    // graph therefore reports no preparation time, instead of counting the first file's again.
    profile.plugins_seconds = std::exchange(session.plugin_sync_seconds, 0.0);
    profile.audio_seconds = std::exchange(session.cache_prep_seconds, 0.0);
    profile.graph_seconds = std::exchange(session.graph_prep_seconds, 0.0);
    // Measured last, so it spans the cache lookup, the render and the storing of captures, but not
    // the preparation, which the three timers above cover.
    profile.render_seconds = seconds_since(start);
    return profile;
}

// The callback answers true to go on and false once a stop is requested. It holds its own share of
// the progress record, so it stays valid after the scope that made it has gone.
graph::RenderProgress progress_callback(const std::shared_ptr<script::TaskProgress>& progress) {
    return [progress](std::uint64_t done, std::uint64_t total) {
        // A total of 0 is divided as 1, so an empty render reports 0 instead of the NaN that 0/0
        // would store.
        progress->step_fraction.store(static_cast<double>(done) / static_cast<double>(std::max<std::uint64_t>(total, 1)));
        return !script::stop_requested(*progress);
    };
}

// How much of the track survives: Dry strips it down to its source, Chain keeps inserts and
// built-in effects but drops level, pan and routing, and Processed leaves all of its own settings
// as they are.
enum class Alone { Dry, Chain, Processed };

// Solos the one track and clears every other solo, then unmutes it and edits it as `how` asks.
// With an id that no track has, all solos end up off and nothing is singled out; render_alone runs
// check_measure_track first, while copy_alone leaves that to its caller. The choice of plug-in
// hosts is made on the unedited copy, so a dry render during playback still gets hosts of its own
// if the project holds a plug-in.
RenderCopy alone_in_copy(script::ScriptSession& session, model::TrackId track, Alone how) {
    RenderCopy copy = project_copy_for_render(session);
    auto& tracks = copy.project.tracks;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const bool selected = tracks[i].id == track;
        if (std::as_const(tracks)[i].soloed != selected) tracks[i].soloed = selected;
        if (!selected) continue;
        model::Track& t = tracks[i];
        t.muted = false;
        if (how == Alone::Dry) make_track_dry(t);
        if (how == Alone::Chain) {
            // Its inserts and built-in effects stay: the track as its own chain makes it sound.
            t.sends.clear();
            t.output.reset();
            t.gain_db = 0.0f;
            t.pan = 0.0f;
            t.automation.clear();
            t.part_levels.clear();
        }
    }
    neutral_master(copy.project);
    return copy;
}

// The render copy of a project heard through one track alone, without the master's processing.
AppResult<StereoPair> render_alone(script::ScriptSession& session, model::TrackId track, const RenderOptions& options,
                                   std::string_view status, Alone how) {
    // Both checks come before the progress scope, so a refused call never shows as a running task.
    // The scope then lasts until the render's result has been built.
    if (auto ok = check_measure_track(session.project(), track); !ok) return std::unexpected(ok.error());
    if (auto ok = check_render_range(options); !ok) return std::unexpected(ok.error());
    RenderProgressScope scope(session, status);
    return render_copy_into_memory(session, alone_in_copy(session, track, how), options);
}

void add_plugins_run(const std::vector<graph::InsertNode>& inserts, std::vector<model::InsertId>& out) {
    for (const graph::InsertNode& insert : inserts) out.push_back(insert.insert_id);
}

}  // namespace

graph::ExportSettings render_plan(const RenderOptions& options, std::uint32_t sample_rate,
                                  std::uint64_t project_end_frame) {
    const double rate = static_cast<double>(sample_rate);
    // Example at 48000 Hz: start 2 s, end 5 s and tail 1 s give start 96000, end 240000 and 288000
    // with the tail, so 192000 frames.
    const std::uint64_t start = seconds_to_frames(options.start, rate);
    const std::uint64_t end = options.end ? seconds_to_frames(*options.end, rate) : project_end_frame;
    const std::uint64_t with_tail = saturating_add(end, seconds_to_frames(options.tail, rate));
    graph::ExportSettings settings;
    // The comparison guards an unsigned subtraction. A start at 10 s with an end at 5 s and a 1 s
    // tail gives 0 frames, where the bare difference would wrap to a huge count.
    settings.frames = with_tail > start ? with_tail - start : 0;
    settings.block_size = 4096;
    settings.start = start;
    settings.pre_roll = seconds_to_frames(options.pre_roll, rate);
    settings.threads = options.threads;
    settings.format = options.format;
    return settings;
}

// Only a cancel gets the fixed text and the invalid kind; other failures keep the exporter's own
// message under the Export kind.
AppError render_error(const graph::ExportError& error) {
    if (error.kind == graph::ExportError::Kind::Cancelled) return AppError::invalid(std::string(kRenderCancelledText));
    return AppError::make(AppError::Kind::Export, error.message());
}

RenderProgressScope::RenderProgressScope(script::ScriptSession& session, std::string_view status,
                                         std::uint64_t steps)
    : progress_(session.progress) {
    script::start_progress(*progress_, steps, status);
}

// Finishes the record taken at construction, even if the session has been given another one since.
RenderProgressScope::~RenderProgressScope() { script::finish_progress(*progress_); }

graph::RenderProgress RenderProgressScope::callback() const { return progress_callback(progress_); }

// Starts the timing of a render as well as copying: plugin_sync_seconds is overwritten with the
// time of the copy and the other two timers are zeroed, which also drops anything left by a render
// that failed before its profile was made.
RenderCopy project_copy_for_render(script::ScriptSession& session) {
    const Clock::time_point start = Clock::now();
    RenderCopy copy{session.project(), false};
    // With playback open its hosts keep playing; the render then starts hosts of its own.
    copy.own_plugin_hosts = session.playback != nullptr && has_plugin(copy.project);
    session.plugin_sync_seconds = seconds_since(start);
    session.cache_prep_seconds = 0.0;
    session.graph_prep_seconds = 0.0;
    return copy;
}

// Runs after project_copy_for_render, since it adds to the plug-in timer instead of setting it.
// Plug-ins are synced before the watch is made, so the check sees the instances this render will
// use.
AppResult<graph::RenderGraph> prepare_render_input(script::ScriptSession& session, const RenderCopy& copy,
                                                   const RenderOptions& options) {
    const Clock::time_point start = Clock::now();
    graph::InsertInstances instances = sync_render_plugins(session, copy);
    session.plugin_sync_seconds += seconds_since(start);
    // A plug-in that is gone fails every render, also one the cache or a kept render would serve.
    if (auto ok = RenderPluginWatch(session, copy).check(); !ok) return std::unexpected(ok.error());
    // Only what the range plays is read of the sources: a minute of a three-hour file costs a minute.
    const graph::ExportSettings plan = render_plan(options, copy.project.sample_rate, UINT64_MAX);
    return script::prepare_project_range_in_session(session, copy.project, instances, script::render_frames(plan));
}

// With hosts of the copy's own, watch_ stays null, and check, stop_when_gone and finish then let
// the render through unchanged. The flag is read only here, so it has to be settled, by
// claim_plugins too, before the watch is made.
RenderPluginWatch::RenderPluginWatch(script::ScriptSession& session, const RenderCopy& copy) {
    if (!copy.own_plugin_hosts)
        watch_ = std::make_shared<const script::PluginRenderWatch>(script::session_plugin_instances(session), copy.project);
}

AppResult<void> RenderPluginWatch::check() const {
    if (auto failure = watch_ ? watch_->failure() : std::nullopt)
        return std::unexpected(AppError::make(AppError::Kind::Plugin, *failure));
    return {};
}

// A missing plug-in is asked about first, so once it is gone the inner progress is no longer
// called. An empty progress is allowed and means go on. The callback shares the watch and may
// outlive this object.
graph::RenderProgress RenderPluginWatch::stop_when_gone(graph::RenderProgress progress) const {
    if (!watch_) return progress;
    return [watch = watch_, progress = std::move(progress)](std::uint64_t done, std::uint64_t total) {
        return !watch->gone() && (!progress || progress(done, total));
    };
}

// With playback open nothing is checked, because a render of a project with plug-ins would then
// start its own hosts.
AppResult<void> check_session_plugins(script::ScriptSession& session) {
    if (session.playback) return {};
    const script::PluginRenderWatch watch(script::session_plugin_instances(session), session.project());
    if (auto failure = watch.failure()) return std::unexpected(AppError::make(AppError::Kind::Plugin, *failure));
    return {};
}

// A failure returns before the warnings are passed on, so the session gets warnings only from a
// render whose plug-ins lasted to its end.
AppResult<void> RenderPluginWatch::finish(script::ScriptSession& session) const {
    if (auto ok = check(); !ok) return ok;
    if (watch_)
        for (std::string& warning : watch_->warnings()) session.warnings.push_back(std::move(warning));
    return {};
}

// The claim is all or nothing. If an earlier render claimed inserts 1 and 2 and this one runs 2
// and 3, insert 2 clashes, so the whole copy moves to its own hosts and 3 stays free for a later
// render. A copy that already has its own hosts claims nothing.
AppResult<void> claim_plugins(script::ScriptSession& session, RenderCopy& copy, graph::RenderGraph& graph,
                              const RenderOptions& options, std::set<model::InsertId>& claimed) {
    if (copy.own_plugin_hosts) return {};
    std::vector<model::InsertId> run;
    add_plugins_run(graph.master_inserts, run);
    for (const graph::TrackNode& node : graph.tracks) {
        // Tracks that take no part do not count, so two renders of different tracks can both stay
        // on the session's instances.
        if (!node.active) continue;
        add_plugins_run(node.inserts, run);
        if (node.instrument) run.push_back(node.instrument->insert.insert_id);
    }
    if (std::none_of(run.begin(), run.end(), [&](model::InsertId id) { return claimed.contains(id); })) {
        claimed.insert(run.begin(), run.end());
        return {};
    }
    // The flag is set before preparing again because prepare_render_input reads it to pick the
    // hosts. The old graph is replaced only on success, and the extra time adds to the same
    // plug-in timer.
    copy.own_plugin_hosts = true;
    auto again = prepare_render_input(session, copy, options);
    if (!again) return std::unexpected(again.error());
    graph = std::move(*again);
    return {};
}

// One done and one total counter for each render, at 0 until that render first reports. The
// vectors get their final size here, as atomics cannot be moved by a later resize.
SideBySideProgress::SideBySideProgress(graph::RenderProgress overall, std::size_t renders)
    : overall_(std::move(overall)), done_(renders), total_(renders) {}

// The callback points back at this object, which must outlive the render and stay in place; `k`
// must be below the number of renders, as it is not checked.
graph::RenderProgress SideBySideProgress::of(std::size_t k) {
    return [this, k](std::uint64_t done, std::uint64_t total) {
        done_[k].store(done);
        total_[k].store(total);
        // Sums over all renders, whichever one reports. The fraction can fall when another render
        // first reports: 500 of 1000 is 0.5, and once a second one adds 0 of 3000 it is 500 of
        // 4000, or 0.125. Renders on different threads may call `overall_` at the same moment.
        std::uint64_t all_done = 0, all_total = 0;
        for (std::size_t j = 0; j < done_.size(); ++j) {
            all_done += done_[j].load();
            all_total += total_[j].load();
        }
        return overall_(all_done, all_total);
    };
}

AppResult<RenderOutcome> render_file_cached(script::ScriptSession& session, const RenderCopy& copy,
                                            const graph::RenderGraph& graph, const RenderOptions& options,
                                            const std::filesystem::path& destination, std::string name,
                                            std::uint64_t step) {
    script::set_progress_step(*session.progress, step, name);
    const Clock::time_point start = Clock::now();
    const graph::ExportSettings settings = render_plan(options, graph.sample_rate, graph.end_frame);
    std::optional<CacheLookup> lookup;
    auto cached = cache_captures(session, copy, graph, settings, lookup);
    // Taken just before the render, so the difference in the profile belongs to this render and
    // not to earlier use of the same instances.
    const PluginCounterSnapshot before = snapshot_plugin_counters(graph);
    const RenderPluginWatch plugins(session, copy);
    auto written = script::export_wav_to_with_capture(graph, settings, destination, std::move(cached),
                                                      plugins.stop_when_gone(progress_callback(session.progress)));
    // Asked before the export's own error: a plug-in that dies stops the render through the same
    // false answer as a user's cancel, and would otherwise be reported as one. Returning here also
    // keeps the captures of such a render out of the cache.
    if (auto ok = plugins.finish(session); !ok) {
        std::error_code ignored;
        // Removed only if this export wrote the file. After a failed export the path may hold a
        // file that was there before, which must stay. An error in removing is ignored so that the
        // plug-in failure is the one returned.
        if (written) std::filesystem::remove(destination, ignored);  // played without the plug-in from its crash on
        return std::unexpected(ok.error());
    }
    if (!written)
        return std::unexpected(render_cancelled_error(written.error(), step, session.progress->step_count.load()));
    RenderOutcome outcome;
    outcome.profile = finish_profile(session, copy, graph, written->first.stats, before, lookup,
                                     std::move(written->second), start);
    outcome.elapsed = outcome.profile.render_seconds;
    outcome.name = std::move(name);
    outcome.path = destination;
    outcome.frames = written->first.frames;
    outcome.clipped = written->first.clipped_samples;
    outcome.sample_rate = written->first.sample_rate;
    // The file begins at the range's start, so clip positions need this offset to land on the
    // timeline: start frame 96000 at 48000 Hz is 2.0 s. A sample rate of 0 gives 0 instead of a
    // division by zero.
    const double start_sec = outcome.sample_rate ? static_cast<double>(settings.start) / outcome.sample_rate : 0.0;
    const graph::ClipCount clips{outcome.clipped, written->first.first_clipped_frame};
    outcome.first_clipped_sec = graph::first_clipped_sec(clips, outcome.sample_rate, start_sec);
    if (auto note = graph::clipping_note(clips, outcome.sample_rate, start_sec))
        session.warnings.push_back(fmt::format("{}: {}", core::display_path(destination.filename()), note->filled()));
    outcome.peak_left = written->first.peak_left;
    outcome.peak_right = written->first.peak_right;
    outcome.format = written->first.format;
    return outcome;
}

// Keeps the order of render_file_cached: lookup, counters, render, plug-in check, render error,
// and only then the profile, which stores the captures. A plug-in failure drops the audio even if
// the render ran to its end.
AppResult<MemoryRender> render_memory_cached(script::ScriptSession& session, const RenderCopy& copy,
                                             const graph::RenderGraph& graph, const RenderOptions& options) {
    const Clock::time_point start = Clock::now();
    const graph::ExportSettings settings = render_plan(options, graph.sample_rate, graph.end_frame);
    std::optional<CacheLookup> lookup;
    auto cached = cache_captures(session, copy, graph, settings, lookup);
    const PluginCounterSnapshot before = snapshot_plugin_counters(graph);
    const RenderPluginWatch plugins(session, copy);
    auto rendered = graph::render_project_range(graph, settings, plugins.stop_when_gone(progress_callback(session.progress)),
                                                std::move(cached));
    if (auto ok = plugins.finish(session); !ok) return std::unexpected(ok.error());
    if (!rendered) return std::unexpected(render_error(rendered.error()));
    MemoryRender result;
    result.profile = finish_profile(session, copy, graph, rendered->summary.stats, before, lookup,
                                    std::move(rendered->captures), start);
    result.audio = StereoPair{std::move(rendered->left), std::move(rendered->right)};
    return result;
}

// Neither checks the range nor starts the progress; callers do both first, as render_alone and
// render_mix_samples show.
AppResult<StereoPair> render_copy_into_memory(script::ScriptSession& session, const RenderCopy& copy,
                                             const RenderOptions& options) {
    auto graph = prepare_render_input(session, copy, options);
    if (!graph) return std::unexpected(graph.error());
    auto rendered = render_memory_cached(session, copy, *graph, options);
    if (!rendered) return std::unexpected(rendered.error());
    return std::move(rendered->audio);
}

AppResult<RenderOutcome> render_range_op(script::ScriptSession& session, std::string_view path,
                                         const RenderOptions& options) {
    if (auto ok = check_render_range(options); !ok) return std::unexpected(ok.error());
    const std::filesystem::path resolved = script::resolve_session_path(session, std::filesystem::path(path));
    // The progress and the outcome carry the file name without its extension: "out/mix.wav" gives
    // "mix". A path that ends in a separator has no file name and gives an empty one.
    const std::string name = resolved.has_filename() ? resolved.stem().string() : std::string();
    RenderProgressScope scope(session, name);
    const RenderCopy copy = project_copy_for_render(session);
    auto graph = prepare_render_input(session, copy, options);
    if (!graph) return std::unexpected(graph.error());
    return render_file_cached(session, copy, *graph, options, resolved, name, 0);
}

// Inserts are bypassed, not erased, so the list keeps its entries. The instrument is left alone,
// since a MIDI track would have no sound without it; mute and solo are also untouched and are set
// by alone_in_copy.
void make_track_dry(model::Track& track) {
    track.gain_db = 0.0f;
    track.pan = 0.0f;
    track.effects = model::TrackEffects{};
    for (model::PluginInsert& insert : track.inserts) insert.bypass = true;
    track.sends.clear();
    track.output.reset();
    track.automation.clear();
    track.part_levels.clear();
    track.mono = false;
}

void neutral_master(model::Project& project) {
    for (model::PluginInsert& insert : project.master_inserts) insert.bypass = true;
    project.master_automation = {};
    project.master_gain_db = 0.0f;
}

RenderCopy copy_alone(script::ScriptSession& session, model::TrackId track, bool chain) {
    return alone_in_copy(session, track, chain ? Alone::Chain : Alone::Dry);
}

AppResult<StereoPair> describe_render(script::ScriptSession& session, model::TrackId track,
                                      const RenderOptions& options, bool processed) {
    return render_alone(session, track, options, "describe", processed ? Alone::Processed : Alone::Dry);
}

AppResult<StereoPair> render_track_alone(script::ScriptSession& session, model::TrackId track,
                                         const RenderOptions& options) {
    return render_alone(session, track, options, "noise chain", Alone::Chain);
}

AppResult<StereoPair> render_mix_samples(script::ScriptSession& session, const RenderOptions& options,
                                         std::string_view status) {
    if (auto ok = check_render_range(options); !ok) return std::unexpected(ok.error());
    RenderProgressScope scope(session, status);
    const RenderCopy copy = project_copy_for_render(session);
    return render_copy_into_memory(session, copy, options);
}

// Mute and solo are not looked at, so a silent track can be in the list. The result is empty when
// no track holds a clip.
std::vector<model::TrackId> default_report_tracks(const model::Project& project) {
    std::vector<model::TrackId> ids;
    for (const model::Track& t : project.tracks)
        if (!t.folder && !t.bus && (!t.clips.empty() || !t.midi_clips.empty())) ids.push_back(t.id);
    return ids;
}

}  // namespace daw::measure
