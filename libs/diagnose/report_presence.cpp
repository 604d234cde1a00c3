/*
 * Measures one MIDI clip note by note in up to three mono signals: the mix as it stands, the mix
 * with that clip muted, and the reference once it is aligned to the first. analyse_part_presence
 * finds the clip, settles the time range, renders, rates the notes and condenses them into one row
 * per song part and a last row for the whole clip. The signals share one time axis that begins at
 * the range's start, so a note sits at its song time minus that start. part_presence_text and
 * part_presence_value only format the finished result.
 */
#include "diagnose/report_presence.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "analysis/perception.hpp"
#include "measure/deferred_tap.hpp"
#include "measure/measure_project.hpp"
#include "core/thread_pool.hpp"
#include "measure/report_frame.hpp"
#include "script/stem_words.hpp"

namespace daw::diagnose {

namespace {

using nlohmann::json;
using script::AppError;
using script::AppResult;
namespace m = daw::model;

// Seconds after the note's start between which its level is read: a one-second note is measured
// from 0.03 to 0.4.
constexpr double kWindowFrom = 0.03, kLongestWindow = 0.4;
// A note is rated only when the clip lifts its level by more than 3 dB, which also keeps the
// divisor of the share away from zero.
constexpr double kClearRiseDb = 3.0, kLargestShare = 1.5;

// The presence stays empty unless the summary is known, so an undecided part is not mistaken for a
// presence of 0.
PresenceRow row_of(const script::PresenceSummary& summary) {
    PresenceRow row;
    row.name = summary.part;
    row.notes = summary.windows;
    row.decided = summary.measured;
    if (summary.known) row.presence = summary.mean;
    row.verdict = summary.verdict;
    return row;
}

}  // namespace

// A clip at 8 s lasting 4 s gives 8 to 12. With a start of 10 and no end the result is 10 with an
// open end, not 12; with only an end, options.start is taken as it is.
PresenceRange presence_range(const measure::RenderOptions& options, bool start_given, double clip_start, double clip_duration) {
    if (!start_given && !options.end) return {clip_start, clip_start + clip_duration};
    return {options.start, options.end};
}

AppResult<PartPresence> analyse_part_presence(script::ScriptSession& session, m::ClipId clip_id,
                                              const std::string& reference, const measure::RenderOptions& options,
                                              bool start_given, const measure::CompareOptions& compare) {
    const m::MidiClip* clip = nullptr;
    PartPresence out;
    out.clip = clip_id;
    for (const m::Track& t : session.project().tracks) {
        for (const m::MidiClip& c : t.midi_clips)
            if (c.id == clip_id) {
                clip = &c;
                out.track = t.id;
                break;
            }
        // The inner break leaves only the clip loop, so this one ends the search through the
        // tracks.
        if (clip) break;
    }
    if (!clip) return std::unexpected(AppError::invalid(fmt::format("MIDI clip {} not found", clip_id.value)));
    const m::MidiClip the_clip = *clip;  // read again after the renders, which run with the session

    const PresenceRange range = presence_range(options, start_given, the_clip.timeline_start_sec, the_clip.duration_sec);
    measure::RenderOptions render = options;
    render.start = range.start;
    render.end = range.end;
    // Checked before any rendering, so a bad range fails early.
    if (auto ok = measure::check_render_range(render); !ok) return std::unexpected(ok.error());
    auto with = measure::render_mix_for_reports(session, render, "part presence");
    if (!with) return std::unexpected(with.error());
    // Same range and same sound as the first render; the muted clip is the only change made here,
    // so a level difference at a note can be put down to that clip.
    auto without = measure::render_for_measurement(session, render, std::nullopt, "part presence", measure::TrackSound::AsHeard,
                                          [&](m::Project& copy) {
                                              for (m::Track& t : copy.tracks)
                                                  for (m::MidiClip& c : t.midi_clips)
                                                      if (std::as_const(c).id == clip_id) c.muted = true;
                                          });
    if (!without) return std::unexpected(without.error());
    auto aligned = measure::compare_to_reference(session, reference, compare, range.start, *with);
    if (!aligned) return std::unexpected(aligned.error());
    out.alignment = aligned->estimate;

    const std::uint32_t rate = session.project().sample_rate;
    const std::vector<float> with_mono = measure::mono_of(with->left, with->right);
    const std::vector<float> without_mono = measure::mono_of(without->left, without->right);
    // Stays empty when the comparison gives no aligned recording. Notes then still get their two
    // mix levels, but no share.
    std::optional<std::vector<float>> reference_mono;
    if (aligned->aligned) reference_mono = measure::mono_of(aligned->aligned->left, aligned->aligned->right);

    // Notes are measured side by side and kept in clip order.
    std::vector<std::optional<NotePresence>> measured(the_clip.notes.size());
    // Each call writes only its own slot of the vector, which was sized beforehand, so the workers
    // need no lock.
    auto done = core::parallel_for(
        "part presence", measure::analysis_worker_count(measured.size(), options.threads), measured.size(), [&](std::size_t i) {
            const m::MidiNote& note = the_clip.notes[i];
            const double t = the_clip.timeline_start_sec + note.start_sec;
            // The range is half open: a note exactly on the start counts, one exactly on the end
            // does not. A skipped note leaves its slot empty.
            if (!(t >= range.start) || (range.end && !(t < *range.end))) return;
            // With the range starting at 8 s, a note at 9.5 s lasting 0.25 s is read from 1.53 to
            // 1.75 s; one lasting 2 s stops at 1.9 s.
            const double from = t - range.start + kWindowFrom,
                         to = t - range.start + std::min(note.duration_sec, kLongestWindow);
            NotePresence n;
            n.time = t;
            n.key = note.key;
            n.with_db = analysis::detect_part_presence(with_mono, rate, from, to, note.key);
            n.without_db = analysis::detect_part_presence(without_mono, rate, from, to, note.key);
            if (reference_mono) n.reference_db = analysis::detect_part_presence(*reference_mono, rate, from, to, note.key);
            // With -40 dB without the clip, -30 dB with it and -35 dB in the reference, the share
            // is 5 / 10 = 0.5. A reference under the level without the clip gives 0, and a very
            // loud one stops at 1.5.
            if (n.with_db && n.without_db && n.reference_db && *n.with_db - *n.without_db > kClearRiseDb)
                n.share =
                    std::clamp((*n.reference_db - *n.without_db) / (*n.with_db - *n.without_db), 0.0, kLargestShare);
            measured[i] = n;
        });
    if (!done) return std::unexpected(AppError::invalid(done.error().message()));
    for (const std::optional<NotePresence>& n : measured)
        if (n) out.notes.push_back(*n);
    // Also reached by a clip that has no notes at all. Past this point there is at least one
    // window to summarize.
    if (out.notes.empty())
        return std::unexpected(AppError::invalid(fmt::format("clip {} has no notes in the range", clip_id.value)));

    // Each note is one window of the verdict, rated or not.
    std::vector<script::PresenceWindow> windows;
    for (const NotePresence& n : out.notes) windows.push_back({n.time, n.share});
    // A song part that yields no summary gets no row.
    for (const m::SongPart& part : session.project().parts)
        if (auto summary = script::summarize_part_presence(windows, part.name, part.start_sec, part.end_sec))
            out.rows.push_back(row_of(*summary));
    constexpr double kEverything = std::numeric_limits<double>::infinity();
    // The infinite bounds take in notes that lie outside every song part as well.
    out.rows.push_back(row_of(*script::summarize_part_presence(windows, "all", -kEverything, kEverything)));
    return out;
}

std::string part_presence_text(const PartPresence& p) {
    std::string text = fmt::format("clip {} ({} notes) in the reference:", p.clip.value, p.notes.size());
    // A dot stands for a presence that could not be decided.
    for (const PresenceRow& row : p.rows)
        text += fmt::format("\n{} {:>3}/{:<3} notes decided  {:>5}  {}", measure::cut_and_pad(row.name, 14), row.decided, row.notes,
                            row.presence ? fmt::format("{:.2f}", *row.presence) : std::string("."), row.verdict);
    return text;
}

json part_presence_value(const PartPresence& p) {
    // A missing level becomes JSON null, which keeps it apart from a real 0 dB.
    auto db = [](const std::optional<double>& v) { return v ? measure::rounded(*v, 2) : json(); };
    json notes = json::array();
    for (const NotePresence& n : p.notes)
        notes.push_back(json{{"start", measure::rounded(n.time, 3)},
                             {"key", n.key},
                             {"with_db", db(n.with_db)},
                             {"without_db", db(n.without_db)},
                             {"reference_db", db(n.reference_db)},
                             {"presence", n.share ? measure::rounded(*n.share, 3) : json()}});
    json parts = json::array();
    for (const PresenceRow& row : p.rows)
        parts.push_back(json{{"name", row.name},
                             {"notes", row.notes},
                             {"decided", row.decided},
                             {"presence", row.presence ? measure::rounded(*row.presence, 3) : json()},
                             {"verdict", row.verdict}});
    return json{{"clip", p.clip.value},       {"track", p.track.value},         {"alignment", measure::alignment_json(p.alignment)},
                {"notes", std::move(notes)}, {"parts", std::move(parts)}, {"text", part_presence_text(p)}};
}

}  // namespace daw::diagnose
