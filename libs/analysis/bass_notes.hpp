#pragma once
// Notes of a monophonic bass recording at onset times found beforehand: pitch by
// autocorrelation with an octave check on the spectrum, peak level and the note's end.
#include <cstdint>
#include <span>
#include <vector>

namespace daw::analysis {

struct BassNote {
    double start_s = 0.0;  // the onset
    double end_s = 0.0;
    float level = 0.0f;  // peak RMS (10 ms windows) of the first 100 ms, linear
    std::uint8_t note = 0;  // MIDI note
    bool operator==(const BassNote&) const = default;
};

struct BassNotes {
    std::vector<BassNote> notes;  // in onset order
    std::uint64_t missed = 0;  // onsets that gave no note
    bool operator==(const BassNotes&) const = default;
};

// `tuning_cents` is the band's offset from standard tuning (sharp is positive); a note lasts at
// most `longest_s` and ends at the next onset at the latest. Onsets may come in any order; an
// onset that is not a finite number counts as one without a note.
BassNotes detect_bass_notes(std::span<const float> samples, std::uint32_t sample_rate,
                            std::span<const double> onsets, double tuning_cents, double longest_s);

}  // namespace daw::analysis
