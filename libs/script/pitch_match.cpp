/*
 * Moves a dub clip's pitch toward a guide clip in two ways: a stored follow setting, and a
 * one-time rewrite of the shifts of the dub's notes. For the rewrite, the dub's notes are read, or
 * detected when none has a pitch, and each is compared with the guide's median pitch over the same
 * stretch of time. The result is checked as a whole and then stored in one edit. All steps before
 * that edit work on copies of the notes, so an error in one of them leaves the clip's stored list
 * as it was.
 */
#include "script/pitch_match.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "model/time_curves.hpp"
#include "model/edit.hpp"
#include "script/clip_ops.hpp"
#include "script/clip_settings.hpp"
#include "script/errors.hpp"
#include "script/follow_layers.hpp"
#include "script/pitch_notes.hpp"
#include "script/pitch_tracks.hpp"

namespace daw::script {

namespace m = model;

namespace {

void sort_by_start(std::vector<m::PitchNote>& notes) { m::sort_pitch_notes(notes); }

// A pitch_midi of 0 marks a note without an analysed pitch. One pitched note is enough here; an
// empty list does not count as analysed.
bool has_analysed(const std::vector<m::PitchNote>& notes) {
    return std::any_of(notes.begin(), notes.end(), [](const m::PitchNote& n) { return n.pitch_midi != 0.0; });
}

}  // namespace

AppResult<std::optional<m::PitchFollow>> validate_pitch_follow(const m::Project& project, m::ClipId clip,
                                                               m::ClipId guide, double strength) {
    // The negated range also refuses NaN, which fails both comparisons.
    if (!(strength >= 0.0 && strength <= 1.0)) return invalid("pitch follow strength must be 0..1");
    if (clip == guide) return invalid("a clip cannot follow itself");
    if (!find_audio_clip(project, guide)) return no_audio_clip(project, guide);
    // The guide is looked up before this choice, so even strength 0, which clears the setting,
    // needs an existing audio clip as guide.
    if (strength > 0.0) return m::PitchFollow{guide, strength};
    return std::nullopt;
}

AppResult<void> follow_pitch_op(ScriptSession& session, m::ClipId clip, m::ClipId guide, double strength) {
    auto follow = validate_pitch_follow(session.project(), clip, guide, strength);
    if (!follow) return std::unexpected(follow.error());
    // Only turning following on needs analysed notes. An empty setting goes straight to the edit,
    // so a clip whose notes have lost their pitches can still stop following.
    if (*follow) {
        const m::Clip* dub = find_audio_clip(session, clip);
        if (!dub) return no_audio_clip(session.project(), clip);
        if (!has_analysed(dub->pitch_map.notes.vec()))
            return invalid(fmt::format(
                "clip {} has no analysed notes to follow inside; apply detect_notes or match_pitch first", clip.value));
    }
    return edit_clip_settings(session, m::edits::SetClipPitchFollow{clip, *follow});
}

AppResult<MatchingNotes> notes_for_matching(ScriptSession& session, m::ClipId clip) {
    const m::Clip* found = find_audio_clip(session, clip);
    if (!found) return not_found("clip", clip.value);
    std::vector<m::PitchNote> stored = found->pitch_map.notes.vec();
    // One pitched note stops detection for the whole clip; unpitched notes beside it stay in the
    // list and are passed over when matching.
    if (has_analysed(stored)) {
        sort_by_start(stored);
        return MatchingNotes{std::move(stored), false};
    }
    auto detected = detect_notes_op(session, clip, analysis::NoteOptions{});
    if (!detected) return std::unexpected(detected.error());
    std::vector<m::PitchNote> notes = std::move(*detected);
    sort_by_start(notes);
    for (m::PitchNote& n : notes) {
        // The middle of the new note picks the stored note whose edits it inherits, and the first
        // hit wins. A new note at 1.0..2.0 has its middle at 1.5, so a stored note at 0.5..1.6
        // passes on its shift, formants and gain although it ends earlier.
        const double middle = (n.start_sec + n.end_sec) / 2.0;
        for (const m::PitchNote& s : stored)
            if (s.start_sec <= middle && middle < s.end_sec) {
                n.shift_cents = s.shift_cents;
                n.formant_cents = s.formant_cents;
                n.gain_db = s.gain_db;
                break;
            }
    }
    // Where no detected note sounds, a stored shift or formant edit keeps its pieces.
    std::vector<m::PitchNote> kept;
    for (const m::PitchNote& s : stored) {
        // A gain alone does not keep a stored note; it lives on only where the loop above copied
        // it.
        if (s.shift_cents == 0.0 && s.formant_cents == 0.0) continue;
        // From here on, from is the end of the part already dealt with. A shifted note at 1.0..3.0
        // with a detected note at 1.5..2.0 leaves the pieces 1.0..1.5 and 2.0..3.0. This needs the
        // detected notes in start order.
        double from = s.start_sec;
        for (const m::PitchNote& d : notes) {
            if (!(d.start_sec < s.end_sec && d.end_sec > s.start_sec)) continue;
            // Gaps shorter than a millisecond leave no piece.
            if (d.start_sec - from >= 0.001) {
                m::PitchNote piece = s;
                piece.start_sec = from;
                piece.end_sec = d.start_sec;
                kept.push_back(std::move(piece));
            }
            // The maximum stops a detected note that ends inside an earlier one from moving the
            // position back.
            from = std::max(from, d.end_sec);
        }
        if (s.end_sec - from >= 0.001) {
            m::PitchNote piece = s;
            piece.start_sec = from;
            kept.push_back(std::move(piece));
        }
    }
    // Added only after the loop, which must see detected notes alone and must not have its vector
    // grow under it.
    notes.insert(notes.end(), kept.begin(), kept.end());
    sort_by_start(notes);
    return MatchingNotes{std::move(notes), true};
}

AppResult<PitchMatchReport> match_notes_to_guide(ScriptSession& session, m::ClipId dub_id, m::ClipId guide_id,
                                                 const std::vector<m::WarpPoint>& dub_points, double dub_timeline_start,
                                                 MatchingNotes notes, const PitchMatchOptions& options) {
    if (!(options.strength >= 0.0 && options.strength <= 1.0 && options.max_cents >= 0.0 &&
          options.max_cents <= 1200.0 && options.min_coverage >= 0.0 && options.min_coverage <= 1.0))
        return invalid("pitch matching needs strength 0..1, max_cents 0..1200 and min_coverage 0..1");
    if (dub_id == guide_id) return invalid("a clip cannot be matched to itself");
    const m::Clip* dub = find_audio_clip(session, dub_id);
    if (!dub) return not_found("clip", dub_id.value);
    const m::Clip* guide = find_audio_clip(session, guide_id);
    if (!guide) return not_found("clip", guide_id.value);
    // The caller's timeline start replaces the stored one in this copy only, so matching can be
    // tried at another position.
    m::Clip dub_view = *dub;
    dub_view.timeline_start_sec = dub_timeline_start;
    const m::Clip guide_copy = *guide;
    auto guide_track = clip_pitch_track(session, guide_id);
    if (!guide_track)
        return invalid(fmt::format("the guide's pitch cannot be analysed: {}", guide_track.error().message()));
    const GuideView view = guide_view(guide_copy, *guide_track->track);

    PitchMatchReport report;
    report.notes_detected = notes.detected;
    // Each clip's transposition sounds on top of its notes' shifts, so the shift that lands the dub
    // on the guide as heard allows for both.
    const double transposed = (guide_copy.transpose_cents - dub->transpose_cents) / 100.0;
    double shift_sum = 0.0;
    for (m::PitchNote& n : notes.notes) {
        // Unpitched notes stay in the result but count neither as matched nor as skipped.
        if (n.pitch_midi == 0.0) continue;
        const GuidePitch over = guide_pitch_over(dub_view, dub_points, view, n.start_sec, n.end_sec);
        bool matched = false;
        if (over.median && over.coverage >= options.min_coverage) {
            // The distance is in semitones. With a median of 62, a note at 60 and equal
            // transpositions it is 2, and strength 0.5 then stores a shift of 100 cents.
            double y = *over.median + transposed - n.pitch_midi;
            // Whole octaves are taken out, leaving at most 6 semitones either way: 14 becomes 2.
            if (options.keep_octave) y -= 12.0 * std::round(y / 12.0);
            // The limit applies to the full distance, before strength. With max_cents 300, a note
            // 4 semitones away is skipped even at strength 0.5.
            if (std::fabs(y) * 100.0 <= options.max_cents) {
                n.shift_cents = y * options.strength * 100.0;
                shift_sum += std::fabs(n.shift_cents);
                matched = true;
            }
        }
        // A skipped note keeps the shift it came in with.
        ++(matched ? report.matched : report.skipped);
    }
    // The mean is over absolute shifts of matched notes, so +100 and -50 give 75.
    report.mean_shift_cents = report.matched ? shift_sum / static_cast<double>(report.matched) : 0.0;
    report.notes = std::move(notes.notes);
    return report;
}

AppResult<PitchMatchReport> match_pitch_op(ScriptSession& session, m::ClipId dub, m::ClipId guide,
                                           const PitchMatchOptions& options) {
    auto points = warp_points_op(session, dub);
    if (!points) return std::unexpected(points.error());
    const double start = find_audio_clip(session, dub)->timeline_start_sec;
    auto notes = notes_for_matching(session, dub);
    if (!notes) return std::unexpected(notes.error());
    auto report = match_notes_to_guide(session, dub, guide, *points, start, std::move(*notes), options);
    if (!report) return std::unexpected(report.error());
    // Detection is capped at the note limit, but kept pieces come on top of it, so the joined list
    // can still be too long and must be checked before storing.
    if (auto checked = check_pitch_notes(report->notes); !checked) return std::unexpected(checked.error());
    m::PitchMap map;
    map.notes = report->notes;
    if (auto stored = edit_clip_settings(session, m::edits::SetClipPitchMap{dub, std::move(map)}); !stored)
        return std::unexpected(stored.error());
    return report;
}

}  // namespace daw::script
