#pragma once
// The ruler's logic: times under the pointer, seeks, the locators' drag and release, the song-part
// markers' drag bounds and the parts lists a moved or removed marker gives, and the scrub throttle.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arrange/timeline.hpp"
#include "model/project.hpp"

namespace daw::arrange {

inline constexpr float kMinRulerHeight = 40.0f, kMaxRulerHeight = 160.0f;

// The time under x, at least 0, snapped to the step when there is one.
double time_at_x_snapped(double x, const TimeMap& map, std::optional<double> step);
// A click on the ruler seeks to the time under x held to 0 ... the project's end.
double seek_time(double x, const TimeMap& map, double project_end);

struct Locators {
    bool active = false;
    double left = 0.0, right = 0.0;
    bool operator==(const Locators&) const = default;
};

struct LocatorDrag {
    enum class Mode : std::uint8_t { None, NewRange, Left, Right } mode = Mode::None;
    double anchor = 0.0;  // NewRange: where the drag began
};

// What a release of a locator drag asks for besides the new locators: the project view is sent,
// and while the engine loops the loop follows the locators (or the whole song without them).
struct LocatorRelease {
    bool send_view = false;
    bool loop_whole_project = false;
    std::optional<std::pair<double, double>> loop_range;
};

// One frame of a locator drag at time t. Live frames move the locators; the release frame ends
// the drag, keeps locators only when at least 0.01 s apart and says what to send.
LocatorRelease locator_drag_frame(LocatorDrag& drag, Locators& locators, double t, bool released, bool engine_loops);

// Markers are the parts sorted by start. The time a dragged marker takes: not before 0 (the first
// marker), not past 0.1 s after the previous part's start when that part ends at this marker (else
// not before the previous end or this start, whichever is earlier), not later than 0.1 s before
// this part's end. A marker whose bounds cross stays where it is.
std::vector<model::SongPart> sorted_parts(const std::vector<model::SongPart>& parts);
double marker_drag_time(const std::vector<model::SongPart>& sorted, std::size_t index, double t);
// The parts after marker `index` moved to `time`; a previous part that ended at the marker follows.
std::vector<model::SongPart> parts_with_marker_moved(std::vector<model::SongPart> sorted, std::size_t index,
                                                     double time);
// The parts after marker `index` is removed; a previous part that ended at it takes its time.
std::vector<model::SongPart> parts_without_marker(std::vector<model::SongPart> sorted, std::size_t index);
// The name a part rename confirmed with OK sends: the typed text trimmed of white space at both
// ends; none when that is empty or the part's name as it was.
std::optional<std::string> part_rename_result(std::string_view old_name, std::string_view typed);

// Right-button scrubbing sends a seek at most every 60 ms, and only with nothing unprocessed.
bool scrub_may_seek(std::optional<std::chrono::steady_clock::time_point> last_seek,
                    std::chrono::steady_clock::time_point now, bool all_processed);

// A new ruler height after a grip moved dy points.
float ruler_height_after(float height, float dy);

}  // namespace daw::arrange
