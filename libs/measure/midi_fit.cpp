/*
 * Scores how a MIDI file lines up with rendered guide tracks, and writes the file's notes to a new
 * track once a tempo ratio and an offset are chosen. The fitting step turns the notes into events,
 * mixes the guides to one mono signal and hands both to analyse_intake with the tempo ratios to
 * try. The placing step reads the file again and takes ratio and offset as plain arguments, so
 * nothing is kept between the two calls. Only placing changes the project, through a single batch
 * edit.
 */
#include "measure/midi_fit.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "measure/render_layer.hpp"
#include "model/edit.hpp"
#include "script/midi_clip_ops.hpp"
#include "script/session_edits.hpp"

namespace daw::measure {

namespace {

using script::AppError;
using script::AppResult;

}  // namespace

AppResult<MidiFitResult> fit_midi(script::ScriptSession& session, const std::filesystem::path& path,
                                  const std::vector<model::TrackId>& guides, std::optional<double> bpm,
                                  double min_offset, double max_offset) {
    if (guides.empty()) return std::unexpected(AppError::invalid("fit_midi needs a track the part plays with"));
    auto file = script::read_midi_file_clips(session.base_folder, path);
    if (!file) return std::unexpected(file.error());
    std::vector<analysis::IntakeEvent> events;
    for (const model::MidiFileTrack& t : file->contents.tracks)
        for (const model::MidiNote& n : t.notes) events.push_back({n.start_sec, n.duration_sec, n.velocity, n.key});
    if (events.empty()) return std::unexpected(AppError::invalid(fmt::format("{} has no notes", path.string())));
    // The fit has no meaning at a tempo of zero or below.
    const double song_bpm = bpm.value_or(session.project().tempo_bpm);
    // Checked before the division below; NaN and infinity are refused along with zero and negative
    // tempos.
    if (!(std::isfinite(song_bpm) && song_bpm > 0.0))
        return std::unexpected(AppError::invalid("bpm is a tempo above 0"));
    const double file_bpm = file->contents.tempo_bpm;
    // File seconds times this ratio give song seconds: a 120 BPM file in a 100 BPM song gets 1.2.
    // The ratio 1.0 is tried as well, unless the first ratio already equals it within a millionth.
    std::vector<double> ratios{file_bpm / song_bpm};
    if (std::fabs(ratios[0] - 1.0) > 0.000001) ratios.push_back(1.0);

    std::vector<float> guide;
    for (model::TrackId id : guides) {
        auto pair = describe_render(session, id, RenderOptions{}, false);
        if (!pair) return std::unexpected(pair.error());
        // Guides may differ in length, so the sum grows to the longest left channel and shorter
        // guides add nothing past their end.
        if (guide.size() < pair->left.size()) guide.resize(pair->left.size(), 0.0f);
        const std::size_t n = std::min({pair->left.size(), pair->right.size(), guide.size()});
        for (std::size_t i = 0; i < n; ++i) guide[i] += (pair->left[i] + pair->right[i]) * 0.5f;
    }
    // The last argument is four beats in seconds: 240 / 120 BPM = 2 s.
    std::vector<MidiFit> fits = analysis::analyse_intake(guide, session.project().sample_rate, events, ratios,
                                                         min_offset, max_offset, true, 240.0 / song_bpm);
    if (fits.empty()) return std::unexpected(AppError::invalid("fit_midi: the guide tracks are silent"));
    return MidiFitResult{std::move(file->name), std::move(fits), file_bpm, song_bpm};
}

AppResult<model::TrackId> place_fitted_midi(script::ScriptSession& session, const std::filesystem::path& path,
                                            std::string name, double ratio, double offset) {
    auto file = script::read_midi_file_clips(session.base_folder, path);
    if (!file) return std::unexpected(file.error());
    // A clip cannot start before 0 s here, so a negative offset is taken up by the note times
    // instead.
    const double clip_start = std::max(offset, 0.0);
    std::vector<model::MidiNote> notes;
    std::vector<model::MidiControl> controls;
    for (const model::MidiFileTrack& t : file->contents.tracks) {
        for (model::MidiNote n : t.notes) {
            // Times become relative to the clip. With ratio 1.2 and offset 3, a note at 1 s lands
            // at 1.2 + 3 - 3 = 1.2 s; with ratio 1 and offset -2 it lands at -1 s and is dropped.
            n.start_sec = n.start_sec * ratio + offset - clip_start;
            if (n.start_sec < 0.0) continue;
            n.duration_sec *= ratio;
            notes.push_back(n);
        }
        for (model::MidiControl c : t.controls) {
            // Controls from before the clip start are moved to 0 rather than dropped, so the
            // controller state they set still reaches the first notes. The stable sort below keeps
            // their relative order.
            c.time_sec = std::max(c.time_sec * ratio + offset - clip_start, 0.0);
            controls.push_back(c);
        }
    }
    std::stable_sort(notes.begin(), notes.end(), [](const auto& a, const auto& b) { return a.start_sec < b.start_sec; });
    std::stable_sort(controls.begin(), controls.end(), [](const auto& a, const auto& b) { return a.time_sec < b.time_sec; });
    double end = 0.0;
    for (const model::MidiNote& n : notes) end = std::max(end, n.start_sec + n.duration_sec);
    // Covers the last note end and the scaled file length, with 0.1 s as the floor for a clip with
    // nothing left in it.
    const double duration = std::max({end, offset + file->contents.duration_sec * ratio - clip_start, 0.1});

    auto track_id = script::next_id(session.next_track_id);
    if (!track_id) return std::unexpected(track_id.error());
    auto clip_id = script::next_id(session.next_clip_id);
    if (!clip_id) return std::unexpected(clip_id.error());
    model::MidiClip clip;
    clip.id = model::ClipId{*clip_id};
    // Copied, because the track takes the string by move further down.
    clip.name = name;
    clip.timeline_start_sec = clip_start;
    clip.duration_sec = duration;
    clip.notes = std::move(notes);
    clip.controls = std::move(controls);
    const model::TrackId id{*track_id};
    model::edits::Batch batch;
    // The track goes first in the batch, since the clip edit refers to it by ID.
    batch.edits.push_back(model::edits::AddTrack{model::track_new_owned_name(id, std::move(name))});
    batch.edits.push_back(model::edits::AddMidiClip{id, std::move(clip)});
    if (auto applied = script::apply_session_edit(session, std::move(batch)); !applied)
        return std::unexpected(applied.error());
    return id;
}

}  // namespace daw::measure
