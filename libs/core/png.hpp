#pragma once
// PNG encoding for every picture the system writes (window screenshots, spectrograms).
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace daw::core {

// The PNG bytes of an 8-bit RGB image, rows top to bottom, 3 bytes a pixel. `compression` is
// zlib's level (0 to 9). The error is libpng's text.
std::expected<std::string, std::string> encode_rgb_png(std::uint32_t width, std::uint32_t height,
                                                       std::span<const std::uint8_t> rgb, int compression = 6);

}  // namespace daw::core
