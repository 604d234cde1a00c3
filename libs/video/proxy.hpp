#pragma once
// The video proxy: every frame of a video as its own JPEG, with an index at the end so that any
// frame can be read directly. The same file is the video document users add to a project.
//   header (64 bytes): "QZVIDEO1", u32 version 1, u32 width, u32 height, u32 rate numerator,
//                      u32 rate denominator, 36 reserved zero bytes
//   frames: the JPEG files back to back
//   index: per frame u64 offset and u32 size; then u64 index offset, u64 frame count, "QZVINDEX"
// All integers little-endian.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/atomic_file.hpp"
#include "core/read_file.hpp"
#include "video/error.hpp"
#include "video/picture.hpp"

namespace daw::video {

struct ProxyIndexEntry {
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
};

// Writes a proxy under a temporary name beside `path`; finish() gives it its name, so a failed or
// abandoned import never leaves a half-written proxy nor destroys an earlier one.
class ProxyWriter {
public:
    static VideoResult<ProxyWriter> create(const std::filesystem::path& path, std::uint32_t width,
                                           std::uint32_t height, std::uint32_t rate_numerator,
                                           std::uint32_t rate_denominator);
    VideoResult<void> add_frame(std::span<const std::uint8_t> jpeg);
    VideoResult<std::filesystem::path> finish() &&;

private:
    ProxyWriter(std::filesystem::path path, core::AtomicFile file) : path_(std::move(path)), file_(std::move(file)) {}
    VideoResult<void> put(const void* data, std::size_t size);
    VideoResult<void> flush();

    std::filesystem::path path_;
    core::AtomicFile file_;
    std::vector<std::uint8_t> buffer_;
    std::vector<ProxyIndexEntry> index_;
    std::uint64_t position_ = 64;
};

class ProxyReader {
public:
    static VideoResult<ProxyReader> open(const std::filesystem::path& path);
    // The decoded picture of a frame (capped at the last), valid until the next call.
    VideoResult<const VideoPicture*> frame(std::uint64_t index);

    std::uint64_t frame_count() const { return index_.size(); }
    double frame_rate() const { return static_cast<double>(numerator_) / denominator_; }
    std::uint32_t rate_numerator() const { return numerator_; }
    std::uint32_t rate_denominator() const { return denominator_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    const std::filesystem::path& path() const { return path_; }

private:
    ProxyReader(std::filesystem::path path, core::ReadableFile file) : path_(std::move(path)), file_(std::move(file)) {}

    std::filesystem::path path_;
    core::ReadableFile file_;
    std::vector<ProxyIndexEntry> index_;
    std::vector<std::uint8_t> buffer_;
    std::optional<std::uint64_t> cached_index_;
    VideoPicture cached_;
    std::uint32_t numerator_ = 0, denominator_ = 1, width_ = 0, height_ = 0;
};

// The frame shown at a time of the video: floor(seconds x rate + 1e-6), capped to the frames there are.
std::uint64_t proxy_index_at(const ProxyReader& reader, double seconds);
std::uint64_t frame_index_at(double seconds, std::uint32_t numerator, std::uint32_t denominator,
                             std::uint64_t frame_count);

// A picture as a JPEG file: quality 82, chroma 4:2:0. Failure: "cannot code a picture: {}".
std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg_picture(const VideoPicture& picture);
// A JPEG file as an RGBA picture of at most 16384 by 16384: the decoder's text on failure.
std::expected<VideoPicture, std::string> decode_jpeg_picture(std::span<const std::uint8_t> jpeg);

}  // namespace daw::video
