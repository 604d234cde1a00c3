#include <gtest/gtest.h>

#include "arrange/scroll_zoom.hpp"

namespace daw::arrange {
namespace {

TEST(ScrollZoomBar, LayoutGivesZoomUpTo94PixelsAndKeepsTheThumbGrabbable) {
    const auto wide = scroll_zoom_layout({0, 0, 300, 16}, 100, 10, 0);
    EXPECT_DOUBLE_EQ(wide.zoom_minus.left, 206);  // 94 px of zoom
    EXPECT_DOUBLE_EQ(wide.track.width(), 300 - 94 - 34);
    const auto narrow = scroll_zoom_layout({0, 0, 100, 16}, 100, 10, 0);
    EXPECT_DOUBLE_EQ(narrow.zoom_minus.left, 50);
    const auto huge = scroll_zoom_layout({0, 0, 300, 16}, 1e9f, 1, 0);
    EXPECT_DOUBLE_EQ(huge.thumb_len, 24);
    for (float total : {0.0f, 5.0f}) {  // nothing to scroll: the thumb fills the track
        const auto full = scroll_zoom_layout({0, 0, 300, 16}, total, 10, 0);
        EXPECT_DOUBLE_EQ(full.thumb_len, full.track.width());
        EXPECT_EQ(full.range, 0);
        ScrollZoomInput back;
        back.back = true;
        EXPECT_EQ(scroll_zoom_apply(full, back, 10, 0, 0.5f).start, 0.0f);
    }
}

TEST(ScrollZoomBar, GesturesAndTheirPrecedence) {
    const auto l = scroll_zoom_layout({0, 0, 300, 16}, 100, 10, 40);
    ScrollZoomInput in;
    in.forward = true;
    EXPECT_FLOAT_EQ(scroll_zoom_apply(l, in, 10, 40, 0).start, 41);
    in.thumb_drag_delta = l.free_travel / 9.0;  // a ninth of the travel: 10 of 90
    in.start_at_drag = 40;
    EXPECT_FLOAT_EQ(scroll_zoom_apply(l, in, 10, 40, 0).start, 50);
    in.track_click = l.thumb.left - 1;  // a page back beats the drag
    EXPECT_FLOAT_EQ(scroll_zoom_apply(l, in, 10, 40, 0).start, 30);

    ScrollZoomInput zoom;
    zoom.zoom_minus = true;
    auto r = scroll_zoom_apply(l, zoom, 10, 40, 0);
    EXPECT_TRUE(r.zoomed);
    EXPECT_EQ(r.zoom, 0.0f);
    zoom.slider_pointer = l.usable_start + l.usable_len / 2;
    EXPECT_FLOAT_EQ(scroll_zoom_apply(l, zoom, 10, 40, 0).zoom, 0.5f);
    const auto vertical = scroll_zoom_layout({0, 0, 16, 300}, 128, 12, 0);
    EXPECT_TRUE(vertical.vertical);
    ScrollZoomInput top;
    top.slider_pointer = vertical.usable_start;
    EXPECT_EQ(scroll_zoom_apply(vertical, top, 12, 0, 1).zoom, 0.0f);
}

}  // namespace
}  // namespace daw::arrange
