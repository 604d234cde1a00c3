#pragma once
// The video player: a thread that takes picture requests, keeps the sources it needs open
// between requests and publishes each finished picture. The consumer posts requests and picks
// up the newest picture without ever waiting for decoding; a newer request replaces a pending
// one.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "model/video_clip.hpp"
#include "video/import.hpp"
#include "video/picture.hpp"

namespace daw::video {

// One layer of a request, self-contained so the thread never reads the project.
struct VideoRequestLayer {
    model::VideoSource source;
    std::uint64_t clip_id = 0;
    double time = 0.0;  // in the source, snapped to the middle of its frame when posted
    float weight = 1.0f;
    bool operator==(const VideoRequestLayer&) const = default;
};

struct VideoPlayerResult {
    VideoPicture picture;
    std::optional<std::string> error;  // the first error met while serving the request
    std::uint64_t serial = 0;          // the thread's count of requests taken
};

// The layers of `video_layers_at` as request layers.
std::vector<VideoRequestLayer> request_layers(const std::vector<VideoLayer>& layers);

class VideoPlayer {
public:
    // Starts the thread "sonavel-video"; `notify` runs on it after each request served.
    static VideoResult<VideoPlayer> start(std::function<void()> notify);
    VideoPlayer(VideoPlayer&&) noexcept;
    VideoPlayer& operator=(VideoPlayer&&) noexcept;
    // Stops and joins the thread; a request being served is finished and published first.
    ~VideoPlayer();

    // Posts a request unless it equals the last one posted (after snapping the times).
    void request(std::uint32_t width, std::uint32_t height, std::vector<VideoRequestLayer> layers);
    std::shared_ptr<const VideoPlayerResult> latest() const;
    // Requests the thread has taken so far (for tests).
    std::uint64_t requests_taken() const;

    struct Shared;

private:
    VideoPlayer() = default;
    void stop();
    struct Request {
        std::uint32_t width = 0, height = 0;
        std::vector<VideoRequestLayer> layers;
        bool operator==(const Request&) const = default;
    };
    std::optional<Request> last_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

// The picture of one source for the thumbnails: `height` high, as wide as the source's shape
// allows (2..4096), from a cache of opened sources keyed by source ID.
struct ThumbnailCache {
    struct Entry {
        model::VideoSource source;
        OpenedVideo video;
    };
    std::map<std::uint64_t, Entry> entries;
};
VideoResult<VideoPicture> video_window_picture(ThumbnailCache& cache, const model::VideoSource& source, double seconds,
                                               std::uint32_t height);

}  // namespace daw::video
