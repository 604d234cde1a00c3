/*
 * Moves, stretches or trims one analysed note by computing a new warp map around it. A change is
 * described by a few anchors, which are source positions with their old and new sounding times;
 * existing warp points between them are carried along and the result must pass the stretch check.
 * Several anchor placements are tried from near to far, and the first that fits is taken. The
 * computation touches no session, so storing the map is a separate last step.
 */
#include "script/note_timing.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <fmt/format.h>
#include <optional>

#include "script/clip_settings.hpp"
#include "script/errors.hpp"
#include "script/note_edits.hpp"
#include "script/pitch_notes.hpp"
#include "script/warp_maps.hpp"

namespace daw::script {

namespace m = model;

namespace {

// A list of anchors must be in strictly ascending source order, since the remapping searches it by
// bisection and divides by the old time between neighbours.
struct Anchor {
    double source;    // source time
    double old_time;  // where it sounds now
    double new_time;  // where it sounds after the change
};

// Old points between the first and the last anchor are carried along the anchors' segments; an
// old point on an anchor's source time gives way to the anchor.
std::vector<m::WarpPoint> remap_warp_points(const std::vector<m::WarpPoint>& points, const std::vector<Anchor>& anchors) {
    std::vector<m::WarpPoint> out;
    const double first = anchors.front().source, last = anchors.back().source;
    for (const m::WarpPoint& p : points) {
        // Two points at one source time would make a segment of zero length, which the stretch
        // check refuses.
        if (std::any_of(anchors.begin(), anchors.end(), [&](const Anchor& a) { return a.source == p.source_sec; }))
            continue;
        // Material outside the outer anchors keeps its timing.
        if (p.source_sec <= first || p.source_sec >= last) {
            out.push_back(p);
            continue;
        }
        // The first anchor beyond the point; as the point lies on none, it sits strictly between
        // anchors k - 1 and k.
        const auto it = std::partition_point(anchors.begin(), anchors.end(),
                                             [&](const Anchor& a) { return a.source < p.source_sec; });
        const std::size_t k = std::clamp<std::size_t>(static_cast<std::size_t>(it - anchors.begin()), 1, anchors.size() - 1);
        const Anchor& a = anchors[k - 1];
        const Anchor& b = anchors[k];
        // Keeps the point's relative place in the segment: if 1..2 s becomes 1..1.5 s, a point at
        // 1.4 s goes to 1.2 s.
        const double t = a.new_time + (b.new_time - a.new_time) * (p.timeline_sec - a.old_time) / (b.old_time - a.old_time);
        out.push_back({p.source_sec, t});
    }
    for (const Anchor& a : anchors) out.push_back({a.source, a.new_time});
    std::stable_sort(out.begin(), out.end(), [](const m::WarpPoint& a, const m::WarpPoint& b) {
        return std::strong_order(a.source_sec, b.source_sec) < 0;
    });
    return out;
}

// Checks each segment's stretch, timeline length over source length, and that its ends fall on
// different samples at the project rate. One source second may take 0.5 to 2 s; 2.1 s fails.
bool map_fits(const std::vector<m::WarpPoint>& points, std::uint32_t rate) {
    const double r = static_cast<double>(rate);
    for (std::size_t i = 1; i < points.size(); ++i) {
        const m::WarpPoint& a = points[i - 1];
        const m::WarpPoint& b = points[i];
        const double stretch = (b.timeline_sec - a.timeline_sec) / (b.source_sec - a.source_sec);
        // The negated form also refuses the NaN that coinciding points give.
        if (!(b.source_sec > a.source_sec && stretch >= 0.5 && stretch <= 2.0 &&
              std::round(b.timeline_sec * r) > std::round(a.timeline_sec * r)))
            return false;
    }
    return true;
}

}  // namespace

// The amount is a signed shift in seconds for the two moves, but the complete new length for
// SetDuration, hence the different checks.
AppResult<std::vector<m::WarpPoint>> change_note_timing(const std::vector<m::PitchNote>& notes,
                                                        const std::vector<m::WarpPoint>& points, std::uint32_t rate,
                                                        std::size_t note, NoteTimingKind kind, double d) {
    if (kind == NoteTimingKind::SetDuration) {
        if (!(d > 0.0 && std::isfinite(d))) return invalid("note duration must be positive");
    } else if (!std::isfinite(d)) {
        return invalid("note shift must be finite");
    }
    if (auto ok = analysed_index(notes, note); !ok) return std::unexpected(ok.error());
    if (points.size() < 2) return invalid("warp map needs at least two points");
    const auto map = [&](double x) { return warp_value_at(points, x); };
    const double s = notes[note].start_sec, e = notes[note].end_sec;
    const m::PitchNote* prev = note > 0 ? &notes[note - 1] : nullptr;
    const m::PitchNote* next = note + 1 < notes.size() ? &notes[note + 1] : nullptr;
    const double last_source = points.back().source_sec;
    const double prev_end = prev ? prev->end_sec : 0.0;
    const double next_start = next ? next->start_sec : last_source;
    // The moved region reaches a little beyond the note, by 45 % of the gap but at most 30 ms, so
    // its edges are not stretched. A 40 ms gap gives 18 ms; touching notes give none.
    const double pre = s - std::min(0.03, std::max(0.0, (s - prev_end) * 0.45));
    const double post = e + std::min(0.03, std::max(0.0, (next_start - e) * 0.45));
    // A point just inside the note, a quarter of its length or 30 ms at most, that keeps the
    // attack in one piece.
    const double inner = s + std::min((e - s) * 0.25, 0.03);

    // Outer anchors, nearest first. Stopping at the neighbour's near edge leaves that neighbour
    // untouched; its far edge comes second and lets the neighbour itself stretch. Touching notes
    // offer only the far edge.
    std::vector<double> lefts, rights;
    if (!prev) lefts = {0.0};
    else if (prev->end_sec < s) lefts = {prev->end_sec, prev->start_sec};
    else lefts = {prev->start_sec};
    if (!next) rights = {last_source};
    else if (next->start_sec > e) rights = {next->start_sec, next->end_sec};
    else rights = {next->end_sec};
    // SetDuration uses no left anchor, so one entry avoids trying the same map twice.
    if (kind == NoteTimingKind::SetDuration) lefts = {0.0};

    const auto anchor = [&](double x, double shift) { return Anchor{x, map(x), map(x) + shift}; };
    // Both left choices are tried with the near right anchor before the farther right one.
    for (double r : rights) {
        for (double l : lefts) {
            std::vector<Anchor> anchors;
            switch (kind) {
                case NoteTimingKind::Move:
                    // Keeps the anchors strictly ordered; this fails, for instance, for a note
                    // that starts at the clip's very beginning.
                    if (!(r > post && l < pre)) continue;
                    // Both edges shift by d, so the note keeps its length while the material on
                    // either side gives or takes the time.
                    anchors = {anchor(l, 0), anchor(pre, d), anchor(post, d), anchor(r, 0)};
                    break;
                case NoteTimingKind::MoveStart:
                    // The moved attack must still sound before the note's fixed end.
                    if (!(r > e && l < pre && map(inner) + d < map(e))) continue;
                    anchors = {anchor(l, 0), anchor(pre, d), anchor(inner, d), anchor(e, 0), anchor(r, 0)};
                    break;
                case NoteTimingKind::SetDuration:
                    if (!(r > e)) continue;
                    // The attack stays put and the end lands d after the note's start: a note
                    // sounding from 2.0 s with d = 0.8 ends at 2.8 s.
                    anchors = {anchor(inner, 0), Anchor{e, map(e), map(s) + d}, anchor(r, 0)};
                    break;
            }
            auto remapped = remap_warp_points(points, anchors);
            if (map_fits(remapped, rate)) return remapped;
        }
    }
    return invalid(
        "note timing change exceeds the 0.5..2 stretch limit of the neighbouring material (or the note touches the "
        "clip edge)");
}

AppResult<std::pair<double, double>> note_timeline_op(const ScriptSession& session, m::ClipId clip, std::size_t note) {
    auto notes = analysed_notes_of_clip(session, clip);
    if (!notes) return std::unexpected(notes.error());
    auto index = analysed_index(*notes, note);
    if (!index) return std::unexpected(index.error());
    auto points = warp_points_op(session, clip);
    if (!points) return std::unexpected(points.error());
    if (points->size() < 2) return invalid("warp map needs at least two points");
    const m::PitchNote& n = (*notes)[*index];
    return std::pair{warp_value_at(*points, n.start_sec), warp_value_at(*points, n.end_sec)};
}

// Reads notes and warp points afresh, computes the map, and stores it only if every step
// succeeded.
AppResult<void> retime_note(ScriptSession& session, m::ClipId clip, std::size_t note, NoteTimingKind kind,
                            double amount) {
    auto notes = analysed_notes_of_clip(session, clip);
    if (!notes) return std::unexpected(notes.error());
    auto points = warp_points_op(session, clip);
    if (!points) return std::unexpected(points.error());
    auto changed = change_note_timing(*notes, *points, session.project().sample_rate, note, kind, amount);
    if (!changed) return std::unexpected(changed.error());
    return set_warp_op(session, clip, std::move(*changed));
}

}  // namespace daw::script
