#pragma once
// The prepared-clip cache: rendered clips kept between preparations of a project's sources,
// keyed by everything that decides their output, and the parallel rendering of missing clips.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "graph/clip_render.hpp"

namespace daw::graph {

// SipHash-1-3 of job keys under keys chosen when the cache is made.
struct ClipJobKeyHash {
    std::array<std::uint64_t, 2> keys{};
    std::size_t operator()(const ClipJobKey& key) const;
};

struct ClipCacheEntry {
    std::weak_ptr<const DecodedAudio> source;  // does not keep the samples alive
    SharedPreparedClip prepared;
    std::uint64_t last_use = 0;
    std::uint64_t pass = 0;
    bool prefetched = false;
    model::ClipId clip{};  // the clip it was rendered for
};

inline constexpr std::uint64_t kClipMaxFrames = 16777216;  // 2^24
inline constexpr std::uint64_t kClipMaxSegments = 8192;
inline constexpr std::uint64_t kClipMaxBytes = 1073741824;  // 1 GiB
inline constexpr std::uint64_t kClipMaxEntries = 512;

struct ClipRenderCache {
    std::unordered_map<ClipJobKey, ClipCacheEntry, ClipJobKeyHash> entries;
    std::map<model::ClipId, SharedCurve> pitch_corrections;  // semitones
    std::map<model::ClipId, SharedCurve> level_envelopes;    // dB
    std::uint64_t max_frames = kClipMaxFrames;
    std::uint64_t max_segments = kClipMaxSegments;
    std::uint64_t max_bytes = kClipMaxBytes;
    std::uint64_t max_entries = kClipMaxEntries;
    std::uint64_t clock = 0;
    std::uint64_t pass = 0;
    std::uint64_t hits = 0;
    std::uint64_t misses = 0;
    std::optional<model::ClipAlgorithm> algorithm_override;
    std::optional<SurePlan> sure_plan;  // the clip last found sure, for its next warp edit
};

ClipRenderCache new_render_cache();

void set_pitch_corrections(ClipRenderCache& cache, std::map<model::ClipId, SharedCurve> curves);
void set_level_envelopes(ClipRenderCache& cache, std::map<model::ClipId, SharedCurve> curves);

// The prepared clip from the cache, or rendered now on the calling thread and stored.
RenderResult<SharedPreparedClip> render_clip_cached(ClipRenderCache& cache, const model::Clip& clip,
                                                    const SharedAudio& source, std::uint64_t source_start_frame,
                                                    std::uint64_t source_frames, std::uint64_t output_frames);

// Drops what the clip's renders for other settings than `current` hold, unless something else
// holds them too: the versions an edit left behind, which an undo renders again.
void forget_superseded_renders(ClipRenderCache& cache, model::ClipId clip, const ClipJobKey& current);

struct ClipJobRequest {
    const model::Clip* clip = nullptr;
    SharedAudio source;
    std::uint64_t source_start_frame = 0;
    std::uint64_t source_frames = 0;
    std::uint64_t output_frames = 0;
};

// Renders the requested clips the cache lacks, one (clip, channel) per work item on up to
// `workers` threads, and stores them for render_clip_cached. Failures only leave a clip
// unprepared; render_clip_cached reports them later.
void prepare_clip_jobs(ClipRenderCache& cache, const std::vector<ClipJobRequest>& requests, std::size_t workers);

}  // namespace daw::graph
