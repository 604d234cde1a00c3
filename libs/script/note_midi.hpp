#pragma once
// Bridges between the analysed notes of an audio clip and MIDI: a new MIDI clip on a new track
// from the notes (with pitch bends that reproduce the sung pitch on request), and notes pulled
// to the keys of a MIDI track. Callers hold the session lock.
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "model/ids.hpp"
#include "model/track.hpp"
#include "script/session.hpp"

namespace daw::script {

enum class PitchBendMode { Off, Static, Continuous };

// "off", "none", "notes", "static", "curve", "continuous" in any letter case.
AppResult<PitchBendMode> parse_pitch_bend_mode(std::string_view text);

struct ExtractMidiOptions {
    std::optional<std::vector<std::size_t>> notes;  // none: every analysed note
    PitchBendMode bend = PitchBendMode::Off;
    double bend_range = 2.0;  // semitones, 1..24
};

// The new track's and MIDI clip's IDs; both are made in one batch (or neither).
AppResult<std::pair<model::TrackId, model::ClipId>> extract_midi_op(ScriptSession& session, model::ClipId clip,
                                                                     const ExtractMidiOptions& options);
// A MIDI note as it sounds on the timeline: muted clips sound nothing, and a clip cuts its notes
// at its own end (notes starting at or after it are dropped).
struct SoundingMidiNote {
    double start_sec = 0.0, length_sec = 0.0;  // timeline seconds
    std::uint8_t key = 0;
    bool operator==(const SoundingMidiNote&) const = default;
};
std::vector<SoundingMidiNote> sounding_midi_notes(const model::Track& track);

// The number of notes whose shift changed (0: no edit).
AppResult<std::size_t> quantize_to_midi_op(ScriptSession& session, model::ClipId clip, model::TrackId track,
                                           double strength, const std::optional<std::vector<std::size_t>>& notes);

}  // namespace daw::script
