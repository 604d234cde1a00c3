#pragma once
// Small operations of the arrange view, the transport strip and the mixer: the video thumbnail
// cache and its worker, the height open take lanes add below a track, the pruning of the open
// take lanes and collapsed folders, a warped clip's stretch limits, automation points up to a
// time, and the shapes of the themed group frame, the level bar and the tool icons. The shapes
// name their colours by theme slot, so the painter reads the current theme at every frame; no
// toolkit here.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include "gui/channel.hpp"
#include "model/project.hpp"
#include "video/picture.hpp"

namespace daw::remote {

// ---- video thumbnails

// A slot is half a second of a source: slot k covers k/2 to (k+1)/2 seconds.
using ThumbnailKey = std::pair<std::uint64_t, std::int64_t>;  // (source ID, slot)
struct ThumbnailRequest {
    model::VideoSource source;
    std::uint64_t source_id = 0;
    std::int64_t slot = 0;
};
struct ThumbnailResult {
    std::uint64_t source_id = 0;
    std::int64_t slot = 0;
    std::optional<video::VideoPicture> picture;
};
// A texture of the window's toolkit, by its handle.
using TextureHandle = std::uint64_t;
// What the window lends the cache: texture making (name, unmultiplied RGBA picture, linear
// filtering) and release, and a repaint request the worker may call from its thread.
struct OverviewContext {
    std::function<TextureHandle(const std::string& name, const video::VideoPicture& picture)> make_texture;
    std::function<void(TextureHandle)> release_texture;
    std::function<void()> repaint;
};
// The worker's body: answers requests until the request channel closes.
using ThumbnailWorker = std::function<void(gui::Receiver<ThumbnailRequest>, gui::Sender<ThumbnailResult>,
                                           std::function<void()> repaint)>;

inline constexpr std::size_t kThumbnailCacheLimit = 500;
inline constexpr std::uint32_t kThumbnailHeight = 72;

struct ThumbnailCache {
    std::optional<gui::Sender<ThumbnailRequest>> requests;
    std::optional<gui::Receiver<ThumbnailResult>> results;
    std::map<ThumbnailKey, std::optional<TextureHandle>> pictures;  // none: the worker could make no picture
    std::set<ThumbnailKey> asked;                                   // requested, answer not yet taken
};

struct NoPicture {
    bool operator==(const NoPicture&) const = default;
};
struct PendingPicture {
    bool operator==(const PendingPicture&) const = default;
};
using OverviewLookup = std::variant<TextureHandle, NoPicture, PendingPicture>;

// The worker "sonavel-thumbnails": the picture of each request's source at 0.5 × (slot + 0.5)
// seconds, 72 high, or none when it cannot be made; a repaint after each answer.
void thumbnail_worker(gui::Receiver<ThumbnailRequest> requests, gui::Sender<ThumbnailResult> results,
                      std::function<void()> repaint);
// Starts the worker unless the cache has one. A thread that cannot start leaves the cache without
// a worker (the next call tries again); false then.
bool start_overview_worker(ThumbnailCache& cache, const OverviewContext& context,
                           const ThumbnailWorker& worker = thumbnail_worker);
// floor(2 × seconds), NaN 0, saturating.
std::int64_t thumbnail_slot(double seconds) noexcept;
// The texture of the slot at `seconds`, "no picture", or pending (asked at most once until the
// answer has been taken; not asked while no worker runs).
OverviewLookup cached_overview_at(ThumbnailCache& cache, const model::VideoSource& source, double seconds);
// Takes every waiting answer; past 500 stored entries the store is emptied (its textures
// released) before the next is kept.
void drain_channel_results(ThumbnailCache& cache, const OverviewContext& context);

// ---- take lanes, folders, stretching, automation

inline constexpr float kDefaultTakeLaneHeight = 34.0f;
// The take area below a row: lane height × max(lanes, 1) + 8.
float take_area_height(float lane_height, std::size_t lanes);
// For each open track not hidden in a collapsed folder: its lane height (dragged, else 34) ×
// max(take lanes, 1) + 8.
std::map<model::TrackId, float> take_lane_row_heights(const std::set<model::TrackId>& lanes_open,
                                                      const std::set<model::TrackId>& hidden,
                                                      const model::Project& project,
                                                      const std::map<model::TrackId, float>& lane_heights);
// Drop tracks that are gone or are folders (open take lanes), gone or not folders (collapsed).
void keep_lane_tracks(std::set<model::TrackId>& lanes_open, const model::Project& project);
void keep_collapsed_folders(std::set<model::TrackId>& collapsed, const model::Project& project);
// The factors the clip's timeline may be stretched by while every warp segment keeps between
// half and twice the source's speed, within 0.5 to 2.
std::pair<double, double> stretch_factor_limits(const model::Clip& clip);
// The number of time-sorted points at or before `seconds` (their upper bound).
std::size_t points_at_or_before(const std::vector<model::AutomationPoint>& points, double seconds);

// ---- themed shapes

// Theme colour slots the shapes use.
inline constexpr int kDeepSlot = 7, kBorderSlot = 11, kAccentSlot = 16, kMeterLowSlot = 18, kErrorSlot = 22;

struct GroupFrameSettings {
    float margin_left = 8, margin_right = 8, margin_top = 3, margin_bottom = 3;
    float outer_margin = 0;
    float corner_radius = 7;
    bool shadow = false;
    int fill_slot = kDeepSlot;
    float stroke_width = 1;
    int stroke_slot = kBorderSlot;
    bool operator==(const GroupFrameSettings&) const = default;
};
GroupFrameSettings theme_group_frame();

struct ShapePoint {
    float x = 0, y = 0;
    bool operator==(const ShapePoint&) const = default;
};
// A filled or outlined rectangle (two corners), a line, a filled polygon, a circle outline or a
// filled disc (centre and radius). `slot` is a theme slot; -1 is the icon's colour, -2 its swatch.
struct Shape {
    enum class Kind : std::uint8_t { FilledRect, OutlineRect, Line, FilledPolygon, Circle, Disc };
    Kind kind = Kind::FilledRect;
    std::vector<ShapePoint> points;
    float radius = 0;  // corner radius of rectangles, radius of circles
    float width = 0;   // stroke width of outlines and lines
    int slot = 0;
    bool operator==(const Shape&) const = default;
};
inline constexpr int kIconColour = -1, kIconSwatch = -2;

// The level meter bar in a rectangle: background with its outline (the error colour when
// `alert`), the level bar (teal below 0.6, accent below 0.85, else error) and the peak mark.
std::vector<Shape> themed_box_shapes(float left, float top, float width, float height, float level, float peak,
                                     bool alert);
// Tool icons 0-4 (select, stretch, scissors, mute, colour) in a square of side `side` at
// (left, top); another kind draws nothing.
std::vector<Shape> tool_icon_shapes(float left, float top, float side, std::uint8_t kind);

}  // namespace daw::remote
