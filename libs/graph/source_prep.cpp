/*
 * Turns a project's clips into frame positions and playable audio at the project's sample rate.
 * Times in seconds are rounded to frames, a clip is placed on the timeline and checked against its
 * source's metadata and then its decoded buffer, and clips that need it are rendered through a
 * shared cache. Prefetching fills that cache in parallel, and the later pass over a track looks
 * the same clips up in it one by one. Failures come back as PrepareError values that at first
 * carry ids and gain readable names when named_in is given the project.
 */
#include "graph/source_prep.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "dsp/stream_pitch.hpp"
#include "graph/audio_import.hpp"
#include "graph/missing_source.hpp"
#include "model/ids.hpp"
#include "model/time_curves.hpp"

namespace daw::graph {

// The details of the effect error are dropped; the message for this kind is a fixed text.
PrepareError PrepareError::effect(const dsp::EffectError&) {
    PrepareError e;
    e.kind = Kind::Effect;
    return e;
}
PrepareError PrepareError::model(model::ProjectModelError error) {
    PrepareError e;
    e.kind = Kind::Model;
    e.model_error = std::move(error);
    return e;
}
PrepareError PrepareError::resample(dsp::ResampleAudioError error) {
    PrepareError e;
    e.kind = Kind::Resample;
    e.resample_error = std::move(error);
    return e;
}
PrepareError PrepareError::missing_audio(model::AudioSourceId id) {
    PrepareError e;
    e.kind = Kind::MissingAudio;
    e.source_id = id;
    return e;
}
PrepareError PrepareError::mismatched_audio(model::AudioSourceId id) {
    PrepareError e;
    e.kind = Kind::MismatchedAudio;
    e.source_id = id;
    return e;
}
PrepareError PrepareError::time_range(model::ClipId id) {
    PrepareError e;
    e.kind = Kind::TimeRange;
    e.clip_id = id;
    return e;
}
PrepareError PrepareError::empty_clip(model::ClipId id) {
    PrepareError e;
    e.kind = Kind::EmptyClip;
    e.clip_id = id;
    return e;
}
PrepareError PrepareError::source_range(model::ClipId id) {
    PrepareError e;
    e.kind = Kind::SourceRange;
    e.clip_id = id;
    return e;
}
// Keeps both the clip and the underlying render error, so message can name the clip and give the
// reason in one line.
PrepareError PrepareError::clip_preparation(model::ClipId id, RenderError error) {
    PrepareError e;
    e.kind = Kind::ClipPreparation;
    e.clip_id = id;
    e.render_error = std::move(error);
    return e;
}

namespace {
// Works for audio, MIDI and video clips alike. The pointer leads into the project's own clip, so
// it must not outlive the project; null means the id is not in this list.
template <class Clips>
const std::string* clip_name(const Clips& clips, model::ClipId id) {
    for (const auto& clip : clips)
        if (clip.id == id) return &clip.name;
    return nullptr;
}
}  // namespace

// Consumes the error and returns it with subject filled in. If the id is not found in the project,
// subject stays empty and message falls back to the number.
PrepareError PrepareError::named_in(const model::Project& project) && {
    switch (kind) {
        case Kind::MissingAudio:
        case Kind::MismatchedAudio:
            for (const model::AudioSource& source : project.audio_sources)
                if (source.id == source_id) subject = fmt::format("\"{}\"", source.path.string());
            break;
        case Kind::TimeRange:
        case Kind::EmptyClip:
        case Kind::SourceRange:
        case Kind::ClipPreparation:
            for (const model::Track& track : project.tracks) {
                // A clip error may come from any kind of clip, so the three lists of each track
                // are tried in turn.
                const std::string* name = clip_name(track.clips, clip_id);
                if (!name) name = clip_name(track.midi_clips, clip_id);
                if (!name) name = clip_name(track.video_clips, clip_id);
                if (name) subject = fmt::format("\"{}\" on track \"{}\"", *name, track.name);
            }
            break;
        // The remaining kinds carry no clip or source id to look up.
        default: break;
    }
    return std::move(*this);
}

std::string PrepareError::message() const {
    // Before it is named (as it always is past this layer) the error gives the bare number.
    const std::string source = subject.empty() ? std::to_string(source_id.value) : subject;
    const std::string clip = subject.empty() ? std::to_string(clip_id.value) : subject;
    switch (kind) {
        case Kind::Effect: return "invalid effect parameters";
        // The nested error is optional, so an error built without it gives an empty text instead
        // of reading an empty optional.
        case Kind::Model: return model_error ? model_error->message() : std::string();
        case Kind::Resample: return resample_error ? dsp::resample_error_text(*resample_error) : std::string();
        case Kind::MissingAudio: return fmt::format("source {} has no prepared audio buffer", source);
        case Kind::MismatchedAudio: return fmt::format("prepared buffer does not match metadata for source {}", source);
        case Kind::TimeRange: return fmt::format("clip {} time cannot be represented in audio frames", clip);
        case Kind::EmptyClip: return fmt::format("clip {} is shorter than one output frame after rounding", clip);
        case Kind::SourceRange: return fmt::format("clip {} reads beyond its prepared source", clip);
        case Kind::ClipPreparation:
            return fmt::format("clip {}: {}", clip, render_error ? render_error->message() : std::string());
    }
    return {};
}

// Gives the deeper reason where one was kept. For a clip preparation this is the same text that
// message already appends after the clip.
std::optional<std::string> PrepareError::cause() const {
    if (kind == Kind::Model && model_error)
        if (auto source = model_error->source()) return source->message();
    if (kind == Kind::Resample && resample_error && !resample_error->inner.empty()) return resample_error->inner;
    if (kind == Kind::ClipPreparation && render_error) return render_error->message();
    return std::nullopt;
}

// Rounds to the nearest frame, halves away from zero: 0.5 s at 48000 gives 24000. Times that have
// no frame number yield nothing, so callers can report them rather than play from a wrong place.
std::optional<std::uint64_t> exact_frames(double seconds, std::uint32_t rate) {
    const double x = std::round(static_cast<double>(rate) * seconds);
    // The bound is 2^64, the first double too large for the result; converting it or anything
    // beyond would be undefined. A time less than half a frame below zero rounds to negative zero,
    // which passes and becomes frame 0.
    if (!std::isfinite(x) || x < 0.0 || x >= 18446744073709551616.0) return std::nullopt;
    return static_cast<std::uint64_t>(x);
}

// For lengths where an extreme value should be held at the limit instead of failing the clip, as
// with fades.
std::uint64_t saturating_frames(double seconds, std::uint32_t rate) {
    const double x = std::round(static_cast<double>(rate) * seconds);
    // Written as a negated comparison so that NaN also gives 0.
    if (!(x > 0.0)) return 0;
    if (x >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(x);
}

// Finds a length in seconds that exact_frames turns back into the converted frame count, so a clip
// covering a whole source does not lose its last frame to rounding.
double whole_source_seconds(std::uint64_t frames, std::uint32_t source_rate, std::uint32_t project_rate) {
    if (source_rate == 0) return 0.0;
    double seconds = static_cast<double>(frames) / static_cast<double>(source_rate);
    const auto converted = dsp::convert_frame_count(frames, source_rate, project_rate);
    // Without a converted count there is nothing to compare with, and the plain quotient is the
    // answer.
    if (!converted) return seconds;
    // Only a length whose exact frame count ends on half a frame can round down in floating
    // point; a handful of ulps brings it back while staying far within the model's tolerance.
    for (int step = 0; step < 8; ++step) {
        // Stops as soon as the rounded length reaches the converted count, so in the usual case
        // the quotient is returned unchanged.
        const auto rounded = exact_frames(seconds, project_rate);
        if (!rounded || *rounded >= *converted) break;
        seconds = std::nextafter(seconds, std::numeric_limits<double>::infinity());
    }
    return seconds;
}

std::size_t clip_job_worker_count() { return import_worker_count(); }

namespace {
// The source frame heard at a clip's first timeline frame, from the difference of offset and
// start: a split keeps that difference, so both pieces read the source as the whole clip did. A
// start on a whole frame (as near as double arithmetic tells) is taken as that frame, and halves
// go up as the offset's own rounding does, so such a clip reads from its rounded offset; from a
// start between frames halves go down, so that a clip starting half a frame late still begins on
// its offset's frame. Beyond 2^53 frames no fraction is left, and the rounded offset is taken.
std::uint64_t source_frame_at_start(std::uint64_t start, std::uint64_t offset, double start_sec, double offset_sec,
                                    std::uint32_t rate) {
    const double r = static_cast<double>(rate);
    const double at = r * start_sec;
    const double whole = std::round(at);
    // Products of seconds and rate rarely come out whole, so a start within a millionth of a frame
    // counts as being on it.
    const bool on_frame = std::fabs(at - whole) < 1e-6;
    // The distance from timeline frame to source frame, often negative. At 48000 with a start of 1
    // s and an offset of 0.5 s it is 24000 - 48000 = -24000, and start 48000 leads to source frame
    // 24000.
    const double x = r * offset_sec - (on_frame ? whole : at);
    // The negated comparison also catches NaN, so the conversion to a signed integer below stays
    // within range.
    if (!(std::fabs(x) < 9007199254740992.0) || start > (std::uint64_t{1} << 53)) return offset;
    const double below = std::floor(x), above = std::ceil(x);
    // With x = 10.5 a start on a frame gives 11 and a start between frames gives 10. A clip at
    // frame 100.5 with offset 20 has start 101 and x = -80.5, which goes down to -81, and 101 - 81
    // = 20 is the offset's own frame.
    const double nearest = on_frame ? (x - below >= 0.5 ? above : below) : (above - x >= 0.5 ? below : above);
    const auto lead = static_cast<std::int64_t>(nearest);
    if (lead >= 0) return start + static_cast<std::uint64_t>(lead);
    // A lead reaching back before the source's beginning is held at frame 0, as the unsigned
    // subtraction would otherwise wrap.
    return start - std::min(start, static_cast<std::uint64_t>(-lead));
}
}  // namespace

// Works from the clip's times alone, without knowing the source's length, so it leaves
// placement.source unset. The bounds are checked by place_clip_in_source and the buffer is filled
// in by prepare_clip.
PrepareResult<ClipPlacement> place_clip(std::uint32_t project_rate, const model::Clip& clip) {
    ClipPlacement placement;
    const auto start = exact_frames(clip.timeline_start_sec, project_rate);
    const auto length = exact_frames(clip.duration_sec, project_rate);
    if (!start || !length) return std::unexpected(PrepareError::time_range(clip.id));
    // The length rounded by itself serves only this test; the placed length comes from the rounded
    // ends.
    if (*length == 0) return std::unexpected(PrepareError::empty_clip(clip.id));
    // The end is rounded from the end time itself, so that a clip ending where the next begins
    // ends on the frame the next one starts on.
    const auto end = exact_frames(clip.timeline_start_sec + clip.duration_sec, project_rate);
    if (!end) return std::unexpected(PrepareError::time_range(clip.id));
    // A length that rounds to a frame can still vanish between the rounded ends: start 10.5 and
    // duration 0.6 frames give start 11 and end 11.1, also 11.
    if (*end <= *start) return std::unexpected(PrepareError::empty_clip(clip.id));
    placement.start = *start;
    // Can differ by a frame from the rounded duration: start 10.4 and duration 5.3 frames give 10
    // and 16, so 6 frames where the duration alone rounds to 5.
    placement.frames = *end - *start;
    placement.end = *end;
    const auto offset = exact_frames(clip.source_offset_sec, project_rate);
    if (!offset) return std::unexpected(PrepareError::time_range(clip.id));
    placement.source_start =
        source_frame_at_start(*start, *offset, clip.timeline_start_sec, clip.source_offset_sec, project_rate);
    placement.needs_render = clip_needs_render(clip);
    placement.source_frames = placement.frames;
    if (placement.needs_render && !clip.warp_map.points.empty()) {
        // A warped clip reads as much source as its last warp point reaches, which may be more or
        // less than it lasts on the timeline.
        const auto warped = exact_frames(clip.warp_map.points[clip.warp_map.points.size() - 1].source_sec, project_rate);
        if (!warped) return std::unexpected(PrepareError::time_range(clip.id));
        placement.source_frames = *warped;
    }
    // Tested by subtraction so the test itself cannot wrap. It makes the sum of start and length
    // usable in the range check of place_clip_in_source.
    if (placement.source_start > std::numeric_limits<std::uint64_t>::max() - placement.source_frames)
        return std::unexpected(PrepareError::source_range(clip.id));
    return placement;
}

PrepareResult<ClipPlacement> place_clip_in_source(std::uint32_t project_rate, const model::AudioSource& source,
                                                  const model::Clip& clip) {
    // The source's length is brought to the project rate first, since the placement counts project
    // frames. If it comes to 48000 and the clip starts reading at 47000, a span of 1001 still
    // passes through the tolerance and 1002 is refused.
    auto length = dsp::convert_frame_count(source.duration_frames, source.sample_rate, project_rate);
    if (!length) return std::unexpected(PrepareError::resample(length.error()));
    auto placement = place_clip(project_rate, clip);
    if (!placement) return placement;
    // One frame of tolerance for rounding at the end.
    if (!(placement->source_start < *length) || placement->source_start + placement->source_frames > *length + 1)
        return std::unexpected(PrepareError::source_range(clip.id));
    return placement;
}

// Needs both the source's record in the project and its decoded buffer, and a null entry in either
// map counts as missing. The two must agree before the clip is placed, because the range check
// relies on the record while playback reads the buffer.
PrepareResult<ClipPlacement> prepare_clip(std::uint32_t project_rate,
                                          const std::map<model::AudioSourceId, const model::AudioSource*>& sources,
                                          const AudioMap& audio, const model::Clip& clip) {
    const auto record = sources.find(clip.source_id);
    if (record == sources.end() || !record->second) return std::unexpected(PrepareError::missing_audio(clip.source_id));
    const model::AudioSource& source = *record->second;
    const auto decoded = audio.find(clip.source_id);
    if (decoded == audio.end() || !decoded->second) return std::unexpected(PrepareError::missing_audio(clip.source_id));
    const DecodedAudio& buffer = *decoded->second;
    auto expected_frames = dsp::convert_frame_count(source.duration_frames, source.sample_rate, project_rate);
    if (!expected_frames) return std::unexpected(PrepareError::resample(expected_frames.error()));
    // The buffer must already be at the project rate; a buffer decoded for another rate would play
    // at the wrong speed.
    if (buffer.sample_rate != project_rate || buffer.channels.size() != source.channels || buffer.length() != *expected_frames)
        return std::unexpected(PrepareError::mismatched_audio(clip.source_id));

    auto placement = place_clip_in_source(project_rate, source, clip);
    // The placement shares ownership of the buffer, so the audio stays alive for as long as the
    // placement is held.
    if (placement) placement->source = decoded->second;
    return placement;
}

namespace {
// A clip's linear gain: 10^(0.05 × dB) in single precision, exactly 0 at -120 dB or lower.
float clip_gain(float db) {
    // The cut-off gives true silence instead of a tiny factor. Above it, -20 dB gives 10^-1 = 0.1
    // and 0 dB gives exactly 1.
    if (db <= -120.0f) return 0.0f;
    return std::pow(10.0f, db * 0.05f);
}

std::map<model::AudioSourceId, const model::AudioSource*> source_records(const model::Project& project) {
    std::map<model::AudioSourceId, const model::AudioSource*> sources;
    // The map points into the project, which must therefore outlive it and stay unchanged. For a
    // repeated id emplace keeps the first record.
    for (const model::AudioSource& source : project.audio_sources) sources.emplace(source.id, &source);
    return sources;
}
}  // namespace

// Collects the renders that the project's audible clips will need and has them prepared in
// parallel, so that track_clip_sources can find them in the cache. It reports nothing: a clip that
// fails here is skipped and meets the same check again in that function, which returns the error.
void prefetch_clip_renders(const model::Project& project, const AudioMap& audio, ClipRenderCache& cache) {
    const auto sources = source_records(project);
    std::vector<ClipJobRequest> jobs;
    for (const model::Track& track : project.tracks) {
        const auto spans = model::clip_visible_spans(track);
        std::size_t index = 0;
        for (const model::Clip& clip : track.clips) {
            // Spans go with clips by position, so the index advances for each clip, muted ones
            // too. A clip fully covered by others has no visible span and needs no render.
            const bool heard = index < spans.size() && !spans[index].empty();
            ++index;
            if (clip.muted || !heard) continue;
            auto placed = prepare_clip(project.sample_rate, sources, audio, clip);
            if (!placed || !placed->needs_render || placed->source_frames == 0 || placed->source->partial()) continue;
            // The request points at the project's clip and is used up by prepare_clip_jobs below,
            // while the project is still in place.
            jobs.push_back({&clip, placed->source, placed->source_start, placed->source_frames, placed->frames});
        }
    }
    prepare_clip_jobs(cache, jobs, clip_job_worker_count());
}

// Builds the list of pieces a track plays and the frame at which the track ends. The first failing
// clip ends the work with its error, which is not yet named. The spans must come in the same order
// as track.clips.
PrepareResult<TrackClipSources> track_clip_sources(const model::Project& project,
                                                   const std::map<model::AudioSourceId, const model::AudioSource*>& sources,
                                                   const AudioMap& audio, ClipRenderCache& cache,
                                                   const model::Track& track,
                                                   const std::vector<std::vector<model::TimeSpan>>& spans) {
    const std::uint32_t rate = project.sample_rate;
    TrackClipSources out;
    // For clips that make no sound here but still count towards the track's length; their audio is
    // not looked at.
    const auto extend_to_end = [&](model::ClipId id, double start, double duration) -> PrepareResult<void> {
        const auto end = exact_frames(start + duration, rate);
        if (!end) return std::unexpected(PrepareError::time_range(id));
        out.end_frame = std::max(out.end_frame, *end);
        return {};
    };
    // Muted clips only reach the end; their times are checked before any heard clip is placed.
    for (const model::Clip& clip : track.clips)
        if (clip.muted)
            if (auto ok = extend_to_end(clip.id, clip.timeline_start_sec, clip.duration_sec); !ok)
                return std::unexpected(ok.error());
    std::size_t index = 0;
    for (const model::Clip& clip : track.clips) {
        static const std::vector<model::TimeSpan> kNone;
        const std::vector<model::TimeSpan>& visible = index < spans.size() ? spans[index] : kNone;
        ++index;
        if (clip.muted) continue;
        // A hidden clip is not prepared, so a missing source behind it does not fail the track.
        if (visible.empty()) {
            if (auto ok = extend_to_end(clip.id, clip.timeline_start_sec, clip.duration_sec); !ok)
                return std::unexpected(ok.error());
            continue;
        }
        auto placed = prepare_clip(rate, sources, audio, clip);
        if (!placed) return std::unexpected(placed.error());
        // Nothing of the source is at hand (its file is missing): the clip keeps its place, silent.
        if (holds_no_samples(*placed->source)) {
            // The end still counts, so the track keeps its length whether or not the file can be
            // read.
            out.end_frame = std::max(out.end_frame, placed->end);
            continue;
        }
        SharedAudio played = placed->source;
        std::uint64_t offset = placed->source_start;
        // Cents to semitones: 1200 cents become 12.
        double transpose = clip.transpose_cents / 100.0;
        if (placed->needs_render) {
            // A clip rendered ahead reads its whole source span; its source is decoded whole.
            if (placed->source->partial()) return std::unexpected(PrepareError::source_range(clip.id));
            // The last warp point can lie at zero, which leaves no source to render from.
            if (placed->source_frames == 0)
                return std::unexpected(PrepareError::clip_preparation(clip.id, RenderError::of(RenderError::Kind::Subframe)));
            auto prepared = render_clip_cached(cache, clip, placed->source, placed->source_start, placed->source_frames,
                                               placed->frames);
            if (!prepared) return std::unexpected(PrepareError::clip_preparation(clip.id, prepared.error()));
            played = *prepared;
            // The rendered audio begins at the clip's first frame and is already transposed.
            // Keeping the old offset or pitch would apply them a second time.
            offset = 0;
            transpose = 0.0;
        }
        out.end_frame = std::max(out.end_frame, placed->end);
        const model::FadeLengths fades = model::clip_fade_lengths(clip);
        // Fades saturate, so an oversized fade length does not make the clip fail.
        const std::uint64_t fade_in = saturating_frames(fades.fade_in, rate);
        const std::uint64_t fade_out = saturating_frames(fades.fade_out, rate);
        const float gain = clip_gain(clip.gain_db);
        // Each visible span becomes a separate source, so a clip covered in the middle by another
        // gives two pieces reading the same audio.
        for (const auto& [start_sec, end_sec] : visible) {
            const auto s_exact = exact_frames(start_sec, rate);
            if (!s_exact) return std::unexpected(PrepareError::time_range(clip.id));
            // Spans are rounded apart from the clip's own edges, so they are held within the
            // placed clip.
            std::uint64_t s = std::clamp(*s_exact, placed->start, placed->end);
            const auto e_exact = exact_frames(end_sec, rate);
            if (!e_exact) return std::unexpected(PrepareError::time_range(clip.id));
            // The lower bound is s, so e - s cannot wrap; a span that rounds to nothing is skipped
            // further down.
            std::uint64_t e = std::clamp(*e_exact, s, placed->end);
            if (played->partial() && !played->streamed() && transpose == 0.0) {
                // Audio decoded over part of its source: the piece keeps to the frames decoded.
                // (A transposed clip's shifter reads its whole span, which is decoded whole; a
                // streamed source is read wherever its pieces play.)
                const std::uint64_t have_from = played->first_frame, have_to = have_from + played->frames();
                // Moves the piece's ends to where decoded audio exists. With the clip at frame
                // 1000, offset 100 and frames 150 to 400 decoded, the piece runs at most from 1050
                // to 1300. The inner minimum keeps both within the clip.
                if (have_from > offset) s = std::max(s, placed->start + std::min(have_from - offset, placed->frames));
                e = std::min(e, placed->start + std::min(have_to > offset ? have_to - offset : 0, placed->frames));
            }
            if (e <= s) continue;
            // A piece that starts later in the clip reads correspondingly later in the source, so
            // cutting a clip does not shift its sound.
            const std::uint64_t source_frame = offset + (s - placed->start);
            // The position is made relative to the first decoded frame of the buffer, and the
            // minimum keeps it from wrapping below 0. The clip's own start and end go along with
            // the fades, because the piece may cover just a part of the clip.
            out.sources.push_back(ClipSource{played, clip.id, s, e - s,
                                             source_frame - std::min(source_frame, played->first_frame), transpose,
                                             placed->start, placed->end, fade_in, fade_out, gain});
        }
    }
    // MIDI clips add no audio here but can make the track longer.
    for (const model::MidiClip& midi : track.midi_clips)
        if (auto ok = extend_to_end(midi.id, midi.timeline_start_sec, midi.duration_sec); !ok)
            return std::unexpected(ok.error());
    return out;
}

namespace {
// Works in three passes: place all the clips, prepare the needed renders in parallel, then collect
// samples in the order the ids were given. Placing first means that a bad clip fails the call
// before any rendering is begun.
PrepareResult<std::vector<std::pair<model::ClipId, std::vector<std::vector<float>>>>> playback_sources(
    const model::Project& project, const AudioMap& audio, ClipRenderCache& cache,
    const std::vector<model::ClipId>& clip_ids) {
    const auto sources = source_records(project);
    const std::uint32_t rate = project.sample_rate;

    struct Placed {
        const model::Clip* clip;
        ClipPlacement placement;
    };
    std::vector<Placed> placed;
    for (const model::ClipId id : clip_ids) {
        const model::Clip* found = nullptr;
        for (const model::Track& track : project.tracks) {
            for (const model::Clip& clip : track.clips)
                if (clip.id == id) {
                    found = &clip;
                    break;
                }
            if (found) break;
        }
        // An id that is in no track is passed over without an error, so the result can be shorter
        // than clip_ids; pairs must be matched by id and not by position.
        if (!found) continue;
        auto placement = prepare_clip(rate, sources, audio, *found);
        if (!placement) return std::unexpected(placement.error());
        // The sound of a whole clip needs its whole source span.
        if (placement->source->partial()) return std::unexpected(PrepareError::source_range(found->id));
        placed.push_back({found, std::move(*placement)});
    }

    std::vector<ClipJobRequest> jobs;
    for (const Placed& p : placed)
        if (p.placement.needs_render && p.placement.source_frames > 0)
            jobs.push_back({p.clip, p.placement.source, p.placement.source_start, p.placement.source_frames, p.placement.frames});
    if (!jobs.empty()) prepare_clip_jobs(cache, jobs, clip_job_worker_count());

    std::vector<std::pair<model::ClipId, std::vector<std::vector<float>>>> result;
    for (const Placed& p : placed) {
        const ClipPlacement& c = p.placement;
        if (c.needs_render && c.source_frames > 0) {
            // The job batch above was given the same clip, source and span, so this lookup can use
            // its work, and it is also where a failed render is reported.
            auto prepared = render_clip_cached(cache, *p.clip, c.source, c.source_start, c.source_frames, c.frames);
            if (!prepared) return std::unexpected(PrepareError::clip_preparation(p.clip->id, prepared.error()));
            result.emplace_back(p.clip->id, (*prepared)->channels);
            continue;
        }
        const auto& channels = c.source->channels;
        std::vector<std::vector<float>> cut;
        for (const auto& channel : channels) {
            // Both ends are held to the channel's length, as the placement may run one frame past
            // the source. With 1000 frames, a start of 900 and a length of 101, the cut holds 100
            // samples and the last frame is filled with silence.
            const std::uint64_t from = std::min<std::uint64_t>(c.source_start, channel.size());
            const std::uint64_t to = std::min<std::uint64_t>(c.source_start + c.frames, channel.size());
            cut.emplace_back(channel.begin() + static_cast<std::ptrdiff_t>(from), channel.begin() + static_cast<std::ptrdiff_t>(to));
        }
        if (p.clip->transpose_cents != 0.0) {
            // A clip transposed without needing a render is shifted here, so the caller gets the
            // sound as it is heard and not the raw source.
            dsp::StreamPitch shifter(rate, channels.size(), p.clip->transpose_cents / 100.0);
            std::vector<float> left(c.frames, 0.0f), right(c.frames, 0.0f);
            // The shifter takes two channels, so a mono source is fed to both sides and its right
            // output is dropped below. The outputs are c.frames long even where the cut is a frame
            // short.
            shifter.process(cut[0], cut.size() > 1 ? cut[1] : cut[0], 0, left, right);
            std::vector<std::vector<float>> shifted{std::move(left)};
            if (channels.size() > 1) shifted.push_back(std::move(right));
            result.emplace_back(p.clip->id, std::move(shifted));
        } else {
            // Brings a cut that met the end of the source up to the clip's full length, so that
            // all channels have c.frames samples.
            for (auto& channel : cut) channel.resize(c.frames, 0.0f);
            result.emplace_back(p.clip->id, std::move(cut));
        }
    }
    return result;
}
}  // namespace

// Adds names to errors on the way out, since the inner function knows clips and sources only by id
// when it fails.
PrepareResult<std::vector<std::pair<model::ClipId, std::vector<std::vector<float>>>>> prepare_sources_for_playback(
    const model::Project& project, const AudioMap& audio, ClipRenderCache& cache,
    const std::vector<model::ClipId>& clip_ids) {
    auto built = playback_sources(project, audio, cache, clip_ids);
    if (!built) return std::unexpected(std::move(built.error()).named_in(project));
    return built;
}

}  // namespace daw::graph
