/*
 * Checks three calculations behind the video view: which moment the picture shows, where it lands
 * in its area, and how a time is written as a caption.
 */
#include <gtest/gtest.h>

#include <limits>

#include "editors/video_view.hpp"

namespace daw::editors {
namespace {

// Each line takes away the source that won the line before, so the last argument, 1.0, counts only
// when there is no cursor, no playback and no report.
TEST(VideoView, ThePictureFollowsTheCursorThenThePlayingPlayheadThenTheReport) {
    EXPECT_EQ(video_window_time(4.0, true, 2.5, 2.0, 1.0), 4.0);
    EXPECT_EQ(video_window_time(std::nullopt, true, 2.5, 2.0, 1.0), 2.5);
    EXPECT_EQ(video_window_time(std::nullopt, false, 2.5, 2.0, 1.0), 2.0);
    EXPECT_EQ(video_window_time(std::nullopt, false, 2.5, std::nullopt, 1.0), 1.0);
}

TEST(VideoView, PicturesFitWholeAndCentred) {
    struct Case {
        std::uint32_t w, h;
        float aw, ah;
        PictureRect fitted;
    } cases[] = {
        {1920, 1080, 480, 400, {0, 65, 480, 270}},    // letterboxed
        {640, 480, 480, 270, {60, 0, 360, 270}},      // pillarboxed
        {320, 180, 640, 360, {0, 0, 640, 360}},       // scaled up
        {0, 0, 640, 360, {0, 0, 0, 0}},               // no picture
    };
    for (const Case& c : cases) EXPECT_EQ(fit_picture(c.w, c.h, 0, 0, c.aw, c.ah), c.fitted) << c.w << "x" << c.h;
    // The area's own offset is added after centring: 270 of 400 points leave 130, half of it is
    // 65, and 50 + 65 = 115.
    EXPECT_EQ(fit_picture(1920, 1080, 100, 50, 480, 400), (PictureRect{100, 115, 480, 270}));
}

TEST(VideoView, CaptionsCountMinutesSecondsAndMilliseconds) {
    EXPECT_EQ(video_caption(0.0), "0:00.000");
    EXPECT_EQ(video_caption(62.5), "1:02.500");
    EXPECT_EQ(video_caption(-3.0), "0:00.000");
    EXPECT_EQ(video_caption(std::numeric_limits<double>::quiet_NaN()), "0:00.000");
    // Rounding comes before the split into minutes, so the seconds never read 60.000, and minutes
    // run on past the hour.
    EXPECT_EQ(video_caption(3599.9996), "60:00.000");
}

}  // namespace
}  // namespace daw::editors
