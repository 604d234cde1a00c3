#pragma once
// Video tracks' rows: which video clips a row shows (a clip being moved shows where the drag
// takes it), the picture tiles across a clip, and the mark of a clip that plays its original file.
#include <optional>
#include <vector>

#include "arrange/clips.hpp"
#include "arrange/menu_entries.hpp"
#include "arrange/selection.hpp"
#include "gui/gui_command.hpp"
#include "model/project.hpp"

namespace daw::arrange {

struct ShownVideoClip {
    const model::VideoClip* clip = nullptr;
    const model::VideoSource* source = nullptr;
    double start = 0, offset = 0, length = 0;
};
// The row's own video clips in clip order, leaving out one that a move drag takes elsewhere, and
// the moved clip on the drag's target row with the drag's values. Clips whose source is missing
// are left out.
std::vector<ShownVideoClip> shown_video_clips(const model::Project& project, TrackId row_track,
                                              const std::optional<VideoDrag>& drag);

// One picture across a clip: its box and the time in the source it shows.
struct VideoTile {
    Rect box;
    double source_time = 0;
    bool operator==(const VideoTile&) const = default;
};
// Tiles 2 points below the content's top, as high as the content less 4 (none under 12) and as
// wide as the source's shape gives (none under 4), from the content's left; only those meeting
// the visible span, at most 201, none starting at or past the content's right.
std::vector<VideoTile> video_tiles(const Rect& content, double visible_left, double visible_right,
                                   std::uint32_t source_width, std::uint32_t source_height, double offset,
                                   double pixels_per_second);

// The clip plays its original file: the source has no proxy and is not a video document.
bool plays_original_file(const model::VideoSource& source);

// ---- a video clip's context menu
enum class VideoMenuEntry : std::uint8_t { Colour, Crossfade, Convert, VideoWindow, Delete };
// Top to bottom; converting is offered only while the clip plays its original file.
std::vector<VideoMenuEntry> video_clip_menu_entries(const model::VideoSource& source);
// The English texts of an entry (the colour chooser's label; no hover text for most).
std::string_view video_menu_label(VideoMenuEntry entry);
std::string_view video_menu_hover(VideoMenuEntry entry);
// What choosing an entry sends. The colour and the deletion go to every selected clip when this
// clip is among them, else to the clip alone; the conversion is of the clip's source. None for
// the video window (a window matter) or a colour chooser that chose nothing.
std::optional<gui::GuiCommand> video_clip_menu_command(VideoMenuEntry entry, const ClipSelection& selection,
                                                       const model::VideoClip& clip, const ColourChoice& colour = {});

}  // namespace daw::arrange
