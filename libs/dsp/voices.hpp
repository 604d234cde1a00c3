#pragma once
// Separating one monophonic voice from a mono recording in which two voices sound together:
// a short-time Fourier transform with a soft harmonic mask per frame around the target note's
// re-estimated fundamental, with the competing voice's harmonics weighed against it.
#include <cstdint>
#include <span>
#include <vector>

namespace daw::dsp {

struct NoteSpan {
    double start_sec = 0.0;
    double end_sec = 0.0;
    double pitch_midi = 0.0;  // 440 Hz at 69
};

// The target voice's part of `samples` (same length). Never fails.
std::vector<float> voices_process(std::span<const float> samples, std::uint32_t sample_rate,
                                  std::span<const NoteSpan> competing, std::span<const NoteSpan> target);

// One step of the fundamental search: the candidate f x 2^(4c/1200) replaces the best so far `b`
// unless its harmonic strength (the first 10 harmonics read from `magnitudes` with bin width
// `bin_hz`) is lower.
double better_f0_candidate(std::span<const double> magnitudes, double bin_hz, double f, double b, int c);

// The analysis frame length for a rate: the power of two at or above 0.085 s, at least 256.
std::size_t voices_frame_size(std::uint32_t sample_rate);

}  // namespace daw::dsp
