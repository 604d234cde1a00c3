/*
 * Brings a video into a project and opens project videos for pictures. An import probes the file
 * first, since the proxy's size, rate and picture count and the choice to extract sound all come
 * from that probe; then it writes the proxy, then the sound. The extension alone decides whether a
 * path is read as a video document through ProxyReader or as media through MediaReader. Opening
 * yields a variant of those two readers, which picture_at hides from the caller. Errors travel
 * back as unexpected values, and a progress callback that returns false while work is under way
 * cancels it.
 */
#include "video/import.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string_view>
#include <system_error>
#include <thread>

#include "core/thread_pool.hpp"

namespace daw::video {
namespace {

// Entries must be lower case, because extension_of lowers the name's extension before the
// comparison.
constexpr std::array<std::string_view, 13> kVideoExtensions = {
    "mp4", "m4v", "mov", "mkv", "avi", "wmv", "webm", "mpg", "mpeg", "mts", "m2ts", "3gp", "qzvideo"};
// Pictures wait here uncompressed at four bytes a pixel: 24 of 1280 by 720 take about 88 MB.
// Progress is also reported once per batch, so a larger batch makes cancelling slower.
constexpr std::size_t kBatchFrames = 24;

// The text after the last dot of the last component; none for "name" or ".name".
std::optional<std::string> extension_of(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    // "clip.MP4" gives "mp4", while "clip." gives an empty extension, which matches no entry of
    // the list.
    std::string ext = name.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

// Casting a double outside the target's range is undefined, so both ends are cut off first. The
// negated test also sends NaN to 1, and the result is thus at least 1, fit for either part of a
// fraction.
std::uint32_t saturate_u32(double value) {
    if (!(value >= 1.0)) return 1;
    if (value >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(value);
}

void remove_quietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// The smaller of the two side ratios wins, so both sides fit the box. 2560 by 1080 in 1280 by 720
// gives 0.667 by height and 0.5 by width, so 0.5 is used; 640 by 480 gives 1.5, which the cap
// brings down to 1. Sides under 1 count as 1 to avoid dividing by zero.
std::pair<std::uint32_t, std::uint32_t> fitted_box(double w, double h, double box_w, double box_h, bool cap_at_one) {
    double s = box_h / std::max(h, 1.0);
    if (std::isnan(s)) s = box_w / std::max(w, 1.0);
    s = std::min(s, box_w / std::max(w, 1.0));
    if (cap_at_one) s = std::min(s, 1.0);
    return scaled_even_size(w, h, s);
}

VideoResult<std::filesystem::path> write_proxy(const std::filesystem::path& media_path,
                                               const std::filesystem::path& proxy_path, const VideoProbe& probe,
                                               const Progress& progress) {
    const auto [width, height] = proxy_picture_size(probe.width, probe.height);
    const auto [n, d] = proxy_frame_rate(probe.frame_rate);
    // Ten seconds at 30000/1001 are 299.7 pictures, rounded up to 300 so that the tail is covered.
    // The bound of 1e15 keeps the cast defined, and there is at least one picture.
    const double frames = std::ceil(probe.length_sec * n / d);
    const std::uint64_t total = frames >= 1.0 ? static_cast<std::uint64_t>(std::min(frames, 1e15)) : 1;
    auto reader = MediaReader::open(media_path, width, height);
    if (!reader) return std::unexpected(reader.error());
    auto writer = ProxyWriter::create(proxy_path, width, height, n, d);
    if (!writer) return std::unexpected(writer.error());
    // hardware_concurrency may return 0 when the count is unknown; one worker is used then.
    core::WorkerGroup encoders("video-jpeg", std::max(1u, std::min(8u, std::thread::hardware_concurrency())));
    std::vector<VideoPicture> batch;
    std::vector<std::expected<std::vector<std::uint8_t>, std::string>> coded;
    bool ended = false;
    for (std::uint64_t i = 0; i < total && !ended;) {
        batch.clear();
        while (batch.size() < kBatchFrames && i < total) {
            // Picture i is taken at its own time in the proxy, i * d / n, so a source with another
            // rate has pictures repeated or passed over: i = 30 at 30000/1001 asks for 1.001 s.
            auto picture = reader->frame_at(static_cast<double>(i) * d / n);
            if (!picture) return std::unexpected(picture.error());
            // No picture at the very start is a failure. None later ends the proxy there, and the
            // pictures already in the batch are still coded and written below.
            if (!*picture) {
                if (i == 0) return std::unexpected(VideoError::message("no frames could be decoded"));
                ended = true;
                break;
            }
            // Copied, because the reader replaces its current picture as it moves on.
            batch.push_back(**picture);
            ++i;
        }
        // Each slot starts as an error, so one that no task filled stops the proxy instead of
        // adding an empty picture. Task k writes slot k alone, which needs no lock and keeps the
        // pictures in order for the writer.
        coded.assign(batch.size(), std::unexpected(std::string()));
        if (auto ran = encoders.run(batch.size(), [&](std::size_t k) { coded[k] = encode_jpeg_picture(batch[k]); });
            !ran)
            return std::unexpected(VideoError::message(ran.error().message()));
        for (auto& jpeg : coded) {
            if (!jpeg) return std::unexpected(VideoError::message(jpeg.error()));
            if (auto added = writer->add_frame(*jpeg); !added) return std::unexpected(added.error());
        }
        // The last tenth is left for finishing the proxy and for the sound.
        if (progress && !progress(static_cast<double>(i) / static_cast<double>(total) * 0.9))
            return std::unexpected(VideoError::cancelled());
    }
    return std::move(*writer).finish();
}

}  // namespace

bool is_video_file(const std::filesystem::path& path) {
    const auto ext = extension_of(path);
    return ext && std::find(kVideoExtensions.begin(), kVideoExtensions.end(), *ext) != kVideoExtensions.end();
}

bool is_video_document(const std::filesystem::path& path) {
    const auto ext = extension_of(path);
    return ext && *ext == "qzvideo";
}

VideoResult<VideoProbe> probe_video(const std::filesystem::path& path) {
    if (!is_video_document(path)) return probe_media_file(path);
    auto reader = ProxyReader::open(path);
    if (!reader) return std::unexpected(reader.error());
    VideoProbe probe;
    probe.frame_rate = reader->frame_rate();
    // 300 pictures at 30 a second make 10 seconds. has_sound is not set here and keeps the default
    // of VideoProbe.
    probe.length_sec = static_cast<double>(reader->frame_count()) / probe.frame_rate;
    probe.width = reader->width();
    probe.height = reader->height();
    return probe;
}

// The 1001 fractions are tried first with a wide tolerance, so a rounded 23.98 still becomes
// 24000/1001, while 24 is 0.024 away and goes on to the whole rates. 12.5 matches neither and
// becomes 12500/1000.
std::pair<std::uint32_t, std::uint32_t> rational_frame_rate(double r) {
    if (std::abs(r - 23.976023976023978) < 0.01) return {24000, 1001};
    if (std::abs(r - 29.97002997002997) < 0.01) return {30000, 1001};
    if (std::abs(r - 59.94005994005994) < 0.01) return {60000, 1001};
    if (std::abs(r - 119.88011988011988) < 0.01) return {120000, 1001};
    if (std::abs(r - std::round(r)) < 0.001) return {saturate_u32(std::round(r)), 1};
    return {saturate_u32(std::round(r * 1000.0)), 1000};
}

// 119.88 becomes 59.94 and so 60000/1001; 144 goes through 72 to 36; 60 itself stays.
std::pair<std::uint32_t, std::uint32_t> proxy_frame_rate(double r) {
    while (r > 60.0) r *= 0.5;
    return rational_frame_rate(r);
}

std::pair<std::uint32_t, std::uint32_t> proxy_picture_size(std::uint32_t width, std::uint32_t height) {
    const bool landscape = width >= height;
    return fitted_box(width, height, landscape ? 1280.0 : 720.0, landscape ? 720.0 : 1280.0, true);
}

VideoResult<VideoImport> import_video_file(const std::filesystem::path& media_path,
                                           const std::optional<std::filesystem::path>& proxy_path,
                                           const std::optional<std::filesystem::path>& sound_path,
                                           const Progress& progress) {
    // A video document is read as it is: it is its own proxy and holds no sound.
    auto probe = probe_video(media_path);
    if (!probe) return std::unexpected(probe.error());
    VideoImport result;
    result.probe = *probe;
    if (proxy_path && !is_video_document(media_path)) {
        // The proxy is written under a temporary name and only then given its own, so a failure
        // leaves nothing of it and an earlier proxy stays.
        auto written = write_proxy(media_path, *proxy_path, *probe, progress);
        if (!written) return std::unexpected(written.error());
        result.proxy = *written;
    }
    if (sound_path && probe->has_sound) {
        const double c = result.proxy ? 0.9 : 0.0;
        // Maps the sound's 0 to 1 onto what the proxy left: after a proxy, 0.5 is reported as
        // 0.95. A missing callback counts as "go on".
        const Progress mapped = [&](double x) { return !progress || progress(c + x * (1.0 - c)); };
        auto extracted = extract_sound(media_path, *sound_path, mapped);
        if (!extracted) {
            // The proxy is finished by now and the caller gets an error without its path, so it is
            // removed here.
            if (result.proxy) remove_quietly(*result.proxy);
            return std::unexpected(extracted.error());
        }
        // False is no failure: the file had no usable sound, and the import succeeds without a
        // sound path.
        if (*extracted) result.sound = *sound_path;
    }
    if (progress) progress(1.0);
    return result;
}

VideoResult<const VideoPicture*> picture_at(OpenedVideo& video, double seconds) {
    if (auto* proxy = std::get_if<ProxyReader>(&video)) return proxy->frame(proxy_index_at(*proxy, seconds));
    // The picture belongs to the reader inside `video`; a later call may replace it.
    return std::get<MediaReader>(video).frame_at(seconds);
}

VideoResult<OpenedVideo> open_video_source(const model::VideoSource& source, std::uint32_t box_width,
                                           std::uint32_t box_height, PictureLayout layout, int decoder_threads) {
    if (is_video_document(source.path)) {
        auto reader = ProxyReader::open(source.path);
        if (!reader) return std::unexpected(reader.error());
        return OpenedVideo(std::move(*reader));
    }
    std::error_code error;
    // Tested ahead of the decoder so that a missing file gets its own message. A path that cannot
    // be looked up is reported the same way.
    if (const auto found = std::filesystem::status(source.path, error); error || found.type() == std::filesystem::file_type::not_found)
        return std::unexpected(VideoError::file(source.path, "the file is missing"));
    const auto [width, height] = fitted_box(source.width, source.height, box_width, box_height, true);
    auto reader = MediaReader::open(source.path, width, height, layout, decoder_threads);
    if (!reader) return std::unexpected(reader.error());
    return OpenedVideo(std::move(*reader));
}

VideoResult<OpenedVideo> open_video_source_fitted(const model::VideoSource& source, bool prefer_media,
                                                  std::uint32_t box_width, std::uint32_t box_height,
                                                  PictureLayout layout, int decoder_threads) {
    // A proxy that cannot be opened counts as no proxy; its error is dropped and the media file
    // decides the outcome.
    const auto open_proxy = [&]() -> std::optional<OpenedVideo> {
        if (!source.proxy) return std::nullopt;
        auto reader = ProxyReader::open(*source.proxy);
        if (!reader) return std::nullopt;
        return OpenedVideo(std::move(*reader));
    };
    if (prefer_media) {
        auto media = open_video_source(source, box_width, box_height, layout, decoder_threads);
        if (media) return media;
        if (auto proxy = open_proxy()) return std::move(*proxy);
        // With both failing, the caller sees the media file's error.
        return media;
    }
    if (auto proxy = open_proxy()) return std::move(*proxy);
    return open_video_source(source, box_width, box_height, layout, decoder_threads);
}

}  // namespace daw::video
