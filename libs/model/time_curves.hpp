#pragma once
// Reading the model's time-varying values at a time: automation segment shapes, the song-part
// volume lane, the pitch curve of a clip's notes with its glides, drawn pitch lines, the room a
// note may take, fade lengths and video opacity. Pure functions of their arguments.
#include <concepts>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "model/audio_clip.hpp"
#include "model/plugin.hpp"
#include "model/project.hpp"
#include "model/video_clip.hpp"

namespace daw::model {

// The fraction of a segment's value change reached at position t (0..1) for a curve -1..1.
double automation_curve(double t, double curve);
// A lane's value at a time with each segment shaped by the curve of the point that begins it;
// the first value before the first point, the last after the last. The lane must not be empty.
double automation_value_at(std::span<const AutomationPoint> points, double time);
namespace detail {
double automation_value_at(const AutomationLane& lane, double time);
}
template <std::same_as<AutomationLane> Lane>  // a template, so a std::vector argument picks the span form
double automation_value_at(const Lane& lane, double time) {
    return detail::automation_value_at(lane, time);
}

// The track's volume lane with its song-part levels folded in; absent when no song part of the
// project has a non-zero level on the track.
std::optional<AutomationLane> track_volume_lane(const Project& project, const Track& track);

struct PitchStep {
    double start = 0.0;
    double end = 0.0;
    double value = 0.0;  // semitones
};
struct PitchGlide {
    double center = 0.0;
    double width = 0.0;
    double from = 0.0;
    double to = 0.0;
};
// A clip's pitch-shift curve: steps sorted by start and glides sorted by centre.
struct NoteCurve {
    std::vector<PitchStep> steps;
    std::vector<PitchGlide> glides;
};

// Builds the curve of the first voice's notes for a clip whose material spans `span_sec`.
NoteCurve note_curve_at(std::span<const PitchNote> notes, double span_sec);
// The curve's value in semitones at a clip source time; 0 where no note sounds.
double segment_value_at(const NoteCurve& curve, double t);
// A drawn line's value at a time; absent outside the line.
std::optional<double> drawn_curve_value_at(std::span<const std::pair<double, double>> points, double t);
// The order notes are addressed in: by start; notes that start together keep their stored order,
// so that an index names the same note before and after a list is stored back.
bool pitch_note_before(const PitchNote& a, const PitchNote& b);
void sort_pitch_notes(std::vector<PitchNote>& notes);
// The time range the note at `index` may take without reaching into its same-voice neighbours.
std::pair<double, double> voice_neighbours(std::span<const PitchNote> notes, std::size_t index);
bool needs_pitch_shaping(const Clip& clip);
// The two-point map (0, 0), (d, d): plays a clip of length d unwarped.
WarpMap identity_warp_map(double duration_sec);

struct FadeLengths {
    double fade_in = 0.0;
    double fade_out = 0.0;
};
// The fades as the render applies them: each clamped to the clip, the fade-in first.
FadeLengths clip_fade_lengths(const Clip& clip);
// The weight 0..1 of a video clip at a timeline time.
double video_clip_opacity_at(const VideoClip& clip, double t);

}  // namespace daw::model
