#include "editors/video_view.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace daw::editors {

double video_window_time(std::optional<double> edit_cursor, bool playing, double display_position,
                         std::optional<double> reported, double idle_position) {
    if (edit_cursor) return *edit_cursor;
    if (playing) return display_position;
    if (reported) return *reported;
    return idle_position;
}

PictureRect fit_picture(std::uint32_t picture_width, std::uint32_t picture_height, float area_x, float area_y,
                        float area_width, float area_height) {
    if (picture_width == 0 || picture_height == 0) return {area_x, area_y, 0, 0};
    const float scale = std::min(area_width / float(picture_width), area_height / float(picture_height));
    const float w = float(picture_width) * scale, h = float(picture_height) * scale;
    return {area_x + (area_width - w) / 2, area_y + (area_height - h) / 2, w, h};
}

std::string video_caption(double seconds) {
    const std::int64_t ms = std::isfinite(seconds) && seconds > 0 ? std::llround(seconds * 1000.0) : 0;
    return fmt::format("{}:{:02}.{:03}", ms / 60000, ms / 1000 % 60, ms % 1000);
}

}  // namespace daw::editors
