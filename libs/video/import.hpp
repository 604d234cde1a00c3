#pragma once
// How a video enters a project (probe, proxy and sound track) and how a project's video source
// is opened for pictures.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <variant>

#include "model/video_clip.hpp"
#include "video/media.hpp"
#include "video/proxy.hpp"

namespace daw::video {

// The extension (any ASCII case) is one of mp4 m4v mov mkv avi wmv webm mpg mpeg mts m2ts 3gp qzvideo.
bool is_video_file(const std::filesystem::path& path);
// The extension is qzvideo (any ASCII case): the program's own video document.
bool is_video_document(const std::filesystem::path& path);

VideoResult<VideoProbe> probe_video(const std::filesystem::path& path);

// Common rates as their exact fractions (24000/1001...), whole rates over 1, others in thousandths.
std::pair<std::uint32_t, std::uint32_t> rational_frame_rate(double rate);
// The proxy's rate: halved while above 60, then as a fraction.
std::pair<std::uint32_t, std::uint32_t> proxy_frame_rate(double rate);
// A w by h video fitted into 1280 by 720 (720 by 1280 upright), never enlarged, even sides.
std::pair<std::uint32_t, std::uint32_t> proxy_picture_size(std::uint32_t width, std::uint32_t height);

struct VideoImport {
    std::optional<std::filesystem::path> proxy;
    std::optional<std::filesystem::path> sound;
    VideoProbe probe;
};

// Probes the media file, writes its proxy (when a path is given) and its sound as a float WAV
// (when a path is given and the file has sound). A failure or cancellation removes what it wrote.
VideoResult<VideoImport> import_video_file(const std::filesystem::path& media_path,
                                           const std::optional<std::filesystem::path>& proxy_path,
                                           const std::optional<std::filesystem::path>& sound_path,
                                           const Progress& progress);

// A source opened for pictures: its proxy or its media file.
using OpenedVideo = std::variant<ProxyReader, MediaReader>;

// The picture of an opened source at a time of the source; none when the media has none there.
VideoResult<const VideoPicture*> picture_at(OpenedVideo& video, double seconds);

// `layout` and `decoder_threads` are for a media file; a proxy's pictures are RGBA.
VideoResult<OpenedVideo> open_video_source(const model::VideoSource& source, std::uint32_t box_width,
                                           std::uint32_t box_height, PictureLayout layout = PictureLayout::Rgba,
                                           int decoder_threads = MediaReader::kDecoderThreads);
// Preferring the media file (the export) falls back to the proxy; preferring the proxy (the
// player, thumbnails) falls back to the media file.
VideoResult<OpenedVideo> open_video_source_fitted(const model::VideoSource& source, bool prefer_media,
                                                  std::uint32_t box_width, std::uint32_t box_height,
                                                  PictureLayout layout = PictureLayout::Rgba,
                                                  int decoder_threads = MediaReader::kDecoderThreads);

}  // namespace daw::video
