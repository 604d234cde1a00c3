/*
 * Changes how an audio clip plays: its warp points, pitch notes, transposition and algorithm. The
 * operations check their input, build a model edit and pass it to edit_clip_settings, which tries
 * it on a copy of the project, puts that copy in place inside a controller batch, and commits once
 * the changed sources have been prepared. Edits of a single warp point go through
 * set_changed_warp, which can limit its check to the changed part when the session's checked_warp
 * matches the clip. That match is by shared storage, so code that stores points must keep the
 * sharing intact.
 */
#include "script/clip_settings.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "model/controller.hpp"
#include "model/project_diff.hpp"
#include "script/clip_ops.hpp"
#include "script/errors.hpp"
#include "script/pitch_notes.hpp"
#include "script/session_edits.hpp"
#include "script/session_sources.hpp"
#include "script/warp_maps.hpp"

namespace daw::script {

namespace m = model;
namespace ed = model::edits;

namespace {

constexpr const char* kPitchShiftRange = "pitch shift must be -12..12 semitones";

// With 100 cents to a semitone, a shift of -2.5 becomes one note of -250 cents from 0 to the
// source's end. Zero gives an empty list, which clears the clip's notes instead of storing one
// that shifts nothing.
std::vector<m::PitchNote> whole_clip_shift(double semitones, double source_end) {
    if (semitones == 0.0) return {};
    m::PitchNote note;
    note.start_sec = 0.0;
    note.end_sec = source_end;
    note.shift_cents = 100.0 * semitones;
    return {note};
}

// The clip's length follows its map: the last point's timeline time becomes the duration, so (0,
// 0), (4, 6) makes a clip of 6 seconds. The list must not be empty, because back() is read without
// a test, and it must be read before the points are moved.
m::Edit warp_edit(m::ClipId clip, m::CowSeq<m::WarpPoint> points) {
    const double duration = std::as_const(points).back().timeline_sec;
    m::WarpMap map;
    map.points = std::move(points);
    return ed::SetClipWarp{clip, std::move(map), duration};
}

// Whether the clip's points are still the list the last warp edit checked.
bool warp_checked(const ScriptSession& session, const m::Clip& clip) {
    const std::optional<CheckedWarpMap>& checked = session.checked_warp;
    // Storage is compared, not values, so equal points in another list count as unchecked. The
    // sample rate belongs to the match because the warp check takes it as an input.
    return checked && checked->clip == clip.id && checked->sample_rate == session.project().sample_rate &&
           clip.warp_map.points.shares_with(checked->points);
}

// Stores checked points as the clip's map, and remembers them while the clip holds that very list.
AppResult<void> store_checked_warp(ScriptSession& session, m::ClipId clip, m::CowSeq<m::WarpPoint> checked) {
    // The edit gets a copy that shares its storage with the checked list; the test below relies on
    // this to recognise the list in the stored clip.
    if (auto edited = edit_clip_settings(session, warp_edit(clip, checked)); !edited) return edited;
    // The clip is looked up again because the edit may have replaced the project. If the edit
    // changed nothing, the clip can still hold an older list with equal points, and then the
    // record is left as it was.
    if (const m::Clip* stored = find_audio_clip(session, clip); stored && stored->warp_map.points.shares_with(checked))
        session.checked_warp = CheckedWarpMap{clip, std::move(checked), session.project().sample_rate};
    return {};
}

// The clip's points as one list shared with the clip, so that changing one point copies only its
// block; an unwarped clip has its two ends.
m::CowSeq<m::WarpPoint> clip_points(const m::Clip& clip) {
    if (clip.warp_map.points.empty()) return {{0.0, 0.0}, {clip.duration_sec, clip.duration_sec}};
    return clip.warp_map.points;
}

// The clip's map with points first..last changed (first > last: a point removed before first):
// checked around the change when the map it came from is the one checked last, else around every
// point.
AppResult<void> set_changed_warp(ScriptSession& session, const m::Clip& before, m::CowSeq<m::WarpPoint> points,
                                 std::size_t first, std::size_t last) {
    const std::uint32_t rate = session.project().sample_rate;
    // Without a matching record the points around the change may never have been checked, so the
    // range is widened to the whole list.
    const bool whole = !warp_checked(session, before);
    if (auto ok = check_warp_map_around(points, rate, whole ? 0 : first, whole ? points.size() : last); !ok) return ok;
    // The ID is passed by value, so it outlives the project that `before` points into, which the
    // edit may replace. `before` must not be read after this call.
    return store_checked_warp(session, before.id, std::move(points));
}

}  // namespace

AppResult<void> edit_clip_settings(ScriptSession& session, m::Edit edit) {
    // The edit on a copy first: one that leaves the project as it is applies nothing. The copy
    // shares all but what the edit changes, and the edit finds its clip through the controller's
    // index, so that it costs what it changed.
    m::Project work = session.project();
    // The index describes the session's project. The copy is still equal to it at this point, so
    // the same places fit both.
    const m::ValidationIndex& where = session.controller.prepared_checks();
    // A failure here has touched only the copy, so there is nothing to roll back.
    if (auto tried = m::apply_edit_command(work, std::move(edit), where); !tried)
        return std::unexpected(model_error(tried.error()));
    if (m::same_project(work, session.project())) return {};

    // Inside a batch of its own the controller checks the copy where it changed the project, and
    // rolling the batch back leaves the project and its history as they were.
    m::Controller& controller = session.controller;
    controller.begin_batch();
    // The finished copy goes in whole; the edit itself was moved away in the trial and is not run
    // again.
    if (auto applied = controller.apply_edit(m::edits::ReplaceProject{std::move(work)}); !applied) {
        (void)controller.rollback_batch();
        // The caller gets the error that stopped the change; the rollback's own result is dropped.
        return std::unexpected(model_error(applied.error()));
    }
    // The sources are prepared while the batch is still open, because a failure must be able to
    // roll the project back. The project at the batch's start is passed along to compare against.
    if (auto prepared = prepare_changed_sources_in_session(session, controller.project(), *controller.batch_start_project());
        !prepared) {
        (void)controller.rollback_batch();
        return std::unexpected(prepared.error());
    }
    if (auto committed = controller.commit_batch(); !committed) return std::unexpected(model_error(committed.error()));
    // Inside a session batch no undo state is pushed here, so the changes in a group do not each
    // become a step.
    if (!session.in_batch()) push_session_undo_state(session);
    return {};
}

// On success the pointer is not null. It points into the session's project, so use it before an
// edit is applied.
AppResult<const m::Clip*> find_audio_clip_checked(const ScriptSession& session, m::ClipId clip) {
    const m::Clip* found = find_audio_clip(session, clip);
    if (!found) return no_audio_clip(session.project(), clip);
    return found;
}

// The result is a plain copy, so callers such as stretch_clip_op can change it without touching
// the clip.
AppResult<std::vector<m::WarpPoint>> warp_points_op(const ScriptSession& session, m::ClipId clip) {
    auto found = find_audio_clip_checked(session, clip);
    if (!found) return std::unexpected(found.error());
    const m::Clip& c = **found;
    if (c.warp_map.points.empty()) return std::vector<m::WarpPoint>{{0.0, 0.0}, {c.duration_sec, c.duration_sec}};
    return std::vector<m::WarpPoint>(c.warp_map.points.begin(), c.warp_map.points.end());
}

AppResult<void> set_warp_op(ScriptSession& session, m::ClipId clip, std::vector<m::WarpPoint> points) {
    if (auto ok = check_warp_map(points, session.project().sample_rate); !ok) return ok;
    // the last point's time is the clip's new length
    if (const m::Clip* found = find_audio_clip(session, clip); found && !points.empty())
        if (auto fits = check_timeline_span(session, found->name, found->timeline_start_sec, points.back().timeline_sec); !fits)
            return fits;
    // An unknown clip has only skipped the span check above; the edit made here answers for it.
    return store_checked_warp(session, clip, m::CowSeq<m::WarpPoint>(std::move(points)));
}

AppResult<void> add_warp_point_op(ScriptSession& session, m::ClipId clip, double source_sec, double timeline_sec) {
    auto found = find_audio_clip_checked(session, clip);
    if (!found) return std::unexpected(found.error());
    const m::Clip& c = **found;
    m::CowSeq<m::WarpPoint> points = clip_points(c);
    // The new point must lie strictly between the ends: over a source span of 4, both 0 and 4 are
    // refused. The list is read through as_const so that looking does not count as write access to
    // the shared points.
    if (source_sec <= 0.0 || source_sec >= std::as_const(points).back().source_sec)
        return invalid("new warp point must be inside the source span");
    // A binary search that relies on the points being in source order. With source times 0, 2, 4 a
    // new point at 3 gets index 2. One at exactly 2 gets index 1, in front of its equal, and the
    // warp check judges the result.
    const auto at = std::partition_point(std::as_const(points).begin(), std::as_const(points).end(),
                                         [&](const m::WarpPoint& p) { return p.source_sec < source_sec; });
    const auto index = static_cast<std::size_t>(at - std::as_const(points).begin());
    points.insert_at(index, m::WarpPoint{source_sec, timeline_sec});
    return set_changed_warp(session, c, std::move(points), index, index);
}

AppResult<void> set_warp_point_op(ScriptSession& session, m::ClipId clip, std::uint64_t index, double source_sec,
                                  double timeline_sec) {
    auto found = find_audio_clip_checked(session, clip);
    if (!found) return std::unexpected(found.error());
    m::CowSeq<m::WarpPoint> points = clip_points(**found);
    // The first and last points may be changed too, unlike in removal; whether the new map holds
    // is left to the warp check.
    if (index >= points.size()) return invalid("warp point index out of range");
    points[index] = m::WarpPoint{source_sec, timeline_sec};
    return set_changed_warp(session, **found, std::move(points), index, index);
}

AppResult<void> remove_warp_point_op(ScriptSession& session, m::ClipId clip, std::uint64_t index) {
    auto found = find_audio_clip_checked(session, clip);
    if (!found) return std::unexpected(found.error());
    m::CowSeq<m::WarpPoint> points = clip_points(**found);
    if (index == 0 || index + 1 >= points.size()) return invalid("only interior warp points can be removed");
    points.erase_at(index);
    // The range is empty on purpose: removing point 2 passes first 2 and last 1, as no changed
    // point is left, only two neighbours that now meet. Index 0 was refused above, so the
    // subtraction cannot wrap.
    return set_changed_warp(session, **found, std::move(points), index, index - 1);
}

AppResult<void> reset_warp_op(ScriptSession& session, m::ClipId clip) {
    auto points = warp_points_op(session, clip);
    if (!points) return std::unexpected(points.error());
    // The reset goes back to the source's span, not the present length: (0, 0), (4, 6) becomes (0,
    // 0), (4, 4), and the clip shrinks from 6 seconds to 4.
    const double span = points->back().source_sec;
    return set_warp_op(session, clip, {{0.0, 0.0}, {span, span}});
}

AppResult<void> stretch_clip_op(ScriptSession& session, m::ClipId clip, double ratio) {
    if (!std::isfinite(ratio) || !(ratio > 0.0)) return invalid("stretch ratio must be finite and positive");
    auto points = warp_points_op(session, clip);
    if (!points) return std::unexpected(points.error());
    // Only timeline times are scaled, so the ratio works on top of the warp already there. A ratio
    // of 0.5 turns (2, 3), (4, 6) into (2, 1.5), (4, 3), and the clip's length falls from 6 to 3.
    for (m::WarpPoint& p : *points) p.timeline_sec *= ratio;
    return set_warp_op(session, clip, std::move(*points));
}

AppResult<void> set_clip_pitch_op(ScriptSession& session, m::ClipId clip, double semitones) {
    // Written as a negated test so that NaN, which fails every comparison, is refused as well.
    if (!(std::fabs(semitones) <= 12.0)) return invalid(kPitchShiftRange);
    auto points = warp_points_op(session, clip);
    if (!points) return std::unexpected(points.error());
    // The note is laid out in source time, so it ends at the last point's source time and not at
    // the clip's length on the timeline.
    return set_clip_pitch_notes_op(session, clip, whole_clip_shift(semitones, points->back().source_sec));
}

AppResult<void> set_clip_pitch_notes_op(ScriptSession& session, m::ClipId clip, std::vector<m::PitchNote> notes) {
    if (auto ok = check_pitch_notes(notes); !ok) return ok;
    m::PitchMap map;
    map.notes = m::CowVec<m::PitchNote>(std::move(notes));
    return edit_clip_settings(session, ed::SetClipPitchMap{clip, std::move(map)});
}

AppResult<void> set_clip_transpose_op(ScriptSession& session, const std::vector<m::ClipId>& clips, double cents) {
    if (!std::isfinite(cents) || std::fabs(cents) > 1200.0) return invalid("transposition must be -12..12 semitones");
    if (clips.empty()) return {};
    std::vector<m::Edit> edits;
    // Each clip is looked up before anything is applied, so one bad ID refuses the whole call.
    for (m::ClipId clip : clips) {
        if (auto found = find_audio_clip_checked(session, clip); !found) return std::unexpected(found.error());
        edits.emplace_back(ed::SetClipTranspose{clip, cents});
    }
    if (edits.size() == 1) return edit_clip_settings(session, std::move(edits.front()));
    return edit_clip_settings(session, ed::Batch{std::move(edits)});
}

AppResult<void> set_clip_algorithm_op(ScriptSession& session, m::ClipId clip, m::ClipAlgorithm algorithm) {
    return edit_clip_settings(session, ed::SetClipAlgorithm{clip, algorithm});
}

AppResult<void> apply_warp_edit_op(ScriptSession& session, m::ClipId clip, std::vector<m::WarpPoint> points,
                                   m::ClipAlgorithm algorithm, std::optional<double> semitones) {
    if (auto ok = check_warp_map(points, session.project().sample_rate); !ok) return ok;
    // Read now, because the points are moved into the warp edit below.
    const double source_end = points.back().source_sec;
    std::vector<m::Edit> edits;
    edits.push_back(warp_edit(clip, m::CowSeq<m::WarpPoint>(std::move(points))));
    edits.emplace_back(ed::SetClipAlgorithm{clip, algorithm});
    // No value leaves the clip's pitch notes alone, while 0 replaces them with an empty list. A
    // shift out of range is refused with the earlier edits built but not applied.
    if (semitones) {
        if (!(std::fabs(*semitones) <= 12.0)) return invalid(kPitchShiftRange);
        m::PitchMap map;
        map.notes = m::CowVec<m::PitchNote>(whole_clip_shift(*semitones, source_end));
        edits.emplace_back(ed::SetClipPitchMap{clip, std::move(map)});
    }
    // As one batch, the three changes are tried, prepared and recorded together. This path does
    // not update checked_warp, so the next single-point edit on the newly stored list checks all
    // of it.
    return edit_clip_settings(session, ed::Batch{std::move(edits)});
}

}  // namespace daw::script
