#pragma once
// Pitch-class energy of a stretch of a mono recording over a chosen frequency band.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "analysis/key.hpp"

namespace daw::analysis {

// (bin, pitch class) for the bins 1 .. n/2 - 1 whose frequency lies in [lowest, highest).
std::vector<std::pair<std::size_t, std::uint8_t>> pitch_class_bins(std::size_t n,
                                                                   std::uint32_t sample_rate,
                                                                   double lowest, double highest);

// Sums of squared magnitudes of Hann-windowed frames (about 0.34 s, half overlapping) over
// [start_s, end_s), folded into pitch classes. Twelve zeros when not even half a frame fits.
Chroma chroma_of_range(std::span<const float> samples, std::uint32_t sample_rate, double start_s,
                       double end_s, double lowest_hz, double highest_hz);

// The share of the sounding frames (about 0.17 s, half overlapping) of [start_s, end_s) in which
// one pitch class sounds alone, no other holding half its energy: near 1 for a line of
// single notes, near 0 for chords. 0 when nothing sounds.
double single_note_share(std::span<const float> samples, std::uint32_t sample_rate, double start_s, double end_s,
                         double lowest_hz, double highest_hz);

// A bass note of a mix and where its harmonics start to count against a chord.
struct BassHarmonics {
    double hz = 0.0;
    double from_hz = 0.0;
};

// The chroma of the range without the harmonics of `bass` from its `from_hz` up: in each frame,
// each harmonic's peak is foretold by the fall from the note's fundamental to its second harmonic
// (a string's partials fall alike from octave to octave), and that share of the peak it stands in
// (a chord note may stand there too) is taken from the magnitudes of its main lobe. A note under
// 20 Hz takes nothing out.
Chroma chroma_over_bass(std::span<const float> samples, std::uint32_t sample_rate, double start_s, double end_s,
                        double lowest_hz, double highest_hz, const BassHarmonics& bass);

}  // namespace daw::analysis
