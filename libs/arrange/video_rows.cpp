#include "arrange/video_rows.hpp"

#include <algorithm>
#include <cmath>

#include "video/import.hpp"

namespace daw::arrange {

namespace {

const model::VideoSource* source_of(const model::Project& p, model::VideoSourceId id) {
    for (const model::VideoSource& s : p.video_sources)
        if (s.id == id) return &s;
    return nullptr;
}

}  // namespace

std::vector<ShownVideoClip> shown_video_clips(const model::Project& project, TrackId row_track,
                                              const std::optional<VideoDrag>& drag) {
    const bool moving = drag && drag->mode == VideoDrag::Mode::Move;
    std::vector<ShownVideoClip> shown;
    for (const model::Track& t : project.tracks)
        for (const model::VideoClip& c : t.video_clips) {
            const model::VideoSource* source = source_of(project, c.source_id);
            if (!source) continue;
            if (moving && drag->clip == c.id) {
                if (drag->target == row_track) shown.push_back({&c, source, drag->new_start, drag->new_offset, drag->new_length});
            } else if (t.id == row_track) {
                shown.push_back({&c, source, c.timeline_start_sec, c.source_offset_sec, c.duration_sec});
            }
        }
    return shown;
}

std::vector<VideoTile> video_tiles(const Rect& content, double visible_left, double visible_right,
                                   std::uint32_t source_width, std::uint32_t source_height, double offset,
                                   double pixels_per_second) {
    const double h = content.height() - 4;
    if (!(h >= 12)) return {};
    const double w = double(source_width) * h / std::max<double>(source_height, 1);
    if (!(w >= 4) || !(pixels_per_second > 0)) return {};
    const double first = std::max(0.0, std::floor((visible_left - content.left) / w));
    const double last = std::min(std::ceil((visible_right - content.left) / w), first + 200);
    std::vector<VideoTile> tiles;
    for (double k = first; k <= last; ++k) {
        const double left = content.left + k * w;
        if (left >= content.right) break;
        tiles.push_back({{left, content.top + 2, left + w, content.top + 2 + h}, offset + (left - content.left) / pixels_per_second});
    }
    return tiles;
}

bool plays_original_file(const model::VideoSource& source) { return !source.proxy && !video::is_video_document(source.path); }

}  // namespace daw::arrange
