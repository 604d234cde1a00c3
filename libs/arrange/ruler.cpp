/*
 * Holds the calculations behind the ruler's seeks, locators and song-part markers, without any
 * drawing. A marker is known by its index in the list from sorted_parts, so the same sorted list
 * and index must go to the functions that bound, move or remove it. Two parts count as joined when
 * one's end and the next one's start differ by at most 1e-6 s. A locator drag keeps its state in
 * the caller's LocatorDrag and Locators, which are changed in place frame by frame.
 */
#include "arrange/ruler.hpp"

#include <algorithm>
#include <cmath>

#include "arrange/grid.hpp"
#include "core/white_space.hpp"

namespace daw::arrange {

namespace {

// Locators at least 0.01 s apart; the drag itself makes exactly 0.01 s, which must count.
bool far_enough(double left, double right) { return right - left >= 0.01 - 1e-9; }

}  // namespace

double time_at_x_snapped(double x, const TimeMap& map, std::optional<double> step) {
    const double t = std::max(map.time(x), 0.0);
    // Held to 0 again because snapping may change the time.
    return std::max(snap_time(t, step), 0.0);
}

double seek_time(double x, const TimeMap& map, double project_end) {
    const double t = map.time(x);
    // clamp would hand a NaN through, so it is caught first.
    if (std::isnan(t)) return 0.0;
    // A negative project end would put clamp's bounds in the wrong order, which is undefined.
    return std::clamp(t, 0.0, std::max(project_end, 0.0));
}

LocatorRelease locator_drag_frame(LocatorDrag& drag, Locators& locators, double t, bool released, bool engine_loops) {
    LocatorRelease out;
    if (drag.mode == LocatorDrag::Mode::None) return out;
    std::optional<std::pair<double, double>> range;
    switch (drag.mode) {
    case LocatorDrag::Mode::Right:
        // The dragged handle stops 0.01 s from the other: with locators at 2 and 4, dragging the
        // right one to 1 gives 2 to 2.01.
        if (locators.active) range = {locators.left, std::max(t, locators.left + 0.01)};
        break;
    case LocatorDrag::Mode::Left:
        if (locators.active) range = {std::min(t, locators.right - 0.01), locators.right};
        break;
    case LocatorDrag::Mode::NewRange: range = {std::min(drag.anchor, t), std::max(drag.anchor, t)}; break;
    case LocatorDrag::Mode::None: break;
    }
    if (released) {
        // Clearing the mode makes later calls return at once until a new drag sets it.
        drag.mode = LocatorDrag::Mode::None;
        if (range) {
            // Only the release holds the left end to 0; live frames may show it earlier. A new
            // range from 3 back to -1 ends as 0 to 3, and one wholly before 0 comes out too short
            // and is switched off.
            locators.left = std::max(range->first, 0.0);
            locators.right = range->second;
            locators.active = far_enough(locators.left, locators.right);
        } else {
            locators.active = false;  // a handle dragged while no locators were set
        }
        out.send_view = true;
        if (engine_loops) {
            if (locators.active) out.loop_range = std::pair{locators.left, locators.right};
            else out.loop_whole_project = true;
        }
        return out;
    }
    if (range) {
        locators.left = range->first;
        locators.right = range->second;
        // A new range starts with both ends at the anchor, so it stays inactive until it is wide
        // enough.
        locators.active = far_enough(range->first, range->second);
    }
    return out;
}

std::vector<model::SongPart> sorted_parts(const std::vector<model::SongPart>& parts) {
    std::vector<model::SongPart> sorted = parts;
    // Stable, so parts with equal starts keep their project order and a marker's index does not
    // jump between frames.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const model::SongPart& a, const model::SongPart& b) { return a.start_sec < b.start_sec; });
    return sorted;
}

double marker_drag_time(const std::vector<model::SongPart>& sorted, std::size_t index, double t) {
    if (index >= sorted.size()) return t;
    const model::SongPart& part = sorted[index];
    double lower = 0.0;
    if (index > 0) {
        const model::SongPart& previous = sorted[index - 1];
        // With parts 0 to 8 and 8 to 16, the second marker may move from 0.1 to 15.9. If the first
        // part ended at 6, the lower bound would be 6.
        lower = std::abs(previous.end_sec - part.start_sec) <= 1e-6 ? previous.start_sec + 0.1
                                                                     : std::min(previous.end_sec, part.start_sec);
    }
    const double upper = part.end_sec - 0.1;
    // Happens, for example, when the part is shorter than 0.1 s; clamp must not see crossed
    // bounds.
    if (!(lower <= upper)) return part.start_sec;
    return std::clamp(t, lower, upper);
}

std::vector<model::SongPart> parts_with_marker_moved(std::vector<model::SongPart> sorted, std::size_t index,
                                                     double time) {
    if (index >= sorted.size()) return sorted;
    const double old_start = sorted[index].start_sec;
    // Must compare with the old start, before the marker takes its new time. The time is used as
    // given, so bounds are the caller's task.
    if (index > 0 && std::abs(sorted[index - 1].end_sec - old_start) <= 1e-6) sorted[index - 1].end_sec = time;
    sorted[index].start_sec = time;
    return sorted;
}

std::optional<std::string> part_rename_result(std::string_view old_name, std::string_view typed) {
    const std::string_view name = core::trim_white_space(typed);
    if (name.empty() || name == old_name) return std::nullopt;
    return std::string(name);
}

std::vector<model::SongPart> parts_without_marker(std::vector<model::SongPart> sorted, std::size_t index) {
    if (index >= sorted.size()) return sorted;
    // Copied because erase shifts the later parts into this slot. Removing the second of 0 to 8
    // and 8 to 16 leaves 0 to 16; removing the first marker just drops its part.
    const model::SongPart removed = sorted[index];
    sorted.erase(sorted.begin() + static_cast<std::ptrdiff_t>(index));
    if (index > 0 && std::abs(sorted[index - 1].end_sec - removed.start_sec) <= 1e-6)
        sorted[index - 1].end_sec = removed.end_sec;
    return sorted;
}

bool scrub_may_seek(std::optional<std::chrono::steady_clock::time_point> last_seek,
                    std::chrono::steady_clock::time_point now, bool all_processed) {
    if (!all_processed) return false;
    // The first seek has no earlier one to wait for.
    return !last_seek || now - *last_seek >= std::chrono::milliseconds(60);
}

float ruler_height_after(float height, float dy) { return std::clamp(height + dy, kMinRulerHeight, kMaxRulerHeight); }

}  // namespace daw::arrange
