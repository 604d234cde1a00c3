// Dropped files: their kinds, the shared drop record and what one dropped batch does.
#include <gtest/gtest.h>

#include <thread>

#include "shell/file_drop.hpp"

namespace daw::shell {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

TEST(FileDrop, KindsByExtension) {
    struct Case {
        const char* path;
        DroppedFileKind kind;
    };
    using K = DroppedFileKind;
    for (const Case& c : std::vector<Case>{
             {"/a/A.WAV", K::Audio}, {"b.Flac", K::Audio}, {"c.mid", K::Midi}, {"d.MIDI", K::Midi},
             {"e.mp4", K::Video}, {"f.qzvideo", K::Video}, {"g.M2TS", K::Video}, {"song.orvo", K::Project},
             {"x.CPR", K::Project}, {"y.dawproject", K::Project}, {"notes.txt", K::Other}, {"wav", K::Other},
             {"dir.wav/file", K::Other}, {"bad.w\xff", K::Other}, {"/odd\xff/ok.ogg", K::Audio},
         })
        EXPECT_EQ(dropped_file_kind(c.path), c.kind) << c.path;

    const Paths four{"a.wav", "b.MID", "c.mp4", "d.txt"};
    EXPECT_EQ(partition_dropped_files(four), (PathPartition{{"a.wav", "b.MID", "c.mp4"}, {"d.txt"}}));
    EXPECT_EQ(partition_video_files(four), (PathPartition{{"c.mp4"}, {"a.wav", "b.MID", "d.txt"}}));
    const MediaImport sorted = sort_media_files({"1.wav", "2.mid", "3.mp4", "4.flac", "5.midi"});
    EXPECT_EQ(sorted.audio, (Paths{"1.wav", "4.flac"}));
    EXPECT_EQ(sorted.midi, (Paths{"2.mid", "5.midi"}));
    EXPECT_EQ(sorted.video, (Paths{"3.mp4"}));
}

TEST(FileDrop, RecordFilledFromAnotherThreadAndTakenInPoints) {
    DropState state;
    std::thread system([&] {
        state.hover(ScreenPoint{40, 60});
        const char* three[] = {"/m/one.wav", "", "/m/two.mid"};
        receive_os_drop(state, 3, three, ScreenPoint{200, 100});
        receive_os_drop(state, 0, nullptr, ScreenPoint{1, 1});  // nothing to queue
        const char* one[] = {"/m/three.mp4"};
        receive_os_drop(state, 1, one, std::nullopt);
    });
    system.join();
    DropState::Taken taken = state.take(2.0f);
    ASSERT_EQ(taken.drops.size(), 2u);
    EXPECT_EQ(taken.drops[0].paths, (Paths{"/m/one.wav", "/m/two.mid"}));
    EXPECT_EQ(taken.drops[0].point, (ScreenPoint{100, 50}));
    EXPECT_FALSE(taken.drops[1].point);
    EXPECT_FALSE(taken.hover);  // a drop ends the hover
    EXPECT_TRUE(state.take(2.0f).drops.empty());
    state.hover(ScreenPoint{10, 20});
    EXPECT_EQ(state.take(0.0f).hover, (ScreenPoint{10, 20}));  // a bad factor counts as 1
}

DropGeometry timeline() {
    DropGeometry g;
    g.lanes_left = 200;
    g.view_right = 1200;
    g.view_top = 100;
    g.ruler_height = 30;
    g.view_bottom = 700;
    g.rows_top = 130;
    g.time_origin_x = 200;
    g.view_start_sec = 10;
    g.pixels_per_second = 100;
    g.snap = true;
    g.grid_step_sec = 1;
    g.row_bottoms = {80, 160};
    g.track_ids = {11, 22};
    return g;
}

TEST(FileDrop, TargetsOnTheTimeline) {
    using K = DropTarget::Kind;
    struct Case {
        ScreenPoint point;
        bool snap;
        DropTarget target;
    };
    for (const Case& c : std::vector<Case>{
             {{430, 150}, true, {K::Track, 11, 12}},      // 12.3 s snapped to 12 on the first row
             {{430, 150}, false, {K::Track, 11, 12.3}},
             {{430, 250}, true, {K::Track, 22, 12}},
             {{430, 400}, true, {K::NewTracks, 0, 12}},   // below the last row
             {{430, 120}, true, {}},                      // over the ruler
             {{150, 400}, true, {}},                      // left of the lanes
             {{1201, 400}, true, {}},
         }) {
        DropGeometry g = timeline();
        g.snap = c.snap;
        const DropTarget got = drop_target(g, c.point);
        EXPECT_EQ(got.kind, c.target.kind) << c.point.x << "," << c.point.y;
        EXPECT_EQ(got.track, c.target.track);
        EXPECT_NEAR(got.time, c.target.time, 1e-9);
    }
    EXPECT_EQ(drop_target(std::nullopt, {430, 150}), DropTarget{});
    DropGeometry early = timeline();
    early.view_start_sec = 0;
    EXPECT_EQ(drop_target(early, {210, 150}).time, 0);  // never below 0
}

TEST(FileDrop, HoverLightsTheBandAndTheDropTime) {
    const DropGeometry g = timeline();
    // Over the second row at 12.3 s (snapped to 12): that row, the line at 12 s.
    EXPECT_EQ(drop_highlight(g, {430, 250}), (DropHighlight{{200, 210, 1200, 290}, 400, true}));
    // Below the last row: from its bottom to the view's bottom.
    EXPECT_EQ(drop_highlight(g, {430, 400}), (DropHighlight{{200, 290, 1200, 700}, 400, false}));
    EXPECT_EQ(drop_highlight(g, {430, 120}), std::nullopt);  // over the ruler
    DropGeometry empty = timeline();
    empty.row_bottoms.clear();
    empty.track_ids.clear();
    EXPECT_EQ(drop_highlight(empty, {430, 140}), (DropHighlight{{200, 130, 1200, 700}, 400, false}));
    // Rows with their own tops (a pinned row over the others): the row under the point, by its own top.
    DropGeometry pinned = timeline();
    pinned.row_tops = {100, 0};
    pinned.row_bottoms = {160, 60};
    EXPECT_EQ(drop_highlight(pinned, {430, 150}), (DropHighlight{{200, 130, 1200, 190}, 400, true}));
}

TEST(FileDrop, WhatABatchDoes) {
    using K = DropOutcome::Kind;
    const DropGeometry g = timeline();
    // Media and a stray file: the media import, the stray one is refused by name.
    DropOutcome mixed = plan_dropped_batch({{"/x/A.WAV", "/x/notes.txt", "/x/b.mid"}, ScreenPoint{430, 150}}, false, g);
    EXPECT_EQ(mixed.kind, K::Import);
    EXPECT_EQ(mixed.accepted, (Paths{"/x/A.WAV", "/x/b.mid"}));
    EXPECT_EQ(refused_file_names(mixed.refused), "notes.txt");
    EXPECT_EQ(mixed.target, (DropTarget{DropTarget::Kind::Track, 11, 12}));
    // A project among media opens, the rest is ignored.
    DropOutcome project = plan_dropped_batch({{"/x/a.wav", "/x/song.orvo", "/x/other.cpr"}, std::nullopt}, false, g);
    EXPECT_EQ(project.kind, K::OpenProject);
    EXPECT_EQ(project.project, "/x/song.orvo");
    // While the save prompt waits, nothing happens; without a point the target is none.
    EXPECT_EQ(plan_dropped_batch({{"/x/a.wav"}, ScreenPoint{430, 150}}, true, g).kind, K::Ignore);
    EXPECT_EQ(plan_dropped_batch({{"/x/a.wav"}, std::nullopt}, false, g).target, DropTarget{});
    EXPECT_EQ(plan_dropped_batch({{"/x/a.wav"}, ScreenPoint{430, 120}}, false, g).target, DropTarget{});
    EXPECT_EQ(refused_file_names({"/d/a\xff.txt", "/e/b.doc"}), "a\xEF\xBF\xBD.txt, b.doc");
}

}  // namespace
}  // namespace daw::shell
