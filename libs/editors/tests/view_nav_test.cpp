/*
 * Drives the editors' navigation functions with hand-made input and checks the time window and
 * pitch range they leave in an EditorView. The functions work from the range shown at the moment,
 * which the caller passes in beside the view, so each test supplies both. A stored view_len of 0
 * means the whole clip, and custom_pitch tells whether the view has a pitch range of its own. The
 * last test covers the ruler, which turns a pointer position into a project time without any view.
 */
#include <gtest/gtest.h>

#include <vector>

#include "editors/view_nav.hpp"

namespace daw::editors {
namespace {

TEST(EditorView, KeyZoomStepsAroundTheMiddleAndStoresTheWholeClip) {
    EditorView view{true, 1};
    ViewInput h;
    h.h = true;
    double expected = 10;
    for (int i = 0; i < 5; ++i) {
        // The range is resolved again for each key, since the next zoom starts from what the last
        // one stored: 10, 8, 6.4 and so on, with the middle staying at 5.
        const ViewRange shown = resolved_view(view, 10);
        editor_view_input(view, EditorKind::Audio, 10, shown, std::nullopt, false, 500, h);
        expected /= 1.25;
        EXPECT_NEAR(view.view_len, expected, 1e-12);
        EXPECT_NEAR(view.view_start + view.view_len / 2, 5, 1e-12);
    }
    ViewInput g;
    g.g = true;
    view.view_start = 0;
    // One step out from 9.995 would pass the clip's 10 seconds, so the view falls back to 0 and
    // follows the whole clip again.
    view.view_len = 9.995;
    editor_view_input(view, EditorKind::Audio, 10, resolved_view(view, 10), std::nullopt, false, 500, g);
    EXPECT_EQ(view.view_len, 0);
    // A clip shorter than the shortest view: every zoom keeps the whole clip.
    EditorView tiny{true, 1};
    editor_view_input(tiny, EditorKind::Audio, 0.03, resolved_view(tiny, 0.03), std::nullopt, false, 500, h);
    EXPECT_EQ(tiny.view_len, 0);
}

TEST(EditorView, PitchRangeZoomLimitsAndWheelRemainder) {
    EditorView view{true, 1};
    ViewInput sh;
    sh.shift_h = true;
    // 7 rows zoom in to 6 and, below, 60 rows zoom out to 64: both steps stop at the limits of the
    // audio editor.
    editor_view_input(view, EditorKind::Audio, 10, {0, 10}, PitchRange{60, 66}, true, 500, sh);
    EXPECT_EQ(view.pitch_hi - view.pitch_lo + 1, 6);
    ViewInput sg;
    sg.shift_g = true;
    editor_view_input(view, EditorKind::Audio, 10, {0, 10}, PitchRange{30, 89}, true, 500, sg);
    EXPECT_EQ(view.pitch_hi - view.pitch_lo + 1, 64);

    EditorView wheel{true, 1};
    ViewInput w;
    // Each event is worth 0.4 of a row. The sum goes 0.4, 0.8, 1.2, so only the third event moves
    // the range, by one whole row, and 0.2 is carried over. Until then the view must not claim a
    // pitch range of its own.
    w.scroll_y = 20;
    w.pointer_fraction = 0.5;
    PitchRange shown{60, 72};
    for (int i = 0; i < 3; ++i) {
        editor_view_input(wheel, EditorKind::PianoRoll, 10, {0, 10}, shown, true, 500, w);
        EXPECT_EQ(wheel.custom_pitch, i == 2);
    }
    EXPECT_EQ(wheel.pitch_hi, 73);  // a positive delta raises the range
    EXPECT_NEAR(wheel.wheel_remainder, 0.2f, 1e-6);
}

TEST(EditorView, PointerZoomKeepsTheTimeUnderThePointer) {
    EditorView view{true, 1, 2, 4};
    ViewInput in;
    in.zoom_factor = 2;
    in.pointer_fraction = 0.25;
    // The pointer is a quarter into a view of 4 seconds from 2, at time 3. Halved to 2 seconds,
    // the view has to start at 2.5 to keep 3 there.
    editor_view_input(view, EditorKind::Audio, 10, {2, 4}, std::nullopt, false, 400, in);
    EXPECT_DOUBLE_EQ(view.view_len, 2);
    EXPECT_DOUBLE_EQ(view.view_start + 0.25 * view.view_len, 3);
}

TEST(EditorView, FollowRecentresPastTheMiddleAndResetsForAnotherClip) {
    EditorView view{true, 1, 0, 2};
    // The playhead is in project time and the clip starts at 10, so 10.8 is 0.8 into the clip,
    // short of the middle at 1. At 12.5 it is 2.5 in, and a view of 2 seconds centred there starts
    // at 1.5.
    FollowContext follow{true, true, 10.8, 10};
    EXPECT_EQ(editor_follow_playhead(view, 1, 10, {0, 2}, follow), (ViewRange{0, 2}));  // before the middle
    follow.playhead = 12.5;
    EXPECT_EQ(editor_follow_playhead(view, 1, 10, {0, 2}, follow), (ViewRange{1.5, 2}));
    EditorView whole{true, 1};
    EXPECT_EQ(editor_follow_playhead(whole, 1, 10, {0, 10}, follow), (ViewRange{0, 10}));
    // Clip 2 is not the clip the view was stored for, so the old window is dropped in favour of
    // the whole clip.
    EXPECT_EQ(editor_follow_playhead(view, 2, 10, {1.5, 2}, follow), (ViewRange{0, 10}));
    EXPECT_EQ(view.clip, 2u);
    EXPECT_EQ(view.view_len, 0);
}

TEST(EditorView, StripZoomPositions) {
    EXPECT_FLOAT_EQ(time_zoom_position(10, 10), 0);
    EXPECT_FLOAT_EQ(time_zoom_position(10, 0.05), 1);
    EditorView view{true, 1};
    // Position 1 is the shortest view, 0.05 seconds. Around the middle at 5 it starts at 5 - 0.025
    // = 4.975.
    time_strip_zoomed(view, 10, 0, 10, 1.0);
    EXPECT_DOUBLE_EQ(view.view_len, 0.05);
    EXPECT_DOUBLE_EQ(view.view_start, 4.975);
    EXPECT_FLOAT_EQ(pitch_zoom_position({60, 65}, EditorKind::Audio), 1);
    // The piano roll zooms out to all 128 pitches, where the audio editor stops at 64.
    pitch_strip_zoomed(view, {60, 65}, 0.0, EditorKind::PianoRoll);
    EXPECT_EQ(view.pitch_lo, 0);
    EXPECT_EQ(view.pitch_hi, 127);
}

TEST(EditorView, PitchStripScrollsAndZoomsTheShownRange) {
    const PitchRange shown{60, 72};  // 13 rows, middle 66
    struct Zoom { double z; PitchRange range; };
    for (const Zoom& c : std::vector<Zoom>{
             {0.0, {35, 98}},  // out to the editor's 64 semitones
             {0.5, {57, 76}},  // 6 x (64 / 6)^0.5 = 19.6: 20 semitones
             {1.0, {64, 69}},  // in to 6
         }) {
        EditorView view{true, 1};
        pitch_strip_zoomed(view, shown, c.z, EditorKind::Audio);
        EXPECT_TRUE(view.custom_pitch);
        EXPECT_EQ((PitchRange{view.pitch_lo, view.pitch_hi}), c.range) << c.z;
        // Zoomed back to where the strip shows it, the range keeps its span.
        EditorView again{true, 1};
        pitch_strip_zoomed(again, c.range, pitch_zoom_position(c.range, EditorKind::Audio), EditorKind::Audio);
        EXPECT_EQ(again.pitch_hi - again.pitch_lo, c.range.hi - c.range.lo) << c.z;
    }
    // The strip's top is pitch 127: a scroll to s puts the range's top at 127 - s, kept in 0..127.
    struct Top { int top; PitchRange range; };
    // The span of 13 rows is kept at both ends: a top of 3 gives 0 to 12 rather than a range cut
    // short.
    for (const Top& c : std::vector<Top>{{117, {105, 117}}, {200, {115, 127}}, {3, {0, 12}}}) {
        EditorView view{true, 1};
        set_pitch_view_top(view, shown, c.top);
        EXPECT_EQ((PitchRange{view.pitch_lo, view.pitch_hi}), c.range) << c.top;
    }
}

// The order of choice is the range frozen for a drag, then the view's own, then the fitted one.
TEST(EditorView, ShownRowsFreezeForADragThenFollowTheViewsOwnRange) {
    EditorView view{true, 1};
    const PitchRange fitted{54, 66}, dragged{50, 62}, own{70, 80};
    EXPECT_EQ(shown_pitch_rows(fitted, std::nullopt, view), fitted);
    EXPECT_EQ(shown_pitch_rows(fitted, dragged, view), dragged);
    store_pitch_range(view, own);
    EXPECT_EQ(shown_pitch_rows(fitted, std::nullopt, view), own);
    EXPECT_EQ(shown_pitch_rows(fitted, dragged, view), dragged);
    // Without a voiced note there are no rows, whatever the view holds.
    EXPECT_EQ(shown_pitch_rows(std::nullopt, std::nullopt, view), std::nullopt);
}

TEST(ViewNav, RulerSeeksUnderThePointerWithinTheProject) {
    struct Case { double x, clip_start, view_start, project_end, seek; };
    // The first case in full: 150 is 50 points into a ruler 200 wide, a quarter of 20 seconds, so
    // 5 is added to the clip's start and the view's start to give 8. The second gives 2 - 5 = -3,
    // which is held at 0.
    for (const Case& c : std::vector<Case>{
             {150, 2, 1, 20, 2 + 1 + 5},  // a quarter of the 20 s view past its start
             {50, 2, 0, 20, 0},           // left of time 0
             {550, 2, 10, 20, 20},        // beyond the last clip: the project's end
             {550, 2, 10, 0, 0},          // an empty project
         })
        EXPECT_DOUBLE_EQ(editor_ruler_time(c.x, 100, 200, c.clip_start, c.view_start, 20, c.project_end), c.seek) << c.x;
    // A ruler of zero width has no fraction to work out, so the pointer is ignored.
    EXPECT_DOUBLE_EQ(editor_ruler_time(150, 100, 0, 2, 1, 20, 20), 3);  // no width: the view's start
}

}  // namespace
}  // namespace daw::editors
