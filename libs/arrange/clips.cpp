/*
 * Turns clips into boxes on screen and pointer travel into new clip positions, lengths, gains and
 * fades. A box comes from the time map and the track's row, is cut into grab zones, and the zone
 * under the pointer decides what a drag changes. The audio, MIDI and video drag updates work from
 * the values held at the press, so they take the whole travel since then and may run again on
 * every move. Nothing here writes to the project: results stay in the drag structs or are
 * returned.
 */
#include "arrange/clips.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <unordered_map>

#include <fmt/format.h>

#include "arrange/grid.hpp"
#include "remote/arrange_utils.hpp"

namespace daw::arrange {

// Rectangles that don't meet give right < left or bottom < top, not an empty rectangle at zero.
Rect Rect::intersect(const Rect& o) const {
    return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
}

// The box is at least 2 points wide so that a very short clip can still be seen and hit: 0.05 s at
// 24 points per second would be 1.2. It sits 3 points inside the row at top and bottom.
Rect clip_box(const TimeMap& map, const Row& row, float rows_top, double start, double length) {
    const double left = map.clamped_x(start);
    const double width = std::max(std::min(map.pixels_per_second * length, 1e12), 2.0);
    return {left, double(rows_top) + row.top + 3.0, left + width, double(rows_top) + row.bottom() - 3.0};
}

// Narrow boxes give each edge a quarter of their width, so at least half is left for the body;
// from 24 points on an edge is 6.
double edge_width(double box_width) { return std::min(box_width * 0.25, 6.0); }

// Without the stretch tool, a clip with pitch notes or a warp point that moves time can't be
// trimmed. An empty warp map passes, as all_of is true for no points.
bool audio_clip_has_edges(const model::Clip& clip, bool stretch_tool) {
    if (stretch_tool) return true;
    if (!clip.pitch_map.notes.empty()) return false;
    return std::all_of(clip.warp_map.points.begin(), clip.warp_map.points.end(),
                       [](const model::WarpPoint& p) { return p.source_sec == p.timeline_sec; });
}

namespace {

// Cuts a zone to the visible lanes; one that ends up empty or wholly outside is dropped.
void add_zone(std::vector<ZoneSpan>& zones, Zone zone, double left, double right, const Rect& lanes) {
    left = std::max(left, lanes.left);
    right = std::min(right, lanes.right);
    if (left < right) zones.push_back({zone, left, right});
}

}  // namespace

std::vector<ZoneSpan> audio_clip_zones(const Rect& box, bool edges, const Rect& lanes) {
    std::vector<ZoneSpan> zones;
    if (!edges) {
        add_zone(zones, Zone::Body, box.left, box.right, lanes);
        return zones;
    }
    const double e = edge_width(box.width());
    // The body goes in first because zone_at searches from the back, which lets the edges win
    // where they meet it.
    add_zone(zones, Zone::Body, box.left + e, box.right - e, lanes);
    add_zone(zones, Zone::LeftEdge, box.left, box.left + e, lanes);
    add_zone(zones, Zone::RightEdge, box.right - e, box.right, lanes);
    return zones;
}

std::vector<ZoneSpan> midi_clip_zones(const Rect& box, const Rect& lanes) {
    std::vector<ZoneSpan> zones;
    const double e = edge_width(box.width());
    add_zone(zones, Zone::Body, box.left, box.right - e, lanes);
    add_zone(zones, Zone::RightEdge, box.right - e, box.right, lanes);
    return zones;
}

// Both ends of a zone count as inside, so neighbours share a point. In an audio box from 100 to
// 140, x = 106 lies in the body and the left edge, and the left edge is returned.
std::optional<Zone> zone_at(const std::vector<ZoneSpan>& zones, double x) {
    for (auto it = zones.rbegin(); it != zones.rend(); ++it)
        if (x >= it->left && x <= it->right) return it->zone;
    return std::nullopt;
}

// Keeps a copy of the clip as the fixed base for later updates. The stretch tool on the body is a
// plain move, so the stretch limits are asked for only on an edge.
AudioDrag audio_drag_start(const model::Clip& clip, TrackId track, Zone zone, bool stretch_tool, float press_x) {
    AudioDrag d;
    d.clip = clip;
    d.stretch = stretch_tool && zone != Zone::Body;
    if (d.stretch) std::tie(d.shortest_scale, d.longest_scale) = remote::stretch_factor_limits(clip);
    d.origin = d.target = track;
    d.new_start = clip.timeline_start_sec;
    d.new_offset = clip.source_offset_sec;
    d.new_length = clip.duration_sec;
    d.press_x = press_x;
    d.zone = zone;
    return d;
}

namespace {

// std::clamp needs lo <= hi; crossing bounds (extreme warps) leave the value where it was.
bool clamp_into(double& value, double candidate, double lo, double hi) {
    if (!(lo <= hi)) return false;
    value = std::clamp(candidate, lo, hi);
    return true;
}

}  // namespace

void audio_clip_drag_update(AudioDrag& d, double dx, double step, double source_length, double one_sample) {
    const double start = d.clip.timeline_start_sec, offset = d.clip.source_offset_sec, length = d.clip.duration_sec;
    const double end = start + length;
    auto snap = [&](double t) { return snap_time(t, step); };
    if (d.stretch) {
        // The limits are factors of the length at the press: a clip from 6 to 10 s with factors
        // 0.5 and 2 may last 2 to 8 s, so its left edge may lie between 2 and 8 s.
        const double shortest = d.shortest_scale * length, longest = d.longest_scale * length;
        if (d.zone == Zone::LeftEdge) {
            double s = d.new_start;
            if (clamp_into(s, std::max(0.0, snap(start + dx)), std::max(end - longest, 0.0), end - shortest)) {
                d.new_start = s;
                d.new_length = end - s;
            }
        } else if (d.zone == Zone::RightEdge) {
            clamp_into(d.new_length, std::max(0.0, snap(end + dx)) - start, shortest, longest);
        }
        return;
    }
    switch (d.zone) {
    case Zone::Body: d.new_start = std::max(0.0, snap(start + dx)); break;
    case Zone::LeftEdge: {
        // The smaller of one sample and the length keeps the bound from falling before the present
        // start when the clip is already shorter than a sample.
        const double latest = end - std::min(one_sample, length);
        // The left edge can't uncover sound before the source begins: start 5 and offset 2 allow 3
        // s at the earliest.
        const double earliest = std::max(start - offset, 0.0);
        double s = d.new_start;
        if (clamp_into(s, std::max(0.0, snap(start + dx)), earliest, latest)) {
            d.new_start = s;
            // The offset moves with the start, so the remaining sound keeps its place on the
            // timeline.
            d.new_offset = std::max(offset + s - start, 0.0);
            d.new_length = end - s;
        }
        break;
    }
    case Zone::RightEdge: {
        const double shortest = std::min(one_sample, length);
        // Never below the shortest length, so the bounds stay in order even when the offset lies
        // past the source's end.
        const double longest = std::max(source_length - offset, shortest);
        clamp_into(d.new_length, std::max(0.0, snap(end + dx)) - start, shortest, longest);
        break;
    }
    }
}

// The end is snapped, not the length, and the result is at least one grid step or 0.01 s. With
// start 1.2 and step 0.5, an end snapped to 1.5 would leave 0.3 s, so the length becomes 0.5.
void midi_drag_update(MidiDrag& d, double dx, std::optional<double> step) {
    if (d.zone == Zone::RightEdge) {
        const double end = snap_time(d.start + d.length + dx, step);
        d.new_length = std::max(std::max(end, 0.0) - d.start, std::max(step.value_or(0.0), 0.01));
    } else {
        d.new_start = std::max(snap_time(d.start + dx, step), 0.0);
    }
}

void video_drag_update(VideoDrag& d, double dx, std::optional<double> step, double source_length) {
    switch (d.zone) {
    case Zone::RightEdge: {
        const double end = snap_time(d.start + d.length + dx, step);
        const double shortest_end = d.start + 0.04;
        // The source's end on the timeline: start 10, offset 2 and a source of 8 s give 16.
        const double longest_end = std::max(source_length - d.offset + d.start, shortest_end);
        d.new_length = std::clamp(std::max(end, 0.0), shortest_end, longest_end) - d.start;
        break;
    }
    case Zone::LeftEdge: {
        const double latest = d.start + d.length - 0.04;
        const double earliest = std::max(d.start - d.offset, 0.0);
        double s = d.new_start;
        // For a clip shorter than 0.04 s the bounds can cross; start, offset and length then all
        // keep their last values.
        if (clamp_into(s, std::max(snap_time(d.start + dx, step), 0.0), earliest, latest)) {
            d.new_start = s;
            d.new_offset = d.offset + (s - d.start);
            d.new_length = d.start + d.length - s;
        }
        break;
    }
    case Zone::Body: d.new_start = std::max(snap_time(d.start + dx, step), 0.0); break;
    }
}

// Moving up (negative dy) raises the gain: -12 points add 3 dB, or 0.6 with Shift. As dy is
// applied to the live gain, it must be the travel since that value was set.
double gain_drag_step(double live_gain, double dy, bool shift) {
    return std::clamp(live_gain - (shift ? 0.05 : 0.25) * dy, -60.0, 24.0);
}

// Rounds to 0.1 dB, so 2.96 becomes 3.0; none when this equals the clip's gain and there is
// nothing to change.
std::optional<double> gain_release(double live_gain, double clip_gain) {
    const double v = std::round(live_gain * 10.0) / 10.0;
    if (v == clip_gain) return std::nullopt;
    return v;
}

std::string signed_one_decimal(double value) {
    std::string text = fmt::format("{:+.1f}", value);
    // Small negative values such as -0.04 format as "-0.0".
    if (text == "-0.0") text = "+0.0";
    return text;
}

bool shows_gain_handle(const Rect& box) { return box.height() >= 30 && box.width() >= 36; }
bool shows_fades(const Rect& box) { return box.height() >= 26 && box.width() >= 24; }

// A fade stops where the other begins: in a 4 s clip with a 1 s fade-out, the fade-in reaches 3 s
// at most.
Fades fade_drag(FadeKind kind, Fades live, double pointer_x, const Rect& box, double pixels_per_second, double length) {
    if (kind == FadeKind::In)
        live.in = std::max(0.0, std::min((pointer_x - box.left) / pixels_per_second, length - live.out));
    else
        live.out = std::max(0.0, std::min((box.right - pointer_x) / pixels_per_second, length - live.in));
    return live;
}

std::optional<Fades> fade_release(Fades live, Fades clip) {
    // Below a millisecond a fade counts as none, so 0.0007 becomes 0 and is not rounded up to
    // 0.001.
    auto tidy = [](double v) { return v < 0.001 ? 0.0 : std::round(v * 1000.0) / 1000.0; };
    const Fades out{tidy(live.in), tidy(live.out)};
    if (out == clip) return std::nullopt;
    return out;
}

std::pair<double, double> fade_handle_centre(FadeKind kind, Fades shown, const Rect& box, double pixels_per_second) {
    const double x = kind == FadeKind::In ? box.left + shown.in * pixels_per_second + 5
                                          : box.right - shown.out * pixels_per_second - 5;
    return {x, box.top + 20};
}

std::vector<ClipId> clips_in_rect(const Rect& rect, const std::vector<ClipEntry>& candidates,
                                  const model::Project& project, const std::vector<Row>& rows, float rows_top,
                                  const TimeMap& map) {
    // Rows are matched to tracks by position, so `rows` must follow the order of project.tracks.
    // Clips whose track or row isn't found are skipped.
    std::unordered_map<std::uint64_t, std::size_t> index;
    for (std::size_t i = 0; i < project.tracks.size(); ++i) index.emplace(project.tracks[i].id.value, i);
    std::vector<ClipId> taken;
    for (const ClipEntry& c : candidates) {
        auto it = index.find(c.track.value);
        if (it == index.end() || it->second >= rows.size()) continue;
        const Row& row = rows[it->second];
        if (row.height <= 0) continue;
        // Repeats the insets and least width of clip_box, so the selection matches that box;
        // change them together.
        const double top = double(rows_top) + row.top + 3;
        const double height = std::max(double(row.height) - 6, 0.0);
        const double left = map.x(c.start);
        const double width = std::max(c.length * map.pixels_per_second, 2.0);
        // Touching edges count as a hit.
        if (top <= rect.bottom && top + height >= rect.top && left <= rect.right && left + width >= rect.left)
            taken.push_back(c.clip);
    }
    return taken;
}

std::vector<ClipEntry> clip_entries(const model::Project& project) {
    std::vector<ClipEntry> entries;
    for (const model::Track& t : project.tracks) {
        for (const model::Clip& c : t.clips) entries.push_back({c.id, t.id, c.timeline_start_sec, c.duration_sec});
        for (const model::MidiClip& c : t.midi_clips) entries.push_back({c.id, t.id, c.timeline_start_sec, c.duration_sec});
        for (const model::VideoClip& c : t.video_clips) entries.push_back({c.id, t.id, c.timeline_start_sec, c.duration_sec});
    }
    return entries;
}

}  // namespace daw::arrange
