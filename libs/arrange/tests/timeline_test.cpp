#include <gtest/gtest.h>

#include <cmath>

#include "arrange/tests/arrange_fixture.hpp"
#include "arrange/timeline.hpp"

namespace daw::arrange {
namespace {

using testing::audio_clip;
using testing::project_with_tracks;

TimelineGeometry geometry(float lanes_left = 200, float view_right = 1200) {
    TimelineGeometry g;
    g.view_left = 0;
    g.view_right = view_right;
    g.lanes_left = lanes_left;
    g.time_origin_x = lanes_left;
    g.view_bottom = 800;
    return g;
}

TEST(Timeline, LengthsAndEnds) {
    model::Project p = project_with_tracks(0);
    EXPECT_EQ(timeline_length_sec(p), 26.0);
    p = project_with_tracks(2);
    EXPECT_EQ(timeline_length_sec(p), 26.0);
    p.tracks[1].clips.push_back(audio_clip(1, 590, 10));
    p.tracks[0].clips.push_back(audio_clip(2, 0, std::nan("")));
    EXPECT_EQ(project_end_sec(p), 600.0);
    EXPECT_EQ(timeline_length_sec(p), 602.0);
}

TEST(Timeline, WindowStartRowStaysWithinTheTimeline) {
    model::Project p = project_with_tracks(2);
    p.tracks[0].clips.push_back(audio_clip(1, 10, 5));
    p.tracks[1].clips.push_back(audio_clip(2, 298, 100));  // the timeline runs to 400 s
    TimelineView view;
    view.pixels_per_second = 10'000.0;  // a window of 100 s
    const double max_start = max_window_start(view, p);
    EXPECT_DOUBLE_EQ(max_start, 300.0);
    view.pixels_per_second = 1'000.0;  // the whole timeline fits: no row
    EXPECT_EQ(max_window_start(view, p), 0.0);

    struct Case { double cursor, start; };
    for (const Case& c : std::vector<Case>{{0.0, 0.0}, {120.5, 120.5}, {999.0, 300.0}, {-3.0, 0.0}, {std::nan(""), 0.0}})
        EXPECT_EQ(window_start_at(c.cursor, max_start), c.start) << c.cursor;

    EXPECT_EQ(window_start_at_clip(p, {model::ClipId{1}}, max_start), 10.0);
    EXPECT_EQ(window_start_at_clip(p, {model::ClipId{2}}, 200.0), 200.0);  // starts beyond the last start
    EXPECT_EQ(window_start_at_clip(p, {model::ClipId{1}, model::ClipId{2}}, max_start), std::nullopt);
    EXPECT_EQ(window_start_at_clip(p, {}, max_start), std::nullopt);
    EXPECT_EQ(window_start_at_clip(p, {model::ClipId{9}}, max_start), std::nullopt);
}

TEST(Timeline, RowsStackWithExtraHeightAndPinnedRowsHoldAtTheTop) {
    model::Project p = project_with_tracks(4);
    TimelineView view;
    view.track_heights[model::TrackId{2}] = 100;
    view.lane_heights[model::TrackId{2}] = 72;
    auto rows = track_row_layout(view, p);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (Row{0, 62}));
    EXPECT_EQ(rows[1], (Row{62, 100}));
    EXPECT_EQ(rows[2], (Row{234, 62}));
    EXPECT_EQ(rows_total_height(view, p), 358);

    // Scrolled down by 100: pinned row 1 holds at the top; pinned row 3 still lies below it and
    // keeps its place.
    view.pinned_tracks = {model::TrackId{3}, model::TrackId{1}};
    view.geometry = geometry();
    view.geometry->scroll_y = 100;
    rows = track_row_layout(view, p);
    EXPECT_EQ(rows[0], (Row{100, 62}));
    EXPECT_EQ(rows[1], (Row{62, 100}));
    EXPECT_EQ(rows[2], (Row{234, 62}));
    // The pinned row is found first where it covers another.
    EXPECT_EQ(track_index_at(view, p, rows, 110), 0u);
    EXPECT_EQ(track_index_at(view, p, rows, 70), 1u);
    EXPECT_EQ(track_index_at(view, p, rows, -1), std::nullopt);

    // Scrolled further, two pinned rows stack in project order.
    view.geometry->scroll_y = 300;
    rows = track_row_layout(view, p);
    EXPECT_EQ(rows[0], (Row{300, 62}));
    EXPECT_EQ(rows[2], (Row{362, 62}));
}

TEST(Timeline, ClosedFoldersFoldTheirContent) {
    model::Project p = project_with_tracks(3);
    p.tracks[0].folder = true;
    p.tracks[1].parent = model::TrackId{1};
    TimelineView view;
    view.closed_folders = {model::TrackId{1}, model::TrackId{3}};  // 3 is no folder
    view.pinned_tracks = {model::TrackId{2}};
    view.geometry = geometry();
    view.geometry->scroll_y = 500;
    refresh_folders(view, p);
    EXPECT_EQ(view.closed_folders, (std::set<model::TrackId>{model::TrackId{1}}));
    EXPECT_EQ(view.folded_tracks, (std::set<model::TrackId>{model::TrackId{2}}));
    const auto rows = track_row_layout(view, p);
    EXPECT_EQ(rows[1], (Row{62, 0}));  // folded and pinned: height 0, not stacked
    EXPECT_EQ(rows[2], (Row{62, 62}));
}

TEST(Timeline, TimeZoomKeepsTheAnchorInPlace) {
    model::Project p = project_with_tracks(1);
    p.tracks[0].clips.push_back(audio_clip(1, 0, 600));
    TimelineView view;
    view.pixels_per_second = 100;
    const float lanes_left = 200, origin = 200;
    const double anchor_time = (700 - origin) / 100.0;  // 5 s
    zoom_time_at(view, p, lanes_left, origin, 250, 700);
    EXPECT_EQ(view.pixels_per_second, 250);
    EXPECT_EQ(view.view_start_sec, 0);
    // After the scroll request, the anchor time lies under x 700 again.
    EXPECT_DOUBLE_EQ(origin - *view.scroll_request_x + (anchor_time - view.view_start_sec) * 250, 700);

    // Deep zoom on a 10-minute project: the window start moves instead of the scroll range.
    view.pixels_per_second = 1'000'000;
    view.view_start_sec = 300;
    zoom_time_at(view, p, lanes_left, origin, 1'536'000 * 2.0, 700);
    EXPECT_EQ(view.pixels_per_second, kMaxZoom);
    const double t = 300 + (700 - origin) / 1'000'000.0;
    EXPECT_NEAR(origin - *view.scroll_request_x + (t - view.view_start_sec) * kMaxZoom, 700, 1e-3);
    EXPECT_GT(view.view_start_sec, 0);

    // Out of range both ways: nothing changes.
    view = {};
    view.pixels_per_second = kMinZoom;
    zoom_time_at(view, p, lanes_left, origin, kMinZoom * 0.8, 700);
    EXPECT_EQ(view.pixels_per_second, kMinZoom);
}

TEST(Timeline, ZoomKeys) {
    model::Project p = project_with_tracks(2);
    TimelineView view;
    apply_zoom_key(view, p, ZoomKey::In, {});  // no geometry yet: skipped
    EXPECT_EQ(view.pixels_per_second, 24);
    view.geometry = geometry(200, 1230);

    // Fit on an empty project: 1.03 s across the lanes.
    apply_zoom_key(view, p, ZoomKey::Fit, {});
    EXPECT_DOUBLE_EQ(view.pixels_per_second, 1000);
    EXPECT_EQ(view.scroll_request_x, 0.0f);

    view.pixels_per_second = 24;
    apply_zoom_key(view, p, ZoomKey::In, {});
    EXPECT_DOUBLE_EQ(view.pixels_per_second, 30);
    apply_zoom_key(view, p, ZoomKey::Out, {});
    EXPECT_DOUBLE_EQ(view.pixels_per_second, 24);

    apply_zoom_key(view, p, ZoomKey::TallerTracks, {});
    EXPECT_FLOAT_EQ(view.default_track_height, 77.5f);
    ZoomContext selected;
    selected.selected_track = model::TrackId{2};
    apply_zoom_key(view, p, ZoomKey::TallerSelected, selected);
    EXPECT_FLOAT_EQ(view.track_heights.at(model::TrackId{2}), 96.875f);
    for (int i = 0; i < 40; ++i) apply_zoom_key(view, p, ZoomKey::LowerTracks, {});
    EXPECT_EQ(view.default_track_height, kMinTrackHeight);
    EXPECT_EQ(view.track_heights.at(model::TrackId{2}), kMinTrackHeight);

    // Zoom to the focused clip: 5 % margins around it.
    p.tracks[1].clips.push_back(audio_clip(7, 10, 20));
    ZoomContext focused;
    focused.focused_clip = model::ClipId{7};
    apply_zoom_key(view, p, ZoomKey::ToSelectedClip, focused);
    EXPECT_DOUBLE_EQ(view.pixels_per_second, 1030.0 / 22.0);
    EXPECT_FLOAT_EQ(*view.scroll_request_x, static_cast<float>(9 * 1030.0 / 22.0));

    // A MIDI clip held only by the selected set, ahead in track order, wins over the focused clip.
    model::MidiClip notes;
    notes.id = model::ClipId{8};
    notes.timeline_start_sec = 40;
    notes.duration_sec = 10;
    p.tracks[0].midi_clips.push_back(notes);
    const std::vector<model::ClipId> set{model::ClipId{8}};
    focused.selected_clips = &set;
    apply_zoom_key(view, p, ZoomKey::ToSelectedClip, focused);
    EXPECT_DOUBLE_EQ(view.pixels_per_second, 1030.0 / 11.0);
    // Nothing selected: the view stays.
    apply_zoom_key(view, p, ZoomKey::ToSelectedClip, {});
    EXPECT_DOUBLE_EQ(view.pixels_per_second, 1030.0 / 11.0);
}

TEST(Timeline, HeightZoomKeepsTheRowUnderTheAnchor) {
    model::Project p = project_with_tracks(3);
    TimelineView view;
    view.default_track_height = 100;
    // Anchor 50 points into the second row: after doubling it lies 100 points into it.
    zoom_heights_at(view, p, 0, 2.0f, 150);
    EXPECT_EQ(*view.scroll_request_y, 200 + 100 - 150);
    // Below the last row: the bottom of the last row stays under the pointer.
    view.default_track_height = 100;
    zoom_heights_at(view, p, 0, 0.5f, 400);
    EXPECT_EQ(*view.scroll_request_y, 0);  // 150 − 400 clamped
    view.default_track_height = 100;
    zoom_heights_at(view, p, 500, 2.0f, 400);
    EXPECT_EQ(*view.scroll_request_y, 500 + 600 - 400);
}

TEST(Timeline, FollowingThePlayheadCentresIt) {
    model::Project p = project_with_tracks(1);
    p.tracks[0].clips.push_back(audio_clip(1, 0, 600));
    TimelineView view;
    view.geometry = geometry(200, 1200);  // half of the lanes: 500 points
    view.pixels_per_second = 10;
    follow_playhead(view, p, 40);  // x 600: left of the middle, nothing happens
    EXPECT_FALSE(view.scroll_request_x);
    follow_playhead(view, p, 100);  // x 1200
    EXPECT_FLOAT_EQ(*view.scroll_request_x, 500);
    view.scroll_request_x.reset();
    view.geometry->time_origin_x = 200 - 2000;  // scrolled to 200 s; the playhead at 100 s lies left
    follow_playhead(view, p, 30);
    EXPECT_FLOAT_EQ(*view.scroll_request_x, 0);  // within half a view of the start
}

TEST(Timeline, ScrollBarZoomPositions) {
    EXPECT_DOUBLE_EQ(time_zoom_position(kMinZoom), 0);
    EXPECT_DOUBLE_EQ(time_zoom_position(kMaxZoom), 1);
    EXPECT_NEAR(time_zoom_from_position(time_zoom_position(24)), 24, 1e-9);
    EXPECT_DOUBLE_EQ(height_zoom_position(22), 0);
    EXPECT_NEAR(height_from_position(1), 1200, 1e-3);
}

TEST(Timeline, ZoomBarsZoomAroundTheLanesMiddleAndTheViewTop) {
    model::Project p = project_with_tracks(3);
    p.tracks[0].clips.push_back(audio_clip(1, 0, 600));
    TimelineView view;
    time_zoom_bar_moved(view, p, 0.5);  // no frame drawn yet
    EXPECT_EQ(view.pixels_per_second, 24);
    view.geometry = geometry(200, 1200);  // the lanes' middle at x 700: 500 / 24 s
    const double p_in = time_zoom_position(24) + 1.0 / 12;
    time_zoom_bar_moved(view, p, p_in);
    EXPECT_NEAR(view.pixels_per_second, time_zoom_from_position(p_in), 1e-9);
    EXPECT_NEAR(200 - *view.scroll_request_x + 500.0 / 24 * view.pixels_per_second, 700, 1e-3);

    view.default_track_height = 62;
    height_zoom_bar_moved(view, p, 1.0, 124);  // 124 points down: the top of the third row
    EXPECT_NEAR(view.default_track_height, 1200, 1e-3);
    EXPECT_NEAR(*view.scroll_request_y, 2 * 1200, 1e-2);
}

}  // namespace
}  // namespace daw::arrange
