/*
 * Decodes and blends requested pictures on a thread of its own. request() snaps the layer times
 * and leaves the request in Shared; the thread takes it, opens or reuses a source for each clip,
 * draws the layers and publishes the result for latest() to pick up. What Shared holds is read and
 * written under its lock, while the cache of open sources belongs to the thread alone.
 * video_window_picture works apart from this, on its caller's thread with its caller's cache.
 */
#include "video/player.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/thread_name.hpp"

namespace daw::video {

namespace {

constexpr std::uint64_t kEvictAfterRequests = 300;
constexpr std::uint32_t kPlayerBox = 1280;

// Decides whether an open source can be reused. A changed path or proxy counts as a different
// source; the ID is not compared.
bool same_description(const model::VideoSource& a, const model::VideoSource& b) {
    return a.width == b.width && a.height == b.height && a.frame_rate == b.frame_rate &&
           a.duration_sec == b.duration_sec && a.path == b.path && a.proxy == b.proxy;
}

// Moves a time to the middle of its frame, so that all times within one frame become equal and
// request() can drop the repeats. At 30 frames a second, 1.0 and 1.02 both give 30.5 / 30. The
// small addend keeps a time just short of a frame's start in that frame.
double snapped(double time, double frame_rate) {
    const double r = std::max(frame_rate, 1.0);
    return (std::floor(time * r + 0.000001) + 0.5) / r;
}

}  // namespace

struct VideoPlayer::Shared {
    mutable std::mutex lock;
    std::condition_variable wake;
    std::optional<Request> pending;
    std::shared_ptr<const VideoPlayerResult> latest;
    bool stop = false;
    std::uint64_t taken = 0;
};

std::vector<VideoRequestLayer> request_layers(const std::vector<VideoLayer>& layers) {
    std::vector<VideoRequestLayer> out;
    out.reserve(layers.size());
    for (const VideoLayer& l : layers) out.push_back({*l.source, l.clip_id, l.source_time, l.weight});
    return out;
}

VideoResult<VideoPlayer> VideoPlayer::start(std::function<void()> notify) {
    VideoPlayer player;
    player.shared_ = std::make_shared<Shared>();
    try {
        // The thread holds its own reference to Shared and none to the VideoPlayer, which may
        // therefore be moved while the thread runs.
        player.thread_ = std::thread([shared = player.shared_, notify = std::move(notify)] {
            core::set_current_thread_name("sonavel-video");
            struct CacheEntry {
                model::VideoSource source;
                std::optional<OpenedVideo> opened;
                std::uint64_t last_used = 0;
            };
            std::unordered_map<std::uint64_t, CacheEntry> cache;
            for (;;) {
                Request request;
                std::uint64_t serial = 0;
                {
                    std::unique_lock guard(shared->lock);
                    shared->wake.wait(guard, [&] { return shared->pending || shared->stop; });
                    // Stop is tested before the request is taken, so a request still pending at
                    // that point is dropped.
                    if (shared->stop) return;
                    request = std::move(*shared->pending);
                    shared->pending.reset();
                    serial = ++shared->taken;
                }
                auto result = std::make_shared<VideoPlayerResult>();
                // Layers are drawn over black, so one that fails leaves what lies below it visible
                // and the rest are still drawn.
                result->picture = black_picture(request.width, request.height);
                result->serial = serial;
                for (const VideoRequestLayer& layer : request.layers) {
                    CacheEntry& entry = cache[layer.clip_id];
                    if (!entry.opened || !same_description(entry.source, layer.source)) {
                        entry.opened.reset();
                        entry.source = layer.source;
                    }
                    entry.last_used = serial;
                    // An entry whose opening failed stays empty and is tried again at the next
                    // request that names the clip.
                    if (!entry.opened) {
                        auto opened = open_video_source_fitted(layer.source, false, kPlayerBox, kPlayerBox);
                        if (!opened) {
                            if (!result->error) result->error = opened.error().message();
                            continue;
                        }
                        entry.opened.emplace(std::move(*opened));
                    }
                    auto shown = picture_at(*entry.opened, layer.time);
                    if (!shown) {
                        if (!result->error) result->error = shown.error().message();
                        // After a failed read the source is closed, and the next request opens it
                        // afresh.
                        entry.opened.reset();
                        continue;
                    }
                    if (*shown) compose_frame(result->picture, **shown, layer.weight);
                }
                // Entries used by this request have a difference of 0 and stay; one last used at
                // serial 5 goes while request 305 is served.
                std::erase_if(cache, [&](const auto& e) { return serial - e.second.last_used >= kEvictAfterRequests; });
                {
                    std::lock_guard guard(shared->lock);
                    shared->latest = std::move(result);
                }
                // Called with the lock released, so `notify` may call latest(). It must not
                // destroy the player, as stop() would then join the thread it runs on.
                if (notify) notify();
            }
        });
    } catch (const std::system_error& e) {
        return std::unexpected(VideoError::message(std::string("start the video thread: ") + e.what()));
    }
    return player;
}

VideoPlayer::VideoPlayer(VideoPlayer&&) noexcept = default;

VideoPlayer& VideoPlayer::operator=(VideoPlayer&& other) noexcept {
    if (this != &other) {
        // The old thread must be joined first: assigning over a joinable std::thread ends the
        // program.
        stop();
        last_ = std::move(other.last_);
        shared_ = std::move(other.shared_);
        thread_ = std::move(other.thread_);
    }
    return *this;
}

VideoPlayer::~VideoPlayer() { stop(); }

void VideoPlayer::stop() {
    if (!shared_) return;
    {
        // Setting the flag under the lock keeps the thread from missing the wake between its test
        // and its sleep.
        std::lock_guard guard(shared_->lock);
        shared_->stop = true;
    }
    shared_->wake.notify_all();
    if (thread_.joinable()) thread_.join();
    shared_.reset();
}

void VideoPlayer::request(std::uint32_t width, std::uint32_t height, std::vector<VideoRequestLayer> layers) {
    for (VideoRequestLayer& layer : layers) layer.time = snapped(layer.time, layer.source.frame_rate);
    Request request{width, height, std::move(layers)};
    // last_ is read and written without the lock, so requests must come from one thread at a time.
    if (last_ && *last_ == request) return;
    last_ = request;
    {
        std::lock_guard guard(shared_->lock);
        shared_->pending = std::move(request);
    }
    shared_->wake.notify_one();
}

std::shared_ptr<const VideoPlayerResult> VideoPlayer::latest() const {
    std::lock_guard guard(shared_->lock);
    return shared_->latest;
}

std::uint64_t VideoPlayer::requests_taken() const {
    std::lock_guard guard(shared_->lock);
    return shared_->taken;
}

VideoResult<VideoPicture> video_window_picture(ThumbnailCache& cache, const model::VideoSource& source, double seconds,
                                               std::uint32_t height) {
    auto found = cache.entries.find(source.id.value);
    if (found == cache.entries.end() || !same_description(found->second.source, source)) {
        const std::uint32_t box_h = std::max<std::uint32_t>(height, 1);
        auto opened = open_video_source_fitted(source, false, box_h * 4, box_h);
        if (!opened) return std::unexpected(opened.error());
        // The old entry goes only once the new source is open, and it has to go, since emplace
        // does not replace an existing key.
        cache.entries.erase(source.id.value);
        found = cache.entries.emplace(source.id.value, ThumbnailCache::Entry{source, std::move(*opened)}).first;
    }
    const std::uint32_t h = std::max<std::uint32_t>(height, 2);
    // The product is taken in 64 bits. A 1920 by 1080 source at height 90 gives 90 x 1920 / 1080 =
    // 160.
    const std::uint64_t w = std::uint64_t{height} * source.width / std::max<std::uint32_t>(source.height, 1);
    VideoPicture picture = black_picture(static_cast<std::uint32_t>(std::clamp<std::uint64_t>(w, 2, 4096)), h);
    auto shown = picture_at(found->second.video, seconds);
    if (!shown) return std::unexpected(shown.error());
    if (*shown) compose_frame(picture, **shown, 1.0f);
    return picture;
}

}  // namespace daw::video
