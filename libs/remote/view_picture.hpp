#pragma once
// Pictures of plug-in windows for the phone, without the window system: the fingerprint that
// tells a changed picture from an unchanged one, the box-filtered PNG, the binary messages that
// carry pictures, where a touch lands in a window, and which window holds are current.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace daw::remote {

// Rows top to bottom, red, green and blue per pixel, no padding.
struct WindowPicture {
    std::vector<std::uint8_t> rgb;
    std::uint32_t width = 0, height = 0;
};

// FNV-1a over every 7th byte of each 64-byte chunk, with the size and the requested width mixed
// in, so a new width always sends a new picture.
std::uint64_t picture_fingerprint(const WindowPicture& picture, std::uint32_t requested_width);

// A picture more than one and a half times as wide as wanted is reduced by an integer box filter;
// then RGB8 PNG, fastest compression, Sub filter on every row. None when the picture is too small
// for the factor or the encoder fails.
std::optional<std::string> encode_view_png(const WindowPicture& picture, std::uint32_t max_width);

// The binary messages: the insert's low 32 bits (little-endian) before a PNG; 0xFFFFFFFF before
// a JPEG video picture.
std::string plugin_picture_message(std::uint64_t insert, std::string_view png);
std::string video_picture_message(std::string_view jpeg);

// The window pixel a touch at fractions (x, y) of the picture lands on: halves rounded away from
// zero, NaN as 0. None when the window is not 1..8192 pixels each way.
struct PixelPoint {
    std::int32_t x = 0, y = 0;
    bool operator==(const PixelPoint&) const = default;
};
std::optional<PixelPoint> touch_pixel(std::int64_t width, std::int64_t height, double x, double y);

// Windows a phone holds on top for its touches. Each hold takes a new generation; a release
// scheduled by an older hold finds a newer generation and does nothing.
class HeldWindows {
public:
    std::uint64_t hold(unsigned long window);
    std::optional<std::uint64_t> generation(unsigned long window) const;
    // When the generation is still the window's current one: forgets the window and runs
    // `let_go` under the list's lock (so a newer hold cannot slip in between); true then.
    bool release_if_current(unsigned long window, std::uint64_t generation, const std::function<void()>& let_go);

private:
    mutable std::mutex mutex_;
    std::map<unsigned long, std::uint64_t> held_;
    std::uint64_t next_ = 0;
};

}  // namespace daw::remote
