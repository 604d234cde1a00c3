/*
 * Turns the analysed notes of an audio clip into a new MIDI clip on a new track, and in the other
 * direction shifts analysed notes toward the keys of a MIDI track. Both operations fetch the
 * clip's notes, narrow them to the chosen indices and send their source times through the clip's
 * warp points, because notes are stored in source time but sound in warped time. Each validates
 * and computes on local copies first and makes its session change as the last step, so a refusal
 * on the way leaves the project alone.
 */
#include "script/note_midi.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <fmt/format.h>

#include "core/utf8.hpp"
#include "core/white_space.hpp"
#include "model/edit.hpp"
#include "model/queries.hpp"
#include "script/batch.hpp"
#include "script/clip_ops.hpp"
#include "script/clip_settings.hpp"
#include "script/errors.hpp"
#include "script/follow_layers.hpp"
#include "script/midi_clip_ops.hpp"
#include "script/note_edits.hpp"
#include "script/pitch_notes.hpp"
#include "script/pitch_tracks.hpp"
#include "script/session_edits.hpp"
#include "script/warp_maps.hpp"

namespace daw::script {

namespace m = model;
namespace ed = model::edits;

namespace {

// Fractional MIDI pitch with A at 440 Hz as 69, so 880 Hz gives 81. The frequency must be above
// zero.
double midi_of(double hz) { return 12.0 * std::log2(hz / 440.0) + 69.0; }

// Rounds up to an index, 2.1 to 3 for example. Negative values and NaN become 0, and the upper
// bound stays below 2^64 because casting a larger double would be undefined.
std::size_t ceil_index(double x) {
    const double c = std::ceil(x);
    return c > 0.0 ? static_cast<std::size_t>(std::min(c, 1.8e19)) : 0;
}

// The value runs over 0..1 with 0.5 as no bend; pitches beyond the bend range are held at the
// nearest limit.
m::MidiControl bend_at(double time, double value) {
    m::MidiControl c;
    c.time_sec = time;
    c.value = static_cast<float>(std::clamp(value, 0.0, 1.0));
    c.controller = 129;
    c.channel = 0;
    return c;
}

m::MidiControl control(std::uint8_t controller, float value) {
    m::MidiControl c;
    c.controller = controller;
    c.value = value;
    return c;
}

}  // namespace

// Folds the letters A to Z only, after trimming. The error quotes the text as the caller gave it.
AppResult<PitchBendMode> parse_pitch_bend_mode(std::string_view text) {
    std::string lower(core::trim_white_space(text));
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower == "off" || lower == "none" || lower == "notes") return PitchBendMode::Off;
    if (lower == "static") return PitchBendMode::Static;
    if (lower == "curve" || lower == "continuous") return PitchBendMode::Continuous;
    return invalid(fmt::format("pitch bend {}: use \"off\", \"static\" or \"continuous\"", core::quoted_text(text)));
}

AppResult<std::pair<m::TrackId, m::ClipId>> extract_midi_op(ScriptSession& session, m::ClipId clip_id,
                                                            const ExtractMidiOptions& options) {
    const double range = options.bend_range;
    // Written as a negation so that NaN is refused too.
    if (!(range >= 1.0 && range <= 24.0)) return invalid("pitch bend range must be 1..24 semitones");
    const m::Clip* found = find_audio_clip(session, clip_id);
    if (!found) return not_found("clip", clip_id.value);
    const m::Clip clip = *found;
    auto notes = analysed_notes_of_clip(session, clip_id);
    if (!notes) return std::unexpected(notes.error());
    auto chosen = chosen_clip_notes(*notes, options.notes);
    if (!chosen) return std::unexpected(chosen.error());
    const std::vector<m::WarpPoint> points = warp_points_op(session, clip_id).value();
    const auto warp = [&](double t) { return warp_value_at(points, t); };

    SharedPitchTrack track;
    std::vector<double> correction;
    if (options.bend == PitchBendMode::Continuous) {
        auto analysed = clip_pitch_track(session, clip_id);
        if (!analysed) return std::unexpected(analysed.error());
        track = analysed->track;
        correction = clip_pitch_line_notes(clip, *track);
    }

    const double transpose = clip.transpose_cents / 100.0;
    std::vector<m::MidiNote> midi;
    std::vector<m::MidiControl> bends;
    // Maps -range..+range semitones onto 0..1. With a range of 2, one semitone up is 1 / 4 + 0.5 =
    // 0.75.
    const auto bend_value = [&](double d) { return d / (2.0 * range) + 0.5; };
    for (std::size_t i : *chosen) {
        const m::PitchNote& n = (*notes)[i];
        // The note is cut to the clip: warping may put its start before 0 or its end past the
        // clip's duration.
        const double r = std::max(0.0, warp(n.start_sec));
        const double u = std::min(warp(n.end_sec), clip.duration_sec);
        // Drops what is left with under a millisecond, which includes notes wholly outside the
        // clip, where the length is negative.
        if (!(u - r >= 0.001)) continue;
        const double sounding = n.pitch_midi + n.shift_cents / 100.0 + transpose;
        // The key is the nearest whole pitch and the remainder goes to the bend: 60.3 gives key 60
        // and, with a range of 2, a static bend of 0.575. Without bends the remainder is lost.
        const double key = std::clamp(std::round(sounding), 0.0, 127.0);
        m::MidiNote note;
        note.start_sec = r;
        note.duration_sec = u - r;
        // A gain of 0 dB gives velocity 100/127 and about +2.1 dB already reaches the top. The
        // floor of 1/127 matters because a MIDI note-on with velocity 0 means note-off.
        note.velocity = static_cast<float>(std::clamp(std::pow(10.0, n.gain_db / 20.0) * 100.0 / 127.0, 1.0 / 127.0, 1.0));
        note.key = static_cast<std::uint8_t>(key);
        midi.push_back(note);
        if (options.bend == PitchBendMode::Static) {
            bends.push_back(bend_at(r, bend_value(sounding - key)));
            // Centres the bend at the note's end so that it does not carry over into what follows.
            bends.push_back(bend_at(u, 0.5));
        } else if (options.bend == PitchBendMode::Continuous) {
            // Seconds per analysis frame; frame k lies at source time k * p.
            const double p = static_cast<double>(track->hop_frames) / static_cast<double>(track->sample_rate);
            const std::size_t to =
                std::min({track->frames.size(), ceil_index(n.end_sec / p), correction.size()});
            std::optional<double> last_d;
            double last_t = r;
            for (std::size_t k = ceil_index(n.start_sec / p); k < to; ++k) {
                const auto& hz = track->frames[k].hz;
                // Unvoiced frames write nothing, so the last bend holds through them.
                if (!hz) continue;
                const double t = std::clamp(warp(static_cast<double>(k) * p), r, u);
                // A frame at the note's end would compete with the centring bend written there.
                if (t >= u) continue;
                // Distance in semitones from the fixed key to the pitch heard at this frame:
                // measured pitch, the note's shift, the clip's transpose and the clip's correction
                // line.
                const double d = n.shift_cents / 100.0 + midi_of(*hz) + transpose + correction[k] - key;
                // The first bend sits at the note's start; later ones only where the pitch moved.
                if (!last_d) {
                    bends.push_back(bend_at(r, bend_value(d)));
                    last_t = r;
                } else if (std::fabs(d - *last_d) >= 0.01 || (t - last_t >= 0.05 && d != *last_d)) {
                    // Writes a bend after a move of 0.01 semitone, or after 50 ms for a smaller
                    // change, which thins out steady passages.
                    bends.push_back(bend_at(t, bend_value(d)));
                    last_t = t;
                } else {
                    // Leaves last_d at the last written bend, so slow drift adds up: steps of
                    // 0.004 are written on the third frame, at 0.012.
                    continue;
                }
                last_d = d;
            }
            // A note without voiced frames wrote no bend and needs no centring.
            if (last_d) bends.push_back(bend_at(u, 0.5));
        }
    }
    if (midi.empty()) return invalid("none of the chosen notes sounds inside the clip");
    std::stable_sort(midi.begin(), midi.end(), [](const m::MidiNote& a, const m::MidiNote& b) {
        return std::strong_order(a.start_sec, b.start_sec) < 0;
    });
    std::vector<m::MidiControl> controls;
    if (!bends.empty()) {
        // The bend range as registered parameter 0, then the null parameter so later data changes nothing.
        controls = {control(101, 0.0f), control(100, 0.0f), control(6, static_cast<float>(std::round(range) / 127.0)),
                    control(38, 0.0f), control(101, 1.0f), control(100, 1.0f)};
        // Stability matters where one note ends exactly as the next begins: the centring bend was
        // pushed first and stays first, so the next note's own bend takes effect.
        std::stable_sort(bends.begin(), bends.end(), [](const m::MidiControl& a, const m::MidiControl& b) {
            return std::strong_order(a.time_sec, b.time_sec) < 0;
        });
        controls.insert(controls.end(), bends.begin(), bends.end());
    }

    m::TrackId audio_track{0};
    for (const m::Track& t : session.project().tracks)
        for (const m::Clip& c : t.clips)
            if (c.id == clip_id) audio_track = t.id;
    // The clip was found above, so a track holds it and the lookup yields one.
    const m::Track* holder = m::project_track_by_id(session.project(), audio_track);
    const std::string track_name = fmt::format("{} MIDI", holder->name);
    m::MidiClip midi_clip;
    midi_clip.name = fmt::format("{} MIDI", clip.name);
    // Same start and length as the audio clip, which lets the clip-relative note times be used
    // unchanged.
    midi_clip.timeline_start_sec = clip.timeline_start_sec;
    midi_clip.duration_sec = clip.duration_sec;
    midi_clip.notes = std::move(midi);
    midi_clip.controls = std::move(controls);

    return add_track_with_midi_clip(session, audio_track, track_name, std::move(midi_clip));
}

std::vector<SoundingMidiNote> sounding_midi_notes(const m::Track& track) {
    std::vector<SoundingMidiNote> out;
    for (const m::MidiClip& c : track.midi_clips) {
        if (c.muted) continue;
        for (const m::MidiNote& n : c.notes) {
            if (n.start_sec >= c.duration_sec) continue;
            // A 2 s note at 3 s in a 4 s clip placed at 10 s comes out at 13 s with length 1 s.
            out.push_back({c.timeline_start_sec + n.start_sec, std::min(n.duration_sec, c.duration_sec - n.start_sec), n.key});
        }
    }
    return out;
}

AppResult<std::size_t> quantize_to_midi_op(ScriptSession& session, m::ClipId clip_id, m::TrackId track_id,
                                           double strength, const std::optional<std::vector<std::size_t>>& indices) {
    if (!(strength >= 0.0 && strength <= 1.0)) return invalid("strength must be 0..1");
    const m::Track* track = m::project_track_by_id(session.project(), track_id);
    if (!track) return not_found("track", track_id.value);
    const std::vector<SoundingMidiNote> keys = sounding_midi_notes(*track);
    if (keys.empty()) return invalid(fmt::format("track {} has no MIDI notes to follow", track_id.value));
    const m::Clip* found = find_audio_clip(session, clip_id);
    if (!found) return not_found("clip", clip_id.value);
    const double start = found->timeline_start_sec, transpose = found->transpose_cents;
    auto notes = analysed_notes_of_clip(session, clip_id);
    if (!notes) return std::unexpected(notes.error());
    auto chosen = chosen_clip_notes(*notes, indices);
    if (!chosen) return std::unexpected(chosen.error());
    const std::vector<m::WarpPoint> points = warp_points_op(session, clip_id).value();
    std::size_t count = 0;
    for (std::size_t i : *chosen) {
        m::PitchNote& n = (*notes)[i];
        // The note's span in timeline seconds, the same scale as the keys.
        const double from = warp_value_at(points, n.start_sec) + start, to = warp_value_at(points, n.end_sec) + start;
        const SoundingMidiNote* best = nullptr;
        double best_overlap = 0.0;
        for (const SoundingMidiNote& k : keys) {
            const double overlap = std::min(to, k.start_sec + k.length_sec) - std::max(from, k.start_sec);
            // Notes that merely touch do not count. On equal overlap the key later in the list
            // wins.
            if (overlap > 0.0 && (!best || overlap >= best_overlap)) {
                best = &k;
                best_overlap = overlap;
            }
        }
        if (!best) continue;
        const double sounding = n.pitch_midi + (n.shift_cents + transpose) / 100.0;
        // Follows the key in the octave nearest to the sung pitch: sounding 50 against key 64
        // rounds to -1 octave, so the target is 52.
        const double octave = std::round((sounding - best->key) / 12.0);
        // Strength scales the way to the target: 50 toward 52 at 0.5 adds 100 cents. The total
        // shift stays within an octave either way.
        const double shift =
            std::clamp(n.shift_cents + (12.0 * octave + best->key - sounding) * strength * 100.0, -1200.0, 1200.0);
        if (shift == n.shift_cents) continue;
        n.shift_cents = shift;
        ++count;
    }
    if (count == 0) return 0;
    // The complete list is stored at once, including the notes that did not change.
    if (auto stored = set_clip_pitch_notes_op(session, clip_id, std::move(*notes)); !stored)
        return std::unexpected(stored.error());
    return count;
}

}  // namespace daw::script
