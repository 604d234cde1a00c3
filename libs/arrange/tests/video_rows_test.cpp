/*
 * Checks how a video clip is cut into picture tiles, which clips a track's row shows while one is
 * dragged, and what the clip menu offers and sends. The tiling tests are pure geometry, while the
 * row tests build a project whose clips refer to video sources by id. The menu tests first fix
 * which entries a source gets and then which command an entry turns into for a clicked clip and a
 * selection.
 */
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
    // The 40 points of height lose 2 at the top and 2 at the bottom, and 36 × 1920 / 1080 = 64
    // gives the width. At 32 points a second a tile therefore spans 2 s.
    const auto tiles = video_tiles(content, 0, 1000, 1920, 1080, 2.0, 32.0);
    ASSERT_EQ(tiles.size(), 5u);  // 100, 164, 228, 292, 356; the next would start past 400
    EXPECT_EQ(tiles[0], (VideoTile{{100, 22, 164, 58}, 2.0}));
    EXPECT_EQ(tiles[4].box.left, 356);
    // Tile 4 starts 4 × 64 = 256 points into the content, which is 8 s after the first tile's 2 s,
    // so 10 s.
    EXPECT_EQ(tiles[4].source_time, 2.0 + 256.0 / 32);
    // Near the visible span only: from the tile holding the visible left up to ceil of its right.
    const auto shown = video_tiles(content, 200, 240, 1920, 1080, 0.0, 32.0);
    // (200 − 100) / 64 = 1.56 makes tile 1 the first, and (240 − 100) / 64 = 2.19 rounds up to
    // tile 3 as the last. The tile at 292 is thus included although it starts beyond 240.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].box.left, 164);
    EXPECT_EQ(shown[2].box.left, 292);

    EXPECT_TRUE(video_tiles({0, 0, 300, 15}, 0, 300, 1920, 1080, 0, 24).empty()) << "pictures 11 high";
    // A 4 × 1080 source drawn 36 high would be only about 0.13 points wide.
    EXPECT_TRUE(video_tiles({0, 0, 300, 40}, 0, 300, 4, 1080, 0, 24).empty()) << "pictures under 4 wide";
    // At 64 points a tile this width would need more than 15 million tiles; the result stops at
    // 201, so an extreme zoom cannot flood the drawing.
    EXPECT_EQ(video_tiles({0, 0, 1e9, 40}, 0, 1e9, 1920, 1080, 0, 24).size(), 201u);
}

TEST(VideoRows, AMovedClipShowsOnTheDragsTarget) {
    model::Project p = testing::project_with_tracks(2);
    p.video_sources.push_back(model::VideoSource{model::VideoSourceId{1}, "a.mp4", std::nullopt, 640, 360, 25, 10});
    // Clip ids match track ids: clip 1 lies on track 1 and clip 2 on track 2, both starting at 0.
    for (std::uint64_t i : {1u, 2u}) {
        p.tracks[i - 1].video = true;
        model::VideoClip c;
        c.id = ClipId{i};
        c.source_id = model::VideoSourceId{1};
        c.duration_sec = 4;
        p.tracks[i - 1].video_clips.push_back(c);
    }
    // Source 9 is not among the project's video sources, so this clip has nothing to show.
    model::VideoClip orphan;
    orphan.id = ClipId{3};
    orphan.source_id = model::VideoSourceId{9};
    p.tracks[0].video_clips.push_back(orphan);

    // Reduces a row to pairs of clip id and start, so that one comparison covers membership, order
    // and position.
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
    // The mode is still the default, which moves the clip: its own row loses it at once, before
    // the project itself changes.
    EXPECT_EQ(ids(TrackId{1}, drag), Shown{});
    // The dragged clip comes at the drag's start of 3.0, not its stored 0.0, and is listed before
    // clip 2, so the list is not sorted by start.
    EXPECT_EQ(ids(TrackId{2}, drag), (Shown{{1, 3.0}, {2, 0.0}}));
    drag.mode = VideoDrag::Mode::Copy;  // the clip stays; a ghost shows the copy
    EXPECT_EQ(ids(TrackId{1}, drag), (Shown{{1, 0.0}}));
}

TEST(VideoRows, OriginalFileMark) {
    EXPECT_TRUE(plays_original_file({model::VideoSourceId{1}, "a.mp4", std::nullopt, 2, 2, 25, 1}));
    // A proxy means the proxy is played, whatever the source's path is.
    EXPECT_FALSE(plays_original_file({model::VideoSourceId{1}, "a.mp4", "a.proxy.mp4", 2, 2, 25, 1}));
    // The extension alone marks a converted file, and its case does not matter.
    EXPECT_FALSE(plays_original_file({model::VideoSourceId{1}, "a.QZVIDEO", std::nullopt, 2, 2, 25, 1}));
}

TEST(VideoClipMenu, ConvertingIsOfferedOnlyForAClipPlayingItsOriginalFile) {
    using E = VideoMenuEntry;
    struct Case {
        const char* path;
        std::optional<std::filesystem::path> proxy;
        std::vector<E> entries;
    };
    // The two lists differ only in Convert, and the other entries keep their order.
    const std::vector<E> all{E::Colour, E::Crossfade, E::Convert, E::VideoWindow, E::Delete};
    const std::vector<E> converted{E::Colour, E::Crossfade, E::VideoWindow, E::Delete};
    for (const Case& c : {Case{"/films/take.mp4", std::nullopt, all}, Case{"/films/take.mp4", "/cache/take.qzvideo", converted},
                          Case{"/films/take.qzvideo", std::nullopt, converted}, Case{"/films/TAKE.QZVIDEO", std::nullopt, converted}}) {
        model::VideoSource source;
        source.path = c.path;
        source.proxy = c.proxy;
        EXPECT_EQ(video_clip_menu_entries(source), c.entries) << c.path;
    }
}

TEST(VideoClipMenu, EachEntrySendsItsCommandToTheClipOrTheSelectionItIsIn) {
    namespace cmd = gui::cmd;
    model::VideoClip clip;
    clip.id = ClipId{7};
    clip.source_id = model::VideoSourceId{3};
    // Both selections are written with the higher id first, while the expected commands list ids
    // in ascending order.
    const ClipSelection with_clip{ClipId{9}, ClipId{7}}, without_clip{ClipId{9}, ClipId{4}};
    // Dereferences the result without a check, so Delete has to yield a command for each selection
    // passed in.
    const auto removed = [&](const ClipSelection& selection) {
        return std::get<cmd::RemoveClips>(video_clip_menu_command(VideoMenuEntry::Delete, selection, clip)->value).clips;
    };
    EXPECT_EQ(removed(with_clip), (std::vector<std::uint64_t>{7, 9}));
    // The selection does not contain clip 7, so it is ignored and only the clicked clip is
    // removed.
    EXPECT_EQ(removed(without_clip), (std::vector<std::uint64_t>{7}));
    EXPECT_EQ(removed({ClipId{7}}), (std::vector<std::uint64_t>{7}));

    const auto red = ColourChoice::of({232, 92, 92});
    const auto coloured = std::get<cmd::SetClipColor>(video_clip_menu_command(VideoMenuEntry::Colour, with_clip, clip, red)->value);
    EXPECT_EQ(coloured.clips, (std::vector<ClipId>{ClipId{7}, ClipId{9}}));
    EXPECT_EQ(coloured.color.color(), (std::optional{model::Color{232, 92, 92}}));
    EXPECT_FALSE(video_clip_menu_command(VideoMenuEntry::Colour, with_clip, clip));  // nothing chosen
    // Crossfade names the clicked clip alone, even though clip 9 is selected with it.
    EXPECT_EQ(std::get<cmd::CrossfadeVideo>(video_clip_menu_command(VideoMenuEntry::Crossfade, with_clip, clip)->value).clip, 7u);
    // Converting works on the source file, so the command carries source id 3 and not clip id 7.
    EXPECT_EQ(std::get<cmd::ConvertVideoSource>(video_clip_menu_command(VideoMenuEntry::Convert, {}, clip)->value).source, 3u);
    // This entry is in the menu but maps to no command, so a caller must expect an empty result
    // for it.
    EXPECT_FALSE(video_clip_menu_command(VideoMenuEntry::VideoWindow, with_clip, clip));
}

}  // namespace
}  // namespace daw::arrange
