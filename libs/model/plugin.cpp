// Straight-line reading of automation lanes, with song-part levels on top.
#include "model/plugin.hpp"

#include <algorithm>
#include <cmath>

namespace daw::model {

namespace {

// A template so that a span and a shared-block lane go through the same code. Times before the
// first point or after the last take that point's value.
template <class Points>
double straight_value_at(const Points& points, double time) {
    if (points.empty()) return 0.0;  // callers check for an empty lane; never reached on a valid lane
    if (time <= points.front().time_sec) return points.front().value;
    auto q = points.begin();
    for (auto it = q + 1; it != points.end(); ++it, ++q) {
        const AutomationPoint& p = *it;
        // The first point at or after the time closes the segment, and q lies before it. Where two
        // points share a time, the earlier one gives the value there and the later one starts the
        // next segment.
        if (p.time_sec >= time) {
            if (p.time_sec > q->time_sec)
                return q->value + (time - q->time_sec) * (p.value - q->value) / (p.time_sec - q->time_sec);
            return p.value;
        }
    }
    return points.back().value;
}

}  // namespace

double lane_value_at(std::span<const AutomationPoint> points, double time) { return straight_value_at(points, time); }

double detail::lane_value_at(const AutomationLane& lane, double time) { return straight_value_at(lane, time); }

double lane_value_with_part_levels(const AutomationLane* lane, double fallback,
                                   std::span<const PartLevelSpan> part_levels, double time) {
    double value = lane && !lane->empty() ? lane_value_at(*lane, time) : fallback;
    for (const PartLevelSpan& part : part_levels) {
        const double s = part.start_sec;
        const double e = part.end_sec;
        // Half the fade width. A part from 10 to 14 rises over 9.7..10.3 and falls over
        // 13.7..14.3; one of 0.8 seconds gets 0.2, keeping half its length at full level.
        const double f = std::min((e - s) * 0.25, 0.3);
        const double rising = std::clamp((time - (s - f)) / (2.0 * f), 0.0, 1.0);
        const double falling = std::clamp((e + f - time) / (2.0 * f), 0.0, 1.0);
        double weight = std::isnan(falling) ? rising : std::min(rising, falling);
        value += part.level * weight;
    }
    return value;
}

}  // namespace daw::model
