#pragma once
// Pictures of the window for tests and reviewers: the framebuffer as PNG, written through a
// temporary file and a rename.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace daw::shell {

struct RgbaImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;  // rows top to bottom, 4 bytes a pixel
};

// The PNG bytes of an image (RGB; alpha dropped: the window is opaque).
std::expected<std::string, std::string> encode_png(const RgbaImage& image);
std::expected<RgbaImage, std::string> decode_png(std::string_view bytes);
std::expected<void, std::string> write_png(const std::filesystem::path& path, const RgbaImage& image);

// Reads the current GL context's back buffer (call before the swap).
RgbaImage read_framebuffer(int width, int height);

}  // namespace daw::shell
