#pragma once
// Readings of the perception-band envelopes: the mean level of an envelope between two times,
// the hits (onsets) of an overall envelope, and how far a note's harmonics stand out of a signal.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "analysis/band_envelopes.hpp"

namespace daw::analysis {

// The overall envelope (no band) or band envelope `band` (0 to 6) of a HitEnvelope.
struct EnvelopeChoice {
    std::optional<std::size_t> band;

    static EnvelopeChoice overall() { return {}; }
    static EnvelopeChoice of_band(std::size_t index) { return {index}; }
    bool operator==(const EnvelopeChoice&) const = default;
};

// The chosen envelope, or nullptr when the record has no such band.
const std::vector<float>* chosen_envelope(const HitEnvelope& envelopes, EnvelopeChoice choice);

struct HitParams {
    double min_rise_db = 0.0;  // how far a frame must rise above the frames before it
    double range_db = 0.0;     // how far below the loudest frame a hit may lie
    double min_gap_s = 0.0;    // shortest time between two hits
    bool operator==(const HitParams&) const = default;
};

// Mean square of the chosen envelope over the frames between the two times; absent when the
// span holds no frame.
std::optional<double> perception_band_of(const HitEnvelope& envelopes, EnvelopeChoice choice, double from_s,
                                         double to_s);

// Hit times in seconds, ascending. Reads only the overall envelope and the frame period.
std::vector<double> detect_hits(const HitEnvelope& envelopes, const HitParams& params);

// The sample at which a hit found in envelope frame `frame` (frames of `hop` samples) begins: the
// first sample, from three frames before that frame to its end, whose magnitude reaches a tenth of
// the hit's peak and twice the loudest sample of the 30 ms before, followed back to where the
// signal left the level of those 30 ms, but not through more than a millisecond 30 dB under the
// hit's peak. Absent when the hit's peak is not above that threshold,
// so the signal does not show where the hit starts.
std::optional<std::size_t> hit_onset_sample(std::span<const float> samples, std::size_t hop, std::size_t frame);

// One entry per stroke among hit lists of one signal (its whole envelope's and its bands'): hits
// closer than 30 ms are one stroke, at the earliest of their times.
struct Strokes {
    std::vector<double> times;    // seconds into the signal, ascending
    std::vector<double> weights;  // the peak of the stroke's first 20 ms times the lists it is in
    bool operator==(const Strokes&) const = default;
};

// A stroke heard in more bands and louder weighs more: a snare's backbeat outweighs a kick
// between the beats. Without samples every peak counts as 1.
Strokes merge_strokes(std::span<const std::vector<double>> hit_lists, std::span<const float> samples,
                      std::uint32_t sample_rate);

// Weighted prominence in dB of the first four harmonics of MIDI note `note` in the segment
// [from_s, to_s); absent for segments under 50 ms or when no harmonic can be measured.
std::optional<double> detect_part_presence(std::span<const float> samples, std::uint32_t sample_rate, double from_s,
                                           double to_s, std::uint8_t note);

}  // namespace daw::analysis
