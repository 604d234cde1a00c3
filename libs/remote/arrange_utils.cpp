/*
 * Holds the arrangement view's helpers: video thumbnails made on a worker thread, row heights and
 * clean-up for take lanes and folders, stretch limits, and shape lists for meters and tool icons.
 * For thumbnails, the window starts the worker, looks up a picture each frame and drains finished
 * results; requests and results cross threads only through two bounded channels, so the cache
 * itself stays with the window and has no lock. The other functions keep no state and work from
 * their arguments alone.
 */
#include "remote/arrange_utils.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/float_cast.hpp"
#include "core/thread_name.hpp"
#include "model/queries.hpp"
#include "video/player.hpp"

namespace daw::remote {

// ---- video thumbnails

void thumbnail_worker(gui::Receiver<ThumbnailRequest> requests, gui::Sender<ThumbnailResult> results,
                      std::function<void()> repaint) {
    // One cache serves the requests for the life of the thread; being local, it needs no locking.
    video::ThumbnailCache opened;
    while (auto request = requests.recv()) {
        // Takes the middle of the half-second slot: slot 3 covers 1.5 to 2.0 s and is drawn from
        // 1.75 s. It must stay in step with thumbnail_slot.
        const double seconds = 0.5 * (static_cast<double>(request->slot) + 0.5);
        auto picture = video::video_window_picture(opened, request->source, seconds, kThumbnailHeight);
        // A failed picture is still sent, with its field empty, so the window can record the
        // failure instead of waiting for an answer.
        ThumbnailResult result{request->source_id, request->slot, std::nullopt};
        if (picture) result.picture = std::move(*picture);
        // A failed send ends the thread. The repaint comes after the send, so that the frame it
        // causes can find the result.
        if (!results.send(std::move(result))) return;
        if (repaint) repaint();
    }
}

// Can be called again at will: cache.requests marks a running worker and is set only once the
// thread has started, so a failed start leaves the cache as it was.
bool start_overview_worker(ThumbnailCache& cache, const OverviewContext& context, const ThumbnailWorker& worker) {
    if (cache.requests) return true;
    auto [request_tx, request_rx] = gui::make_channel<ThumbnailRequest>(256);
    auto [result_tx, result_rx] = gui::make_channel<ThumbnailResult>(256);
    try {
        // The thread is detached and may outlive this call, so it captures copies or moved values,
        // never references. The lambda is mutable because it moves the channel ends on into the
        // worker.
        std::thread([worker, rx = std::move(request_rx), tx = std::move(result_tx), repaint = context.repaint]() mutable {
            core::set_current_thread_name("sonavel-thumbnails");
            worker(std::move(rx), std::move(tx), std::move(repaint));
        }).detach();
    } catch (const std::system_error&) {
        return false;  // the channel ends go with this scope; the next call tries again
    }
    cache.requests = std::move(request_tx);
    cache.results = std::move(result_rx);
    return true;
}

// Floor, not truncation, keeps slots even across zero: 1.7 s gives slot 3 and -0.2 s gives -1. The
// saturating cast bounds values too large for the integer.
std::int64_t thumbnail_slot(double seconds) noexcept {
    return core::saturating_cast<std::int64_t>(std::floor(2.0 * seconds));
}

// Gives one of three answers: the texture, NoPicture for a remembered failure, or PendingPicture
// while nothing is known. Inserting into asked keeps later frames from sending the same request
// again. A true result from try_send means the request did not go out, which is why the key is
// then erased.
OverviewLookup cached_overview_at(ThumbnailCache& cache, const model::VideoSource& source, double seconds) {
    const ThumbnailKey key{source.id.value, thumbnail_slot(seconds)};
    if (auto found = cache.pictures.find(key); found != cache.pictures.end()) {
        if (found->second) return *found->second;
        return NoPicture{};
    }
    // Only a request that went out counts as asked: one made before the worker runs, or that did
    // not fit the channel (the window never waits for the worker), is asked again on a later frame.
    if (cache.requests && cache.asked.insert(key).second &&
        cache.requests->try_send(ThumbnailRequest{source, key.first, key.second}))
        cache.asked.erase(key);
    return PendingPicture{};
}

// Takes what has arrived without waiting, so it can run in a frame.
void drain_channel_results(ThumbnailCache& cache, const OverviewContext& context) {
    if (!cache.results) return;
    while (auto result = cache.results->try_recv()) {
        const ThumbnailKey key{result->source_id, result->slot};
        // Once answered, the key is no longer pending; if its picture is thrown out later, the
        // slot can be asked for again.
        cache.asked.erase(key);
        // Stays empty when the worker had no picture or no texture maker is set, and is stored all
        // the same as a known failure.
        std::optional<TextureHandle> texture;
        if (result->picture && context.make_texture)
            texture = context.make_texture(fmt::format("video-thumb-{}-{}", key.first, key.second), *result->picture);
        // At the limit the whole cache is emptied, not just its oldest entry. This happens before
        // the new entry is stored, or the texture just made would be released with the others.
        if (cache.pictures.size() >= kThumbnailCacheLimit) {
            if (context.release_texture)
                for (const auto& [k, t] : cache.pictures)
                    if (t) context.release_texture(*t);
            cache.pictures.clear();
        }
        cache.pictures[key] = texture;
    }
}

// ---- take lanes, folders, stretching, automation

float take_area_height(float lane_height, std::size_t lanes) {
    // A track without takes still gets one lane: 0 lanes of 20 give 28, and 3 lanes give 68.
    return lane_height * static_cast<float>(std::max<std::size_t>(lanes, 1)) + 8.0f;
}

std::map<model::TrackId, float> take_lane_row_heights(const std::set<model::TrackId>& lanes_open,
                                                      const std::set<model::TrackId>& hidden,
                                                      const model::Project& project,
                                                      const std::map<model::TrackId, float>& lane_heights) {
    // Tracks that are hidden, or no longer in the project, get no entry, so a missing key means no
    // extra height.
    std::map<model::TrackId, float> extra;
    for (model::TrackId id : lanes_open) {
        if (hidden.contains(id)) continue;
        const model::Track* track = model::project_track_by_id(project, id);
        if (!track) continue;
        const auto dragged = lane_heights.find(id);
        const float height = dragged == lane_heights.end() ? kDefaultTakeLaneHeight : dragged->second;
        extra[id] = take_area_height(height, model::clip_take_lanes(*track).count);
    }
    return extra;
}

// Forgets tracks that were deleted or are folders, so stale IDs do not pile up in the view's
// state.
void keep_lane_tracks(std::set<model::TrackId>& lanes_open, const model::Project& project) {
    std::erase_if(lanes_open, [&](model::TrackId id) {
        const model::Track* t = model::project_track_by_id(project, id);
        return !t || t->folder;
    });
}

// The mirror case: only existing folders can stay collapsed.
void keep_collapsed_folders(std::set<model::TrackId>& collapsed, const model::Project& project) {
    std::erase_if(collapsed, [&](model::TrackId id) {
        const model::Track* t = model::project_track_by_id(project, id);
        return !t || !t->folder;
    });
}

// Narrows the range so that each segment's own ratio times the factor stays within 0.5 to 2. A
// segment spreading 1 s of source over 2 s has ratio 2 and lowers the upper limit to 1; one
// squeezing 2 s into 1 has ratio 0.5 and raises the lower limit to 1.
std::pair<double, double> stretch_factor_limits(const model::Clip& clip) {
    double lowest = 0.5, highest = 2.0;
    // Without warp points the clip is the identity map over its length, whose one segment runs at
    // the source's speed and limits nothing beyond the range itself.
    const auto& points = clip.warp_map.points;
    // Written as i + 1 < size because size - 1 would wrap around for an empty list.
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const double ratio = (points[i + 1].timeline_sec - points[i].timeline_sec) /
                             (points[i + 1].source_sec - points[i].source_sec);
        // The negated comparison also catches NaN from 0/0, and isfinite catches a segment with no
        // source length; such segments set no limit.
        if (!(ratio > 0.0) || !std::isfinite(ratio)) continue;
        lowest = std::max(lowest, 0.5 / ratio);
        highest = std::min(highest, 2.0 / ratio);
    }
    return {lowest, highest};
}

// The points must be sorted by time. A point exactly at the given time counts: for times 1, 2, 2,
// 3 and 2 s the result is 3, which is also the index where a new point would follow its equals.
std::size_t points_at_or_before(const std::vector<model::AutomationPoint>& points, double seconds) {
    const auto at = std::upper_bound(points.begin(), points.end(), seconds,
                                     [](double t, const model::AutomationPoint& p) { return t < p.time_sec; });
    return static_cast<std::size_t>(at - points.begin());
}

// ---- themed shapes

GroupFrameSettings theme_group_frame() { return GroupFrameSettings{}; }

namespace {

// The limits belong to the higher colour: 0.6 is already accent and 0.85 already error.
int level_slot(float value) { return value < 0.6f ? kMeterLowSlot : value < 0.85f ? kAccentSlot : kErrorSlot; }

}  // namespace

// Shapes are listed from back to front: panel, border, level bar, peak line.
std::vector<Shape> themed_box_shapes(float left, float top, float width, float height, float level, float peak,
                                     bool alert) {
    using K = Shape::Kind;
    const float right = left + width, bottom = top + height;
    std::vector<Shape> shapes;
    shapes.push_back({K::FilledRect, {{left, top}, {right, bottom}}, 2.0f, 0.0f, kDeepSlot});
    shapes.push_back({K::OutlineRect, {{left, top}, {right, bottom}}, 2.0f, 1.0f, alert ? kErrorSlot : kBorderSlot});
    // A NaN level clamps to nothing and draws no bar.
    const float shown = std::isnan(level) ? 0.0f : std::clamp(level, 0.0f, 1.0f);
    // The bar keeps 1.5 clear of the border: a width of 103 leaves 100 inside, so level 0.5 is 50
    // wide. The colour comes from the unclamped level, which above 1 still picks the error slot.
    if (shown > 0.0f)
        shapes.push_back({K::FilledRect,
                          {{left + 1.5f, top + 1.5f}, {left + 1.5f + shown * (width - 3.0f), bottom - 1.5f}},
                          1.0f, 0.0f, level_slot(level)});
    // A NaN peak fails this test and draws no line; a peak above 1 is held at the inner right
    // edge.
    if (peak > 0.0f) {
        const float x = left + 1.5f + std::min(peak, 1.0f) * (width - 3.0f);
        shapes.push_back({K::Line, {{x, top}, {x, bottom}}, 0.0f, 1.5f, level_slot(peak)});
    }
    return shapes;
}

// Coordinates are fractions of the side, so an icon scales with its box. An unknown kind gives an
// empty list.
std::vector<Shape> tool_icon_shapes(float left, float top, float side, std::uint8_t kind) {
    using K = Shape::Kind;
    const auto at = [&](float fx, float fy) { return ShapePoint{left + fx * side, top + fy * side}; };
    std::vector<Shape> shapes;
    switch (kind) {
    case 0:
        shapes.push_back({K::FilledPolygon, {at(0.22f, 0.05f), at(0.80f, 0.60f), at(0.52f, 0.62f), at(0.22f, 0.92f)}, 0, 0, kIconColour});
        shapes.push_back({K::Line, {at(0.50f, 0.58f), at(0.66f, 0.95f)}, 0, 2.0f, kIconColour});
        break;
    case 1: {
        shapes.push_back({K::FilledPolygon, {at(0.12f, 0.04f), at(0.58f, 0.46f), at(0.36f, 0.48f), at(0.12f, 0.74f)}, 0, 0, kIconColour});
        const ShapePoint c = at(0.70f, 0.72f);
        const float r = 0.26f * side;
        // Keeps the stroke readable at any size: side 16 gives 0.92, raised to 1, and side 40
        // gives 2.29, cut to 1.6.
        const float w = std::clamp(0.22f * r, 1.0f, 1.6f);
        shapes.push_back({K::Circle, {c}, r, w, kIconColour});
        // Y grows downward, so subtracting points this hand up; the next one points right and
        // slightly down.
        shapes.push_back({K::Line, {c, {c.x, c.y - 0.62f * r}}, 0, w, kIconColour});
        shapes.push_back({K::Line, {c, {c.x + 0.48f * r, c.y + 0.10f * r}}, 0, w, kIconColour});
        break;
    }
    case 2:
        // The two lines cross near (0.43, 0.50), each running to the ring on the far side of the
        // crossing.
        shapes.push_back({K::Line, {at(0.30f, 0.62f), at(0.90f, 0.08f)}, 0, 1.5f, kIconColour});
        shapes.push_back({K::Line, {at(0.30f, 0.38f), at(0.90f, 0.92f)}, 0, 1.5f, kIconColour});
        shapes.push_back({K::Circle, {at(0.20f, 0.28f)}, 0.13f * side, 1.5f, kIconColour});
        shapes.push_back({K::Circle, {at(0.20f, 0.72f)}, 0.13f * side, 1.5f, kIconColour});
        break;
    case 3:
        shapes.push_back({K::Line, {at(0.18f, 0.18f), at(0.82f, 0.82f)}, 0, 2.0f, kIconColour});
        shapes.push_back({K::Line, {at(0.82f, 0.18f), at(0.18f, 0.82f)}, 0, 2.0f, kIconColour});
        break;
    case 4:
        // The triangle's base at 0.50 lies below the disc's top at 0.64 - 0.30 = 0.34, so the two
        // overlap and read as one drop.
        shapes.push_back({K::FilledPolygon, {at(0.50f, 0.04f), at(0.78f, 0.50f), at(0.22f, 0.50f)}, 0, 0, kIconSwatch});
        shapes.push_back({K::Disc, {at(0.50f, 0.64f)}, 0.30f * side, 0, kIconSwatch});
        shapes.push_back({K::Circle, {at(0.50f, 0.64f)}, 0.30f * side, 1.0f, kIconColour});
        break;
    default: break;
    }
    return shapes;
}

}  // namespace daw::remote
