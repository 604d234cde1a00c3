#pragma once
// Standard MIDI Files: reading formats 0, 1 and 2 (metrical and SMPTE timing) into notes and
// controller changes per track with times in seconds from the start of the file, and writing
// format 1 at 960 ticks per quarter note. Both are pure functions of their arguments.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/error.hpp"
#include "model/midi.hpp"
#include "model/midi_text.hpp"

namespace daw::model {

struct MidiFileTrack {
    std::optional<std::string> name;
    std::vector<MidiNote> notes;        // seconds from the start of the file
    std::vector<MidiControl> controls;  // seconds from the start of the file, in file order
    bool operator==(const MidiFileTrack&) const = default;
};

struct MidiFileContents {
    std::vector<MidiFileTrack> tracks;  // one per track chunk, in file order, empty ones included
    double tempo_bpm = 120.0;           // the file's first tempo; 120 without one
    double duration_sec = 0.0;          // the latest track end or note end
};

// Fails with Invalid "MIDI file: ..." naming what is wrong; nothing partial is returned.
Result<MidiFileContents> read_midi_file(std::span<const std::uint8_t> bytes);

// Format 1: a tempo track (tempo, time signature) and then one track per input track.
Result<std::vector<std::uint8_t>> write_midi_file(std::span<const MidiFileTrack> tracks, double tempo_bpm,
                                                  std::uint8_t numerator, std::uint8_t denominator,
                                                  MidiTextEncoding encoding);

}  // namespace daw::model
