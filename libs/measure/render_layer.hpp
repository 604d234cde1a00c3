#pragma once
// The render layer every script render and every mix report goes through: a private copy of the
// project that sounds as the user hears it, its prepared sources, the frame plan of a range given
// in seconds, and the render itself (into a WAV file or into memory) with a timing profile.
//
// Order for every caller: check the range, project_copy_for_render, prepare_render_input, then
// render_file_cached, render_memory_cached or a render of its own with render_plan's settings and a
// RenderPluginWatch.
// Every operation runs with the session lock held by the caller; the session's project is never
// changed (all edits are made on the copy).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "measure/measure_project.hpp"
#include "measure/render_options.hpp"
#include "measure/render_profile.hpp"
#include "graph/chain.hpp"
#include "graph/export.hpp"
#include "graph/render_graph.hpp"
#include "model/project.hpp"
#include "script/session.hpp"

namespace daw::script {
class PluginRenderWatch;
}

namespace daw::measure {

inline constexpr std::string_view kRenderCancelledText = "the render was cancelled";

// The project copy of one render. `own_plugin_hosts` is set when the render must start hosts of
// its own (playback open and the project holds a plug-in), so that playback's hosts keep running.
struct RenderCopy {
    model::Project project;
    bool own_plugin_hosts = false;
};

struct RenderOutcome {
    std::string name;
    std::filesystem::path path;
    RenderProfile profile;
    std::uint64_t frames = 0;
    std::uint64_t clipped = 0;
    std::optional<double> first_clipped_sec;  // on the timeline
    std::uint32_t sample_rate = 0;
    float peak_left = 0.0f;
    float peak_right = 0.0f;
    graph::RenderFormat format = graph::RenderFormat::Float32;
    double elapsed = 0.0;
};

struct MemoryRender {
    StereoPair audio;
    RenderProfile profile;
};

// The offline render's settings for a range: start, pre-roll, tail and end rounded to frames with
// saturation; no end means the project end; frames = end + tail - start, at least 0.
graph::ExportSettings render_plan(const RenderOptions& options, std::uint32_t sample_rate,
                                  std::uint64_t project_end_frame);

// A render error as the script sees it: a cancelled render reads "the render was cancelled".
script::AppError render_error(const graph::ExportError& error);

// Progress of a render operation: started on construction with one step (or `steps`), made
// inactive on every way out.
class RenderProgressScope {
public:
    RenderProgressScope(script::ScriptSession& session, std::string_view status, std::uint64_t steps = 1);
    ~RenderProgressScope();
    RenderProgressScope(const RenderProgressScope&) = delete;
    RenderProgressScope& operator=(const RenderProgressScope&) = delete;
    // Fraction updates and the cancel check for the offline render.
    graph::RenderProgress callback() const;

private:
    std::shared_ptr<script::TaskProgress> progress_;
};

RenderCopy project_copy_for_render(script::ScriptSession& session);

// Prepares the copy's plug-in hosts and clip sources, reading of each source only what a render
// with `options` plays.
script::AppResult<graph::RenderGraph> prepare_render_input(script::ScriptSession& session, const RenderCopy& copy,
                                                           const RenderOptions& options);

// Renders that run side by side must not share a plug-in instance. Claims the instances `graph`
// runs (the inserts and instruments of the tracks taking part, and the master's inserts); when an
// earlier render of the batch claimed one of them, prepares the copy again with hosts of its own.
script::AppResult<void> claim_plugins(script::ScriptSession& session, RenderCopy& copy, graph::RenderGraph& graph,
                                      const RenderOptions& options, std::set<model::InsertId>& claimed);

// One progress for renders running side by side: the frames all have rendered over the frames
// all will render, handed to `overall` (which also answers whether to go on).
class SideBySideProgress {
public:
    SideBySideProgress(graph::RenderProgress overall, std::size_t renders);
    // The progress callback of render `k`.
    graph::RenderProgress of(std::size_t k);

private:
    graph::RenderProgress overall_;
    std::vector<std::atomic<std::uint64_t>> done_, total_;
};

// The plug-ins of a render copy, watched as a file export watches them: an insert whose plug-in
// crashed or stopped answering fails the render with "plugin insert {} ({}) is not running: {}",
// before the render cache or a kept render is asked, and once the render is done; one left out,
// or one that missed blocks during the render, adds a warning to the session. Made once the
// copy's graph is prepared; hosts of the copy's own were started for it and are not watched.
class RenderPluginWatch {
public:
    RenderPluginWatch(script::ScriptSession& session, const RenderCopy& copy);
    script::AppResult<void> check() const;
    // The progress, stopped once a watched plug-in is gone.
    graph::RenderProgress stop_when_gone(graph::RenderProgress progress) const;
    // check(), then the warnings into the session.
    script::AppResult<void> finish(script::ScriptSession& session) const;

private:
    std::shared_ptr<const script::PluginRenderWatch> watch_;
};

// The first check of RenderPluginWatch on the session's project as it is, for what a render kept
// from before would serve.
script::AppResult<void> check_session_plugins(script::ScriptSession& session);

// Renders the prepared copy into a new WAV file (refused when it exists) through the render cache.
// `step` counts the files of this operation already written: a cancel says so when the progress
// record counts several.
script::AppResult<RenderOutcome> render_file_cached(script::ScriptSession& session, const RenderCopy& copy,
                                                    const graph::RenderGraph& graph, const RenderOptions& options,
                                                    const std::filesystem::path& destination, std::string name,
                                                    std::uint64_t step);

// The same render into memory.
script::AppResult<MemoryRender> render_memory_cached(script::ScriptSession& session, const RenderCopy& copy,
                                                     const graph::RenderGraph& graph, const RenderOptions& options);

// Prepares the copy and renders it into memory; the samples only.
script::AppResult<StereoPair> render_copy_into_memory(script::ScriptSession& session, const RenderCopy& copy,
                                                      const RenderOptions& options);

// The whole job behind `render_range`: a relative path lands in the session's base folder.
script::AppResult<RenderOutcome> render_range_op(script::ScriptSession& session, std::string_view path,
                                                 const RenderOptions& options);

// A track made dry in a render copy: built-in effects at their defaults, inserts bypassed, no
// sends, output to the master, gain 0 dB, centre pan, no automation and no part levels.
void make_track_dry(model::Track& track);
// The master bus adds nothing: inserts bypassed, no automation, 0 dB.
void neutral_master(model::Project& project);

// The render copy of one track heard alone, without the master bus processing: dry, or through
// its own chain (inserts and built-in effects) with no sends, bus, gain, pan or automation.
RenderCopy copy_alone(script::ScriptSession& session, model::TrackId track, bool chain);

// One track alone over the range, without the master bus processing, dry unless `processed`.
script::AppResult<StereoPair> describe_render(script::ScriptSession& session, model::TrackId track,
                                              const RenderOptions& options, bool processed);

// One track through its own chain (inserts and built-in effects) straight into a neutral master:
// no sends, no bus, gain 0 dB, centre pan, no automation (progress "noise chain").
script::AppResult<StereoPair> render_track_alone(script::ScriptSession& session, model::TrackId track,
                                                 const RenderOptions& options);

// The mix over the range, into memory (progress "samples" unless given).
script::AppResult<StereoPair> render_mix_samples(script::ScriptSession& session, const RenderOptions& options,
                                                 std::string_view status = "samples");

// Tracks that are neither folders nor buses and hold an audio or MIDI clip, in project order.
std::vector<model::TrackId> default_report_tracks(const model::Project& project);

}  // namespace daw::measure
