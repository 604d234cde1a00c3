#include "arrange/video_rows.hpp"

#include <algorithm>
#include <cmath>

#include "arrange/tools.hpp"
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

std::vector<VideoMenuEntry> video_clip_menu_entries(const model::VideoSource& source) {
    std::vector<VideoMenuEntry> entries{VideoMenuEntry::Colour, VideoMenuEntry::Crossfade};
    if (plays_original_file(source)) entries.push_back(VideoMenuEntry::Convert);
    entries.push_back(VideoMenuEntry::VideoWindow);
    entries.push_back(VideoMenuEntry::Delete);
    return entries;
}

std::string_view video_menu_label(VideoMenuEntry entry) {
    switch (entry) {
    case VideoMenuEntry::Colour: return "Color";
    case VideoMenuEntry::Crossfade: return "Cross-fade from the clip before";
    case VideoMenuEntry::Convert: return "Convert to Sonavel format";
    case VideoMenuEntry::VideoWindow: return "Video window (F8)";
    case VideoMenuEntry::Delete: return "Delete";
    }
    return {};
}

std::string_view video_menu_hover(VideoMenuEntry entry) {
    switch (entry) {
    case VideoMenuEntry::Crossfade: return "The fade in becomes the overlap with the clip this one lies over";
    case VideoMenuEntry::Convert: return "720p, every frame on its own: light to play and to seek";
    default: return {};
    }
}

std::optional<gui::GuiCommand> video_clip_menu_command(VideoMenuEntry entry, const ClipSelection& selection,
                                                       const model::VideoClip& clip, const ColourChoice& colour) {
    namespace cmd = gui::cmd;
    switch (entry) {
    case VideoMenuEntry::Colour:
        if (!colour.chosen()) return std::nullopt;
        return cmd::SetClipColor{tool_clips(selection, clip.id), colour.value()};
    case VideoMenuEntry::Crossfade: return cmd::CrossfadeVideo{clip.id.value};
    case VideoMenuEntry::Convert: return cmd::ConvertVideoSource{clip.source_id.value};
    case VideoMenuEntry::VideoWindow: return std::nullopt;
    case VideoMenuEntry::Delete: {
        cmd::RemoveClips remove;
        for (ClipId id : tool_clips(selection, clip.id)) remove.clips.push_back(id.value);
        return remove;
    }
    }
    return std::nullopt;
}

}  // namespace daw::arrange
