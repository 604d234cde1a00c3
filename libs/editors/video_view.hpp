#pragma once
// What the video window shows: the song time its picture belongs to, where the picture lies in
// the window, and the caption under it.
#include <cstdint>
#include <optional>
#include <string>

namespace daw::editors {

// The time the picture follows: the edit cursor when one is set, else the moving playhead while
// playing, else the playhead the engine reports, else the idle position.
double video_window_time(std::optional<double> edit_cursor, bool playing, double display_position,
                         std::optional<double> reported, double idle_position);

struct PictureRect {
    float x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PictureRect&) const = default;
};
// The whole picture scaled to fit the area, centred in it.
PictureRect fit_picture(std::uint32_t picture_width, std::uint32_t picture_height, float area_x, float area_y,
                        float area_width, float area_height);

// "1:02.500": minutes, seconds and milliseconds of a song time (negative counts as 0).
std::string video_caption(double seconds);

}  // namespace daw::editors
