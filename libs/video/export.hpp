#pragma once
// Exporting a time range of the song as an MP4 file: every frame composed from the video clips
// visible at its time, with the mix (rendered by the caller) as its AAC sound track.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "model/project.hpp"
#include "video/error.hpp"

namespace daw::video {

struct VideoExportSettings {
    bool normalize = false;
    double peak_db = -1.0;
    double frame_rate = 30.0;
    std::uint32_t width = 1920;
    std::uint32_t height = 1080;
    std::uint32_t video_bit_rate = 0;  // bit/s
    std::uint32_t sound_bit_rate_kbps = 192;
};

// w x h x rate x 0.12 bit/s, within 500 000 ..= 60 000 000.
std::uint32_t video_bitrate(std::uint32_t width, std::uint32_t height, double frame_rate);

// The defaults from the project's first video source, fitted within `limit` (2160 unless
// `use_limit`) on the short side, never enlarged, at most 60 frames a second.
VideoExportSettings video_export_size(const model::Project& project, bool use_limit, std::uint32_t limit);

// Writes [start_sec, end_sec) under a temporary name beside `output_path`, renamed when complete.
VideoResult<void> export_video_file(const model::Project& project, double start_sec, double end_sec,
                                    const std::optional<std::filesystem::path>& mix_wav,
                                    const std::filesystem::path& output_path, const VideoExportSettings& settings,
                                    const Progress& progress);

// The mix's WAV file for the sound track, or none for a file without sound. The export asks for
// it once, on its caller's thread, after the pictures have started encoding on other threads.
using MixSource = std::function<VideoResult<std::optional<std::filesystem::path>>()>;

// The same with the mix made while the pictures encode.
VideoResult<void> export_video_file(const model::Project& project, double start_sec, double end_sec,
                                    const MixSource& mix, const std::filesystem::path& output_path,
                                    const VideoExportSettings& settings, const Progress& progress);

namespace detail {
// The same on at most `encoders` encoders at once: one encodes the pictures in order, more
// take runs of them from key pictures of their own (export_video_file picks from the cores).
VideoResult<void> export_video_file_on(const model::Project& project, double start_sec, double end_sec,
                                       const MixSource& mix, const std::filesystem::path& output_path,
                                       const VideoExportSettings& settings, const Progress& progress,
                                       std::size_t encoders);
}  // namespace detail

}  // namespace daw::video
