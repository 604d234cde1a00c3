#include "script/session_sources.hpp"

#include <chrono>
#include <set>

#include <unordered_set>
#include <utility>

#include "graph/audio_import.hpp"
#include "graph/audio_range.hpp"
#include "model/project_diff.hpp"
#include "script/follow_layers.hpp"
#include "script/session_import.hpp"

namespace daw::script {

namespace {

using Clock = std::chrono::steady_clock;

double seconds_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

AppError graph_error(const graph::PrepareError& error) { return AppError::make(AppError::Kind::Graph, error.message()); }

AppResult<graph::AudioMap> audio_result(graph::AudioResult<graph::AudioMap>&& audio) {
    if (!audio) return std::unexpected(AppError::make(AppError::Kind::Audio, audio.error().message()));
    return std::move(*audio);
}

// What a graph plays: the sources past the cache's decoded-audio target play from their files.
AppResult<graph::AudioMap> graph_sources(ScriptSession& session, const model::Project& project) {
    return audio_result(graph::import_audio_within(project, session_audio_cache(session), session.base_folder));
}

AppResult<graph::AudioMap> decoded_sources(ScriptSession& session, const model::Project& project) {
    return audio_result(graph::import_audio_files(project, session_audio_cache(session), session.base_folder));
}

// Whether any clip of the project follows one of the guides; true when that is not known.
bool any_followed(const model::ValidationIndex* checks, const std::unordered_set<std::uint64_t>& guides) {
    if (!checks) return true;
    for (std::uint64_t guide : guides) {
        const std::optional<std::size_t> followers = checks->followers_of(model::ClipId{guide});
        if (!followers || *followers > 0) return true;
    }
    return false;
}

// The changed clips and the clips that follow one of them, in track and list order. With what
// validation knows of `after`, the clips are walked only when one of the changed clips is followed.
std::vector<const model::Clip*> clips_to_prepare(const model::Project& after, const model::ClipChanges& changes,
                                                 const model::ValidationIndex* checks) {
    std::unordered_set<std::uint64_t> guides;
    for (const model::Clip* clip : changes.audio) guides.insert(clip->id.value);
    for (model::ClipId id : changes.audio_replaced) guides.insert(id.value);
    std::vector<const model::Clip*> out = changes.audio;
    if (guides.empty() || !any_followed(checks, guides)) return out;
    std::unordered_set<const model::Clip*> listed(out.begin(), out.end());
    for (const model::Track& track : after.tracks)
        for (const model::Clip& clip : track.clips) {
            if (!clip.pitch_follow && !clip.level_follow) continue;
            const bool follows = (clip.pitch_follow && guides.contains(clip.pitch_follow->guide.value)) ||
                                 (clip.level_follow && guides.contains(clip.level_follow->guide.value));
            if (follows && listed.insert(&clip).second) out.push_back(&clip);
        }
    return out;
}

bool end_representable(double start, double duration, std::uint32_t rate) {
    return graph::exact_frames(start + duration, rate).has_value();
}

// The checks and renders of a whole preparation for the listed clips alone; false on any failure
// (which the whole preparation then reports in its own order).
bool prepare_listed_clips(ScriptSession& session, const model::Project& project, const model::ClipChanges& changes,
                          const model::ValidationIndex* checks) {
    const std::uint32_t rate = project.sample_rate;
    for (const model::MidiClip* clip : changes.midi)
        if (!end_representable(clip->timeline_start_sec, clip->duration_sec, rate)) return false;
    for (const model::VideoClip* clip : changes.video)
        if (!end_representable(clip->timeline_start_sec, clip->duration_sec, rate)) return false;
    const std::vector<const model::Clip*> clips = clips_to_prepare(project, changes, checks);
    if (clips.empty()) return true;

    std::map<model::AudioSourceId, const model::AudioSource*> records;
    for (const model::Clip* clip : clips) records.emplace(clip->source_id, nullptr);
    for (const model::AudioSource& source : project.audio_sources)
        if (auto found = records.find(source.id); found != records.end() && !found->second) found->second = &source;
    // A clip played straight reads its source only when it is played or rendered: its place is
    // checked against the length the source's record gives, which importing checked against the
    // file, so that splitting or moving it decodes nothing. Only clips rendered ahead read audio.
    std::vector<const model::Clip*> rendered;
    for (const model::Clip* clip : clips) {
        // A muted clip only reaches the end of its track.
        if (clip->muted) {
            if (!end_representable(clip->timeline_start_sec, clip->duration_sec, rate)) return false;
            continue;
        }
        const model::AudioSource* record = records.at(clip->source_id);
        if (!record) return false;
        auto placed = graph::place_clip_in_source(rate, *record, *clip);
        if (!placed) return false;
        if (placed->needs_render) rendered.push_back(clip);
    }
    std::set<model::AudioSourceId> read;
    for (const model::Clip* clip : rendered) read.insert(clip->source_id);
    std::vector<const model::AudioSource*> wanted;
    for (const model::AudioSource& source : project.audio_sources)
        if (read.erase(source.id) > 0) wanted.push_back(&source);
    graph::AudioMap audio;
    if (!wanted.empty()) {
        auto imported = graph::import_audio_within(project, session_audio_cache(session), session.base_folder, &wanted);
        if (!imported) return false;
        audio = std::move(*imported);
    }
    if (!prepare_follow_layers_of(session, project, clips)) return false;

    graph::ClipRenderCache& cache = session_prepared_cache(session);
    std::vector<graph::ClipJobRequest> jobs;
    std::vector<std::pair<model::ClipId, graph::ClipJobKey>> current;
    for (const model::Clip* clip : rendered) {
        auto placed = graph::prepare_clip(rate, records, audio, *clip);
        if (!placed) return false;
        if (placed->source->partial() || placed->source_frames == 0) return false;
        // A warp edit of the clip last found sure is judged around the points it changed, so a
        // run of edits does not plan the whole map on each.
        if (cache.sure_plan && cache.sure_plan->clip.id == clip->id &&
            graph::warp_change_renders(*cache.sure_plan, cache, *clip, placed->source, placed->source_start,
                                       placed->source_frames, placed->frames)) {
            cache.sure_plan->clip = *clip;
            continue;
        }
        // A render that cannot fail is left to the next preparation that plays or renders the
        // clip, so an edit does not pay for it and a run of edits renders it once.
        auto job = graph::render_clip(cache, *clip, placed->source, placed->source_start, placed->source_frames,
                                      placed->frames);
        if (!job) return false;
        const bool sure = graph::clip_job_renders(*job, cache.max_frames);
        if (sure)
            if (auto plan = graph::sure_plan_of(cache, *clip, *job)) cache.sure_plan = std::move(plan);
        current.emplace_back(clip->id, std::move(job->key));
        if (sure) continue;
        jobs.push_back({clip, placed->source, placed->source_start, placed->source_frames, placed->frames});
    }
    // Threads pay off only for several clips.
    if (jobs.size() > 1) graph::prepare_clip_jobs(cache, jobs, graph::clip_job_worker_count());
    for (const graph::ClipJobRequest& job : jobs)
        if (!graph::render_clip_cached(cache, *job.clip, job.source, job.source_start_frame, job.source_frames,
                                       job.output_frames))
            return false;
    for (const auto& [clip, key] : current) graph::forget_superseded_renders(cache, clip, key);
    return true;
}

}  // namespace

graph::ClipRenderCache& session_prepared_cache(ScriptSession& session) {
    if (!session.prepared_cache)
        session.prepared_cache = std::make_shared<graph::ClipRenderCache>(graph::new_render_cache());
    return *session.prepared_cache;
}

namespace {

// The graph over the audio `load` gives, with the time of each layer added to the session's timers.
template <typename Load>
AppResult<graph::RenderGraph> prepare_from(ScriptSession& session, const model::Project& project,
                                           const graph::InsertInstances& instances, const Load& load) {
    const Clock::time_point started = Clock::now();
    AppResult<graph::AudioMap> audio = load();
    if (!audio) return std::unexpected(audio.error());
    if (auto layers = prepare_follow_layers(session, project); !layers) return std::unexpected(layers.error());
    const Clock::time_point cached = Clock::now();
    session.cache_prep_seconds += seconds_between(started, cached);
    auto built = graph::prepare_sources_with_cache(project, *audio, session_prepared_cache(session), instances);
    if (!built) return std::unexpected(graph_error(built.error()));
    session.graph_prep_seconds += seconds_between(cached, Clock::now());
    return std::move(*built);
}

// How far the plug-ins can move what a render reads from what it plays: their latencies together
// bound the delay of any chain through them.
std::uint64_t latency_reach(const graph::InsertInstances& instances) {
    std::uint64_t reach = 0;
    for (const auto& [id, insert] : instances)
        if (insert) reach = std::min<std::uint64_t>(reach + insert->latency(), UINT64_MAX / 2);
    return reach;
}

}  // namespace

AppResult<graph::RenderGraph> prepare_project_sources_in_session(ScriptSession& session, const model::Project& project,
                                                                 const graph::InsertInstances& instances) {
    return prepare_from(session, project, instances, [&] { return graph_sources(session, project); });
}

RenderFrames render_frames(const graph::ExportSettings& settings) {
    RenderFrames frames;
    frames.from = settings.start - std::min(settings.start, settings.pre_roll);
    if (settings.frames) frames.to = settings.start + std::min(*settings.frames, UINT64_MAX - settings.start);
    return frames;
}

namespace {

// A session that plays on without some files (the window's) still renders only the whole song:
// for the time of a render its sources are checked as the command line checks them, so a file
// missing, replaced or damaged (found so at open or since) is refused and named, and the takes no
// clip plays are left alone.
class CheckedAsOnTheCommandLine {
public:
    explicit CheckedAsOnTheCommandLine(graph::AudioCache& cache)
        : cache_(cache),
          plays_silent_(std::exchange(cache.missing_plays_silent, false)),
          checks_unused_(std::exchange(cache.check_unused_sources, false)) {}
    ~CheckedAsOnTheCommandLine() {
        cache_.missing_plays_silent = plays_silent_;
        cache_.check_unused_sources = checks_unused_;
    }
    CheckedAsOnTheCommandLine(const CheckedAsOnTheCommandLine&) = delete;
    CheckedAsOnTheCommandLine& operator=(const CheckedAsOnTheCommandLine&) = delete;

private:
    graph::AudioCache& cache_;
    bool plays_silent_;
    bool checks_unused_;
};

}  // namespace

AppResult<graph::RenderGraph> prepare_project_range_in_session(ScriptSession& session, const model::Project& project,
                                                               const graph::InsertInstances& instances,
                                                               RenderFrames frames) {
    const std::uint64_t reach = latency_reach(instances);
    const std::uint64_t from = frames.from - std::min(frames.from, reach);
    const std::uint64_t to = frames.to > UINT64_MAX - reach ? UINT64_MAX : frames.to + reach;
    return prepare_from(session, project, instances, [&] {
        graph::AudioCache& cache = session_audio_cache(session);
        const CheckedAsOnTheCommandLine checked(cache);
        return audio_result(graph::import_audio_range(project, cache, session.base_folder, from, to));
    });
}

AppResult<void> prepare_changed_sources_in_session(ScriptSession& session, const model::Project& after,
                                                   const model::Project& before) {
    // A clip covered by others is not rendered by a whole preparation, and a failure is reported
    // in its order: both are left to it.
    const model::ValidationIndex* checks = &after == &session.controller.project() ? &session.controller.checks() : nullptr;
    if (auto changes = model::clip_changes(after, before); changes && prepare_listed_clips(session, after, *changes, checks))
        return {};
    // Running plug-ins are not part of clip preparation yet; the clip sources are prepared alone.
    auto prepared = prepare_project_sources_in_session(session, after, graph::InsertInstances{});
    if (!prepared) return std::unexpected(prepared.error());
    return {};
}

AppResult<std::vector<std::pair<model::ClipId, std::vector<std::vector<float>>>>> prepare_clip_sources_in_session(
    ScriptSession& session, const model::Project& project, const std::vector<model::ClipId>& clips) {
    auto audio = decoded_sources(session, project);
    if (!audio) return std::unexpected(audio.error());
    if (auto layers = prepare_follow_layers(session, project); !layers) return std::unexpected(layers.error());
    auto prepared = graph::prepare_sources_for_playback(project, *audio, session_prepared_cache(session), clips);
    if (!prepared) return std::unexpected(graph_error(prepared.error()));
    return std::move(*prepared);
}

}  // namespace daw::script
