/*
 * Turns sparse model data (points, notes, fades) into a value at one instant, with times in
 * seconds. Automation lanes and spans go through one shared evaluator, which finds the segment
 * around the time and bends it by the curve of its first point. Part levels are baked into an
 * ordinary lane instead, by sampling around each part's edges. Pitch takes two stages:
 * note_curve_at reduces notes to sorted steps and glides, and segment_value_at searches that
 * result, so both lists must keep their order in between.
 */
#include "model/time_curves.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <numbers>

namespace daw::model {

// An exponential scaled to run from 0 to 1. At t = 0.5 a curve of 1 gives about 0.05 (slow start),
// and -1 gives about 0.95 (fast start).
double automation_curve(double t, double curve) {
    t = std::clamp(t, 0.0, 1.0);
    // Near zero the quotient below tends to 0/0, whose limit is the straight line.
    if (std::abs(curve) < 1e-6) return t;
    const double k = 6.0 * std::clamp(curve, -1.0, 1.0);
    return std::expm1(k * t) / std::expm1(k);
}

namespace {

template <class Points>
double curved_value_at(const Points& points, double time) {
    if (points.empty()) return 0.0;
    if (time < points.front().time_sec) return points.front().value;
    // The last point at or before the time: where points share a time, the lane jumps to the last.
    auto after = std::upper_bound(points.begin(), points.end(), time,
                                  [](double t, const AutomationPoint& p) { return t < p.time_sec; });
    if (after == points.end()) return points.back().value;
    // Valid because the time is not before the first point, so the search cannot have returned
    // begin().
    const AutomationPoint& a = *(after - 1);
    const AutomationPoint& b = *after;
    const double length = b.time_sec - a.time_sec;
    if (!(length > 0.0)) return b.value;
    return a.value + automation_curve((time - a.time_sec) / length, a.curve) * (b.value - a.value);
}

}  // namespace

double automation_value_at(std::span<const AutomationPoint> points, double time) {
    return curved_value_at(points, time);
}

double detail::automation_value_at(const AutomationLane& lane, double time) { return curved_value_at(lane, time); }

// Builds a new lane by choosing the times where the level can bend and evaluating the combined
// level at each. Parts without a level, or with level 0, add nothing.
std::optional<AutomationLane> track_volume_lane(const Project& project, const Track& track) {
    std::vector<PartLevelSpan> levelled;
    for (const SongPart& part : project.parts) {
        auto it = track.part_levels.find(part.name);
        if (it == track.part_levels.end() || it->second == 0.0f) continue;  // NaN counts as non-zero
        levelled.push_back({part.start_sec, part.end_sec, static_cast<double>(it->second)});
    }
    if (levelled.empty()) return std::nullopt;

    const AutomationLane* base = nullptr;
    if (auto it = track.automation.find(MixerParam::volume()); it != track.automation.end() && !it->second.empty())
        base = &it->second;

    std::vector<double> times;
    if (base)
        for (const AutomationPoint& p : *base) times.push_back(p.time_sec);
    for (const PartLevelSpan& part : levelled) {
        const double a = part.start_sec, b = part.end_sec;
        // Half the width of the ramp around each part edge. A part from 10 to 20 gets points at
        // 9.7, 10.3, 19.7 and 20.3; one from 4 to 5 uses 0.25 instead, and the quarter limit keeps
        // the two ramps from crossing.
        const double f = std::min((b - a) * 0.25, 0.3);
        for (double t : {a - f, a + f, b - f, b + f}) times.push_back(t);
    }
    // NaN has to go before the sort, whose comparison needs a consistent order.
    std::erase_if(times, [](double t) { return std::isnan(t) || t < 0.0; });
    std::sort(times.begin(), times.end());
    std::vector<double> kept;
    for (double t : times)
        if (kept.empty() || !(t - kept.back() <= 1e-9)) kept.push_back(t);

    std::vector<AutomationPoint> points;
    points.reserve(kept.size());
    for (double t : kept)
        points.push_back({t, lane_value_with_part_levels(base, track.gain_db, levelled, t), 0.0});
    return AutomationLane(std::move(points));
}

namespace {

// Clamping without std::clamp's precondition (lo <= hi), so odd durations cannot misbehave.
double clamp_to(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

// Wider leaps glide longer: 2 semitones take 0.054 s, and from 5 semitones on the width stays at
// 0.09 s.
double glide_width(double semitones) { return std::min(0.03 + 0.012 * std::abs(semitones), 0.09); }

}  // namespace

NoteCurve note_curve_at(std::span<const PitchNote> notes, double span_sec) {
    NoteCurve curve;
    for (const PitchNote& n : notes)
        if (n.voice_id == 0) curve.steps.push_back({n.start_sec, n.end_sec, n.shift_cents / 100.0});
    std::stable_sort(curve.steps.begin(), curve.steps.end(), [](const PitchStep& a, const PitchStep& b) {
        return std::strong_order(a.start, b.start) < 0;
    });
    // Edges at the very start or end of the material get no glide.
    const double limit = span_sec - 1e-9;
    auto inside = [&](double x) { return x < limit && x > 1e-9; };
    for (std::size_t i = 0; i < curve.steps.size(); ++i) {
        const PitchStep& step = curve.steps[i];
        const double h = step.start, l = step.end, m = step.value;
        // Centred on a note's edge, a glide of this width reaches at most halfway into the note.
        const double own = std::min(glide_width(m), std::max(l - h, 0.0));
        bool rise = true;
        if (i > 0) {
            const PitchStep& prev = curve.steps[i - 1];
            const double h0 = prev.start, g = prev.end, f = prev.value;
            // Notes less than 0.06 s apart, or overlapping, are joined by one glide at the middle
            // of the gap. With ends at 1.00 and starts at 1.04, the centre is 1.02.
            if (h - g < 0.06) {
                const double e = (h + g) / 2.0;
                if (inside(e) && m != f) {
                    // The gap plus half the shorter note on either side, so the glide never passes
                    // the middle of a note.
                    const double room = std::max(std::max(h - g, 0.0) + 2.0 * std::min((l - h) / 2.0, (g - h0) / 2.0), 0.0);
                    curve.glides.push_back({e, std::min(glide_width(m - f), room), f, m});
                }
                // Cleared even when no glide was added, since a joined note must not also rise
                // from 0.
                rise = false;
            } else if (inside(g) && f != 0.0) {
                // After a wider gap the previous note falls back to 0 here, and the current one
                // rises from 0 below.
                curve.glides.push_back({g, std::min(glide_width(f), std::max(g - h0, 0.0)), f, 0.0});
            }
        }
        if (rise && inside(h) && m != 0.0) curve.glides.push_back({h, own, 0.0, m});
        // Other notes get their fall when their successor is visited; the last has none.
        if (i + 1 == curve.steps.size() && inside(l) && m != 0.0) curve.glides.push_back({l, own, m, 0.0});
    }
    std::stable_sort(curve.glides.begin(), curve.glides.end(), [](const PitchGlide& a, const PitchGlide& b) {
        return std::strong_order(a.center, b.center) < 0;
    });
    return curve;
}

// A glide covering t takes precedence over the steps, which give the flat value elsewhere.
double segment_value_at(const NoteCurve& curve, double t) {
    const auto& glides = curve.glides;
    // Glides sorted by centre; the leading ones that end before t are skipped.
    std::size_t lo = 0, hi = glides.size();
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (glides[mid].center + glides[mid].width / 2.0 < t)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < glides.size()) {
        const PitchGlide& g = glides[lo];
        if (g.width > 0.0 && std::abs(t - g.center) < g.width / 2.0) {
            const double x = (t - (g.center - g.width / 2.0)) / g.width;
            // Half a cosine wave, level at both ends: from 2 to 5, a quarter of the way in gives
            // about 2.44.
            return g.from + (0.5 - 0.5 * std::cos(std::numbers::pi * x)) * (g.to - g.from);
        }
    }
    const auto& steps = curve.steps;
    // The number of steps that start at or before t, so the last of them is at n - 1.
    const auto n = static_cast<std::size_t>(
        std::upper_bound(steps.begin(), steps.end(), t, [](double x, const PitchStep& s) { return x < s.start; }) -
        steps.begin());
    if (n == 0) return 0.0;
    const PitchStep& p = steps[n - 1];
    if (t < p.end) return p.value;
    if (n == steps.size()) return 0.0;
    const PitchStep& next = steps[n];
    // The same 0.06 s limit as in note_curve_at: a joined gap is split at its middle, where the
    // later note takes over, rather than dropping to 0.
    if (next.start - p.end < 0.06) return (next.start - t > t - p.end) ? p.value : next.value;
    return 0.0;
}

std::optional<double> drawn_curve_value_at(std::span<const std::pair<double, double>> points, double t) {
    if (points.empty() || t < points.front().first || t > points.back().first) return std::nullopt;
    if (points.size() == 1) return points.front().second;
    std::size_t i = 1;
    while (i + 1 < points.size() && points[i].first < t) ++i;
    const auto& [t0, v0] = points[i - 1];
    const auto& [t1, v1] = points[i];
    // Two opening points at the same time would divide by zero; the second one's value is taken.
    if (t1 - t0 > 0.0) return v0 + (t - t0) * (v1 - v0) / (t1 - t0);
    return v1;
}

// strong_order is a total order even with NaN, which a plain < would not give the sort.
bool pitch_note_before(const PitchNote& a, const PitchNote& b) { return std::strong_order(a.start_sec, b.start_sec) < 0; }

void sort_pitch_notes(std::vector<PitchNote>& notes) { std::stable_sort(notes.begin(), notes.end(), pitch_note_before); }

// Scans outwards for the nearest notes of the same voice, so the list must be in start order. If
// the previous ends at 1.0, the note spans 1.4 to 2.0 and the next starts at 3.0, the result is
// 1.2 to 2.5. A side without a neighbour gets 0.25 s, not reaching below 0, and overlaps never
// shrink the note's own range.
std::pair<double, double> voice_neighbours(std::span<const PitchNote> notes, std::size_t index) {
    if (index >= notes.size()) return {0.0, 0.0};  // no such note: no room
    const PitchNote& note = notes[index];
    const double s = note.start_sec, e = note.end_sec;
    const PitchNote* previous = nullptr;
    for (std::size_t i = index; i-- > 0;)
        if (notes[i].voice_id == note.voice_id) {
            previous = &notes[i];
            break;
        }
    const PitchNote* next = nullptr;
    for (std::size_t i = index + 1; i < notes.size(); ++i)
        if (notes[i].voice_id == note.voice_id) {
            next = &notes[i];
            break;
        }
    const double from = previous ? std::min(s, (previous->end_sec + s) / 2.0) : std::min(s, std::max(s - 0.25, 0.0));
    const double to = next ? std::max(e, (e + next->start_sec) / 2.0) : std::max(e, e + 0.25);
    return {from, to};
}

// Compares against the neutral values, where vibrato is 1 and not 0. A plain shift_cents does not
// count.
bool needs_pitch_shaping(const Clip& clip) {
    for (const PitchNote& n : clip.pitch_map.notes)
        if (n.straighten != 0.0 || n.vibrato != 1.0 || n.tilt != 0.0 || !n.drawn.empty()) return true;
    return clip.pitch_follow && clip.pitch_follow->strength > 0.0;
}

WarpMap identity_warp_map(double duration_sec) {
    return WarpMap{CowSeq<WarpPoint>{{0.0, 0.0}, {duration_sec, duration_sec}}};
}

FadeLengths clip_fade_lengths(const Clip& clip) {
    const double d = clip.duration_sec;
    const double in = clamp_to(clip.fade_in_sec, 0.0, d);
    // The fade-out gets what the fade-in leaves: in a 4 s clip, fades of 3 and 2 become 3 and 1.
    const double out = clamp_to(clip.fade_out_sec, 0.0, d - in);
    return {in, out};
}

double video_clip_opacity_at(const VideoClip& clip, double t) {
    const double x = t - clip.timeline_start_sec;
    const double d = clip.duration_sec;
    // The end is exclusive, so of two clips that abut only the later one shows at the join.
    if (x < 0.0 || clip.muted || x >= d) return 0.0;
    // The same clamping as clip_fade_lengths; a change to one belongs in both.
    const double in = clamp_to(clip.fade_in_sec, 0.0, d);
    const double out = clamp_to(clip.fade_out_sec, 0.0, d - in);
    const double a = in > 0.0 ? x / in : 1.0;
    const double b = out > 0.0 ? (d - x) / out : 1.0;
    return clamp_to(std::min(a, b), 0.0, 1.0);
}

}  // namespace daw::model
