#pragma once
// Pictures, the video layers visible at a song time, and drawing one picture into another.
#include <cstdint>
#include <utility>
#include <vector>

#include "model/project.hpp"

namespace daw::video {

// RGBA, rows top to bottom, no gaps. Pictures made here are at least 2 by 2 and start opaque black.
struct VideoPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // width x height x 4

    bool operator==(const VideoPicture&) const = default;
};

// An opaque black picture of at least 2 by 2.
VideoPicture black_picture(std::uint32_t width, std::uint32_t height);

// The H.264 encoder's own layout, planar YUV 4:2:0 (limited range): the Y plane, then U and V at
// half width and height, rows without gaps. Sides are even, at least 2.
struct YuvPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> planes;  // width x height x 3 / 2

    std::size_t luma_size() const { return std::size_t{width} * height; }
    std::size_t chroma_size() const { return luma_size() / 4; }
    bool operator==(const YuvPicture&) const = default;
};

// A black picture in that layout, sides made even and at least 2.
YuvPicture black_yuv_picture(std::uint32_t width, std::uint32_t height);

// How a reader hands out its pictures: RGBA to draw and blend, or the encoder's layout.
enum class PictureLayout { Rgba, Yuv420 };

// One visible clip at one time. `source` points into the project it was taken from.
struct VideoLayer {
    const model::VideoSource* source = nullptr;
    std::uint64_t clip_id = 0;
    double source_time = 0.0;
    float weight = 0.0f;
};

// The layers visible at `seconds`, bottom first: the first track of the arrangement ends up on
// top, and a fully opaque clip hides everything below it.
std::vector<VideoLayer> video_layers_at(const model::Project& project, double seconds);

// The size of the project's video fitted into a box (scaled up too), even sides, at least 2.
std::pair<std::uint32_t, std::uint32_t> fit_video_size(const model::Project& project, std::uint32_t box_width,
                                                       std::uint32_t box_height);

// Draws `source` into `destination` with a weight of 0..1: same sizes blend byte by byte;
// other sizes are fitted, centred and sampled bilinearly, leaving the bars as they were.
void compose_frame(VideoPicture& destination, const VideoPicture& source, float weight);

// `w` by `h` scaled by `s` to even sides: 2 x floor(side x s x 0.5 + 1e-9), at least 2.
std::pair<std::uint32_t, std::uint32_t> scaled_even_size(double w, double h, double s);

// The first video clip in track order (muted tracks too) whose source exists.
const model::VideoSource* first_video_source(const model::Project& project);

}  // namespace daw::video
