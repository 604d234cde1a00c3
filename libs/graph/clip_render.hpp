#pragma once
// Rendering one audio clip into its prepared audio: the warp map, pitch notes, transpose,
// pitch follow and level follow are planned into a job of segments (cheap, and the job's key
// decides cache reuse), then each channel of the job is rendered through the time and pitch
// routines and joined with crossfades.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "dsp/time_pitch.hpp"
#include "dsp/voices.hpp"
#include "graph/decode.hpp"
#include "model/audio_clip.hpp"

namespace daw::graph {

struct ClipRenderCache;

// A curve sampled every `hop_frames` frames: value i belongs to frame i × hop_frames.
struct FrameCurve {
    std::vector<double> values;
    std::uint64_t hop_frames = 0;
};
using SharedCurve = std::shared_ptr<const FrameCurve>;

// The rendered audio of one clip: one channel per source channel, each the clip's output
// length, at the source's rate. Same shape and guarantees as decoded audio.
using PreparedClip = DecodedAudio;
using SharedPreparedClip = std::shared_ptr<const PreparedClip>;

struct ClipSegment {
    std::uint64_t source_start = 0, source_end = 0;
    std::uint64_t output_start = 0, output_end = 0;
    double shift_semitones = 0.0;
    double formant_semitones = 0.0;
    bool in_shift_region = false;
};

struct GainRegion {
    std::uint64_t output_start = 0, output_end = 0;
    double gain_db = 0.0;
};

struct VoiceNote {
    dsp::NoteSpan span;
    std::uint8_t voice = 0;
};

struct VoicePlan {
    std::vector<ClipSegment> segments;
    std::vector<VoiceNote> notes;  // voice 0's notes, then voice 1's
};

struct CurveKey {
    std::uint64_t hop_frames = 0;
    std::vector<double> values;
};

// Everything that decides a job's output; compared with doubles by their bits.
struct ClipJobKey {
    const void* source_identity = nullptr;
    std::uint32_t sample_rate = 0;
    std::uint64_t source_start_frame = 0;
    std::vector<ClipSegment> segments;
    model::ClipAlgorithm algorithm = model::ClipAlgorithm::Spectral;
    std::optional<CurveKey> pitch_curve_key;
    std::optional<CurveKey> level_curve_key;
    std::vector<GainRegion> gain_regions;
    std::optional<VoicePlan> voice_plan;

    bool operator==(const ClipJobKey& other) const;
};

struct ClipJob {
    ClipJobKey key;
    std::optional<std::pair<std::vector<dsp::NoteSpan>, std::vector<dsp::NoteSpan>>> voice_inputs;
    SharedAudio source;
    SharedCurve pitch_curve;
    SharedCurve level_curve;
    std::uint64_t source_frames = 0;
    std::uint64_t output_frames = 0;
};

struct RenderError {
    enum class Kind { MonophonicNotes, Limit, Subframe, Range, MissingPitchCorrection, MissingLevelEnvelope, Transform };
    Kind kind = Kind::Range;
    std::optional<dsp::TimePitchError> transform;  // Transform

    static RenderError of(Kind kind) { return RenderError{kind, std::nullopt}; }
    std::string message() const;
    bool operator==(const RenderError&) const = default;
};

template <class T>
using RenderResult = std::expected<T, RenderError>;

// Whether the clip must be rendered at all (a plain transpose does not count).
bool clip_needs_render(const model::Clip& clip);

RenderResult<ClipJob> render_clip(const ClipRenderCache& cache, const model::Clip& clip, const SharedAudio& source,
                                  std::uint64_t source_start_frame, std::uint64_t source_frames,
                                  std::uint64_t output_frames);

// One channel of a job: output_frames samples.
RenderResult<std::vector<float>> render_clip_voices(const ClipJob& job, std::size_t channel, std::uint64_t max_frames);

// Whether render_clip_voices is sure to give every channel of the job, found without rendering:
// true only for a job without curves, second voices or formant shifts over audio of ordinary
// magnitude that passes the stretch's checks; false also means "not known".
bool clip_job_renders(const ClipJob& job, std::uint64_t max_frames);

// A clip whose job clip_job_renders found sure, with what its plan read besides the clip, kept for
// judging the clip's next warp edit without planning it whole.
struct SurePlan {
    model::Clip clip;
    std::weak_ptr<const DecodedAudio> source;  // does not keep the samples alive
    std::uint64_t source_start_frame = 0, source_frames = 0, output_frames = 0;
    std::uint64_t max_segments = 0, max_frames = 0;
    std::optional<model::ClipAlgorithm> algorithm_override;
};

// The record of a sure job for its clip, when warp_change_renders can judge the clip's warp edits
// (no pitch notes or follows, warp points strictly rising from the origin): else nothing.
std::optional<SurePlan> sure_plan_of(const ClipRenderCache& cache, const model::Clip& clip, const ClipJob& job);

// Whether render_clip would plan `clip` and clip_job_renders find its job sure, for a clip that
// differs from the planned one only in warp points between the unchanged ends of its map, over the
// same source and frames: only the segments around the changed points are read. False also means
// "not known".
bool warp_change_renders(const SurePlan& planned, const ClipRenderCache& cache, const model::Clip& clip,
                         const SharedAudio& source, std::uint64_t source_start_frame, std::uint64_t source_frames,
                         std::uint64_t output_frames);

RenderResult<std::vector<float>> render_clip_segments(std::span<const float> input, std::uint64_t output_frames,
                                                      std::uint32_t sample_rate, std::span<const ClipSegment> segments,
                                                      std::uint64_t max_frames, bool use_voice,
                                                      const FrameCurve* pitch_curve);

// The planning step, exposed for tests: the segments of one clip.
RenderResult<std::vector<ClipSegment>> render_clip_segments_detail(const model::Clip& clip, std::uint32_t sample_rate,
                                                                   std::uint64_t source_frames,
                                                                   std::uint64_t output_frames,
                                                                   std::uint64_t max_segments, bool curve_mode);

}  // namespace daw::graph
