/*
 * Rendered DI audio and a list of attack times go in, and MIDI notes in an undoable edit come out.
 * bass_from_di_op does its analysis first, on times counted from the start of the range, then
 * moves the notes to project seconds, snaps them and decides which ones merge. The project changes
 * only in the last part, which has three endings: a new track, the first MIDI clip of the given
 * track, or a new clip on it. bass_line_text turns the finished result into a sentence.
 */
#include "tools/bass_line.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "analysis/bass_notes.hpp"
#include "analysis/chords.hpp"
#include "analysis/take_checks.hpp"
#include "tools/harmony.hpp"
#include "measure/render_layer.hpp"
#include "tools/timing_hits.hpp"
#include "model/edit.hpp"
#include "model/queries.hpp"
#include "script/batch.hpp"
#include "script/errors.hpp"
#include "script/midi_clip_ops.hpp"
#include "script/note_edits.hpp"
#include "script/session_edits.hpp"

namespace daw::tools {

namespace m = model;
namespace ed = model::edits;
using script::invalid;

namespace {

// Resizing the clip and replacing its notes as one undo step, or neither.
script::AppResult<void> replace_clip_notes_in_batch(script::ScriptSession& session, m::ClipId clip, double duration,
                                                    std::vector<m::MidiNote> notes) {
    // Both edits sit in one session batch, so a failure of the second also takes back the resize.
    // If the rollback itself fails, its error is returned instead of the first one.
    script::begin_session_batch(session);
    auto done = script::resize_midi_clip_op(session, clip, duration);
    if (done) done = script::set_midi_notes_op(session, clip, std::move(notes));
    if (!done) {
        if (auto rolled = script::rollback_batch_in_session(session); !rolled) return rolled;
        return done;
    }
    if (auto committed = script::commit_batch_in_session(session); !committed) return std::unexpected(committed.error());
    return {};
}

}  // namespace

// Nothing is edited until the notes are complete, so each error before that point leaves the
// project as it was.
script::AppResult<BassLineResult> bass_from_di_op(script::ScriptSession& session, m::TrackId di,
                                                  const BassLineOptions& options) {
    if (!m::project_track_by_id(session.project(), di)) return script::not_found("track", di.value);
    auto rendered = measure::describe_render(session, di, options.range, false);
    if (!rendered) return std::unexpected(rendered.error());
    // The shorter channel sets the length, so neither is read past its end. Halving the sum keeps
    // a signal that is equal on both sides at its own level.
    const std::size_t n = std::min(rendered->left.size(), rendered->right.size());
    std::vector<float> mono(n);
    for (std::size_t i = 0; i < n; ++i) mono[i] = (rendered->left[i] + rendered->right[i]) * 0.5f;
    auto hits = track_hit_times(session, di, options.range);
    if (!hits) return std::unexpected(hits.error());
    const double s = options.range.start;
    std::vector<double> attacks;
    // The rendered audio starts at the range start, so attack times are shifted to match it; s is
    // added back once the notes are known.
    for (double t : *hits) attacks.push_back(t - s);
    if (attacks.empty()) return invalid("the DI has no attacks there");

    const m::Project& project = session.project();
    const std::uint32_t rate = project.sample_rate;
    BassLineResult result;
    result.attacks = attacks.size();
    // Without a usable take check the tuning counts as 0 cents and transcription goes on.
    const auto take = analysis::intake_take_check(mono, rate, 30.0, 400.0);
    result.tuning_cents = take ? take->cents_median : 0.0;
    // Seconds per bar, with the tempo counted in quarter notes: 6/8 at 120 gives 4 / 8 * 6 = 3
    // quarters, times 0.5 s = 1.5 s.
    const double bar = 4.0 / project.time_signature.denominator * project.time_signature.numerator * 60.0 / project.tempo_bpm;
    const analysis::BassNotes transcribed =
        analysis::detect_bass_notes(mono, rate, attacks, result.tuning_cents, std::max(options.longest_bars, 0.1) * bar);
    result.unclear = transcribed.missed;

    // A key given by the caller wins. If the chord map fails or finds no key, that is no error:
    // scale stays empty and no note is joined for being outside it.
    result.key = options.key;
    if (!result.key) {
        ChordMapOptions chords;
        chords.range = options.range;
        chords.per_bar = 1;
        if (auto map = chord_map_op(session, chords); map && map->key)
            result.key = fmt::format("{} {}", analysis::note_names[map->key->tonic], map->key->minor ? "minor" : "major");
    }
    std::optional<std::vector<int>> scale;
    if (result.key) {
        auto parsed = script::parse_scale(*result.key);
        if (!parsed) return std::unexpected(parsed.error());
        scale = std::move(*parsed);
    }

    const std::uint32_t sub = options.subdivision;
    // One grid step in seconds: four steps per beat at 120 make 0.125 s. The max avoids dividing
    // by zero when quantising is off.
    const double step = 60.0 / project.tempo_bpm / std::max<std::uint32_t>(sub, 1);
    const double offset = project.grid_offset_sec, lean = options.lean_ms / 1000.0;
    // Rounds to the nearest grid line counted from the project's grid offset. With a step of 0.125
    // and offset 0, 1.30 is 10.4 steps and becomes 1.25.
    const auto snap = [&](double x) { return sub ? std::round((x - offset) / step) * step + offset : x; };
    const auto& records = transcribed.notes;
    for (std::size_t k = 0; k < records.size(); ++k) {
        double end = records[k].end_s + s;
        // A note stops where the next begins. This is done before snapping, so touching notes land
        // on the same grid line. A next note without a finite start sets no limit.
        if (k + 1 < records.size() && std::isfinite(records[k + 1].start_s)) end = std::min(end, records[k + 1].start_s + s);
        double begin = snap(records[k].start_s + s);
        end = snap(end);
        // Start and end can snap to the same line, so a note gets at least half a step, or 25 ms
        // without a grid.
        end = std::max(end, begin + (sub ? step / 2.0 : 0.025));
        // Two attacks pulled to the same grid line would stack notes on one start; the first is
        // kept.
        if (!result.notes.empty() && std::fabs(result.notes.back().start_sec - (begin + lean)) < 1e-6) continue;
        // With no earlier note to lengthen, a note outside the scale is kept as it is. Otherwise
        // the previous note is stretched to this one's end and no new note is made.
        if (!result.notes.empty() && scale && !script::scale_contains(*scale, records[k].note % 12)) {
            result.notes.back().duration_sec = end + lean - result.notes.back().start_sec;
            ++result.joined;
            continue;
        }
        m::MidiNote note;
        // The lean comes after snapping, so the grid does not round it away. A negative lean
        // cannot push a note before 0.
        note.start_sec = std::max(begin + lean, 0.0);
        // The 20 ms taken off leaves a gap before a following note that starts at this end.
        note.duration_sec = std::max(end - begin - 0.02, 0.02);
        // A level of 0.05 maps to 70 and each doubling adds about 6, so 0.1 gives about 76. The
        // floor of 1e-6 keeps the logarithm finite for silence.
        const double velocity = std::clamp(20.0 * std::log10(std::max(records[k].level / 0.05, 1e-6)) + 70.0, 50.0, 115.0);
        note.velocity = static_cast<float>(velocity / 127.0);
        // The octave option is added in semitones, so 12 moves the line up one octave.
        note.key = static_cast<std::uint8_t>(std::clamp<std::int64_t>(std::int64_t{options.octave} + records[k].note, 0, 127));
        result.notes.push_back(note);
    }
    if (result.notes.empty()) return invalid("no bass note had a clear pitch");
    double clip_end = 0.0;
    for (const m::MidiNote& note : result.notes) clip_end = std::max(clip_end, note.start_sec + note.duration_sec);
    clip_end += 0.1;

    if (!options.onto) {
        auto track_id = script::next_id(session.next_track_id);
        if (!track_id) return std::unexpected(track_id.error());
        auto clip_id = script::next_id(session.next_clip_id);
        if (!clip_id) return std::unexpected(clip_id.error());
        m::MidiClip clip;
        clip.id = m::ClipId{*clip_id};
        clip.name = options.name;
        clip.duration_sec = clip_end;
        clip.notes = result.notes;
        // Track and clip go in as one batch edit, so a single undo removes both.
        std::vector<m::Edit> both;
        both.push_back(ed::AddTrack{m::track_new(m::TrackId{*track_id}, options.name)});
        both.push_back(ed::AddMidiClip{m::TrackId{*track_id}, std::move(clip)});
        if (auto applied = script::apply_session_edit(session, ed::Batch{std::move(both)}); !applied)
            return std::unexpected(applied.error());
        result.track = m::TrackId{*track_id};
        return result;
    }
    result.track = *options.onto;
    auto clips = script::list_midi_clips(session, *options.onto);
    if (!clips) return std::unexpected(clips.error());
    if (!clips->empty()) {
        const m::ClipId first = clips->front();
        double c = 0.0;
        for (const m::Track& t : session.project().tracks)
            for (const m::MidiClip& mc : t.midi_clips)
                if (mc.id == first) c = mc.timeline_start_sec;
        std::vector<m::MidiNote> rebased;
        for (m::MidiNote note : result.notes) {
            // Clip notes count from the clip's start. In a clip at 4.0 s, a note at 5.5 s is
            // stored at 1.5, and one at 3.9 s is left out. The returned notes stay in project
            // seconds.
            note.start_sec -= c;
            if (note.start_sec >= 0.0) rebased.push_back(note);
        }
        if (auto replaced = replace_clip_notes_in_batch(session, first, std::max(clip_end - c, 0.1), std::move(rebased));
            !replaced)
            return std::unexpected(replaced.error());
        return result;
    }
    // A new clip and its notes as one undo step: a failure leaves no empty clip behind.
    script::begin_session_batch(session);
    // The clip starts at 0, so project seconds serve as clip seconds unchanged.
    auto made = script::add_midi_clip_op(session, *options.onto, options.name, 0.0, clip_end);
    script::AppResult<void> filled = made ? script::set_midi_notes_op(session, *made, result.notes)
                                          : script::AppResult<void>(std::unexpected(made.error()));
    if (!filled) {
        if (auto rolled = script::rollback_batch_in_session(session); !rolled) return std::unexpected(rolled.error());
        return std::unexpected(filled.error());
    }
    if (auto committed = script::commit_batch_in_session(session); !committed) return std::unexpected(committed.error());
    return result;
}

std::string bass_line_text(const BassLineResult& r) {
    std::uint8_t low = 127, high = 0;
    for (const m::MidiNote& n : r.notes) {
        low = std::min(low, n.key);
        high = std::max(high, n.key);
    }
    // A tiny negative value such as -0.03 would print as -0.0; it becomes +0.0.
    const double tuning = std::fabs(r.tuning_cents) < 0.05 ? 0.0 : r.tuning_cents;
    return fmt::format("{} notes from {} attacks ({} without a clear pitch, {} outside {} joined to the note before); "
                       "keys {}..{}; DI tuning {:+.1f} cents; track {}",
                       r.notes.size(), r.attacks, r.unclear, r.joined, r.key.value_or("no key"), low, high, tuning,
                       r.track.value);
}

}  // namespace daw::tools
