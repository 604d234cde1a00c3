#pragma once
// One semitone-shift curve per pitch-track frame from a clip's pitch notes: straightening,
// vibrato scaling and tilt per note, then hand-drawn lines blended in.
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace daw::analysis {

// What the pitch line reads of a pitch track: the accepted F0 of every frame (absent when
// unvoiced), the hop between frames in samples and the sample rate. Frame E starts at E * hop / rate.
struct PitchLineTrack {
    std::vector<std::optional<double>> f0_hz;
    std::uint64_t hop = 1;
    std::uint32_t sample_rate = 1;

    bool operator==(const PitchLineTrack&) const = default;
};

struct NoteShape {
    double start = 0.0;       // seconds within the clip
    double end = 0.0;
    double pitch = 0.0;       // the note's MIDI pitch
    double straighten = 0.0;  // 0 keeps the sung pitch, 1 pulls it onto the note
    double vibrato = 1.0;     // factor on the movement around the local mean
    double tilt = 0.0;        // semitones of a straight ramp across the note

    bool operator==(const NoteShape&) const = default;
};

struct DrawnNote {
    std::vector<std::pair<double, double>> points;  // (seconds, semitones), times strictly rising
    double pitch = 0.0;                             // the note's MIDI pitch
    double shift = 0.0;                             // the note's shift in semitones

    bool operator==(const DrawnNote&) const = default;
};

// Unvoiced frames take the straight line between their voiced neighbours, or the nearest voiced
// value at the ends; nothing when no frame is voiced.
std::optional<std::vector<double>> fill_pitch_gaps(const std::vector<std::pair<bool, double>>& frames);

// A new shift curve (semitones, within -12 .. 12) with one value per frame of the track.
std::vector<double> pitch_line_notes(const PitchLineTrack& track, const std::vector<NoteShape>& notes);

// Blends the drawn lines into `curve`, measured against `reference` (semitones at a time in seconds).
void pitch_line(const PitchLineTrack& track, std::vector<double>& curve, const std::vector<DrawnNote>& drawn,
                const std::function<double(double)>& reference);

}  // namespace daw::analysis
