#pragma once
// The window's pictures, drawn at build time (artwork/draw_artwork.cpp) and built into the
// program: the logo, the start picture and the opening screen's animation.
#include <optional>
#include <string_view>

#include "shell/screenshot.hpp"

namespace daw::shell {

// Decoded on first use, once per process.
const RgbaImage& logo_picture();   // 512 x 512
const RgbaImage& start_picture();  // 399 x 640

// The animation: a container of frames (count, width and height as little-endian 32-bit numbers,
// then each frame as its byte length and its PNG bytes).
inline constexpr int kChaseFrames = 122;
std::string_view chase_container();
// Frame `index` of a container, none when the container holds no such frame.
std::optional<std::string_view> chase_frame(std::string_view container, int index);
// The decoded frame of the built-in animation; a frame that does not decode stops the program.
RgbaImage chase_frame_image(int index);

// `image` resampled to width x height with a three-lobe Lanczos filter, in premultiplied alpha.
RgbaImage resample_lanczos3(const RgbaImage& image, int width, int height);

}  // namespace daw::shell
