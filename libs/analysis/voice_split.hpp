#pragma once
// Double stops in a mono recording: frame by frame the candidate notes are ranked by their
// harmonic spectrum, a second strong note that is not a harmonic of the first is looked for, and
// the one of the two that continues the clip's own notes is told apart from the new one. Runs of
// frames become note spans, one list per voice.
#include <cstdint>
#include <span>
#include <vector>

#include "dsp/voices.hpp"

namespace daw::analysis {

using NoteSpan = dsp::NoteSpan;

struct VoiceSplit {
    std::vector<NoteSpan> new_voice;  // in each double stop, the note that is not the clip's own
    std::vector<NoteSpan> own_voice;  // the note that continues the clip's own notes
};

// `notes` are the clip's notes in time order; spans shorter than `min_seconds` are dropped.
// Both lists are empty when no double stop was found (and for rates below 12 Hz).
VoiceSplit split_voices(std::span<const float> samples, std::uint32_t sample_rate, std::span<const NoteSpan> notes,
                        double min_seconds);

}  // namespace daw::analysis
