/*
 * Turns a clip's edits (warp map, pitch notes, transpose, level follow) into rendered samples in
 * two stages, planning and rendering. render_clip checks the clip, has render_clip_segments_detail
 * map source frames onto output frames, and gathers segments, curves, gain regions and the
 * optional second voice into a ClipJob, whose key compares by content except for the source, which
 * counts by address. render_clip_voices then renders one channel of that job: render_clip_segments
 * joins segments into runs, sends them to the dsp routines and crossfades the results, after which
 * level and note gains are applied. clip_job_renders, sure_plan_of and warp_change_renders tell
 * ahead of time, without producing audio, whether a job is sure to render. Failures travel as
 * RenderError values, and the planner must run first because the renderer divides by the segment
 * lengths it has checked.
 */
#include "graph/clip_render.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <new>

#include "dsp/voice.hpp"
#include "graph/clip_cache.hpp"
#include "model/time_curves.hpp"

namespace daw::graph {
namespace {

using model::Clip;
using model::PitchNote;
using Kind = RenderError::Kind;

std::unexpected<RenderError> fail(Kind kind) { return std::unexpected(RenderError::of(kind)); }

// Compares representations, not values: a NaN equals an identical NaN, and 0.0 differs from -0.0.
// With a plain == a job key holding a NaN would not even equal itself.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](double x, double y) { return same_bits(x, y); });
}

// IEEE total order of doubles (negative NaN < -inf < ... < -0 < +0 < ... < inf < NaN).
std::uint64_t total_order_key(double x) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
    // Flipping a negative number's bits makes larger magnitudes sort lower, and setting the top
    // bit of the others puts them above the negatives. So -0 becomes 0x7fff... and +0 becomes
    // 0x8000..., right next to each other.
    return (bits >> 63) ? ~bits : bits | (1ull << 63);
}
bool total_less(double a, double b) { return total_order_key(a) < total_order_key(b); }

// round(seconds × rate), halves away from zero; negative and NaN give 0, too large saturates.
// Without a call of std::round, which a plan makes for every bound: below 2^52 the whole part and
// the fraction are exact, and from there on every double is whole.
std::uint64_t frame_at(double seconds, std::uint32_t rate) {
    const double x = seconds * static_cast<double>(rate);
    // Written as a negation so that NaN, which fails every comparison, also ends here and does not
    // reach the integer cast.
    if (!(x >= 0.5)) return 0;
    // This is 2^64, the first double that does not fit; casting it or anything larger to a 64-bit
    // integer would be undefined.
    if (x >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    const auto whole = static_cast<std::uint64_t>(x);
    if (x >= 4503599627370496.0) return whole;
    // A product of 2.4 has whole part 2 and fraction 0.4 and gives 2; 2.5 gives 3.
    return whole + (x - static_cast<double>(whole) >= 0.5 ? 1 : 0);
}

// Half of s rounded up, the shortest output that still keeps a stretch of at least 0.5: 5 frames
// give 3. Adding the low bit afterwards avoids the overflow that (s + 1) / 2 has at the largest
// value.
std::uint64_t ceil_half(std::uint64_t s) { return s / 2 + (s & 1); }

// Source seconds to output seconds for segment planning: interpolate between the points around
// t, extrapolating along the first or last segment. `below`: how many points lie below t.
template <class Points>
double warp_between(const Points& p, std::size_t below, double t) {
    // Needs at least two points, or the clamp's limits cross. With points (0, 0) and (2, 4) and t
    // = 3, two points lie below; the clamp takes that to 1, so the only segment is extended and
    // gives 0 + 3 * 4 / 2 = 6.
    const std::size_t i = std::clamp<std::size_t>(below, 1, p.size() - 1);
    const auto& a = p[i - 1];
    const auto& b = p[i];
    const double span = b.source_sec - a.source_sec;
    // Two points at one source time can make the span zero. The infinity or NaN that follows then
    // fails the comparison in stretch_in_range, so the plan is refused with a Range error.
    return a.timeline_sec + (t - a.source_sec) * (b.timeline_sec - a.timeline_sec) / span;
}

// The output seconds of each of the sorted bounds. When the points' source times are finite and
// never fall and no bound is NaN, the points below a bound are the first ones and their count
// only grows from one bound to the next, so one walk counts them for all.
std::vector<double> warp_bounds(std::span<const model::WarpPoint> p, const std::vector<double>& bounds, bool ordered) {
    std::vector<double> warped(bounds.size());
    // One point defines no slope, so with fewer than two the bounds pass through unchanged. This
    // also keeps warp_between's precondition.
    if (p.size() < 2) {
        warped = bounds;
        return warped;
    }
    // A NaN bound compares false with every point and would break the growing count, so it sends
    // the whole list to the slower path below.
    if (ordered && std::none_of(bounds.begin(), bounds.end(), [](double t) { return std::isnan(t); })) {
        std::size_t below = 0;
        for (std::size_t i = 0; i < bounds.size(); ++i) {
            while (below < p.size() && p[below].source_sec < bounds[i]) ++below;
            warped[i] = warp_between(p, below, bounds[i]);
        }
        return warped;
    }
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        const double t = bounds[i];
        std::size_t below = 0;
        if (ordered) {
            below = static_cast<std::size_t>(
                std::partition_point(p.begin(), p.end(), [t](const model::WarpPoint& point) { return point.source_sec < t; }) -
                p.begin());
        } else {
            // Without order a binary search is meaningless, so the points below t are counted
            // wherever they stand in the map.
            for (const auto& point : p)
                if (point.source_sec < t) ++below;
        }
        warped[i] = warp_between(p, below, t);
    }
    return warped;
}

// Equal neighbouring source times still count as ordered; a single non-finite time does not,
// because the walk and the binary search in warp_bounds both rely on comparisons that hold from
// point to point.
bool sources_ordered(std::span<const model::WarpPoint> p) {
    for (std::size_t i = 0; i < p.size(); ++i)
        if (!std::isfinite(p[i].source_sec) || (i > 0 && p[i].source_sec < p[i - 1].source_sec)) return false;
    return true;
}

// Source seconds to output seconds for gain regions.
double warp_gain(const model::WarpMap& map, double t) {
    // Unlike warp_between, this goes on at normal speed after the last point: with (0, 0) and (2,
    // 4), t = 1 gives 2, but t = 3 gives 3 - 2 + 4 = 5, not 6. Before the first point it extends
    // the first segment.
    const auto& p = map.points;
    if (p.empty()) return t;
    if (p.size() == 1) return t - p[0].source_sec + p[0].timeline_sec;
    for (std::size_t i = 1; i < p.size(); ++i) {
        if (t <= p[i].source_sec) {
            const double span = p[i].source_sec - p[i - 1].source_sec;
            // Points at the same or a falling source time would divide by zero or run backwards;
            // the earlier point's output time is taken instead.
            if (!(span > 0.0)) return p[i - 1].timeline_sec;
            return p[i - 1].timeline_sec + (t - p[i - 1].source_sec) * (p[i].timeline_sec - p[i - 1].timeline_sec) / span;
        }
    }
    return t - p.back().source_sec + p.back().timeline_sec;
}

// Copies the clip with just the notes of one voice. The kept notes are renumbered to voice 0
// because render_clip_segments_detail refuses other numbers; warp map, transpose and the rest stay
// as they are, so both voices are planned on the same timeline.
Clip clip_with_voice(const Clip& clip, std::uint8_t voice) {
    Clip copy = clip;
    std::vector<PitchNote> notes;
    for (const PitchNote& n : clip.pitch_map.notes) {
        if (n.voice_id != voice) continue;
        PitchNote kept = n;
        kept.voice_id = 0;
        notes.push_back(std::move(kept));
    }
    copy.pitch_map.notes = model::CowVec<PitchNote>(std::move(notes));
    return copy;
}

// Neighbouring segments joined because one of them was too short to stand alone. Consecutive
// groups share a boundary: the last of one is the first of the next.
struct Group {
    std::size_t first = 0;  // boundary index where it starts
    std::size_t last = 0;   // boundary index where it ends
    std::size_t settings = 0;  // segment whose settings it takes
};

// Joins segments shorter than min_len source frames with a neighbour. The boundaries must not
// fall, since lengths are unsigned differences, and there must be at least two of them. The result
// covers all segments in order and holds at least one group, however short the source is.
std::vector<Group> group_segments(const std::vector<std::uint64_t>& source_frames, std::uint64_t min_len) {
    const std::size_t n = source_frames.size() - 1;  // segment count
    std::vector<Group> groups;
    std::size_t run = 0;
    const auto length = [&](std::size_t from, std::size_t to) { return source_frames[to] - source_frames[from]; };
    for (std::size_t i = 0; i < n; ++i) {
        const bool last = i + 1 == n;
        if (length(run, i + 1) >= min_len) {
            // The open run is long enough and closes here. It takes the settings of the segment
            // that completed it, so short segments gathered before it give up their own.
            groups.push_back({run, i + 1, i});
            run = i + 1;
        } else if (groups.empty()) {
            // Nothing has reached min_len by the end, so the whole source becomes one short group,
            // keeping the result from being empty.
            if (last) groups.push_back({run, i + 1, i});
        } else if (last) {
            // A short remainder at the end has no later neighbour and joins the group before it,
            // under that group's settings.
            groups.back().last = i + 1;
        } else {
            const Group& previous = groups.back();
            // A short segment between two neighbours goes to the longer one. With boundaries 0,
            // 100, 103, 300 and min_len 10, the 3 frames are followed by 197, more than the 100
            // before, so the run stays open and becomes 100 to 300. Were the last boundary 150,
            // the 47 frames after would lose and the first group would grow to 103.
            if (length(i + 1, i + 2) > length(previous.first, previous.last)) continue;
            groups.back().last = i + 1;
            run = i + 1;
        }
    }
    return groups;
}

// The shifts of each segment between consecutive bounds (pitch from its note unless the pitch
// follows a curve, formant from its note) and whether it lies in a curve's shift region. A
// segment whose warp stretches it outside 0.5 to 2 is refused.
struct SegmentSettings {
    // In semitones, while the notes and the transpose are in cents.
    double shift = 0.0, formant = 0.0;
    bool region = false;
};

// The segment from source bound b0 to b1, warped to w0 and w1.
bool stretch_in_range(double b0, double b1, double w0, double w1) {
    const double stretch = (w1 - w0) / (b1 - b0);
    // The small margin lets a stretch of exactly 0.5 or 2 pass after rounding in the divisions.
    // NaN fails both comparisons, so a zero-length or undefined segment is refused as well.
    return stretch >= 0.499999999999 && stretch <= 2.000000000001;
}

// `warped`: the bounds' output seconds.
RenderResult<std::vector<SegmentSettings>> segment_settings(const std::vector<double>& bounds,
                                                            const std::vector<double>& warped,
                                                            const std::vector<PitchNote>& notes,
                                                            const std::vector<std::pair<double, double>>& regions,
                                                            double transpose, bool curve_mode) {
    // Needs at least two bounds. Stretch is judged here in seconds, before bounds are rounded to
    // frames, and the planner judges it once more on the frames it finally chooses.
    std::vector<SegmentSettings> settings(bounds.size() - 1);
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        const double b0 = bounds[i], b1 = bounds[i + 1];
        if (!stretch_in_range(b0, b1, warped[i], warped[i + 1])) return fail(Kind::Range);
        // The middle lies clear of both bounds, so rounding at an edge cannot put the segment in
        // the wrong note. Notes start and end on bounds wherever they change a setting, which
        // makes the middle speak for the whole segment.
        const double mid = b0 + (b1 - b0) / 2;
        const PitchNote* note = nullptr;
        for (const PitchNote& n : notes)
            if (n.start_sec <= mid && mid < n.end_sec) {
                note = &n;
                break;
            }
        SegmentSettings& s = settings[i];
        // In curve mode the note's shift is added to the pitch curve by render_clip, so counting
        // it here too would apply it twice. Otherwise a shift of 50 cents with a transpose of 100
        // gives 1.5 semitones.
        s.shift = curve_mode || !note ? transpose / 100.0 : (note->shift_cents + transpose) / 100.0;
        s.formant = note ? note->formant_cents / 100.0 : 0.0;
        for (const auto& [a, b] : regions)
            if (a <= mid && mid < b) s.region = true;
    }
    return settings;
}

}  // namespace

std::string RenderError::message() const {
    switch (kind) {
        case Kind::MonophonicNotes: return "pitch notes must use voice_id 0 or 1 and must not overlap within a voice";
        case Kind::Limit: return "clip processing exceeds the configured frame or segment limit";
        case Kind::Subframe: return "warp/note boundary collapses below one source or output frame";
        case Kind::Range:
            return "segment stretch must be 0.5..=2 and pitch shift (note shift plus clip transpose) -1200..=1200 cents";
        case Kind::MissingPitchCorrection:
            return "straighten/vibrato/pitch follow need the clip's pitch correction curve (prepare it through "
                   "ScriptSession)";
        case Kind::MissingLevelEnvelope:
            return "level follow needs the clip's level envelope (prepare it through ScriptSession)";
        case Kind::Transform: return transform ? dsp::time_pitch_error_text(*transform) : std::string();
    }
    return {};
}

// Two keys are equal when the planned work matches exactly. The source is compared by address
// rather than by its samples, doubles by their bits, and lists in order, so the same gain regions
// in a different order make a different key.
bool ClipJobKey::operator==(const ClipJobKey& o) const {
    const auto segments_equal = [](const std::vector<ClipSegment>& a, const std::vector<ClipSegment>& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const ClipSegment& x, const ClipSegment& y) {
                   return x.source_start == y.source_start && x.source_end == y.source_end &&
                          x.output_start == y.output_start && x.output_end == y.output_end &&
                          same_bits(x.shift_semitones, y.shift_semitones) &&
                          same_bits(x.formant_semitones, y.formant_semitones) && x.in_shift_region == y.in_shift_region;
               });
    };
    const auto curves_equal = [](const std::optional<CurveKey>& a, const std::optional<CurveKey>& b) {
        if (a.has_value() != b.has_value()) return false;
        // Both are absent or both present at this point, so testing a alone is enough before
        // dereferencing the two.
        return !a || (a->hop_frames == b->hop_frames && same_bits(a->values, b->values));
    };
    if (source_identity != o.source_identity || sample_rate != o.sample_rate ||
        source_start_frame != o.source_start_frame || !segments_equal(segments, o.segments) || algorithm != o.algorithm ||
        !curves_equal(pitch_curve_key, o.pitch_curve_key) || !curves_equal(level_curve_key, o.level_curve_key))
        return false;
    if (gain_regions.size() != o.gain_regions.size()) return false;
    for (std::size_t i = 0; i < gain_regions.size(); ++i) {
        const GainRegion& a = gain_regions[i];
        const GainRegion& b = o.gain_regions[i];
        if (a.output_start != b.output_start || a.output_end != b.output_end || !same_bits(a.gain_db, b.gain_db))
            return false;
    }
    if (voice_plan.has_value() != o.voice_plan.has_value()) return false;
    if (!voice_plan) return true;
    if (!segments_equal(voice_plan->segments, o.voice_plan->segments)) return false;
    const auto& na = voice_plan->notes;
    const auto& nb = o.voice_plan->notes;
    return na.size() == nb.size() && std::equal(na.begin(), na.end(), nb.begin(), [](const VoiceNote& x, const VoiceNote& y) {
               return x.voice == y.voice && same_bits(x.span.start_sec, y.span.start_sec) &&
                      same_bits(x.span.end_sec, y.span.end_sec) && same_bits(x.span.pitch_midi, y.span.pitch_midi);
           });
}

// Tells whether the clip differs from its plain source. A warp map whose points all keep their
// time does not count, and neither does a note without shift, formant, gain or pitch shaping.
bool clip_needs_render(const Clip& clip) {
    for (const auto& point : clip.warp_map.points)
        if (point.source_sec != point.timeline_sec) return true;
    for (const PitchNote& n : clip.pitch_map.notes)
        if (n.shift_cents != 0.0 || n.formant_cents != 0.0 || n.gain_db != 0.0) return true;
    if (model::needs_pitch_shaping(clip)) return true;
    // The negated test lets a strength of zero or less need no rendering while a NaN strength
    // still does.
    return clip.level_follow && !(clip.level_follow->strength <= 0.0);
}

// Plans the segments of a single voice: collects the bounds where a setting or the stretch may
// change, rounds them to frames, joins segments that are too short, and moves the output positions
// so that every stretch stays within 0.5 to 2. The returned segments are contiguous in source and
// output, and the last one ends at output_frames.
RenderResult<std::vector<ClipSegment>> render_clip_segments_detail(const Clip& clip, std::uint32_t sample_rate,
                                                                   std::uint64_t source_frames,
                                                                   std::uint64_t output_frames,
                                                                   std::uint64_t max_segments, bool curve_mode) {
    // Read as one array: the walks below index it at every bound.
    const std::vector<model::WarpPoint> warp = clip.warp_map.points.to_vector();
    const std::uint64_t warp_count = warp.size();
    const std::uint64_t note_count = clip.pitch_map.notes.size();
    // A coarse limit, checked before the notes are copied and sorted; the exact segment count is
    // checked once duplicates are gone. With max_segments 10 it is 44, so 20 points and 12 notes,
    // 20 + 24 + 2 = 46, are refused. The 128-bit type keeps the product from overflowing.
    const unsigned __int128 boundary_bound = static_cast<unsigned __int128>(max_segments) * 4 + 4;
    if (static_cast<unsigned __int128>(warp_count) + 2 * static_cast<unsigned __int128>(note_count) + 2 > boundary_bound)
        return fail(Kind::Limit);
    // Where the map has points, its last source time ends the plan and the clip's duration is not
    // consulted.
    const double end = warp.empty() ? clip.duration_sec : warp.back().source_sec;

    std::vector<PitchNote> notes(clip.pitch_map.notes.begin(), clip.pitch_map.notes.end());
    // Total order keeps the comparison valid even for a NaN start, which a plain < would not give
    // the sort. The overlap check and the merging of regions below both need the notes in order of
    // start.
    std::stable_sort(notes.begin(), notes.end(), [](const PitchNote& a, const PitchNote& b) { return total_less(a.start_sec, b.start_sec); });
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (notes[i].voice_id != 0) return fail(Kind::MonophonicNotes);
        // Touching notes pass: a note may start exactly where the one before it ends.
        if (i > 0 && notes[i].start_sec < notes[i - 1].end_sec) return fail(Kind::MonophonicNotes);
    }

    const double transpose = clip.transpose_cents;
    if (std::fabs(transpose) > 1200.0) return fail(Kind::Range);
    for (const PitchNote& n : notes) {
        // The limit applies to the sum as well as to the transpose alone: a shift of 900 cents
        // with a transpose of 400 makes 1300 and is refused, although both are within 1200.
        const bool ok = !(std::fabs(n.shift_cents + transpose) > 1200.0) && n.straighten >= 0.0 && n.straighten <= 1.0 &&
                        n.vibrato >= 0.0 && n.vibrato <= 2.0 && !(std::fabs(n.formant_cents) > 1200.0) &&
                        std::fabs(n.tilt) <= 12.0 && n.gain_db >= -60.0 && n.gain_db <= 12.0;
        if (!ok) return fail(Kind::Range);
    }

    // The inner max keeps the clamp's upper limit from falling below its lower one when the end is
    // negative.
    const auto clamp_end = [&](double t) { return std::clamp(t, 0.0, std::max(end, 0.0)); };
    // In source order as they come when the map is ordered, so that sorting is only a check.
    std::vector<double> bounds;
    bounds.reserve(warp.size() + 2);
    bounds.push_back(0.0);
    for (const auto& point : warp) bounds.push_back(point.source_sec);
    bounds.push_back(end);
    for (const PitchNote& n : notes) {
        // A note that changes neither formant nor, outside curve mode, shift needs no bounds: its
        // segment would get the same settings as one without a note.
        if (n.formant_cents != 0.0 || (!curve_mode && n.shift_cents != 0.0)) {
            bounds.push_back(clamp_end(n.start_sec));
            bounds.push_back(clamp_end(n.end_sec));
        }
    }
    std::vector<std::pair<double, double>> regions;
    if (curve_mode) {
        for (const PitchNote& n : notes) {
            if (n.shift_cents == 0.0) continue;
            // Regions reach 50 ms past the note on both sides, and one that starts less than 200
            // ms after the last region's end is merged into it. Notes at 1.0 to 1.5 and 1.7 to 2.0
            // give 0.95 to 1.55 and 1.65 to 2.05, 0.1 apart, hence one region from 0.95 to 2.05.
            // Comparing with the last region is enough because the notes are sorted.
            const double a = clamp_end(n.start_sec - 0.05);
            const double b = clamp_end(n.end_sec + 0.05);
            if (!regions.empty() && a < regions.back().second + 0.2) regions.back().second = std::max(regions.back().second, b);
            else regions.emplace_back(a, b);
        }
        for (const auto& [a, b] : regions) {
            bounds.push_back(a);
            bounds.push_back(b);
        }
    }
    // Bounds that compare equal have the same bits, so any sorted order is this one.
    if (!std::is_sorted(bounds.begin(), bounds.end(), total_less)) std::sort(bounds.begin(), bounds.end(), total_less);
    // Removes just neighbouring duplicates, so it has to follow the sort. A note that starts on a
    // warp point would otherwise leave a segment of zero length.
    bounds.erase(std::unique(bounds.begin(), bounds.end(), [](double a, double b) { return same_bits(a, b); }), bounds.end());
    const std::size_t segment_count = bounds.size() - 1;
    if (segment_count > max_segments) return fail(Kind::Limit);
    // Start and end were the same bound, as with a clip of zero duration and no warp points.
    if (segment_count == 0) return fail(Kind::Subframe);

    const std::vector<double> warped = warp_bounds(warp, bounds, sources_ordered(warp));
    std::vector<std::uint64_t> source_at(bounds.size()), output_at(bounds.size());
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        source_at[i] = std::min(frame_at(bounds[i], sample_rate), source_frames);
        // The ends are pinned to 0 and output_frames whatever the warp says, so that rounding
        // cannot leave a gap at either end of the output. Inner bounds are rounded and capped at
        // the available frames.
        if (i == 0) output_at[i] = 0;
        else if (i + 1 == bounds.size()) output_at[i] = output_frames;
        else output_at[i] = std::min(frame_at(warped[i], sample_rate), output_frames);
    }

    const auto settings = segment_settings(bounds, warped, notes, regions, transpose, curve_mode);
    if (!settings) return std::unexpected(settings.error());

    // Starts at 4 ms, 192 frames at 48000 Hz, and at least one frame at very low rates.
    std::uint64_t min_len = std::max<std::uint64_t>(1, sample_rate / 250);
    // Tries to place the groups; when no placement keeps the stretches in range, it doubles the
    // minimum length so that more segments merge. The loop ends at the latest when a single group
    // is left.
    for (;;) {
        const std::vector<Group> groups = group_segments(source_at, min_len);
        const std::size_t m = groups.size();
        std::vector<std::size_t> g(m + 1);
        for (std::size_t k = 0; k < m; ++k) g[k] = groups[k].first;
        g[m] = groups.back().last;
        std::vector<std::uint64_t> s(m), d(m + 1), lo(m + 1), hi(m + 1);
        for (std::size_t k = 0; k < m; ++k) s[k] = source_at[g[k + 1]] - source_at[g[k]];
        for (std::size_t k = 0; k <= m; ++k) d[k] = output_at[g[k]];
        bool feasible = true;
        // Going back from the fixed end, lo and hi become the range of output positions at which a
        // boundary still lets the groups after it reach that end with stretches of 0.5 to 2. For a
        // last group of 100 source frames and an end at 130, lo is 0, as 200 frames would more
        // than suffice, and hi is 130 - 50 = 80.
        lo[m] = hi[m] = d[m];
        for (std::size_t k = m; k-- > 0;) {
            const unsigned __int128 twice = static_cast<unsigned __int128>(s[k]) * 2;
            lo[k] = twice >= lo[k + 1] ? 0 : lo[k + 1] - static_cast<std::uint64_t>(twice);
            const std::uint64_t half = ceil_half(s[k]);
            // Even at half length the remaining groups do not fit before the end; subtracting
            // would wrap around.
            if (half > hi[k + 1]) {
                feasible = false;
                break;
            }
            hi[k] = hi[k + 1] - half;
        }
        // The first boundary is fixed at output frame 0, so lo[0] must have come down to 0: the
        // groups at double length have to cover the whole output.
        feasible = feasible && d[0] >= lo[0] && d[0] <= hi[0];
        if (!feasible) {
            if (m == 1) return fail(Kind::Range);
            min_len *= 2;
            continue;
        }
        // Forward pass: boundaries are placed from left to right, as near to their wished
        // positions d as the ranges and the previous boundary allow. Two groups of 100 source
        // frames with wishes 0, 90, 130 get 0, 80, 130, since hi is 80 at the middle one. The
        // backward pass must come first, for it guarantees that low does not exceed high.
        std::vector<std::uint64_t> p(m + 1);
        p[0] = d[0];
        for (std::size_t k = 1; k <= m; ++k) {
            const std::uint64_t prev_s = s[k - 1];
            const std::uint64_t low = std::max(lo[k], p[k - 1] + ceil_half(prev_s));
            const unsigned __int128 far = static_cast<unsigned __int128>(p[k - 1]) + 2 * static_cast<unsigned __int128>(prev_s);
            const std::uint64_t high = static_cast<std::uint64_t>(std::min<unsigned __int128>(hi[k], far));
            p[k] = std::min(std::max(d[k], low), high);
        }

        std::vector<ClipSegment> result;
        for (std::size_t k = 0; k < m; ++k) {
            const std::uint64_t src0 = source_at[g[k]], src1 = source_at[g[k + 1]];
            const std::uint64_t out0 = p[k], out1 = p[k + 1];
            if (src1 <= src0 || out1 <= out0) return fail(Kind::Subframe);
            const std::uint64_t src_len = src1 - src0, out_len = out1 - out0;
            // Checks in whole frames that the chosen lengths keep the stretch within 0.5 to 2.
            // Products are taken in 128 bits so that long clips cannot overflow them.
            if (static_cast<unsigned __int128>(out_len) * 2 < src_len || out_len > static_cast<unsigned __int128>(src_len) * 2)
                return fail(Kind::Range);
            const SegmentSettings& set = (*settings)[groups[k].settings];
            if (!result.empty()) {
                ClipSegment& prev = result.back();
                const std::uint64_t prev_src = prev.source_end - prev.source_start;
                const std::uint64_t prev_out = prev.output_end - prev.output_start;
                // Segments with the same settings and exactly the same stretch are joined, as when
                // a warp point lies on a straight line. The ratios are compared by cross products
                // without rounding: 100 to 150 and 200 to 300 frames match, since 150 * 200 equals
                // 100 * 300, and become one segment of 300 to 450.
                if (same_bits(prev.shift_semitones, set.shift) && same_bits(prev.formant_semitones, set.formant) &&
                    prev.in_shift_region == set.region &&
                    static_cast<unsigned __int128>(prev_out) * src_len == static_cast<unsigned __int128>(prev_src) * out_len) {
                    prev.source_end = src1;
                    prev.output_end = out1;
                    continue;
                }
            }
            result.push_back({src0, src1, out0, out1, set.shift, set.formant, set.region});
        }
        return result;
    }
}

namespace {

// Straightening, vibrato, tilt, drawn lines, pitch following and formant shifts can only be made by
// the Voice algorithm, so a clip that asks for any of them is rendered with it whatever its setting.
model::ClipAlgorithm algorithm_in_force(const ClipRenderCache& cache, const Clip& clip) {
    // Looks at the notes of both voices, since render_clip calls this before splitting them. The
    // cache's override is consulted just when nothing forces Voice.
    const bool formants = std::ranges::any_of(clip.pitch_map.notes, [](const PitchNote& n) { return n.formant_cents != 0.0; });
    if (formants || model::needs_pitch_shaping(clip)) return model::ClipAlgorithm::Voice;
    return cache.algorithm_override.value_or(clip.algorithm);
}

}  // namespace

// Builds the complete job for a clip without rendering audio. The source must not be null, because
// its sample rate is read here. Curves and envelopes that the clip depends on have to be in the
// cache under the clip's id beforehand; a missing one is an error, not a silent fallback.
RenderResult<ClipJob> render_clip(const ClipRenderCache& cache, const Clip& clip, const SharedAudio& source,
                                  std::uint64_t source_start_frame, std::uint64_t source_frames,
                                  std::uint64_t output_frames) {
    if (output_frames > cache.max_frames || source_frames > cache.max_frames) return fail(Kind::Limit);
    const model::ClipAlgorithm algorithm = algorithm_in_force(cache, clip);
    bool two_voices = false;
    for (const PitchNote& n : clip.pitch_map.notes) {
        if (n.voice_id > 1) return fail(Kind::MonophonicNotes);
        if (n.voice_id == 1) two_voices = true;
    }
    const std::uint32_t rate = source->sample_rate;

    ClipJob job;
    // From here on, first stands for the clip as the main segments see it: the whole clip when one
    // voice is used, otherwise voice 0 alone.
    Clip first = two_voices ? clip_with_voice(clip, 0) : clip;
    std::optional<Clip> second;
    if (two_voices) {
        second = clip_with_voice(clip, 1);
        std::pair<std::vector<dsp::NoteSpan>, std::vector<dsp::NoteSpan>> inputs;
        for (const PitchNote& n : clip.pitch_map.notes) {
            // Notes with a pitch_midi of 0 are left out of the spans used to separate the voices,
            // but their gains still become regions and their shifts still enter the plan.
            if (n.pitch_midi == 0.0) continue;
            (n.voice_id == 0 ? inputs.first : inputs.second).push_back({n.start_sec, n.end_sec, n.pitch_midi});
        }
        job.voice_inputs = std::move(inputs);
    }
    bool curve_mode = false;
    // Under Voice, a shifted note in the first voice moves note shifts from the segments into a
    // curve over time. The second voice does not take part: it is planned without a curve further
    // down.
    if (algorithm == model::ClipAlgorithm::Voice)
        for (const PitchNote& n : first.pitch_map.notes)
            if (n.shift_cents != 0.0) curve_mode = true;

    auto segments = render_clip_segments_detail(first, rate, source_frames, output_frames, cache.max_segments, curve_mode);
    if (!segments) return std::unexpected(segments.error());
    job.key.segments = std::move(*segments);

    // Adds the notes' shift curve to what the curve already holds, so it must run once per curve.
    // Value i belongs to second i * hop_frames / rate; with a hop of 240 at 48000 Hz, value 200
    // lies at 1.0 s. Times at or past the end are held just before it.
    const auto note_curve_values = [&](FrameCurve& curve) {
        const std::vector<PitchNote> notes(first.pitch_map.notes.begin(), first.pitch_map.notes.end());
        const double duration = static_cast<double>(source_frames) / rate;
        const model::NoteCurve shape = model::note_curve_at(notes, duration);
        for (std::size_t i = 0; i < curve.values.size(); ++i) {
            const double t = std::min(static_cast<double>(i) * static_cast<double>(curve.hop_frames) / rate,
                                      std::max(duration - 1e-9, 0.0));
            curve.values[i] += model::segment_value_at(shape, t);
        }
    };
    if (model::needs_pitch_shaping(first)) {
        const auto found = cache.pitch_corrections.find(clip.id);
        if (found == cache.pitch_corrections.end() || !found->second) return fail(Kind::MissingPitchCorrection);
        const FrameCurve& stored = *found->second;
        // The hop is a divisor below, so zero has to be refused before the curve is sized.
        if (stored.hop_frames == 0) return fail(Kind::Range);
        for (double v : stored.values)
            if (!std::isfinite(v)) return fail(Kind::Range);
        if (curve_mode) {
            // The stored curve is shared with the cache. Adding the notes to it directly would add
            // them again at the next render, so a copy takes them.
            auto curve = std::make_shared<FrameCurve>(stored);
            // Lengthened with zeros but not shortened. The two extra values carry the curve past
            // the last source frame: 1000 frames with a hop of 240 need 4 + 2 = 6 values, the last
            // one at frame 1200.
            curve->values.resize(std::max<std::size_t>(curve->values.size(), source_frames / stored.hop_frames + 2), 0.0);
            note_curve_values(*curve);
            job.pitch_curve = std::move(curve);
        } else {
            // Nothing is added, so the cache's curve is shared without a copy.
            job.pitch_curve = found->second;
        }
    } else if (curve_mode) {
        auto curve = std::make_shared<FrameCurve>();
        // One value every 5 ms, 240 frames at 48000 Hz; the max keeps a very low rate from giving
        // a hop of zero.
        curve->hop_frames = std::max<std::uint64_t>(1, rate / 200);
        curve->values.assign(source_frames / curve->hop_frames + 2, 0.0);
        note_curve_values(*curve);
        job.pitch_curve = std::move(curve);
    }

    if (clip.level_follow && clip.level_follow->strength > 0.0) {
        const auto found = cache.level_envelopes.find(clip.id);
        if (found == cache.level_envelopes.end() || !found->second) return fail(Kind::MissingLevelEnvelope);
        // render_clip_voices divides by this hop and turns the values into gains as decibels, so a
        // zero hop, a non-finite value or one beyond 24 is refused here, before it can reach the
        // samples.
        if (found->second->hop_frames == 0) return fail(Kind::Range);
        for (double v : found->second->values)
            if (!std::isfinite(v) || std::fabs(v) > 24.0) return fail(Kind::Range);
        job.level_curve = found->second;
    }

    // Turns note gains into output frames. The end is capped at the output length, and a note that
    // lies past it or rounds to nothing is dropped by start < stop. Regions of both voices go into
    // one list and are later applied to the mixed signal.
    const auto add_gain_regions = [&](const Clip& c) {
        for (const PitchNote& n : c.pitch_map.notes) {
            if (!std::isfinite(n.gain_db) || n.gain_db == 0.0) continue;
            const std::uint64_t start = frame_at(warp_gain(c.warp_map, n.start_sec), rate);
            const std::uint64_t stop = std::min(frame_at(warp_gain(c.warp_map, n.end_sec), rate), output_frames);
            if (start < stop) job.key.gain_regions.push_back({start, stop, n.gain_db});
        }
    };
    add_gain_regions(first);
    if (second) add_gain_regions(*second);

    if (second) {
        // Planned with the same frame counts as the first voice, so the two renders have equal
        // length and can be added sample by sample.
        auto voice_segments =
            render_clip_segments_detail(*second, rate, source_frames, output_frames, cache.max_segments, false);
        if (!voice_segments) return std::unexpected(voice_segments.error());
        VoicePlan plan;
        plan.segments = std::move(*voice_segments);
        // The spans go into the key with their voice number, since they decide how the voices are
        // separated: two clips with equal segments but different spans must not share a result.
        for (const auto& span : job.voice_inputs->first) plan.notes.push_back({span, 0});
        for (const auto& span : job.voice_inputs->second) plan.notes.push_back({span, 1});
        job.key.voice_plan = std::move(plan);
    }

    // The key takes copies of the values, so that curves held in different objects with equal
    // content compare equal.
    if (job.pitch_curve) job.key.pitch_curve_key = CurveKey{job.pitch_curve->hop_frames, job.pitch_curve->values};
    if (job.level_curve) job.key.level_curve_key = CurveKey{job.level_curve->hop_frames, job.level_curve->values};
    job.key.source_identity = source.get();
    job.key.source_start_frame = source_start_frame;
    job.key.sample_rate = rate;
    job.key.algorithm = algorithm;
    job.source = source;
    job.source_frames = source_frames;
    job.output_frames = output_frames;
    return job;
}

namespace {

// One call of the time and pitch routines: segments a..=b, whose shifts match, read from source
// frames s0..s1 (the segments and a crossfade's length either side) into `total` frames.
struct ClipRun {
    std::size_t a = 0, b = 0;
    // lead and tail are the source frames read before and after the segments, pre and post their
    // lengths in the output, and span the output of the segments themselves; total is pre + span +
    // post.
    std::uint64_t s0 = 0, s1 = 0, lead = 0, tail = 0, pre = 0, post = 0, span = 0, total = 0;
    dsp::TimePitchParams params;
};

RenderResult<ClipRun> clip_run_at(std::span<const ClipSegment> segments, std::size_t a, std::uint32_t sample_rate,
                                  std::uint64_t input_length, std::uint64_t max_frames) {
    // A crossfade of 10 ms, 480 frames at 48000 Hz.
    const std::uint64_t fade = std::max<std::uint64_t>(1, sample_rate / 100);
    const auto output_equals_source = [](const ClipSegment& s) {
        return s.output_end - s.output_start == s.source_end - s.source_start;
    };
    ClipRun run;
    run.a = run.b = a;
    std::size_t& b = run.b;
    // Extends the run while shift and formant stay the same, so that changes of stretch alone are
    // handled in one call without a crossfade. A step into or out of a shift region ends it just
    // when both neighbours keep their length; if either is stretched the run goes on.
    while (b + 1 < segments.size()) {
        const ClipSegment& prev = segments[b];
        const ClipSegment& next = segments[b + 1];
        if (!same_bits(prev.shift_semitones, next.shift_semitones) ||
            !same_bits(prev.formant_semitones, next.formant_semitones))
            break;
        if (prev.in_shift_region != next.in_shift_region && output_equals_source(prev) && output_equals_source(next))
            break;
        ++b;
    }
    const ClipSegment& first = segments[a];
    const ClipSegment& last = segments[b];
    // The fades are cut short at the start and end of the input; the test avoids unsigned
    // wrap-around for a segment near frame 0.
    run.s0 = first.source_start > fade ? first.source_start - fade : 0;
    run.s1 = std::min(last.source_end + fade, input_length);
    run.lead = first.source_start - run.s0;
    run.tail = run.s1 > last.source_end ? run.s1 - last.source_end : 0;
    // The margins are stretched like the segment next to them, so the fade moves at the same speed
    // as the audio it leads into: 480 frames beside a segment stretched 1.5 times become 720.
    // Segments must have source length, which the planner ensures.
    const double ratio_a = static_cast<double>(first.output_end - first.output_start) /
                           static_cast<double>(first.source_end - first.source_start);
    const double ratio_b = static_cast<double>(last.output_end - last.output_start) /
                           static_cast<double>(last.source_end - last.source_start);
    run.pre = static_cast<std::uint64_t>(std::round(static_cast<double>(run.lead) * ratio_a));
    run.post = static_cast<std::uint64_t>(std::round(static_cast<double>(run.tail) * ratio_b));
    run.span = last.output_end - first.output_start;
    run.total = run.pre + run.span + run.post;
    if (run.total > max_frames) return fail(Kind::Limit);
    if (run.s1 <= run.s0) return fail(Kind::Subframe);
    run.params.time_ratio = static_cast<double>(run.total) / static_cast<double>(run.s1 - run.s0);
    run.params.semitones = first.shift_semitones;
    run.params.max_frames = max_frames;
    return run;
}

// The warp map of a run of several segments, from its first read frame.
std::vector<dsp::FrameAnchor> clip_run_anchors(const ClipRun& run, std::span<const ClipSegment> segments) {
    // Anchors count from the first frame read and the first frame produced. If frames 1000 to 2000
    // go to 1500 to 3000 with 480 frames either side, s0 is 520 and pre 720, so the anchors are
    // (0, 0), (480, 720), (1480, 2220) and (1960, 2940). A margin of zero adds no anchor, which
    // would repeat its neighbour.
    const std::uint64_t origin = segments[run.a].output_start;
    std::vector<dsp::FrameAnchor> anchors{{0, 0}};
    if (run.lead > 0) anchors.push_back({run.lead, run.pre});
    for (std::size_t c = run.a; c <= run.b; ++c)
        anchors.push_back({segments[c].source_end - run.s0, segments[c].output_end - origin + run.pre});
    if (run.tail > 0) anchors.push_back({run.s1 - run.s0, run.total});
    return anchors;
}

}  // namespace

RenderResult<std::vector<float>> render_clip_segments(std::span<const float> input, std::uint64_t output_frames,
                                                      std::uint32_t sample_rate, std::span<const ClipSegment> segments,
                                                      std::uint64_t max_frames, bool use_voice,
                                                      const FrameCurve* pitch_curve) {
    // Runs overlap in their margins. Samples are added up with their weights and divided by the
    // total weight at the end, so the ramps of two neighbours need not sum to one.
    std::vector<double> sum(output_frames, 0.0), weight(output_frames, 0.0);
    std::size_t a = 0;
    while (a < segments.size()) {
        const auto planned = clip_run_at(segments, a, sample_rate, input.size(), max_frames);
        if (!planned) return std::unexpected(planned.error());
        const ClipRun& run = *planned;
        const std::size_t b = run.b;
        const ClipSegment& first = segments[a];
        const std::uint64_t s0 = run.s0, s1 = run.s1, pre = run.pre, post = run.post, span = run.span, total = run.total;
        const dsp::TimePitchParams& params = run.params;
        dsp::VoiceOptions options;
        if (pitch_curve) {
            options.pitch_curve = std::span<const double>(pitch_curve->values);
            options.curve_hop = pitch_curve->hop_frames;
        }
        // The curve counts from the start of the input while the piece starts at s0; without the
        // offset later runs would read the curve's beginning.
        options.curve_offset = s0;
        options.formant_semitones = first.formant_semitones;
        const auto algorithm = use_voice ? model::ClipAlgorithm::Voice : model::ClipAlgorithm::Spectral;
        const std::span<const float> piece = input.subspan(static_cast<std::size_t>(s0), static_cast<std::size_t>(s1 - s0));
        dsp::TimePitchResult<std::vector<float>> rendered;
        // A single segment has one constant ratio, given by the params; several need the anchors
        // to change the stretch along the way.
        if (a == b) {
            rendered = dsp::voice_shift(piece, sample_rate, params, algorithm, options);
        } else {
            rendered = dsp::voice_shift_notes(piece, sample_rate, params, algorithm, options, clip_run_anchors(run, segments));
        }
        if (!rendered) return std::unexpected(RenderError{Kind::Transform, rendered.error()});

        // Signed, because the lead-in may begin before the output does: a segment at output frame
        // 100 with a pre of 300 starts at -200, and its first 200 frames are skipped below.
        const std::int64_t origin = static_cast<std::int64_t>(first.output_start) - static_cast<std::int64_t>(pre);
        for (std::size_t j = 0; j < rendered->size(); ++j) {
            const std::int64_t p = origin + static_cast<std::int64_t>(j);
            if (p < 0 || static_cast<std::uint64_t>(p) >= output_frames) continue;
            double w = 1.0;
            // Rises from 0 over the lead-in, stays at 1 over the segments and falls over the tail.
            // With a pre of 4 the weights are 0, 0.25, 0.5, 0.75 and then 1.
            if (j < pre) w = static_cast<double>(j) / static_cast<double>(pre);
            else if (j >= pre + span) w = static_cast<double>(total - j) / static_cast<double>(std::max<std::uint64_t>(post, 1));
            sum[static_cast<std::size_t>(p)] += static_cast<double>((*rendered)[j]) * w;
            weight[static_cast<std::size_t>(p)] += w;
        }
        a = b + 1;
    }
    std::vector<float> out(output_frames);
    for (std::size_t i = 0; i < output_frames; ++i) {
        // A frame that no run covered has weight 0, and 0 / 0 gives NaN; the check below reports
        // it as a NonFinite error together with bad values from the dsp routines.
        const float v = static_cast<float>(sum[i] / weight[i]);
        if (!std::isfinite(v))
            return std::unexpected(RenderError{Kind::Transform, dsp::TimePitchError{dsp::TimePitchError::Kind::NonFinite}});
        out[i] = v;
    }
    return out;
}

// Renders one channel in a fixed order: separate the voices, render both, mix, apply the level
// envelope, then the note gains. The channel must exist, since at throws std::out_of_range
// otherwise, which the handlers below do not turn into an error.
RenderResult<std::vector<float>> render_clip_voices(const ClipJob& job, std::size_t channel, std::uint64_t max_frames) {
    try {
        const std::vector<float>& samples = job.source->channels.at(channel);
        const std::uint32_t rate = job.key.sample_rate;
        // Zeros stand in for source that the channel does not have: with 1000 samples, a start at
        // 900 and 300 frames wanted, 100 are copied and 200 stay silent.
        std::vector<float> input(job.source_frames, 0.0f);
        const std::uint64_t start = std::min<std::uint64_t>(job.key.source_start_frame, samples.size());
        const std::uint64_t available = std::min<std::uint64_t>(samples.size() - start, job.source_frames);
        std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(start), available, input.begin());

        std::vector<float> second;
        if (job.key.voice_plan && job.voice_inputs) {
            std::vector<float> extracted = dsp::voices_process(input, rate, job.voice_inputs->first, job.voice_inputs->second);
            const std::size_t n = std::min(extracted.size(), input.size());
            // What was extracted is the second voice; taking it out leaves the first voice and
            // everything that belongs to neither, which the main segments then process. This has
            // to happen before the input is rendered, or the second voice would be heard twice.
            for (std::size_t i = 0; i < n; ++i) input[i] -= extracted[i];
            auto rendered = render_clip_segments(extracted, job.output_frames, rate, job.key.voice_plan->segments,
                                                 max_frames, false, nullptr);
            if (!rendered) return rendered;
            second = std::move(*rendered);
        }
        auto out = render_clip_segments(input, job.output_frames, rate, job.key.segments, max_frames,
                                        job.key.algorithm == model::ClipAlgorithm::Voice, job.pitch_curve.get());
        if (!out) return out;
        std::vector<float>& signal = *out;
        // With one voice, second is empty and nothing is added.
        for (std::size_t i = 0; i < std::min(signal.size(), second.size()); ++i) signal[i] += second[i];

        if (job.level_curve && !job.level_curve->values.empty()) {
            const FrameCurve& env = *job.level_curve;
            const std::size_t count = env.values.size();
            for (std::size_t i = 0; i < signal.size(); ++i) {
                // The envelope is read along the output, interpolated in decibels and held at its
                // last value past its end. With a hop of 100 and values 0 and -6, frame 50 gets -3
                // dB, a factor of about 0.71.
                const double w = static_cast<double>(i) / static_cast<double>(env.hop_frames);
                const std::size_t j = std::min(static_cast<std::size_t>(std::floor(w)), count - 1);
                const double f = std::min(w - static_cast<double>(j), 1.0);
                const double level = env.values[j] + f * (env.values[std::min(j + 1, count - 1)] - env.values[j]);
                signal[i] = static_cast<float>(signal[i] * std::pow(10.0, level / 20.0));
            }
        }
        // Note gains fade in and out over 5 ms, 240 frames at 48000 Hz, to avoid a jump in level
        // at the region's edges.
        const double ramp = static_cast<double>(std::max<std::uint32_t>(1, rate / 200));
        for (const GainRegion& region : job.key.gain_regions) {
            const double g = std::pow(10.0, region.gain_db / 20.0);
            const std::uint64_t end = std::min<std::uint64_t>(signal.size(), region.output_end);
            for (std::uint64_t k = region.output_start; k < end; ++k) {
                // The distance to the nearer edge sets the gain: 1 at the edges, g from one ramp
                // inwards. For g = 2 and a distance of 120 of 240 frames the factor is 1.5. A
                // region shorter than two ramps does not reach g. Regions that overlap multiply.
                const double d = static_cast<double>(std::min(k - region.output_start, end - 1 - k));
                signal[k] = static_cast<float>(signal[k] * (1.0 + (g - 1.0) * std::min(d / ramp, 1.0)));
            }
        }
        return out;
    } catch (const std::bad_alloc&) {
        return fail(Kind::Limit);  // a clip too large for the memory at hand
    } catch (const std::length_error&) {
        return fail(Kind::Limit);
    }
}

namespace {

// Far below the magnitudes at which the stretch, the shift's resampling or a note's gain could
// leave the float range.
constexpr float kSureSampleMagnitude = 1e6f;
// A factor of a million, so a sample at the magnitude limit becomes 1e12, still far from a float's
// largest value of about 3.4e38.
constexpr double kSureGainDb = 120.0;

// On the magnitude's bits, which order as the magnitudes do and put NaN above infinity, and
// block by block without an early exit inside a block, so that the loop is vectorised and carries
// only an or from one step to the next: an edit of a clip runs this over the clip's whole source.
bool sure_samples(std::span<const float> samples) {
    constexpr std::uint32_t kMagnitude = 0x7fffffffu;
    constexpr std::uint32_t kSure = std::bit_cast<std::uint32_t>(kSureSampleMagnitude);
    constexpr std::size_t kBlock = 4096;
    for (std::size_t at = 0; at < samples.size(); at += kBlock) {
        const std::span<const float> block = samples.subspan(at, std::min(kBlock, samples.size() - at));
        std::uint32_t over = 0;
        // Masking the sign bit lets one comparison cover both signs: -2e6 is over the limit like
        // 2e6, and so are infinity and NaN, while exactly 1e6 passes.
        for (const float x : block) over |= (std::bit_cast<std::uint32_t>(x) & kMagnitude) > kSure ? 1u : 0u;
        if (over) return false;
    }
    return true;
}

// Whether the segments fill the output from its start to its end without a gap, so that every
// output frame is weighed by at least one run.
bool segments_fill(std::span<const ClipSegment> segments, std::uint64_t output_frames) {
    // A frame outside the segments could end up with weight 0 in render_clip_segments and fail
    // there. An empty list is refused even for an output of no frames.
    if (segments.empty() || segments.front().output_start != 0 || segments.back().output_end != output_frames)
        return false;
    for (std::size_t i = 1; i < segments.size(); ++i)
        if (segments[i].output_start != segments[i - 1].output_end) return false;
    return true;
}

// The checks of the Spectral routines for each run, made before they look at the audio.
bool spectral_runs_render(std::span<const ClipSegment> segments, std::uint32_t rate, std::uint64_t input_length,
                          std::uint64_t max_frames) {
    std::size_t a = 0;
    while (a < segments.size()) {
        const auto run = clip_run_at(segments, a, rate, input_length, max_frames);
        // Runs are formed by the same function the renderer uses, so they match its calls one for
        // one. Formant shifts are refused because these checks cover the Spectral routines alone.
        if (!run || segments[a].formant_semitones != 0.0) return false;
        const std::uint64_t n = run->s1 - run->s0;
        if (run->a == run->b) {
            const auto frames = dsp::time_pitch_frames(n, rate, run->params);
            // A length other than total would not line up with the fade weights, which are
            // computed from pre, span and post.
            if (!frames || frames->output != run->total) return false;
        } else {
            const std::vector<dsp::FrameAnchor> anchors = clip_run_anchors(*run, segments);
            // The ratio is taken from the last anchor, which lies at run total whether or not
            // there is a tail.
            const dsp::TimePitchParams warped{static_cast<double>(anchors.back().output_frame) / static_cast<double>(n),
                                              run->params.semitones, run->params.max_frames};
            if (!dsp::time_pitch_frames(n, rate, warped, anchors)) return false;
        }
        a = run->b + 1;
    }
    return true;
}

}  // namespace

// The Voice algorithm without a curve or formant shift makes the same checks before it looks at the
// audio, stretches its base with the Spectral routines and blends into it grains read by linear
// interpolation and at most four times as loud, so over audio of ordinary magnitude it fails no
// more often than they do.
bool clip_job_renders(const ClipJob& job, std::uint64_t max_frames) {
    // False means that success is not certain from these checks, not that the job would fail. Jobs
    // with curves or a second voice are left to the actual render.
    if (job.key.voice_plan || job.voice_inputs || job.pitch_curve || job.level_curve || !job.source) return false;
    for (const GainRegion& region : job.key.gain_regions)
        if (!(std::fabs(region.gain_db) <= kSureGainDb)) return false;
    if (!segments_fill(job.key.segments, job.output_frames)) return false;
    for (const std::vector<float>& samples : job.source->channels) {
        // The same range that render_clip_voices copies, so samples outside the clip do not count
        // against it.
        const std::uint64_t start = std::min<std::uint64_t>(job.key.source_start_frame, samples.size());
        const std::uint64_t available = std::min<std::uint64_t>(samples.size() - start, job.source_frames);
        if (!sure_samples(std::span<const float>(samples).subspan(start, available))) return false;
    }
    return spectral_runs_render(job.key.segments, job.key.sample_rate, job.source_frames, max_frames);
}

namespace {

bool same_point(const model::WarpPoint& a, const model::WarpPoint& b) {
    return same_bits(a.source_sec, b.source_sec) && same_bits(a.timeline_sec, b.timeline_sec);
}

// The clip apart from its warp map.
model::Clip without_warp(const model::Clip& clip) {
    // Lets two clips be compared field by field with the one difference that is allowed taken out.
    model::Clip out = clip;
    out.warp_map = {};
    return out;
}

// The plan of a clip without pitch notes bounds its segments at its warp points alone when they
// rise strictly from (0, 0): segment j runs from point j to point j + 1, and its output ends are
// read from points j - 1 to j + 1.
bool segment_plans(const model::CowSeq<model::WarpPoint>& p, std::size_t j) {
    // j + 1 must be a valid index. As the source times rise strictly, exactly j points lie below
    // point j, which is the count warp_between expects; for j = 0 it clamps to the first segment.
    const double b0 = p[j].source_sec, b1 = p[j + 1].source_sec;
    if (!(std::isfinite(b0) && std::isfinite(b1) && b1 > b0)) return false;
    return stretch_in_range(b0, b1, warp_between(p, j, j == 0 ? 0.0 : b0), warp_between(p, j + 1, b1));
}

}  // namespace

// Records what a render was planned from so that a later warp edit can be judged against it, but
// just for clips whose bounds are their warp points: no notes, no following, source times rising
// strictly from (0, 0). It does not test the job itself, so an answer built on it relies on the
// job having passed clip_job_renders.
std::optional<SurePlan> sure_plan_of(const ClipRenderCache& cache, const model::Clip& clip, const ClipJob& job) {
    const auto& p = clip.warp_map.points;
    if (!clip.pitch_map.notes.empty() || clip.pitch_follow || clip.level_follow || p.size() < 2) return std::nullopt;
    if (!same_point(p.front(), model::WarpPoint{0.0, 0.0})) return std::nullopt;
    double last = 0.0;
    for (auto it = p.begin() + 1; it != p.end(); ++it) {
        if (!(std::isfinite(it->source_sec) && it->source_sec > last)) return std::nullopt;
        last = it->source_sec;
    }
    return SurePlan{clip,
                    job.source,
                    job.key.source_start_frame,
                    job.source_frames,
                    job.output_frames,
                    cache.max_segments,
                    cache.max_frames,
                    cache.algorithm_override};
}

// Besides the segments around the change, everything the plan and the checks of its job read is
// as it was: the clip's other fields, the source and its frames, the ends of the map, so the
// segments' count, the whole map's stretch and the job's single run. One segment's stretch in
// range for each segment keeps the whole map's in range, so the plan cannot fail.
bool warp_change_renders(const SurePlan& planned, const ClipRenderCache& cache, const model::Clip& clip,
                         const SharedAudio& source, std::uint64_t source_start_frame, std::uint64_t source_frames,
                         std::uint64_t output_frames) {
    // The plan does not keep the source alive. Once the source is gone lock gives null, and
    // without the test of source a null argument would then count as a match.
    if (!source || planned.source.lock() != source || planned.source_start_frame != source_start_frame ||
        planned.source_frames != source_frames || planned.output_frames != output_frames ||
        planned.max_segments != cache.max_segments || planned.max_frames != cache.max_frames ||
        planned.algorithm_override != cache.algorithm_override)
        return false;
    const auto& p = clip.warp_map.points;
    const auto& q = planned.clip.warp_map.points;
    // Fixed end points keep the planned source length and the whole map's stretch as they were.
    if (p.size() < 2 || !same_point(p.front(), q.front()) || !same_point(p.back(), q.back())) return false;
    // The two limits of render_clip_segments_detail, repeated for the new number of points, since
    // an edit may insert some.
    if (static_cast<unsigned __int128>(p.size()) + 2 > static_cast<unsigned __int128>(cache.max_segments) * 4 + 4 ||
        p.size() - 1 > cache.max_segments)
        return false;
    if (!(without_warp(clip) == without_warp(planned.clip))) return false;
    const auto [front, back] = p.shared_ends(q);
    // One past the last changed point. Segment j reads points j - 1 to j + 1, so a changed point
    // affects the segments from one before it to one after it. With 10 points, 4 shared in front
    // and 5 behind, point 4 changed and segments 3 to 5 are checked.
    const std::size_t changed_end = p.size() - back;
    const std::size_t last = std::min(changed_end, p.size() - 2);
    for (std::size_t j = front > 0 ? front - 1 : 0; j <= last; ++j)
        if (!segment_plans(p, j)) return false;
    return true;
}

}  // namespace daw::graph
