#include <gtest/gtest.h>

#include "arrange/tests/arrange_fixture.hpp"
#include "arrange/video_rows.hpp"

namespace daw::arrange {
namespace {

using model::ClipId;
using model::TrackId;

TEST(VideoRows, TilesFollowTheSourcesShape) {
    // A 1920 × 1080 source in content 40 points high: pictures 36 high and 64 wide.
    const Rect content{100, 20, 400, 60};
    const auto tiles = video_tiles(content, 0, 1000, 1920, 1080, 2.0, 32.0);
    ASSERT_EQ(tiles.size(), 5u);  // 100, 164, 228, 292, 356; the next would start past 400
    EXPECT_EQ(tiles[0], (VideoTile{{100, 22, 164, 58}, 2.0}));
    EXPECT_EQ(tiles[4].box.left, 356);
    EXPECT_EQ(tiles[4].source_time, 2.0 + 256.0 / 32);
    // Near the visible span only: from the tile holding the visible left up to ceil of its right.
    const auto shown = video_tiles(content, 200, 240, 1920, 1080, 0.0, 32.0);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].box.left, 164);
    EXPECT_EQ(shown[2].box.left, 292);

    EXPECT_TRUE(video_tiles({0, 0, 300, 15}, 0, 300, 1920, 1080, 0, 24).empty()) << "pictures 11 high";
    EXPECT_TRUE(video_tiles({0, 0, 300, 40}, 0, 300, 4, 1080, 0, 24).empty()) << "pictures under 4 wide";
    EXPECT_EQ(video_tiles({0, 0, 1e9, 40}, 0, 1e9, 1920, 1080, 0, 24).size(), 201u);
}

TEST(VideoRows, AMovedClipShowsOnTheDragsTarget) {
    model::Project p = testing::project_with_tracks(2);
    p.video_sources.push_back(model::VideoSource{model::VideoSourceId{1}, "a.mp4", std::nullopt, 640, 360, 25, 10});
    for (std::uint64_t i : {1u, 2u}) {
        p.tracks[i - 1].video = true;
        model::VideoClip c;
        c.id = ClipId{i};
        c.source_id = model::VideoSourceId{1};
        c.duration_sec = 4;
        p.tracks[i - 1].video_clips.push_back(c);
    }
    model::VideoClip orphan;
    orphan.id = ClipId{3};
    orphan.source_id = model::VideoSourceId{9};
    p.tracks[0].video_clips.push_back(orphan);

    auto ids = [&](TrackId row, const std::optional<VideoDrag>& drag) {
        std::vector<std::pair<std::uint64_t, double>> out;
        for (const ShownVideoClip& c : shown_video_clips(p, row, drag)) out.emplace_back(c.clip->id.value, c.start);
        return out;
    };
    using Shown = std::vector<std::pair<std::uint64_t, double>>;
    EXPECT_EQ(ids(TrackId{1}, std::nullopt), (Shown{{1, 0.0}})) << "a clip without its source is left out";
    VideoDrag drag;
    drag.clip = ClipId{1};
    drag.origin = TrackId{1};
    drag.target = TrackId{2};
    drag.new_start = 3.0;
    drag.new_length = 4.0;
    EXPECT_EQ(ids(TrackId{1}, drag), Shown{});
    EXPECT_EQ(ids(TrackId{2}, drag), (Shown{{1, 3.0}, {2, 0.0}}));
    drag.mode = VideoDrag::Mode::Copy;  // the clip stays; a ghost shows the copy
    EXPECT_EQ(ids(TrackId{1}, drag), (Shown{{1, 0.0}}));
}

TEST(VideoRows, OriginalFileMark) {
    EXPECT_TRUE(plays_original_file({model::VideoSourceId{1}, "a.mp4", std::nullopt, 2, 2, 25, 1}));
    EXPECT_FALSE(plays_original_file({model::VideoSourceId{1}, "a.mp4", "a.proxy.mp4", 2, 2, 25, 1}));
    EXPECT_FALSE(plays_original_file({model::VideoSourceId{1}, "a.QZVIDEO", std::nullopt, 2, 2, 25, 1}));
}

}  // namespace
}  // namespace daw::arrange
