/*
 * Builds two kinds of curve per clip, pitch corrections in semitones and level gains in dB, and
 * puts them into the session's prepared-clip cache. A pitch curve starts from the clip's own note
 * edits and is then bent toward a guide clip if it follows one; a level curve compares the
 * loudness envelopes of follower and guide. Both line the clips up through the timeline, going
 * through each clip's warp map and start time. The prepare functions at the end drive this, either
 * for the whole project or for listed clips, and pass the first error up.
 */
#include "script/follow_layers.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <numbers>

#include "analysis/align_features.hpp"
#include "analysis/levels.hpp"
#include "analysis/pitch_line.hpp"
#include "model/time_curves.hpp"
#include "script/errors.hpp"
#include "script/session_sources.hpp"
#include "script/warp_maps.hpp"

namespace daw::script {

namespace m = model;

namespace {

// 440 Hz gives 69 and 880 Hz gives 81; fractions are kept. The frequency must be above zero, so
// callers pass only frames that hold a pitch.
double midi_of(double hz) { return 12.0 * std::log2(hz / 440.0) + 69.0; }

// An empty warp map means the clip plays unwarped. The identity map stands in for it, so the
// lookups have points to work on in either case.
std::vector<m::WarpPoint> points_of(const m::Clip& clip) {
    if (!clip.warp_map.points.empty()) return clip.warp_map.points.to_vector();
    return m::identity_warp_map(clip.duration_sec).points.to_vector();
}

// Both operands are cast first, as an integer division would give 0: a hop of 480 at 48000 Hz is
// 0.01 s.
double frame_seconds(const PitchTrack& track) {
    return static_cast<double>(track.hop_frames) / static_cast<double>(track.sample_rate);
}

// ceil(x) as an index, negative and NaN giving 0.
std::size_t ceil_index(double x) {
    const double c = std::ceil(x);
    // Written as a negation so that NaN, which fails every comparison, also lands on 0.
    if (!(c > 0.0)) return 0;
    // Converting a double that does not fit the integer is undefined. The limit sits a little
    // under 2^64, about 1.845e19, so whatever passes can be cast.
    if (c >= 1.8e19) return SIZE_MAX;
    return static_cast<std::size_t>(c);
}

template <class Visit>
void for_each_audio_clip(const m::Project& project, Visit visit) {
    for (const m::Track& track : project.tracks)
        for (const m::Clip& clip : track.clips) visit(clip);
}

// The pointer refers into the project and holds only as long as its tracks and clips are left
// alone. Null means that no clip has this id, which callers treat as a guide that is gone.
const m::Clip* audio_clip_in(const m::Project& project, m::ClipId id) {
    for (const m::Track& track : project.tracks)
        for (const m::Clip& clip : track.clips)
            if (clip.id == id) return &clip;
    return nullptr;
}

// hop is the number of audio frames each value covers: the pitch track's hop for corrections, the
// block size for level envelopes.
graph::SharedCurve shared_curve(std::vector<double> values, std::uint64_t hop) {
    return std::make_shared<const graph::FrameCurve>(graph::FrameCurve{std::move(values), hop});
}

}  // namespace

double curve_value_at(std::span<const m::WarpPoint> points, double clip_sec) {
    return warp_lookup(points, clip_sec, WarpColumn::Source);
}

// Works in two passes over the same curve: the note shapes create it, then the drawn lines are
// worked in on top. The pitch track gives the curve its frame grid, with unvoiced frames passed
// along as empty values.
std::vector<double> clip_pitch_line_notes(const m::Clip& clip, const PitchTrack& track) {
    analysis::PitchLineTrack line_track;
    line_track.hop = track.hop_frames;
    line_track.sample_rate = track.sample_rate;
    line_track.f0_hz.reserve(track.frames.size());
    for (const analysis::PitchFrame& f : track.frames) line_track.f0_hz.push_back(f.hz);

    std::vector<analysis::NoteShape> shapes;
    std::vector<analysis::DrawnNote> drawn;
    for (const m::PitchNote& n : clip.pitch_map.notes) {
        // A pitch of exactly 0 takes the note out of both passes; follow_curve skips such notes
        // too.
        if (n.pitch_midi == 0.0) continue;
        // The values compared with are the neutral ones, so a note that is merely shifted adds no
        // shape. A note with a drawn line is listed even if its other settings are neutral.
        if (n.straighten != 0.0 || n.vibrato != 1.0 || n.tilt != 0.0 || !n.drawn.empty())
            shapes.push_back({n.start_sec, n.end_sec, n.pitch_midi, n.straighten, n.vibrato, n.tilt});
        // Shifts are stored in cents and the curve is in semitones: 250 cents become 2.5.
        if (!n.drawn.empty()) drawn.push_back({n.drawn, n.pitch_midi, n.shift_cents / 100.0});
    }
    std::vector<double> curve = analysis::pitch_line_notes(line_track, shapes);
    if (drawn.empty()) return curve;
    const auto& points = clip.warp_map.points;
    // The note curve needs an end in source time. That is the last warp point, or the clip's
    // duration when there is no map and source and clip time coincide.
    const double end = points.empty() ? clip.duration_sec : points[points.size() - 1].source_sec;
    const std::vector<m::PitchNote> notes = clip.pitch_map.notes.vec();
    const m::NoteCurve shape = m::note_curve_at(notes, end);
    analysis::pitch_line(line_track, curve, drawn, [&](double t) { return m::segment_value_at(shape, t); });
    return curve;
}

// The view keeps bare pointers to the guide and its track, so both must outlive it. Its curve
// holds only the guide's own note edits, not what the guide may follow itself; two clips that
// follow each other therefore cause no endless recursion.
GuideView guide_view(const m::Clip& guide, const PitchTrack& track) {
    return GuideView{&guide, points_of(guide), &track, clip_pitch_line_notes(guide, track)};
}

std::optional<double> guide_pitch_at(const m::Clip& dub, std::span<const m::WarpPoint> dub_points,
                                     const GuideView& guide, double dub_source_sec) {
    const m::Clip& g = *guide.clip;
    // Goes from dub source time to dub clip time, to the timeline, to guide clip time. With the
    // dub at 10 s, the guide at 8 s and a dub clip time of 1.5 s, the guide is 3.5 s in.
    const double d = warp_value_at(dub_points, dub_source_sec) + dub.timeline_start_sec - g.timeline_start_sec;
    // The end is exclusive, and the negated test turns away NaN as well.
    if (!(d >= 0.0 && d < g.duration_sec)) return std::nullopt;
    const double e = curve_value_at(guide.points, d);
    const PitchTrack& track = *guide.track;
    // Picks the nearest frame: 1.234 s at 48000 Hz with a hop of 480 is 123.4, so frame 123. The
    // range is tested on the double, before the cast to an index.
    const double index = std::round(e * static_cast<double>(track.sample_rate) / static_cast<double>(track.hop_frames));
    if (!(index >= 0.0) || index >= static_cast<double>(track.frames.size())) return std::nullopt;
    const auto frame = static_cast<std::size_t>(index);
    const auto& hz = track.frames[frame].hz;
    if (!hz) return std::nullopt;
    double pitch = midi_of(*hz);
    // The first note that covers the moment gives its shift, and the search stops there. Ends are
    // exclusive, so where two notes touch, the boundary belongs to the later one.
    for (const m::PitchNote& n : g.pitch_map.notes)
        if (n.start_sec <= e && e < n.end_sec) {
            pitch += n.shift_cents / 100.0;
            break;
        }
    if (frame < guide.curve.size()) pitch += guide.curve[frame];
    return pitch;
}

// The step is the guide's frame length, but it is taken along the dub's source time.
GuidePitch guide_pitch_over(const m::Clip& dub, std::span<const m::WarpPoint> dub_points, const GuideView& guide,
                            double start, double end) {
    const double p = frame_seconds(*guide.track);
    std::vector<double> pitches;
    std::size_t sampled = 0;
    // Samples sit in the middle of each step: from 1.0 to 1.03 s with 0.01 s frames they fall at
    // 1.005, 1.015 and 1.025.
    for (double t = start + p / 2.0; t < end; t += p) {
        ++sampled;
        if (const auto g = guide_pitch_at(dub, dub_points, guide, t)) pitches.push_back(*g);
    }
    GuidePitch out;
    // The share of samples where the guide had a pitch. A stretch too short for one sample gives 0
    // instead of dividing by zero.
    out.coverage = sampled ? static_cast<double>(pitches.size()) / static_cast<double>(sampled) : 0.0;
    if (pitches.empty()) return out;
    std::sort(pitches.begin(), pitches.end());
    const std::size_t n = pitches.size();
    // An even count averages the two middle values, so 60 and 62 give 61.
    out.median = n % 2 ? pitches[n / 2] : (pitches[n / 2 - 1] + pitches[n / 2]) / 2.0;
    return out;
}

// Changes the curve only inside notes that have a pitch and a guide to follow; every other frame
// keeps the correction it came with. A curve shorter than the track is first filled up with zeros
// so that each frame can be indexed.
std::vector<double> follow_curve(const m::Clip& dub, const PitchTrack& dub_track, std::vector<double> curve,
                                 const GuideView& guide, double strength) {
    const std::size_t count = dub_track.frames.size();
    if (curve.size() < count) curve.resize(count, 0.0);
    const double p = frame_seconds(dub_track);
    // The fade length in frames, 2 for frames of 0.01 s. It is at least 1, so long frames do not
    // shrink the fade below one frame.
    const double r = std::max(0.02 / p, 1.0);
    const double rate = static_cast<double>(dub_track.sample_rate);
    const std::vector<m::WarpPoint> dub_points = points_of(dub);
    for (const m::PitchNote& note : dub.pitch_map.notes) {
        if (note.pitch_midi == 0.0) continue;
        const GuidePitch over = guide_pitch_over(dub, dub_points, guide, note.start_sec, note.end_sec);
        if (!over.median) continue;
        // Covers the frames whose start time lies in the note, end excluded: with 0.01 s frames,
        // 0.105 to 0.195 s gives frames 11 to 19.
        const std::size_t a = ceil_index(note.start_sec / p);
        const std::size_t b = std::min(count, ceil_index(note.end_sec / p));
        if (a >= b) continue;
        std::vector<std::pair<std::size_t, double>> targets;  // (frame, target) where one counts
        for (std::size_t k = a; k < b; ++k) {
            const auto& hz = dub_track.frames[k].hz;
            if (!hz) continue;
            const double t = static_cast<double>(dub_track.frames[k].center_frame) / rate;
            const auto g = guide_pitch_at(dub, dub_points, guide, t);
            if (!g) continue;
            // The guide's distance from its median minus the dub's distance from its note pitch. A
            // guide at 64.5 around 64 and a dub at 60.2 in a note of 60 give 0.5 - 0.2 = 0.3. Only
            // movement is copied, so the two may sing in different registers.
            const double c = (*g - *over.median) - (midi_of(*hz) - note.pitch_midi);
            // Larger differences, such as an octave jump in one of the tracks, are dropped, and
            // the frame is filled from its neighbours below.
            if (std::fabs(c) <= 3.0) targets.emplace_back(k, c);
        }
        if (targets.empty()) continue;
        const std::size_t n = b - a;
        // Frames and targets both ascend, so next only moves forward. Frames before the first
        // target or after the last take the nearest one, and those between are interpolated: 0.0
        // at frame 10 and 0.4 at frame 14 give 0.2 at frame 12.
        std::size_t next = 0;
        for (std::size_t k = a; k < b; ++k) {
            while (next < targets.size() && targets[next].first < k) ++next;
            double target;
            if (next == 0) target = targets.front().second;
            else if (next == targets.size()) target = targets.back().second;
            else if (targets[next].first == k) target = targets[next].second;
            else {
                const auto& [k0, v0] = targets[next - 1];
                const auto& [k1, v1] = targets[next];
                target = v0 + (v1 - v0) * static_cast<double>(k - k0) / static_cast<double>(k1 - k0);
            }
            const std::size_t j = k - a;
            // Distance to the nearer end of the note in fade lengths, measured from the frame's
            // middle. With r = 2 the outer frames get q = 0.25 and a weight of about 0.15 of the
            // strength, the next 0.75 and about 0.85, and from the third on the full strength.
            const double q = (static_cast<double>(std::min(j, n - 1 - j)) + 0.5) / r;
            const double weight = q >= 1.0 ? strength : (0.5 - 0.5 * std::cos(std::numbers::pi * q)) * strength;
            // Blends from the existing correction toward the target, so at full weight the target
            // replaces it and is not added to it.
            curve[k] = std::clamp(curve[k] + weight * (target - curve[k]), -12.0, 12.0);
        }
    }
    return curve;
}

namespace {

// The correction curve of one clip that needs pitch shaping.
AppResult<graph::SharedCurve> pitch_correction_of(ScriptSession& session, const m::Project& project, const m::Clip& clip) {
    auto track = clip_pitch_track_in(session, project, clip.id);
    if (!track) return std::unexpected(track.error());
    std::vector<double> curve = clip_pitch_line_notes(clip, *track->track);
    if (clip.pitch_follow && clip.pitch_follow->strength > 0.0) {
        // A guide that is gone leaves the clip with its own corrections.
        if (const m::Clip* guide = audio_clip_in(project, clip.pitch_follow->guide)) {
            auto guide_track = clip_pitch_track_in(session, project, guide->id);
            // The failed track is the guide's, so the message names both clips; otherwise the
            // error would seem to concern the follower.
            if (!guide_track)
                return invalid(fmt::format("clip {} follows clip {} whose pitch cannot be analysed: {}", clip.id.value,
                                           guide->id.value, guide_track.error().message()));
            curve = follow_curve(clip, *track->track, std::move(curve), guide_view(*guide, *guide_track->track),
                                 clip.pitch_follow->strength);
        }
    }
    // The curve has one value per frame of this clip's own track, so it must carry that track's
    // hop, not the guide's.
    return shared_curve(std::move(curve), track->track->hop_frames);
}

// level_envelope_of reads level_follow without testing it, so clips have to pass this check first.
// A strength of zero counts as not following.
bool follows_level(const m::Clip& clip) { return clip.level_follow && clip.level_follow->strength > 0.0; }

}  // namespace

// Only returns the curves and stores none; one failing clip ends the run, and the curves made so
// far are discarded.
AppResult<CurveMap> prepare_pitch_follow(ScriptSession& session, const m::Project& project) {
    std::vector<const m::Clip*> shaped;
    for_each_audio_clip(project, [&](const m::Clip& clip) {
        if (m::needs_pitch_shaping(clip)) shaped.push_back(&clip);
    });
    CurveMap curves;
    for (const m::Clip* clip : shaped) {
        auto curve = pitch_correction_of(session, project, *clip);
        if (!curve) return std::unexpected(curve.error());
        curves[clip->id] = std::move(*curve);
    }
    return curves;
}

// For each block, finds the matching block of both envelopes, keeps those where both clips are
// loud enough, fills the gaps, then smooths, scales and limits. Where there is nothing to compare,
// the result is all zeros, which means no change of level.
std::vector<double> level_follow_curve(const m::Clip& follower, std::span<const float> follower_audio,
                                       const m::Clip& guide, std::span<const float> guide_audio, std::uint64_t block,
                                       std::size_t count, std::uint32_t rate, double strength) {
    const std::vector<double> fx = analysis::level_envelope(follower_audio, rate, block);
    const std::vector<double> gy = analysis::level_envelope(guide_audio, rate, block);
    std::vector<double> zeros(count, 0.0);
    if (fx.empty() || gy.empty()) return zeros;
    // Blocks more than 40 dB under the clip's 98th percentile count as silence: a percentile of
    // -10 dB puts the gate at -50. Each clip has its own gate, so a quiet recording is not shut
    // out by a loud one.
    const double follower_gate = analysis::alignment_rank_percentile(fx, 0.98) - 40.0;
    const double guide_gate = analysis::alignment_rank_percentile(gy, 0.98) - 40.0;
    const std::vector<m::WarpPoint> fp = points_of(follower), gp = points_of(guide);
    const auto block_at = [&](std::span<const m::WarpPoint> points, double t) -> double {
        // Clip time is warped to source time and rounded to an envelope block: 1.0 s of source at
        // 48000 Hz with blocks of 480 is block 100. Negative and NaN positions become 0, so
        // callers test only the upper end.
        const double x = std::round(curve_value_at(points, t) * rate / static_cast<double>(block));
        return x > 0.0 ? x : 0.0;
    };
    struct Valid {
        std::size_t block;
        double x, y;
    };
    std::vector<Valid> valid;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) * static_cast<double>(block) / rate;
        const double fpos = block_at(fp, t);
        if (!(fpos < static_cast<double>(fx.size()))) continue;
        const double gt = t + follower.timeline_start_sec - guide.timeline_start_sec;
        if (!(gt >= 0.0 && gt < guide.duration_sec)) continue;
        const double gpos = block_at(gp, gt);
        if (!(gpos < static_cast<double>(gy.size()))) continue;
        const double x = fx[static_cast<std::size_t>(fpos)], y = gy[static_cast<std::size_t>(gpos)];
        if (x >= follower_gate && y >= guide_gate) valid.push_back({i, x, y});
    }
    if (valid.empty()) return zeros;
    std::vector<double> xs, ys;
    for (const Valid& v : valid) {
        xs.push_back(v.x);
        ys.push_back(v.y);
    }
    // Medians over the counted blocks only. Subtracting them removes the steady level difference
    // between the clips, so only the contour is followed.
    const double a = analysis::alignment_rank_percentile(xs, 0.5);
    const double c = analysis::alignment_rank_percentile(ys, 0.5);
    std::vector<double> filled(count);
    std::size_t next = 0;
    for (std::size_t i = 0; i < count; ++i) {
        while (next < valid.size() && valid[next].block < i) ++next;
        // With a follower at -20 dB around -18 and a guide at -12 dB around -15, this is 3 - (-2)
        // = 5 dB of gain.
        const auto value = [&](const Valid& v) { return (v.y - c) - (v.x - a); };
        if (next == 0) filled[i] = value(valid.front());
        else if (next == valid.size()) filled[i] = value(valid.back());
        else if (valid[next].block == i) filled[i] = value(valid[next]);
        else {
            const Valid& v0 = valid[next - 1];
            const Valid& v1 = valid[next];
            filled[i] = value(v0) + (value(v1) - value(v0)) * static_cast<double>(i - v0.block) /
                                        static_cast<double>(v1.block - v0.block);
        }
    }
    std::vector<double> gains(count);
    for (std::size_t j = 0; j < count; ++j) {
        // A mean over five blocks, fewer at the ends: block 0 averages blocks 0 to 2 and divides
        // by three. The loop runs only when count is at least 1, so count - 1 cannot wrap.
        const std::size_t lo = j >= 2 ? j - 2 : 0, hi = std::min(count - 1, j + 2);
        double sum = 0.0;
        for (std::size_t k = lo; k <= hi; ++k) sum += filled[k];
        gains[j] = std::clamp(sum / static_cast<double>(hi - lo + 1) * strength, -12.0, 12.0);
    }
    return gains;
}

namespace {

// The level envelope of one clip that follows another clip's level.
AppResult<graph::SharedCurve> level_envelope_of(ScriptSession& session, const m::Project& project, const m::Clip& clip) {
    const std::uint32_t rate = project.sample_rate;
    // Blocks last 10 ms: 480 frames at 48000 Hz, 441 at 44100. The floor of 1 keeps the divisions
    // by block valid at very low rates.
    const std::uint64_t block = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(rate * 0.01)));
    const auto mono_of = [&](const m::Clip& c) -> AppResult<std::vector<float>> {
        auto audio = session_source_audio(session, project, c.source_id);
        if (!audio) return std::unexpected(audio.error());
        return clip_mono_audio(graph::AudioMap{{c.source_id, *audio}}, c, rate, true);
    };
    const double frames = clip.duration_sec * rate;
    // Must come before the cast and the allocation below, which need a finite size within bounds.
    // At 48000 Hz the limit is about 349.5 s.
    if (!std::isfinite(frames) || frames > 16777216.0)
        return invalid(fmt::format("clip {} is too long for a level envelope (render frame limit)", clip.id.value));
    // One value beyond the rounded-up length: 1.005 s at 48000 Hz is 100.5 blocks, so 101 + 1 =
    // 102 values.
    const auto count = static_cast<std::size_t>(std::ceil(frames / static_cast<double>(block))) + 1;
    const m::Clip* guide = audio_clip_in(project, clip.level_follow->guide);
    // A guide that is gone gives a flat curve and no error, and is noticed before any audio is
    // fetched.
    if (!guide) return shared_curve(std::vector<double>(count, 0.0), block);
    auto follower_audio = mono_of(clip);
    if (!follower_audio) return std::unexpected(follower_audio.error());
    auto guide_audio = mono_of(*guide);
    if (!guide_audio) return std::unexpected(guide_audio.error());
    return shared_curve(
        level_follow_curve(clip, *follower_audio, *guide, *guide_audio, block, count, rate, clip.level_follow->strength),
        block);
}

}  // namespace

AppResult<CurveMap> build_level_envelopes(ScriptSession& session, const m::Project& project) {
    CurveMap envelopes;
    std::vector<const m::Clip*> followers;
    for_each_audio_clip(project, [&](const m::Clip& clip) {
        if (follows_level(clip)) followers.push_back(&clip);
    });
    for (const m::Clip* clip : followers) {
        auto envelope = level_envelope_of(session, project, *clip);
        if (!envelope) return std::unexpected(envelope.error());
        envelopes[clip->id] = std::move(*envelope);
    }
    return envelopes;
}

AppResult<void> prepare_follow_layers(ScriptSession& session, const m::Project& project) {
    auto pitch = prepare_pitch_follow(session, project);
    if (!pitch) return std::unexpected(pitch.error());
    graph::set_pitch_corrections(session_prepared_cache(session), std::move(*pitch));
    auto levels = build_level_envelopes(session, project);
    if (!levels) return std::unexpected(levels.error());
    graph::set_level_envelopes(session_prepared_cache(session), std::move(*levels));
    return {};
}

// The new curves gather in local maps first, and the cache is touched only once both loops have
// succeeded.
AppResult<void> prepare_follow_layers_of(ScriptSession& session, const m::Project& project,
                                         const std::vector<const m::Clip*>& clips) {
    CurveMap pitch, levels;
    for (const m::Clip* clip : clips) {
        if (!m::needs_pitch_shaping(*clip)) continue;
        auto curve = pitch_correction_of(session, project, *clip);
        if (!curve) return std::unexpected(curve.error());
        pitch[clip->id] = std::move(*curve);
    }
    for (const m::Clip* clip : clips) {
        if (!follows_level(*clip)) continue;
        auto envelope = level_envelope_of(session, project, *clip);
        if (!envelope) return std::unexpected(envelope.error());
        levels[clip->id] = std::move(*envelope);
    }
    // Nothing is stored before every curve is made, so that a failure leaves the layers as they were.
    graph::ClipRenderCache& cache = session_prepared_cache(session);
    // The erase has to come before the merge, because merging maps keeps an entry that already
    // exists and would leave the old curve in place. It also clears the curves of listed clips
    // that no longer need one.
    for (const m::Clip* clip : clips) {
        cache.pitch_corrections.erase(clip->id);
        cache.level_envelopes.erase(clip->id);
    }
    cache.pitch_corrections.merge(pitch);
    cache.level_envelopes.merge(levels);
    return {};
}

}  // namespace daw::script
