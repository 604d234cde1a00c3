#pragma once
// Lines a list of expected notes up with a recording of the band: offsets and tempo factors
// ranked by onset (rhythm) and pitch-class (harmony) agreement.
#include <cstdint>
#include <span>
#include <vector>

namespace daw::analysis {

struct IntakeEvent {
    double start = 0.0;   // seconds from the first event, before the tempo factor
    double length = 0.0;  // seconds, before the tempo factor
    float weight = 1.0f;  // below 0.05 counts as 0.05
    std::uint32_t note = 0;  // MIDI note; only its pitch class is used

    bool operator==(const IntakeEvent&) const = default;
};

struct IntakeCandidate {
    double tempo_factor = 1.0;
    double offset = 0.0;        // seconds into the recording where event time 0 falls
    double onset_score = 0.0;   // z-score among all offsets tried for this factor
    double chroma_score = 0.0;  // mean cosine likeness of expected and measured pitch classes
    double score = 0.0;         // ranking score

    bool operator==(const IntakeCandidate&) const = default;
};

// Candidates best first; empty when earliest > latest, there is no event, or the signal is shorter
// than one onset window. Offsets at which no event can touch the recording are not tried.
std::vector<IntakeCandidate> analyse_intake(std::span<const float> samples, std::uint32_t sample_rate,
                                            std::span<const IntakeEvent> events,
                                            std::span<const double> tempo_factors, double earliest, double latest,
                                            bool bar_candidates, double bar_seconds);

}  // namespace daw::analysis
