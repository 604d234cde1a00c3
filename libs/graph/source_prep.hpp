#pragma once
// Placing clips on the project's frame grid, and the sound of single clips as plain channels.
// The graph-building entry that turns a whole project into a render graph builds on these.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dsp/effects.hpp"
#include "dsp/resample.hpp"
#include "graph/clip_cache.hpp"
#include "graph/clip_render.hpp"
#include "graph/decode.hpp"
#include "graph/render_graph.hpp"
#include "model/error.hpp"
#include "model/project.hpp"
#include "model/queries.hpp"

namespace daw::graph {

struct PrepareError {
    enum class Kind { Effect, Model, Resample, MissingAudio, MismatchedAudio, TimeRange, EmptyClip, SourceRange, ClipPreparation };
    Kind kind = Kind::Model;
    model::AudioSourceId source_id;  // MissingAudio, MismatchedAudio
    model::ClipId clip_id;           // TimeRange, EmptyClip, SourceRange, ClipPreparation
    std::optional<model::ProjectModelError> model_error;
    std::optional<dsp::ResampleAudioError> resample_error;
    std::optional<RenderError> render_error;  // ClipPreparation
    // The clip (with its track) or source as the user knows it, by name; filled in by
    // `named_in` before the error leaves for a caller.
    std::string subject;

    static PrepareError effect(const dsp::EffectError&);
    static PrepareError model(model::ProjectModelError error);
    static PrepareError resample(dsp::ResampleAudioError error);
    static PrepareError missing_audio(model::AudioSourceId id);
    static PrepareError mismatched_audio(model::AudioSourceId id);
    static PrepareError time_range(model::ClipId id);
    static PrepareError empty_clip(model::ClipId id);
    static PrepareError source_range(model::ClipId id);
    static PrepareError clip_preparation(model::ClipId id, RenderError error);

    // Names the clip or source of the error from the project it came from.
    PrepareError named_in(const model::Project& project) &&;

    std::string message() const;
    // The text of the underlying cause: the model error's cause, the resampler's own failure,
    // or the clip-render error.
    std::optional<std::string> cause() const;
};

template <class T>
using PrepareResult = std::expected<T, PrepareError>;

using AudioMap = std::map<model::AudioSourceId, SharedAudio>;

// Where a clip sits, in frames at the project rate.
struct ClipPlacement {
    SharedAudio source;
    std::uint64_t start = 0, frames = 0, end = 0;
    std::uint64_t source_start = 0;
    std::uint64_t source_frames = 0;
    bool needs_render = false;
};

// The clip sources of one track and the latest end of its clips and MIDI clips.
struct TrackClipSources {
    std::vector<ClipSource> sources;
    std::uint64_t end_frame = 0;
};

// round(rate × seconds), halves away from zero; absent when not finite, negative or ≥ 2^64.
std::optional<std::uint64_t> exact_frames(double seconds, std::uint32_t rate);
// The same, with NaN and negative giving 0 and too large values the largest count.
std::uint64_t saturating_frames(double seconds, std::uint32_t rate);

// The duration of a clip that plays a whole source of `frames` frames at `source_rate`, for a
// project at `project_rate`: the source's own length in seconds, so that the clip stays inside
// its source, raised by the few units in the last place it may need so that it rounds to the
// decoded audio's converted length (convert_frame_count) and not one frame short. With a rate
// the conversion refuses, just the source's length (0 at rate 0); playing it is refused later.
double whole_source_seconds(std::uint64_t frames, std::uint32_t source_rate, std::uint32_t project_rate);

// Worker count of batch clip preparation: available parallelism capped at 8, else 4.
std::size_t clip_job_worker_count();

// Where a clip sits, from its own times alone (the source and its audio are not looked at).
PrepareResult<ClipPlacement> place_clip(std::uint32_t project_rate, const model::Clip& clip);

// place_clip, checked against the length the source's record gives (the source is not read).
PrepareResult<ClipPlacement> place_clip_in_source(std::uint32_t project_rate, const model::AudioSource& source,
                                                  const model::Clip& clip);

// place_clip_in_source, with the decoded audio checked against the record.
PrepareResult<ClipPlacement> prepare_clip(std::uint32_t project_rate,
                                          const std::map<model::AudioSourceId, const model::AudioSource*>& sources,
                                          const AudioMap& audio, const model::Clip& clip);

// The audio clips of a project that can be heard and need rendering, rendered ahead in
// parallel into the cache. Clips that cannot be placed or rendered are skipped here; building
// their track reports them.
void prefetch_clip_renders(const model::Project& project, const AudioMap& audio, ClipRenderCache& cache);

// The clip sources of one track: each heard clip cut into its visible spans (`spans` as given by
// the model's visible-span query for this track), and the end frame its clips reach (muted and
// covered clips and MIDI clips included).
PrepareResult<TrackClipSources> track_clip_sources(const model::Project& project,
                                                   const std::map<model::AudioSourceId, const model::AudioSource*>& sources,
                                                   const AudioMap& audio, ClipRenderCache& cache,
                                                   const model::Track& track,
                                                   const std::vector<std::vector<model::TimeSpan>>& spans);

// The sound of each requested clip (whole, muted or covered alike), in request order; an ID
// that names no audio clip gives no entry.
PrepareResult<std::vector<std::pair<model::ClipId, std::vector<std::vector<float>>>>> prepare_sources_for_playback(
    const model::Project& project, const AudioMap& audio, ClipRenderCache& cache,
    const std::vector<model::ClipId>& clip_ids);

}  // namespace daw::graph
