#pragma once
// Inside the video library only: a media file opened for FFmpeg's demuxers through our own I/O.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

#include "core/read_file.hpp"
#include "video/error.hpp"

struct AVFormatContext;
struct AVIOContext;
struct AVCodecContext;

namespace daw::video::detail {

// FFmpeg's description of an error code.
std::string av_error_text(int code);

// Opens the media libraries (graph/media_libraries.hpp); every entry point that reaches them
// asks first and hands the failure on as a Message error.
VideoResult<void> load_media();

class MediaInput {
public:
    // Opens the file and reads its header; failures are File errors "cannot open: {why}".
    static VideoResult<std::unique_ptr<MediaInput>> open(const std::filesystem::path& path);
    ~MediaInput();
    MediaInput(const MediaInput&) = delete;
    MediaInput& operator=(const MediaInput&) = delete;

    AVFormatContext* format() const { return format_; }
    const std::filesystem::path& path() const { return path_; }
    // The first video stream that is a moving picture (cover art is not), or -1.
    int first_video_stream() const;
    // The first sound stream, or -1.
    int first_audio_stream() const;
    // From now on packets of `stream` alone are read: the others' are passed over unread where
    // the format allows (an MP4's sound without its pictures' bytes, and its pictures without
    // the sound's).
    void read_only(int stream);
    // A File error on the path: "{what}: {FFmpeg's text for code}".
    VideoError fail(std::string_view what, int code) const;

private:
    MediaInput() = default;

    std::filesystem::path path_;
    std::unique_ptr<core::ReadableFile> file_;
    std::uint64_t size_ = 0;
    std::int64_t position_ = 0;
    AVIOContext* io_ = nullptr;
    AVFormatContext* format_ = nullptr;

    static int read_packet(void* opaque, std::uint8_t* buffer, int size);
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence);
};

// A decoder opened for one stream of an input.
struct CodecDeleter {
    void operator()(AVCodecContext* codec) const;
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecDeleter>;
// Opens the decoder of a stream; the error code on failure.
std::expected<CodecContext, int> open_decoder(const MediaInput& input, int stream, int threads);

}  // namespace daw::video::detail
