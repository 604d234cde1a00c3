#pragma once
// Clips on the timeline: their boxes, the zones a pointer can grab, the drag records that carry
// a move, trim or stretch from press to release, the gain and fade handles, and the rubber band.
// A drag never changes the project; its release becomes one command (arrange/release.hpp).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arrange/timeline.hpp"
#include "model/audio_clip.hpp"

namespace daw::arrange {

struct Rect {
    double left = 0, top = 0, right = 0, bottom = 0;
    double width() const { return right - left; }
    double height() const { return bottom - top; }
    bool contains(double x, double y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool intersects(const Rect& o) const { return left < o.right && o.left < right && top < o.bottom && o.top < bottom; }
    bool empty() const { return !(left < right) || !(top < bottom); }
    Rect intersect(const Rect& o) const;
    bool operator==(const Rect&) const = default;
};

// Box of a clip in a row: 3 points inside the row at top and bottom, at least 2 points wide.
Rect clip_box(const TimeMap& map, const Row& row, float rows_top, double start, double length);
inline constexpr float kNameStrip = 15.0f;

enum class Zone : std::uint8_t { Body = 0, LeftEdge = 1, RightEdge = 2 };

struct ZoneSpan {
    Zone zone = Zone::Body;
    double left = 0, right = 0;
    bool operator==(const ZoneSpan&) const = default;
};

// min(width × 0.25, 6) points.
double edge_width(double box_width);
// Edge zones exist with the time-stretch tool, otherwise only on an unwarped clip.
bool audio_clip_has_edges(const model::Clip& clip, bool stretch_tool);
// Body, left edge, right edge (in that order), each cut to `lanes` horizontally; empty zones
// left out. Without edges the body is the whole box.
std::vector<ZoneSpan> audio_clip_zones(const Rect& box, bool edges, const Rect& lanes);
// MIDI clips have a body and a right edge only.
std::vector<ZoneSpan> midi_clip_zones(const Rect& box, const Rect& lanes);
// The zone under x, the last registered winning as the toolkit gives it the pointer.
std::optional<Zone> zone_at(const std::vector<ZoneSpan>& zones, double x);

struct AudioDrag {
    model::Clip clip;  // as at drag start
    bool stretch = false;
    double shortest_scale = 0.5, longest_scale = 2.0;
    TrackId origin, target;
    double new_start = 0, new_offset = 0, new_length = 0;
    float press_x = 0;
    bool below_last_track = false;
    Zone zone = Zone::Body;
};
AudioDrag audio_drag_start(const model::Clip& clip, TrackId track, Zone zone, bool stretch_tool, float press_x);
// The record's new start, offset and length for a pointer moved dx seconds since the press.
// `step` is the snapping step (one sample when snapping is off).
void audio_clip_drag_update(AudioDrag& drag, double dx, double step, double source_length, double one_sample);

// MIDI and video drags: no rounding without a step.
struct MidiDrag {
    ClipId clip;
    TrackId origin, target;
    double start = 0, length = 0;          // at drag start
    double new_start = 0, new_length = 0;
    float press_x = 0;
    Zone zone = Zone::Body;                 // Body or RightEdge
    bool copy = false;
    enum class State : std::uint8_t { Dragging, BelowLastTrack, Ended } state = State::Dragging;
};
void midi_drag_update(MidiDrag& drag, double dx, std::optional<double> step);

struct VideoDrag {
    ClipId clip;
    TrackId origin, target;
    double start = 0, offset = 0, length = 0;  // at drag start
    double new_start = 0, new_offset = 0, new_length = 0;
    float press_x = 0;
    Zone zone = Zone::Body;
    enum class Mode : std::uint8_t { Move, Copy, Ended } mode = Mode::Move;
};
void video_drag_update(VideoDrag& drag, double dx, std::optional<double> step, double source_length);

// Gain handle: dragged up raises the gain (0.25 dB a point, 0.05 with Shift) within −60 ... +24;
// at release the value rounded to 0.1 dB, sent only when it differs from the clip's.
double gain_drag_step(double live_gain, double dy, bool shift);
std::optional<double> gain_release(double live_gain, double clip_gain);
// "+1.5", "-6.0", "+0.0".
std::string signed_one_decimal(double value);
bool shows_gain_handle(const Rect& box);
bool shows_fades(const Rect& box);

struct Fades {
    double in = 0, out = 0;
    bool operator==(const Fades&) const = default;
};
enum class FadeKind : std::uint8_t { Out = 0, In = 1 };
// The fade under the pointer, each at most the clip length minus the other fade (and never
// below 0, also when the other fade is longer than the clip).
Fades fade_drag(FadeKind kind, Fades live, double pointer_x, const Rect& box, double pixels_per_second, double length);
// Values under 1 ms become 0, others are rounded to 1 ms; none when nothing changed.
std::optional<Fades> fade_release(Fades live, Fades clip);
// Centre of a fade handle: 5 points inside the fade's end, 20 points below the box top.
std::pair<double, double> fade_handle_centre(FadeKind kind, Fades shown, const Rect& box, double pixels_per_second);

// The rubber band: ids of the clips whose boxes meet the rectangle, in candidate order.
struct ClipEntry {
    ClipId clip;
    TrackId track;
    double start = 0, length = 0;
};
std::vector<ClipId> clips_in_rect(const Rect& rect, const std::vector<ClipEntry>& candidates,
                                  const model::Project& project, const std::vector<Row>& rows, float rows_top,
                                  const TimeMap& map);
// Every audio, MIDI and video clip of every track, in track order.
std::vector<ClipEntry> clip_entries(const model::Project& project);

}  // namespace daw::arrange
