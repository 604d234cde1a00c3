/*
 * Checks how stacked video clips become one picture, using pictures and projects built in memory.
 * The Compose tests blend flat-coloured pictures with compose_frame; the VideoLayers tests ask
 * video_layers_at which clips show at a given time, with their weight and source time, and
 * fit_video_size how large the result is. Layers come bottom first, the order for drawing them
 * over one another.
 */
#include <gtest/gtest.h>

#include "model/project.hpp"
#include "video/picture.hpp"

namespace daw::video {
namespace {

namespace m = daw::model;

// Leaves the fourth byte of each pixel, the alpha, as black_picture set it; the blend test expects
// 255 there.
VideoPicture filled(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    VideoPicture p = black_picture(w, h);
    for (std::size_t i = 0; i < p.pixels.size(); i += 4) {
        p.pixels[i] = r;
        p.pixels[i + 1] = g;
        p.pixels[i + 2] = b;
    }
    return p;
}

m::VideoSource source(std::uint64_t id, std::uint32_t w, std::uint32_t h, double length = 60.0) {
    m::VideoSource s;
    s.id = m::VideoSourceId{id};
    s.path = "/videos/" + std::to_string(id) + ".mp4";
    s.width = w;
    s.height = h;
    s.frame_rate = 30.0;
    s.duration_sec = length;
    return s;
}

// No offset into the source is set, so a clip's source time is the timeline time less `start`, up
// to the source's length.
m::VideoClip clip(std::uint64_t id, std::uint64_t source_id, double start, double length, double fade_in = 0.0) {
    m::VideoClip c;
    c.id = m::ClipId{id};
    c.name = "clip";
    c.source_id = m::VideoSourceId{source_id};
    c.timeline_start_sec = start;
    c.duration_sec = length;
    c.fade_in_sec = fade_in;
    return c;
}

m::Track video_track(std::uint64_t id, std::vector<m::VideoClip> clips, bool muted = false) {
    m::Track t = m::track_new(m::TrackId{id}, "Video " + std::to_string(id));
    t.video = true;
    t.muted = muted;
    for (auto& c : clips) t.video_clips.push_back(c);
    return t;
}

TEST(Compose, BlendsSameSizePicturesByteByByte) {
    VideoPicture dst = filled(4, 4, 100, 0, 0);
    const VideoPicture src = filled(4, 4, 200, 50, 10);
    compose_frame(dst, src, 0.5f);
    // A weight of 0.5 becomes 128 of 256: (25600 + 12800) >> 8 = 150. Whole-number arithmetic lets
    // the test ask for the exact byte.
    EXPECT_EQ(dst.pixels[0], (200 * 128 + 100 * 128) >> 8);
    EXPECT_EQ(dst.pixels[1], (50 * 128) >> 8);
    EXPECT_EQ(dst.pixels[3], 255);

    VideoPicture untouched = filled(4, 4, 7, 7, 7);
    // NaN compares false with every number, so range limits alone may let it through; here it has
    // to count as no weight.
    compose_frame(untouched, src, std::numeric_limits<float>::quiet_NaN());
    compose_frame(untouched, src, 0.0f);
    EXPECT_EQ(untouched, filled(4, 4, 7, 7, 7));
    compose_frame(untouched, src, 3.0f);  // clamped to 1: a copy
    EXPECT_EQ(untouched, src);
}

TEST(Compose, FitsAWiderPictureIntoABandAndKeepsTheBars) {
    VideoPicture dst = black_picture(1280, 1280);
    compose_frame(dst, filled(1920, 1080, 255, 255, 255), 1.0f);
    const auto at = [&](std::uint32_t row, std::uint32_t col) { return dst.pixels[(std::size_t{row} * 1280 + col) * 4]; };
    // 1920x1080 fits as 1280x720, which leaves (1280 - 720) / 2 = 280 rows of bar above and below:
    // the picture covers rows 280 to 999.
    EXPECT_EQ(at(279, 640), 0);
    EXPECT_EQ(at(280, 0), 255);
    EXPECT_EQ(at(999, 1279), 255);
    EXPECT_EQ(at(1000, 640), 0);
}

TEST(VideoLayers, FirstTrackIsOnTopAndOpaqueClipsHideWhatIsBelow) {
    m::Project p = m::project_new("Film", 48000, 120.0);
    p.video_sources.push_back(source(1, 1920, 1080));
    p.video_sources.push_back(source(2, 1920, 1080, 5.0));
    // Track 10 (top): clip 3 fades in over 4 s from 10 s. Track 11: clips 1 and 2 overlap.
    p.tracks.push_back(video_track(10, {clip(3, 1, 10.0, 20.0, 4.0)}));
    p.tracks.push_back(video_track(11, {clip(1, 1, 0.0, 30.0), clip(2, 2, 5.0, 30.0, 4.0)}));
    p.tracks.push_back(video_track(12, {clip(4, 1, 0.0, 30.0)}, /*muted=*/true));

    auto layers = video_layers_at(p, 6.0);  // clip 2 at weight 0.25 over clip 1
    // Clip 2 began at 5 s, so its 4 s fade stands at 1 / 4 and clip 1 still shows through. Clip 3
    // has not started, and track 12 is muted.
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].clip_id, 1u);
    EXPECT_EQ(layers[1].clip_id, 2u);
    EXPECT_FLOAT_EQ(layers[1].weight, 0.25f);
    EXPECT_DOUBLE_EQ(layers[1].source_time, 1.0);

    layers = video_layers_at(p, 9.5);  // clip 2 fully in: clip 1 hidden; source 2 is 5 s long
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0].clip_id, 2u);
    EXPECT_DOUBLE_EQ(layers[0].source_time, 4.5);
    EXPECT_DOUBLE_EQ(video_layers_at(p, 20.0).back().source_time, 10.0);  // clip 3, top

    layers = video_layers_at(p, 25.0);  // clip 2's source time is clamped to its length
    // Clip 3's fade ended at 14 s, so it hides track 11 altogether: hiding works across tracks as
    // well as within one.
    EXPECT_EQ(layers.back().clip_id, 3u);
    EXPECT_EQ(layers.size(), 1u);
}

TEST(VideoLayers, FittedSizes) {
    m::Project none = m::project_new("Empty", 48000, 120.0);
    // With no clip to go by, the shape falls back to 16:9: 640 * 9 / 16 = 360.
    EXPECT_EQ(fit_video_size(none, 640, 640), std::make_pair(640u, 360u));

    m::Project upright = m::project_new("Upright", 48000, 120.0);
    upright.video_sources.push_back(source(1, 1080, 1920));
    upright.tracks.push_back(video_track(1, {clip(1, 1, 0.0, 10.0)}, /*muted=*/true));  // muted still decides
    EXPECT_EQ(fit_video_size(upright, 1280, 1280), std::make_pair(720u, 1280u));

    m::Project small = m::project_new("Small", 48000, 120.0);
    small.video_sources.push_back(source(1, 320, 180));
    small.tracks.push_back(video_track(1, {clip(1, 1, 0.0, 10.0)}));
    EXPECT_EQ(fit_video_size(small, 1280, 1280), std::make_pair(1280u, 720u));  // scaled up
}

}  // namespace
}  // namespace daw::video
