/*
 * Works between a project's material and its tempo grid in three ways: finding a tempo and moving
 * the whole project onto it, measuring how far a track's hits sit from the grid, and warping a
 * track's clips so those hits come nearer to it. Hit times are matched against a tempo and an
 * offset by the analysis functions, and the results become either a JSON report or session edits.
 * Each operation that changes the project plans its work first and applies it as a single edit at
 * the end, so an early return leaves the session as it was. The report builders only read results
 * that the operations have already returned.
 */
#include "tools/timing_grid.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "model/queries.hpp"
#include "model/time_curves.hpp"
#include "script/session_edits.hpp"
#include "script/warp_maps.hpp"

namespace daw::tools {

namespace {

using script::AppError;
using script::AppResult;
namespace ed = model::edits;

// Limits for calling a take steady: at least half the hits on a beat, a median miss of at most 20
// ms and a drift of at most 35 ms. A take that fails any of them is reported but not moved.
constexpr double kSteadyOnBeat = 0.5;
constexpr double kSteadyFitMs = 20.0;
constexpr double kSteadyDriftMs = 35.0;
constexpr double kDownbeatMargin = 1.5;
// Half a millisecond: grid_shift treats a smaller move as no move at all.
constexpr double kLeastShiftSec = 0.0005;
// Every stretch of a steady take keeps within this share of the whole take's tempo.
constexpr double kSteadyTempoShare = 0.04;
// A first hit this close after a grid line is that line's beat, late by its attack (a soft one,
// a pre-delay), not a beat to move onto the next line for.
constexpr double kAttackToleranceSec = 0.02;
constexpr std::size_t kLoosestShown = 8;
// The anchor sits a little before the detected onset so the attack itself moves with the hit.
constexpr double kAnchorLeadSec = 0.005;
constexpr double kClipEdgeSec = 0.02;
// Two warp points closer than this in source time count as the same point, so no second one is
// inserted beside the first.
constexpr double kSameSourceSec = 0.0001;

// fmt writes -0.0 with its sign; a shift or deviation that rounds to nothing reads "+0".
double signed_zero_free(double x) { return x + 0.0; }

// Looks at audio and MIDI clips alike. With no clips the result is infinity, which auto_tempo_op
// tests for before it does anything else.
double earliest_clip_start(const model::Project& project) {
    double earliest = std::numeric_limits<double>::infinity();
    for (const model::Track& t : project.tracks) {
        for (const model::Clip& c : t.clips) earliest = std::min(earliest, c.timeline_start_sec);
        for (const model::MidiClip& c : t.midi_clips) earliest = std::min(earliest, c.timeline_start_sec);
    }
    return earliest;
}

// The measures pass through finite_or_null because JSON has no way to write NaN or infinity.
nlohmann::json fit_summary(std::uint64_t hits, const analysis::GridFit& fit) {
    return {{"hits", hits},
            {"lean_ms", finite_or_null(fit.lean_ms)},
            {"spread_ms", finite_or_null(fit.spread_ms)},
            {"worst_ms", finite_or_null(fit.worst_ms)},
            {"loose", finite_or_null(fit.loose_fraction)}};
}

// The column widths must match the heading row in timing_report_value; the loose column is 6
// digits plus the percent sign, under a heading 7 wide. A name longer than 14 characters is not
// cut and pushes its row to the right.
std::string timing_row(std::string_view name, std::uint64_t hits, const analysis::GridFit& fit) {
    return fmt::format("{:<14} {:>5} {:>+8.1f} {:>8.1f} {:>8.1f} {:>6.0f}%", name, hits, signed_zero_free(fit.lean_ms),
                       fit.spread_ms, fit.worst_ms, fit.loose_fraction * 100.0);
}

// The tempo of the stretch before `at` and of the one after it, where both are found and differ
// by more than their rounding; none otherwise.
std::optional<TempoChange> tempo_change(const TimingSignal& signal, double start, double at) {
    // One percent of the faster tempo: 120 and 121 BPM count as the same (1 against 1.21), 120 and
    // 122 as a change (2 against 1.22).
    constexpr double kSameTempo = 0.01;
    const double into = at - start;
    const TimingSignal before = cut_signal(signal, 0.0, into), after = cut_signal(signal, into, 1e300);
    // The second stretch starts on a whole envelope frame, so its start time is rounded down to
    // match. With 10 ms frames, a cut 12.347 s in gives a start 12.34 s after `start`.
    const double after_start =
        start + std::floor(into / signal.envelope.frame_seconds) * signal.envelope.frame_seconds;
    auto first = estimate_tempo_from_envelope(before, start, std::nullopt);
    auto second = estimate_tempo_from_envelope(after, after_start, std::nullopt);
    if (!first || !second) return std::nullopt;
    const double a = first->estimate.bpm, b = second->estimate.bpm;
    // The negated comparison also returns none when either tempo is NaN.
    if (!(std::fabs(a - b) > kSameTempo * std::max(a, b))) return std::nullopt;
    return TempoChange{at, a, b};
}

// The move that puts the beats, `phase` after a line of a grid of `period`, on the grid. Beats
// within an attack's tolerance of a line go to it, by at most that tolerance and as far as the
// earliest clip (starting at `earliest`) can move before 0, never onto a later beat; others go to
// the nearer line, or to the next one where moving earlier would push material before 0.
double grid_shift(double phase, double period, double earliest) {
    // The order of the cases matters: the attack tolerance is tested before `earliest`, or a phase
    // of 0.015 s with a clip at 0 would jump almost a whole period later. With a period of 0.5 s
    // and a phase of 0.1 s, the shift is -0.1 s if the earliest clip is at 2 s, but +0.4 s if it
    // is at 0.05 s, as there is no room to move earlier.
    double shift = 0.0;
    if (phase < kLeastShiftSec || period - phase < kLeastShiftSec)
        shift = 0.0;
    else if (phase <= kAttackToleranceSec)
        shift = -std::min(phase, std::max(earliest, 0.0));
    else if (period - phase <= kAttackToleranceSec)
        shift = period - phase;
    else if (phase > earliest || phase > period / 2.0)
        shift = period - phase;
    else
        shift = -phase;
    // Tested again because limiting the move to `earliest` can leave a tiny one: phase 0.015 s
    // with the first clip at 0.0002 s gives 0.
    return std::fabs(shift) < kLeastShiftSec ? 0.0 : shift;
}

}  // namespace

// Drops the decimals only where two places would show none: 119.997 gives "120", 119.99 stays
// "119.99".
std::string tempo_text(double bpm) {
    const double whole = std::round(bpm);
    return std::fabs(bpm - whole) < 0.005 ? fmt::format("{:.0f}", whole) : fmt::format("{:.2f}", bpm);
}

// Counts in quarter notes, the beat that the tempo refers to: 6/8 gives 3 and 7/8 gives 3.5.
double beats_per_bar(const model::TimeSignature& s) {
    return 4.0 / static_cast<double>(s.denominator) * static_cast<double>(s.numerator);
}

// ---------------------------------------------------------------- automatic tempo

AppResult<AutoTempoResult> auto_tempo_op(script::ScriptSession& session, const measure::RenderOptions& range) {
    const double earliest = earliest_clip_start(session.project());
    if (!std::isfinite(earliest)) return std::unexpected(AppError::invalid("the project has no clips to find a tempo in"));
    auto envelope = render_timing_envelope(session, std::nullopt, range);
    if (!envelope) return std::unexpected(envelope.error());
    auto found = estimate_tempo_from_envelope(*envelope, range.start, std::nullopt);
    if (!found) return std::unexpected(found.error());

    AutoTempoResult result;
    result.found = std::move(*found);
    const analysis::TempoEstimate& e = result.found.estimate;
    std::vector<double> times;
    std::vector<std::pair<double, double>> strengths;
    for (const TimingHit& h : result.found.kept) {
        times.push_back(h.time);
        strengths.emplace_back(h.time, h.level);
    }
    const analysis::TempoDrift drift = analysis::measure_tempo_drift(times, e.bpm, e.offset_sec);
    result.drift_ms = drift.drift_ms;
    result.drift_blocks = drift.groups;
    // A take that keeps the grid in one stretch and leaves it in another holds two tempos, however
    // many of its hits the one grid catches.
    const bool on_grid = e.on_beat_fraction >= kSteadyOnBeat && e.median_off_ms <= kSteadyFitMs;
    // A change point alone makes the take unsteady, even when tempo_change then finds no two
    // distinct tempos; `change` stays empty in that case and the report uses its "floats" wording.
    const std::optional<double> at = on_grid ? analysis::tempo_change_at(times, e.bpm, e.offset_sec) : std::nullopt;
    if (at) result.change = tempo_change(*envelope, range.start, *at);
    // A tempo that breathes (an accelerando, a ritardando) may keep most hits near one grid and
    // drift little from block to block; its stretches' own tempos tell it.
    if (on_grid && !at) {
        // Either end of the range is enough. Around 120 BPM the limit is 4.8 BPM, so stretches
        // from 114 to 121 count as drifting because of the 114.
        const auto stretches = analysis::stretch_tempo_range(times, e.bpm);
        if (stretches && (std::fabs(stretches->first / e.bpm - 1.0) > kSteadyTempoShare ||
                          std::fabs(stretches->second / e.bpm - 1.0) > kSteadyTempoShare))
            result.drifting = stretches;
    }
    result.steady = on_grid && result.drift_ms <= kSteadyDriftMs && !at && !result.drifting;
    // An unsteady take is a successful result, not an error: the caller gets the measurements and
    // the project is untouched.
    if (!result.steady) return result;

    const double beat = 60.0 / e.bpm;
    const double per_bar = beats_per_bar(session.project().time_signature);
    double period = beat;
    double phase = analysis::fold_phase(e.offset_sec, beat);
    // Bars are used only when they hold a whole number of quarter notes, at least two; 7/8 with
    // its 3.5 stays on the beat grid, as does a take with no clear downbeat.
    if (std::fabs(per_bar - std::round(per_bar)) <= 1e-9 && per_bar >= 2.0) {
        const auto bar_beats = static_cast<std::uint32_t>(std::round(per_bar));
        if (auto downbeat = analysis::find_downbeat(strengths, e.bpm, e.offset_sec, bar_beats, kDownbeatMargin)) {
            period = per_bar * beat;
            // At 120 BPM in 4/4 with an offset of 0.1 s and downbeat 3, the phase is 3 * 0.5 + 0.1
            // = 1.6 s in a 2 s bar. With the first clip at 5 s, grid_shift then moves everything
            // 0.4 s later.
            phase = analysis::fold_phase(static_cast<double>(*downbeat) * beat + e.offset_sec, period);
            result.to_downbeat = true;
        }
    }
    result.shift_sec = grid_shift(phase, period, earliest);
    // The shift, tempo and offset are set on a copy and go in as one edit, so the session never
    // holds moved clips with the old tempo. The offset can be 0 because the phase was measured
    // against lines counted from time 0.
    model::Project moved = session.project();
    model::shift_project_time(moved, result.shift_sec);
    moved.tempo_bpm = e.bpm;
    moved.grid_offset_sec = 0.0;
    if (auto applied = script::apply_session_edit(session, ed::ReplaceProject{std::move(moved)}); !applied)
        return std::unexpected(applied.error());
    return result;
}

nlohmann::json auto_tempo_report(const AutoTempoResult& r) {
    const analysis::TempoEstimate& e = r.found.estimate;
    nlohmann::json report = tempo_report(e);
    report["steady"] = r.steady;
    report["drift_ms"] = finite_or_null(r.drift_ms);
    report["shift_sec"] = finite_or_null(r.shift_sec);
    report["to_downbeat"] = r.to_downbeat;
    report["tempo_range"] = r.drifting ? nlohmann::json::array({finite_or_null(r.drifting->first),
                                                                 finite_or_null(r.drifting->second)})
                                       : nlohmann::json();
    // The order follows how auto_tempo_op fills the result: `drifting` is looked for only when
    // there is no change point, so it and `change` are never both set. The last branch takes
    // whatever is unsteady for another reason.
    if (r.steady)
        report["text"] = fmt::format("{:.2f} BPM; everything moved {:+.0f} ms onto the nearest {}", e.bpm,
                                     signed_zero_free(r.shift_sec * 1000.0), r.to_downbeat ? "bar" : "beat");
    else if (r.drifting)
        report["text"] = fmt::format("the tempo drifts ({} to {} BPM, near {:.2f} over the take); nothing moved",
                                     tempo_text(r.drifting->first), tempo_text(r.drifting->second), e.bpm);
    else if (r.change)
        report["text"] = fmt::format("the tempo changes near {:.0f} s: {} → {} BPM; nothing moved", r.change->at_sec,
                                     tempo_text(r.change->before_bpm), tempo_text(r.change->after_bpm));
    else
        report["text"] = fmt::format(
            "the tempo floats (near {:.2f} BPM: {:.0f}% of hits on a beat, {:.1f} ms off, drifting {:.0f} ms); "
            "nothing moved",
            e.bpm, e.on_beat_fraction * 100.0, e.median_off_ms, r.drift_ms);
    return report;
}

// ---------------------------------------------------------------- timing report

AppResult<TimingReport> timing_report_op(script::ScriptSession& session, model::TrackId track,
                                         const measure::RenderOptions& range, std::uint32_t subdivision, double loose_ms) {
    auto hits = track_hit_times(session, track, range);
    if (!hits) return std::unexpected(hits.error());
    // An empty track is refused here, as a fit over no hits has nothing to report.
    if (hits->empty()) return std::unexpected(AppError::invalid("the track has no hits there"));
    const model::Project& project = session.project();
    TimingReport report;
    report.fit = analysis::fit_beat_grid(*hits, project.tempo_bpm, project.grid_offset_sec, subdivision, loose_ms);
    for (const model::SongPart& part : project.parts) {
        std::vector<double> inside;
        // The end of a part is exclusive, so a hit exactly where one part ends and the next begins
        // counts only in the later one. Hits outside the parts still count in the overall fit.
        for (double t : *hits)
            if (part.start_sec <= t && t < part.end_sec) inside.push_back(t);
        if (inside.empty()) continue;
        report.parts.push_back(PartTiming{
            part.name, inside.size(),
            analysis::fit_beat_grid(inside, project.tempo_bpm, project.grid_offset_sec, subdivision, loose_ms)});
    }
    return report;
}

// `loose_ms` should be the value given to timing_report_op: it sets the heading and the list of
// loosest hits here, while the loose share in the rows comes from the fit made there.
nlohmann::json timing_report_value(const TimingReport& report, double loose_ms) {
    const analysis::GridFit& all = report.fit;
    std::string text = fmt::format(
        "grid steps: 1/{} beat; lean + is late; spread and worst (90%) around the lean; loose: over {:.0f} ms\n",
        all.subdivision, loose_ms);
    text += fmt::format("{:<14} {:>5} {:>8} {:>8} {:>8} {:>7}\n", "part", "hits", "lean ms", "spread", "worst", "loose");
    nlohmann::json parts = nlohmann::json::array();
    for (const PartTiming& p : report.parts) {
        text += timing_row(p.name, p.hits, p.fit) + "\n";
        nlohmann::json entry = fit_summary(p.hits, p.fit);
        entry["name"] = p.name;
        parts.push_back(std::move(entry));
    }
    text += timing_row("all", all.grid_hits.size(), all);

    // Points into the report's own hits, which stay unchanged while the list is in use.
    std::vector<const analysis::GridHit*> loose;
    nlohmann::json hits = nlohmann::json::array();
    for (const analysis::GridHit& h : all.grid_hits) {
        hits.push_back({finite_or_null(h.onset_sec), finite_or_null(h.deviation_ms)});
        // Looseness is measured from the lean, not from the grid line. With a lean of +12 ms and a
        // limit of 15 ms, a hit at +30 is loose (18 away) and one at -2 is not (14 away).
        if (std::fabs(h.deviation_ms - all.lean_ms) > loose_ms) loose.push_back(&h);
    }
    if (!loose.empty()) {
        std::stable_sort(loose.begin(), loose.end(), [&](const analysis::GridHit* a, const analysis::GridHit* b) {
            return std::fabs(a->deviation_ms - all.lean_ms) > std::fabs(b->deviation_ms - all.lean_ms);
        });
        text += "\nloosest: ";
        for (std::size_t i = 0; i < std::min(loose.size(), kLoosestShown); ++i) {
            if (i > 0) text += ", ";
            // Prints the deviation from the grid line, though the order is by distance from the
            // lean, so the printed numbers need not fall steadily.
            text += fmt::format("{:.2f} s {:+.0f} ms", loose[i]->onset_sec, signed_zero_free(loose[i]->deviation_ms));
        }
    }
    return {{"subdivision", all.subdivision},
            {"all", fit_summary(all.grid_hits.size(), all)},
            {"parts", std::move(parts)},
            {"hits", std::move(hits)},
            {"text", std::move(text)}};
}

// ---------------------------------------------------------------- aligning to the grid

AppResult<AlignResult> align_to_grid_op(script::ScriptSession& session, model::TrackId track_id,
                                        const measure::RenderOptions& range, const AlignOptions& o) {
    // Written as a negated conjunction so that NaN in any of the options is refused too.
    if (!(o.strength >= 0.0 && o.strength <= 1.0 && o.min_ms >= 0.0 && o.min_ms < o.max_ms))
        return std::unexpected(AppError::invalid("strength is 0..1 and 0 <= min_ms < max_ms"));
    auto hits = track_hit_times(session, track_id, range);
    if (!hits) return std::unexpected(hits.error());
    const model::Project& project = session.project();
    const analysis::GridFit fit =
        analysis::fit_beat_grid(*hits, project.tempo_bpm, project.grid_offset_sec, o.subdivision, o.max_ms);
    // With `keep_lean` the hits are drawn towards the track's own average lateness, so a part
    // played behind the beat stays behind it; otherwise they are drawn to the line itself.
    const double lean = o.keep_lean ? fit.lean_ms : 0.0;
    // A hit further than a quarter step from its line may belong to the next one.
    const double max_ms =
        std::min(o.max_ms, 60000.0 / project.tempo_bpm / static_cast<double>(std::max(fit.subdivision, 1u)) * 0.25);
    auto track = script::find_track(session, track_id);
    if (!track) return std::unexpected(track.error());

    AlignResult result;
    double shift_sum = 0.0;
    std::vector<model::Edit> edits;
    // Nothing is applied until every clip is planned, so the track's clip list stays as read.
    for (const model::Clip& each : (*track)->clips) {
        const model::Clip* clip = &each;
        // A clip without warp points starts from an identity map over its duration, so lookups and
        // inserts work the same way for it.
        const std::vector<model::WarpPoint> current =
            clip->warp_map.points.empty() ? model::identity_warp_map(clip->duration_sec).points.to_vector()
                                          : clip->warp_map.points.to_vector();

        struct Anchor {
            model::WarpPoint point;
            bool move = false;
        };
        // Hits that stay put are anchored as well; without those pins, moving one hit would drag
        // its neighbours along as the map stretches between points.
        std::vector<Anchor> anchors;
        bool any_move = false;
        for (const analysis::GridHit& g : fit.grid_hits) {
            // Position within the clip: an onset at 10.030 s in a clip that starts at 8 s gives
            // 2.025 s.
            const double x = g.onset_sec - kAnchorLeadSec - clip->timeline_start_sec;
            // Also drops hits that belong to the track's other clips. Hits dropped here are not
            // counted as skipped.
            if (x <= kClipEdgeSec || x >= clip->duration_sec - kClipEdgeSec) continue;
            const double s = script::warp_lookup(current, x, script::WarpColumn::Source);
            const double z = std::fabs(g.deviation_ms - lean);
            // At 120 BPM with a subdivision of 4, `max_ms` is at most 500 / 4 * 0.25 = 31.25 ms.
            // Hits beyond it count as skipped; those under `min_ms` are close enough and count as
            // neither moved nor skipped.
            const bool move = o.min_ms <= z && z <= max_ms;
            if (z > max_ms) ++result.skipped;
            // A late hit has a positive deviation and so moves earlier: 30 ms late with no lean
            // kept and a strength of 0.5 takes 2.025 s to 2.010 s.
            const double target = move ? x - (g.deviation_ms - lean) * o.strength / 1000.0 : x;
            anchors.push_back({{s, target}, move});
            any_move = any_move || move;
        }
        // A clip in which no hit moves gets no edit, so its map is not rewritten with pins alone.
        if (!any_move) continue;

        std::vector<model::WarpPoint> working = current;
        for (const Anchor& a : anchors) {
            // Relies on the points being sorted by source time, and inserting at this place keeps
            // them so.
            const auto at = std::lower_bound(working.begin(), working.end(), a.point.source_sec,
                                             [](const model::WarpPoint& p, double s) { return p.source_sec < s; });
            // Both neighbours are tested because lower_bound gives the first point not before the
            // anchor, and a near match may lie just below it.
            const bool near_next = at != working.end() && std::fabs(at->source_sec - a.point.source_sec) < kSameSourceSec;
            const bool near_prev =
                at != working.begin() && std::fabs((at - 1)->source_sec - a.point.source_sec) < kSameSourceSec;
            if (near_next || near_prev) continue;
            // Must be read before the insert, after which the lookup would give the anchor's own
            // target. It reflects the anchors accepted so far, so the shift counted can differ
            // from the one planned.
            const double before = script::warp_lookup(working, a.point.source_sec, script::WarpColumn::Timeline);
            // Kept as an index because the insert invalidates the iterator.
            const auto index = static_cast<std::size_t>(at - working.begin());
            working.insert(at, a.point);
            // The new point with its neighbour on each side, fewer at the ends: index 3 checks
            // points 2 to 4, index 0 checks 0 and 1. Checking locally lets one unworkable anchor
            // be taken out without giving up the clip.
            const std::size_t from = index > 0 ? index - 1 : index;
            const std::size_t to = std::min(index + 2, working.size());
            const std::span<const model::WarpPoint> around(working.data() + from, to - from);
            if (!script::check_warp_map(around, project.sample_rate)) {
                working.erase(working.begin() + static_cast<std::ptrdiff_t>(index));
                if (a.move) ++result.skipped;
                continue;
            }
            if (!a.move) continue;
            const double shift = std::fabs(a.point.timeline_sec - before) * 1000.0;
            ++result.moved;
            shift_sum += shift;
            result.max_shift_ms = std::max(result.max_shift_ms, shift);
        }
        // The neighbourhood checks cover only what was inserted; this one covers the whole map. A
        // failure here ends the operation with no clip changed, since the edits are applied after
        // the loop.
        if (auto ok = script::check_warp_map(working, project.sample_rate); !ok) return std::unexpected(ok.error());
        edits.push_back(ed::SetClipWarp{clip->id, model::WarpMap{std::move(working)}, clip->duration_sec});
    }
    if (!edits.empty()) {
        // Counted before the list is moved into the batch, which applies all clips as one edit.
        result.clips = edits.size();
        if (auto applied = script::apply_session_edit(session, ed::Batch{std::move(edits)}); !applied)
            return std::unexpected(applied.error());
    }
    // With nothing moved the mean keeps its initial value instead of dividing by zero.
    if (result.moved > 0) result.mean_shift_ms = shift_sum / static_cast<double>(result.moved);
    return result;
}

// ---------------------------------------------------------------- grid edits

AppResult<double> confirm_grid_op(script::ScriptSession& session, double bpm, double offset_sec) {
    if (!(std::isfinite(bpm) && bpm >= 20.0 && bpm <= 400.0 && std::isfinite(offset_sec)))
        return std::unexpected(AppError::invalid("tempo is 20..400 BPM and the offset a number"));
    // Offsets a whole number of beats apart describe the same grid, so only the part within a beat
    // is kept: at 120 BPM, 1.3 s becomes 0.3 s. The caller gets this folded value back.
    const double offset = analysis::fold_phase(offset_sec, 60.0 / bpm);
    const model::Project& project = session.project();
    // Confirming a grid that is already set makes no edit.
    if (project.tempo_bpm == bpm && project.grid_offset_sec == offset) return offset;
    // Batched so that the new tempo is never in place with the old offset.
    std::vector<model::Edit> both;
    both.push_back(ed::SetValue{model::ValueTarget::tempo_bpm(), bpm});
    both.push_back(ed::SetValue{model::ValueTarget::grid_offset_sec(), offset});
    if (auto applied = script::apply_session_edit(session, ed::Batch{std::move(both)}); !applied)
        return std::unexpected(applied.error());
    return offset;
}

AppResult<void> set_time_signature_op(script::ScriptSession& session, std::uint8_t numerator,
                                      std::uint8_t denominator) {
    return script::apply_session_edit(session, ed::SetTimeSignature{model::TimeSignature{numerator, denominator}});
}

}  // namespace daw::tools
