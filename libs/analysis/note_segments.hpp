#pragma once
// Candidate notes from a pitch track: a note ends at a pause, at a deep dip of the level, or where
// the pitch leaves the note's median and stays away; notes shorter than a limit merge into a
// neighbour across a pitch split or are dropped.
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "analysis/pitch_track.hpp"

namespace daw::analysis {

struct NoteOptions {
    double max_gap_ms = 50.0;     // longest pause bridged inside a note (0..200)
    double split_cents = 70.0;    // pitch distance that splits (20..600)
    double min_change_ms = 60.0;  // how long a change must last to start a new note (0..500)
    double smooth_ms = 200.0;     // median smoothing window (0..1000)
    double min_note_ms = 50.0;    // shortest note kept (0..2000)
    double dip_db = 9.0;          // depth of a splitting level dip; 0 turns it off (0..60)
    std::uint64_t max_notes = 4096;
    bool operator==(const NoteOptions&) const = default;
};

struct NoteCandidate {
    std::uint64_t start_frame = 0;  // first sample of the note
    std::uint64_t end_frame = 0;    // sample after the note
    double pitch_midi = 0.0;        // median of the resolved frame pitches
    std::uint64_t voiced_frames = 0;
    std::uint64_t ambiguous_frames = 0;
    double spread_cents = 0.0;  // median absolute deviation from pitch_midi
    double mean_periodicity = 0.0;
    bool operator==(const NoteCandidate&) const = default;
};

// The middle value of an odd count, the mean of the two middle values of an even count (0 when
// empty): the median of the note segmentation.
double middle_median(std::vector<double> values);

// Parameters for an option out of range (or not finite), a zero max_notes, hop or rate; Limit when
// more than max_notes notes remain.
std::expected<std::vector<NoteCandidate>, PitchAnalysisError> segment_notes(const PitchAnalysis& analysis,
                                                                           const NoteOptions& options);

}  // namespace daw::analysis
