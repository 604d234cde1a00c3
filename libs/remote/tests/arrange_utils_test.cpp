#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "remote/arrange_utils.hpp"
#include "testsupport/temp_folder.hpp"
#include "testsupport/wait.hpp"

namespace daw::remote {
namespace {

using model::TrackId;

model::Clip audio(std::uint64_t id, double start, double length) {
    model::Clip c;
    c.id = model::ClipId{id};
    c.timeline_start_sec = start;
    c.duration_sec = length;
    return c;
}

// Track 1 plain, 2 with three overlapping takes, 3 a folder.
model::Project lanes_project() {
    model::Project p = model::project_new("Lanes", 48000, 120.0);
    p.tracks.push_back(model::track_new(TrackId{1}, "A"));
    model::Track takes = model::track_new(TrackId{2}, "Takes");
    for (std::uint64_t i = 0; i < 3; ++i) takes.clips.push_back(audio(10 + i, 0, 4));
    p.tracks.push_back(std::move(takes));
    model::Track folder = model::track_new(TrackId{3}, "Folder");
    folder.folder = true;
    p.tracks.push_back(std::move(folder));
    return p;
}

TEST(ArrangeUtils, TakeLaneRowHeights) {
    const model::Project p = lanes_project();
    const std::map<TrackId, float> dragged{{TrackId{2}, 40}};
    const struct {
        std::set<TrackId> open, hidden;
        std::map<TrackId, float> heights;
    } cases[] = {
        {{TrackId{1}}, {}, {{TrackId{1}, 42}}},                            // no takes: one lane of 34 + 8
        {{TrackId{1}, TrackId{2}}, {}, {{TrackId{1}, 42}, {TrackId{2}, 128}}},  // three lanes of 40 + 8
        {{TrackId{2}}, {TrackId{2}}, {}},                                  // hidden in a collapsed folder
        {{TrackId{9}}, {}, {}},                                            // no such track
    };
    for (const auto& c : cases) EXPECT_EQ(take_lane_row_heights(c.open, c.hidden, p, dragged), c.heights);
}

TEST(ArrangeUtils, PruningOpenLanesAndCollapsedFolders) {
    model::Project p = lanes_project();
    std::set<TrackId> open{TrackId{1}, TrackId{2}, TrackId{3}, TrackId{9}};
    std::set<TrackId> collapsed{TrackId{1}, TrackId{3}, TrackId{9}};
    keep_lane_tracks(open, p);
    keep_collapsed_folders(collapsed, p);
    EXPECT_EQ(open, (std::set<TrackId>{TrackId{1}, TrackId{2}}));
    EXPECT_EQ(collapsed, (std::set<TrackId>{TrackId{3}}));
    p.tracks[0].folder = true;  // track 1 became a folder
    keep_lane_tracks(open, p);
    EXPECT_EQ(open, (std::set<TrackId>{TrackId{2}}));
}

TEST(ArrangeUtils, StretchFactorLimits) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::vector<model::WarpPoint> points;
        double lowest, highest;
    } cases[] = {
        {{}, 0.5, 2.0},
        {{{0, 0}, {1, 0.5}, {2, 1.5}, {3, 2.5}}, 1.0, 2.0},  // one segment at twice the speed
        {{{0, 0}, {1, 4}}, 0.5, 0.5},                          // a quarter of the speed
        {{{0, 0}, {1, 1}, {1, 2}, {2, 1}, {nan, 3}}, 0.5, 2.0},  // broken segments skipped
    };
    for (const auto& c : cases) {
        model::Clip clip = audio(1, 0, 3);
        clip.warp_map.points = c.points;
        EXPECT_EQ(stretch_factor_limits(clip), std::make_pair(c.lowest, c.highest));
    }
}

TEST(ArrangeUtils, PointsAtOrBefore) {
    const std::vector<model::AutomationPoint> points{{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {5, 0, 0}};
    const std::pair<double, std::size_t> cases[] = {{0.5, 0}, {1, 1}, {2, 3}, {4.9, 3}, {5, 4}, {99, 4}};
    for (const auto& [t, n] : cases) EXPECT_EQ(points_at_or_before(points, t), n) << t;
    EXPECT_EQ(points_at_or_before({}, 3), 0u);
}

TEST(ArrangeUtils, ThumbnailSlots) {
    const std::pair<double, std::int64_t> cases[] = {{1.2, 2},
                                                     {1.4, 2},
                                                     {1.5, 3},
                                                     {-0.1, -1},
                                                     {std::numeric_limits<double>::quiet_NaN(), 0},
                                                     {1e300, std::numeric_limits<std::int64_t>::max()}};
    for (const auto& [t, slot] : cases) EXPECT_EQ(thumbnail_slot(t), slot) << t;
}

// A worker that answers each request at once: a picture for even slots, none for odd ones.
void answering_worker(gui::Receiver<ThumbnailRequest> requests, gui::Sender<ThumbnailResult> results,
                      std::function<void()> repaint) {
    while (auto r = requests.recv()) {
        ThumbnailResult result{r->source_id, r->slot, std::nullopt};
        if (r->slot % 2 == 0) result.picture = video::VideoPicture{1, 1, {1, 2, 3, 4}};
        if (!results.send(std::move(result))) return;
        repaint();
    }
}

TEST(ArrangeUtils, ThumbnailCacheAsksOnceAndEmptiesWhenFull) {
    std::vector<std::string> made;
    std::vector<TextureHandle> released;
    std::atomic<int> repaints{0};
    OverviewContext context{[&](const std::string& name, const video::VideoPicture&) {
                                made.push_back(name);
                                return TextureHandle(made.size());
                            },
                            [&](TextureHandle t) { released.push_back(t); }, [&] { ++repaints; }};
    ThumbnailCache cache;
    model::VideoSource source;
    source.id = model::VideoSourceId{7};

    // Before the worker runs a lookup stays pending and nothing is sent.
    EXPECT_EQ(cached_overview_at(cache, source, 1.0), OverviewLookup(PendingPicture{}));
    ASSERT_TRUE(start_overview_worker(cache, context, answering_worker));
    ASSERT_TRUE(start_overview_worker(cache, context, [](auto, auto, auto) { FAIL() << "second worker"; }));

    EXPECT_EQ(cached_overview_at(cache, source, 1.2), OverviewLookup(PendingPicture{}));
    EXPECT_EQ(cached_overview_at(cache, source, 1.4), OverviewLookup(PendingPicture{}));  // same slot: not asked again
    EXPECT_EQ(cached_overview_at(cache, source, 1.5), OverviewLookup(PendingPicture{}));
    ASSERT_TRUE(testsupport::eventually([&] { return repaints.load() >= 2; }));
    drain_channel_results(cache, context);
    EXPECT_TRUE(cache.asked.empty());
    EXPECT_EQ(made, std::vector<std::string>{"video-thumb-7-2"});
    EXPECT_EQ(cached_overview_at(cache, source, 1.3), OverviewLookup(TextureHandle{1}));
    EXPECT_EQ(cached_overview_at(cache, source, 1.6), OverviewLookup(NoPicture{}));

    // Fill the store to 500 entries; the next answer empties it first.
    for (std::int64_t slot = 100; cache.pictures.size() < kThumbnailCacheLimit; ++slot)
        cache.pictures[{99, slot}] = std::nullopt;
    EXPECT_EQ(cached_overview_at(cache, source, 5.0), OverviewLookup(PendingPicture{}));  // slot 10
    ASSERT_TRUE(testsupport::eventually([&] { return repaints.load() >= 3; }));
    drain_channel_results(cache, context);
    EXPECT_EQ(released, (std::vector<TextureHandle>{1}));
    EXPECT_EQ(cache.pictures.size(), 1u);
    EXPECT_EQ(cached_overview_at(cache, source, 1.2), OverviewLookup(PendingPicture{}));  // asked for again
}

// The real worker: each answer is the picture at the middle of its half-second slot, a file that
// is gone is answered without picture and the next request is still served, and the worker ends
// when the window drops its end of the requests.
TEST(ArrangeUtils, ThumbnailWorkerAnswersTheMiddleOfEachSlot) {
    testsupport::TempFolder dir("thumbnail-worker");
    const auto path = dir / "ramp.mp4";
    // The grey level rises 50 a second: the slot's middle shows in the picture's brightness.
    const std::string command = fmt::format(
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i \"nullsrc=size=64x48:rate=20:duration=4,"
        "geq=lum='16+50*T':cb=128:cr=128\" -c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv420p '{}'",
        path.string());
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    model::VideoSource ramp;
    ramp.id = model::VideoSourceId{3};
    ramp.path = path;
    ramp.width = 64;
    ramp.height = 48;
    ramp.frame_rate = 20;
    ramp.duration_sec = 4;
    model::VideoSource gone = ramp;
    gone.id = model::VideoSourceId{4};
    gone.path = dir / "gone.mp4";

    auto [request_tx, request_rx] = gui::make_channel<ThumbnailRequest>(8);
    auto [result_tx, result_rx] = gui::make_channel<ThumbnailResult>(8);
    for (const auto& [source, slot] : {std::pair{ramp, 0}, std::pair{gone, 1}, std::pair{ramp, 7}})
        ASSERT_FALSE(request_tx.try_send(ThumbnailRequest{source, source.id.value, slot}));  // no error
    { auto closing = std::move(request_tx); }
    int repaints = 0;
    thumbnail_worker(std::move(request_rx), std::move(result_tx), [&] { ++repaints; });  // returns once closed
    EXPECT_EQ(repaints, 3);

    // Full-range grey 16 + 50 t in video levels, as the picture's red byte.
    auto grey_at = [](double t) { return (16 + 50 * t - 16) * 255.0 / 219.0; };
    const struct {
        std::uint64_t source;
        std::int64_t slot;
        std::optional<double> seconds;
    } expected[] = {{3, 0, 0.25}, {4, 1, std::nullopt}, {3, 7, 3.75}};
    for (const auto& e : expected) {
        auto result = result_rx.try_recv();
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->source_id, e.source);
        EXPECT_EQ(result->slot, e.slot);
        ASSERT_EQ(result->picture.has_value(), e.seconds.has_value()) << e.slot;
        if (!e.seconds) continue;
        EXPECT_LE(result->picture->height, kThumbnailHeight);
        const std::uint8_t red = result->picture->pixels[0];
        // A frame is 50 ms: the neighbouring slots lie 25 grey steps away.
        EXPECT_NEAR(red, grey_at(*e.seconds), 6.0) << e.slot;
    }
    EXPECT_FALSE(result_rx.try_recv().has_value());
}

TEST(ArrangeUtils, GroupFrameAndLevelBar) {
    EXPECT_EQ(theme_group_frame(), (GroupFrameSettings{8, 8, 3, 3, 0, 7, false, 7, 1, 11}));
    using K = Shape::Kind;
    const struct {
        float level, peak;
        bool alert;
        std::vector<Shape> extra;  // after the background and its outline
        int outline;
    } cases[] = {
        {0.0f, 0.0f, false, {}, kBorderSlot},
        {0.5f, 0.0f, true, {{K::FilledRect, {{11.5f, 21.5f}, {11.5f + 0.5f * 97, 38.5f}}, 1, 0, kMeterLowSlot}}, kErrorSlot},
        {0.7f, 0.0f, false, {{K::FilledRect, {{11.5f, 21.5f}, {11.5f + 0.7f * 97, 38.5f}}, 1, 0, kAccentSlot}}, kBorderSlot},
        {1.3f, 0.9f, false,
         {{K::FilledRect, {{11.5f, 21.5f}, {108.5f, 38.5f}}, 1, 0, kErrorSlot},
          {K::Line, {{11.5f + 0.9f * 97, 20}, {11.5f + 0.9f * 97, 40}}, 0, 1.5f, kErrorSlot}},
         kBorderSlot},
        {-1.0f, 2.0f, false, {{K::Line, {{108.5f, 20}, {108.5f, 40}}, 0, 1.5f, kErrorSlot}}, kBorderSlot},
    };
    for (const auto& c : cases) {
        std::vector<Shape> expected{{K::FilledRect, {{10, 20}, {110, 40}}, 2, 0, kDeepSlot},
                                    {K::OutlineRect, {{10, 20}, {110, 40}}, 2, 1, c.outline}};
        expected.insert(expected.end(), c.extra.begin(), c.extra.end());
        EXPECT_EQ(themed_box_shapes(10, 20, 100, 20, c.level, c.peak, c.alert), expected) << c.level;
    }
}

TEST(ArrangeUtils, ToolIcons) {
    // Every figure stays inside its square; the colour drop alone uses the swatch.
    for (std::uint8_t kind = 0; kind < 5; ++kind) {
        const auto shapes = tool_icon_shapes(100, 200, 20, kind);
        ASSERT_FALSE(shapes.empty());
        for (const Shape& s : shapes) {
            for (const ShapePoint& pt : s.points) {
                EXPECT_GE(pt.x - s.radius, 100.0f);
                EXPECT_LE(pt.x + s.radius, 120.0f + 1e-4f);
                EXPECT_GE(pt.y - s.radius, 200.0f - 1e-4f);
                EXPECT_LE(pt.y + s.radius, 220.0f + 1e-4f);
            }
            EXPECT_EQ(s.slot == kIconSwatch, kind == 4 && s.kind != Shape::Kind::Circle) << int(kind);
        }
    }
    EXPECT_TRUE(tool_icon_shapes(0, 0, 20, 5).empty());
    const auto mute = tool_icon_shapes(0, 0, 50, 3);
    EXPECT_EQ(mute[1], (Shape{Shape::Kind::Line, {{41, 9}, {9, 41}}, 0, 2, kIconColour}));
    const auto clock = tool_icon_shapes(0, 0, 10, 1);
    EXPECT_FLOAT_EQ(clock[1].radius, 2.6f);
    EXPECT_FLOAT_EQ(clock[1].width, 1.0f);  // 0.22 × 2.6 clamped up to 1
}

}  // namespace
}  // namespace daw::remote
